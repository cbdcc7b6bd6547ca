/*
 * Parses and builds the framed byte format. FrameReader is a state machine that can be fed
 * arbitrary chunks; it keeps a partial frame in cur_ between calls and appends each complete frame
 * to out. BuildFrame and BuildAnswer write the same layout, with the answer carrying a two-byte
 * status before its length. Hex renders bytes for logs and traffic records.
 */
#include "Wire.h"

#include <cstdio>

namespace vprinter {

void FrameReader::Reset()
{
    state_ = State::Idle;
    cur_ = Frame{};
    need_ = 0;
}

void FrameReader::Feed(std::span<const uint8_t> bytes, std::vector<Frame>& out)
{
    size_t i = 0;
    while (i < bytes.size()) {
        switch (state_) {
        case State::Idle:
            if (bytes[i] == kEsc) {
                cur_ = Frame{};
                cur_.raw.push_back(kEsc);
                state_ = State::Header;
            } else {
                ++junk_;
            }
            ++i;
            break;
        case State::Header:
            cur_.raw.push_back(bytes[i++]);
            // The header is complete at nine bytes: ESC, the four code bytes, then the big-endian
            // length in bytes 5 to 8, so 00 00 01 00 gives need_ 256.
            if (cur_.raw.size() == 9) {
                const auto& r = cur_.raw;
                need_ = uint32_t(r[5]) << 24 | uint32_t(r[6]) << 16 | uint32_t(r[7]) << 8 | r[8];
                cur_.code.assign(r.begin() + 1, r.begin() + 5);
                if (need_ > maxPayload_) {
                    // An absurd length: drop the header and look for the next ESC.
                    junk_ += cur_.raw.size();
                    Reset();
                    break;
                }
                cur_.raw.reserve(size_t{need_} + 10);
                // A zero length skips Payload and goes straight to Tail, so the very next byte is
                // taken as the terminator.
                state_ = need_ ? State::Payload : State::Tail;
            }
            break;
        case State::Payload: {
            // Copies as much of the payload as this chunk holds, so a payload split across several
            // Feed calls resumes where it stopped.
            const size_t take = std::min<size_t>(need_, bytes.size() - i);
            cur_.raw.insert(cur_.raw.end(), bytes.begin() + long(i), bytes.begin() + long(i + take));
            i += take;
            need_ -= uint32_t(take);
            if (need_ == 0)
                state_ = State::Tail;
            break;
        }
        case State::Tail:
            // The tail byte is taken whatever its value; a frame ending in anything other than CR
            // is still emitted, only with crOk false.
            cur_.crOk = bytes[i] == kCr;
            cur_.raw.push_back(bytes[i++]);
            out.push_back(std::move(cur_));
            Reset();
            break;
        }
    }
}

std::vector<uint8_t> BuildAnswer(std::string_view code, uint16_t status, std::span<const uint8_t> data)
{
    std::vector<uint8_t> a;
    a.reserve(12 + data.size());
    a.push_back(kEsc);
    for (size_t i = 0; i < 4; ++i)
        a.push_back(i < code.size() ? uint8_t(code[i]) : uint8_t(' '));
    a.push_back(uint8_t(status >> 8));
    a.push_back(uint8_t(status));
    const uint32_t n = uint32_t(data.size());
    a.push_back(uint8_t(n >> 24));
    a.push_back(uint8_t(n >> 16));
    a.push_back(uint8_t(n >> 8));
    a.push_back(uint8_t(n));
    a.insert(a.end(), data.begin(), data.end());
    a.push_back(kCr);
    return a;
}

std::vector<uint8_t> BuildFrame(std::string_view code, std::span<const uint8_t> payload)
{
    std::vector<uint8_t> f;
    f.push_back(kEsc);
    for (size_t i = 0; i < 4; ++i)
        f.push_back(i < code.size() ? uint8_t(code[i]) : uint8_t(' '));
    const uint32_t n = uint32_t(payload.size());
    f.push_back(uint8_t(n >> 24));
    f.push_back(uint8_t(n >> 16));
    f.push_back(uint8_t(n >> 8));
    f.push_back(uint8_t(n));
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(kCr);
    return f;
}

std::string Hex(std::span<const uint8_t> bytes, size_t max)
{
    std::string s;
    char b[8];
    for (size_t i = 0; i < bytes.size() && i < max; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        s += b;
    }
    if (bytes.size() > max)
        s += " ...";
    return s;
}

}  // namespace vprinter

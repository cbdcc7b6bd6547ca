// Frames as the printer reads them and answers as it writes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vprinter {

inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint16_t kStatusAck = 0x0006;
inline constexpr uint16_t kStatusNak = 0x0015;

struct Frame {
    std::string code;  // four characters
    std::vector<uint8_t> raw;  // the whole frame as received, ESC to the last byte
    bool crOk = true;  // the byte behind the payload was CR

    [[nodiscard]] std::span<const uint8_t> payload() const
    {
        return raw.size() >= 10 ? std::span<const uint8_t>(raw).subspan(9, raw.size() - 10)
                                : std::span<const uint8_t>();
    }
};

// Splits a byte stream into frames: ESC, code, 32-bit BE length, payload, CR.
// Bytes outside a frame are counted as junk and skipped.
class FrameReader {
public:
    explicit FrameReader(uint32_t maxPayload = 64u << 20) : maxPayload_(maxPayload) { }

    void Feed(std::span<const uint8_t> bytes, std::vector<Frame>& out);
    [[nodiscard]] uint64_t junk() const { return junk_; }
    [[nodiscard]] bool inFrame() const { return state_ != State::Idle; }
    void Reset();

private:
    enum class State { Idle, Header, Payload, Tail };
    State state_ = State::Idle;
    uint32_t maxPayload_;
    uint32_t need_ = 0;
    uint64_t junk_ = 0;
    Frame cur_;
};

// ESC, echo, status (BE), data length (BE), data, CR.
[[nodiscard]] std::vector<uint8_t> BuildAnswer(std::string_view code, uint16_t status,
                                               std::span<const uint8_t> data = {});

// ESC, code, length (BE), payload, CR.
[[nodiscard]] std::vector<uint8_t> BuildFrame(std::string_view code, std::span<const uint8_t> payload = {});

[[nodiscard]] std::string Hex(std::span<const uint8_t> bytes, size_t max = SIZE_MAX);

}  // namespace vprinter

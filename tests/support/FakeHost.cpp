/*
 * Implements the fake printer channel's writing and reading. Each write is recorded, put back
 * together into whole frames, and answered through the responder; those answers queue up for later
 * reads. Read hands out one queued answer per call. When there is none, it advances the fake clock
 * by the read's limit instead of blocking.
 */
#include "tests/support/FakeHost.h"

#include <algorithm>

namespace zelvo::test {

bool FakeHost::Write(std::span<const std::uint8_t> bytes)
{
    // With writeFails set, Write reports failure before anything is recorded, so neither written
    // nor frames grows.
    if (writeFails)
        return false;
    written.insert(written.end(), bytes.begin(), bytes.end());
    // m_pending carries bytes across calls, so a frame split over several writes is still
    // assembled once its last byte arrives.
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    // Complete frames: ESC, code, length, payload, CR.
    for (;;) {
        // Bytes outside a frame (the usage text) are not the printer's business.
        const auto esc = std::find(m_pending.begin(), m_pending.end(), 0x1B);
        // Drops everything before the first ESC; with no ESC at all, esc is the end and the whole
        // buffer is cleared.
        m_pending.erase(m_pending.begin(), esc);
        // The head is ESC, four code bytes and a four-byte length, nine bytes, so even an empty
        // frame needs ten bytes with its last byte.
        if (m_pending.size() < 10)
            break;
        // The length is big-endian in bytes 5 to 8, e.g. 00 00 02 58 gives 600.
        const std::size_t n = (std::size_t{m_pending[5]} << 24) | (std::size_t{m_pending[6]} << 16) |
                              (std::size_t{m_pending[7]} << 8) | m_pending[8];
        // A whole frame is n + 10 bytes: the 9 head bytes, n payload bytes and the closing byte.
        if (m_pending.size() < n + 10)
            break;
        Frame f;
        f.code.assign(m_pending.begin() + 1, m_pending.begin() + 5);
        f.payload.assign(m_pending.begin() + 9, m_pending.begin() + 9 + static_cast<std::ptrdiff_t>(n));
        f.raw.assign(m_pending.begin(), m_pending.begin() + 10 + static_cast<std::ptrdiff_t>(n));
        // Consuming the frame lets the loop go on with a next frame already buffered.
        m_pending.erase(m_pending.begin(), m_pending.begin() + 10 + static_cast<std::ptrdiff_t>(n));
        frames.push_back(f);
        // One answer per frame, queued in arrival order; an empty answer is queued too and later
        // reads as a timeout.
        if (responder)
            answers.push_back(responder(f));
    }
    return true;
}

long FakeHost::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit)
{
    ++reads;
    lastLimit = limit;
    if (readFails)
        return -1;
    // With nothing queued, zero bytes come back and the fake clock moves on by the whole limit.
    if (answers.empty()) {
        elapsed += limit;
        return 0;
    }
    auto a = std::move(answers.front());
    answers.pop_front();
    if (a.empty()) {
        elapsed += limit;
        return 0;
    }
    // An answer longer than the buffer is cut; its rest is dropped with the popped entry, not kept
    // for the next read.
    const std::size_t n = std::min(a.size(), buffer.size());
    std::copy_n(a.begin(), n, buffer.begin());
    return static_cast<long>(n);
}

std::vector<std::string> FakeHost::Codes() const
{
    std::vector<std::string> codes;
    for (const auto& f : frames)
        codes.push_back(f.code);
    return codes;
}

}  // namespace zelvo::test

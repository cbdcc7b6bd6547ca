/*
 * An in-memory printer end. Write keeps every byte in stream and gathers the rest in a pending
 * buffer that lasts across calls. It cuts each complete frame out of that buffer, passes it to the
 * responder and queues the reply. Read hands out those replies one per call, in frame order, and
 * Answer and Ack build the reply bytes.
 */
#include "FakeHost.h"

#include <algorithm>

std::vector<std::uint8_t> Answer(const std::string& code, std::uint8_t hi, std::uint8_t lo,
                                 const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> a;
    // Twelve bytes covers ESC, a four-character code, two status bytes, the 4-byte length and CR,
    // so Ack("$PJS", {0, 5}) comes to 14 bytes.
    a.reserve(12 + data.size());
    a.push_back(0x1B);
    for (const char c : code)
        a.push_back(static_cast<std::uint8_t>(c));
    a.push_back(hi);
    a.push_back(lo);
    const auto n = static_cast<std::uint32_t>(data.size());
    a.push_back(static_cast<std::uint8_t>(n >> 24));
    a.push_back(static_cast<std::uint8_t>(n >> 16));
    a.push_back(static_cast<std::uint8_t>(n >> 8));
    a.push_back(static_cast<std::uint8_t>(n));
    for (const auto b : data)
        a.push_back(b);
    a.push_back(0x0D);
    return a;
}

std::vector<std::uint8_t> Ack(const std::string& code, const std::vector<std::uint8_t>& data)
{
    return Answer(code, 0x00, 0x06, data);
}

bool FakeHost::Write(std::span<const std::uint8_t> bytes)
{
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    // Complete frames: ESC, code, length, payload, CR.
    for (;;) {
        // Bytes outside a frame (the usage text) are not the printer's business.
        const auto esc = std::find(m_pending.begin(), m_pending.end(), 0x1B);
        // Drops the bytes before the first ESC from the pending buffer; stream still holds them.
        m_pending.erase(m_pending.begin(), esc);
        // Ten bytes is a frame with an empty payload, so a shorter remainder waits in m_pending
        // for the next Write.
        if (m_pending.size() < 10)
            break;
        // The payload length is big-endian at offsets 5 to 8, so a whole frame spans 10 + n bytes.
        const std::size_t n = (std::size_t{m_pending[5]} << 24) | (std::size_t{m_pending[6]} << 16) |
                              (std::size_t{m_pending[7]} << 8) | m_pending[8];
        if (m_pending.size() < n + 10)
            break;
        Frame f;
        f.code.assign(m_pending.begin() + 1, m_pending.begin() + 5);
        f.payload.assign(m_pending.begin() + 9, m_pending.begin() + 9 + static_cast<std::ptrdiff_t>(n));
        f.raw.assign(m_pending.begin(), m_pending.begin() + 10 + static_cast<std::ptrdiff_t>(n));
        m_pending.erase(m_pending.begin(), m_pending.begin() + 10 + static_cast<std::ptrdiff_t>(n));
        frames.push_back(f);
        if (responder)
            answers.push_back(responder(f));
    }
    return true;
}

long FakeHost::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit)
{
    lastLimit = limit;
    if (answers.empty())
        return 0;
    auto a = std::move(answers.front());
    answers.pop_front();
    // An empty reply queued for a frame reads as zero bytes, and any bytes beyond the buffer are
    // lost with the popped reply.
    if (a.empty())
        return 0;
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

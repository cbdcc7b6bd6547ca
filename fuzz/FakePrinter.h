// The filter's outside world for the fuzzers: nothing waits and nothing is
// logged. Each frame written is remembered by its code; the next read
// returns either the scripted bytes or an ACK that the responder builds.
#pragma once

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "imaging/PrinterChannel.h"
#include "tests/support/AnswerFrame.h"

namespace zfuzz {

class FakePrinter : public zelvo::PrinterChannel {
public:
    // Answer bytes for the code of the frame just written.
    std::function<std::vector<std::uint8_t>(const std::string& code)> responder;
    // When set, every read returns these bytes instead (exact-size copy).
    std::span<const std::uint8_t> scripted;
    std::string dumpDir = "/nonexistent/";
    std::size_t written = 0;

    bool Write(std::span<const std::uint8_t> bytes) override
    {
        written += bytes.size();
        if (bytes.size() >= 5 && bytes[0] == 0x1B)
            m_code.assign(bytes.begin() + 1, bytes.begin() + 5);
        return true;
    }
    void Flush() override { }
    long Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds) override
    {
        std::vector<std::uint8_t> answer;
        std::span<const std::uint8_t> from = scripted;
        if (from.empty() && responder) {
            answer = responder(m_code);
            from = answer;
        }
        const std::size_t n = std::min(from.size(), buffer.size());
        std::copy_n(from.begin(), n, buffer.begin());
        return static_cast<long>(n);
    }
    void Sleep(std::chrono::milliseconds) override { }
    void Log(std::string_view) override { }
    std::time_t Now() override { return 1700000000; }
    std::string DumpDir() override { return dumpDir; }

private:
    std::string m_code;
};

// ESC, code, status 00 06, length, data, CR (tests/support/AnswerFrame.h).
inline std::vector<std::uint8_t> AckFrame(const std::string& code, const std::vector<std::uint8_t>& data = {})
{
    return ::Ack(code, data);
}

// A printer at firmware 0300 with an idle job, acknowledging every frame.
inline std::vector<std::uint8_t> IdleAnswer(const std::string& code)
{
    if (code == "$PJS")
        return AckFrame(code, {0, 5});
    if (code == "!GVT")
        return AckFrame(code, {0, 0, 3, 0});
    if (code == "!CRS")
        return AckFrame(code, {0, 0});
    return AckFrame(code);
}

}  // namespace zfuzz

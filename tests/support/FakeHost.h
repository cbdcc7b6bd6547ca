// The one PrinterChannel fake of the tests: a printer on the other side of the
// filter's channels, in memory. It keeps what was written and logged, splits
// the written bytes into frames, queues the answer a responder gives for
// each frame (or answers reads from a script) and never waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "imaging/PrinterChannel.h"
#include "tests/support/AnswerFrame.h"

namespace zelvo::test {

struct Frame {
    std::string code;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> raw;
};

// Answer bytes for a frame; an empty vector means no answer at all.
using Responder = std::function<std::vector<std::uint8_t>(const Frame&)>;

class FakeHost : public PrinterChannel {
public:
    explicit FakeHost(Responder r = {}) : responder(std::move(r)) { }

    bool Write(std::span<const std::uint8_t> bytes) override;
    void Flush() override { ++flushes; }
    long Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override;
    void Sleep(std::chrono::milliseconds d) override { slept += d, elapsed += d; }
    // With quickPoll set, a host whose reads wait for whole answers: no
    // pause before a read, and the end-of-job queries at that pace.
    void Settle(std::chrono::milliseconds d) override
    {
        if (quickPoll.count() <= 0)
            Sleep(d);
    }
    std::chrono::milliseconds QuickEndOfJobPoll() const override { return quickPoll; }
    void Log(std::string_view text) override { log.append(text); }
    std::time_t Now() override { return now + (clock ? static_cast<std::time_t>(elapsed.count() / 1000) : 0); }
    std::string DumpDir() override { return dumpDir; }
    bool Canceled() override { return canceled; }

    std::vector<std::string> Codes() const;
    bool Logged(std::string_view text) const { return log.find(text) != std::string::npos; }

    Responder responder;
    std::vector<Frame> frames;
    // Every byte written.
    std::vector<std::uint8_t> written;
    // Each read takes the next entry: bytes to hand over, or none for
    // "nothing within the limit". readFails makes every read fail (-1).
    std::deque<std::vector<std::uint8_t>> answers;
    bool readFails = false;
    // Every write fails, as a printer stream that broke.
    bool writeFails = false;
    // The print system took the job back.
    bool canceled = false;
    int reads = 0;
    int flushes = 0;
    std::string log;
    std::time_t now = 1000;
    std::string dumpDir = "/nonexistent/";
    std::chrono::milliseconds slept{0};
    std::chrono::milliseconds lastLimit{0};
    // With clock set, Now() runs: pauses and reads that wait for nothing
    // take their time.
    bool clock = false;
    std::chrono::milliseconds elapsed{0};
    std::chrono::milliseconds quickPoll{0};

private:
    std::vector<std::uint8_t> m_pending;
};

}  // namespace zelvo::test

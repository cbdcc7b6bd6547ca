// A FilterHost for unit tests: keeps what was written and logged, answers
// reads from a script and never waits.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "FilterHost.h"

namespace zelvo::test {

class FakeHost final : public FilterHost {
public:
    std::vector<std::uint8_t> written;
    std::string log;
    // Each read takes the next entry: bytes to hand over, or none for
    // "nothing within the limit". readResult overrides with -1 when set.
    std::deque<std::vector<std::uint8_t>> answers;
    bool readFails = false;
    int reads = 0;
    int flushes = 0;
    std::chrono::milliseconds slept{0};
    std::chrono::milliseconds lastLimit{0};
    std::time_t now = 1000;
    std::string dumpDir = "/nonexistent-dump-dir/";

    bool Write(std::span<const std::uint8_t> bytes) override
    {
        written.insert(written.end(), bytes.begin(), bytes.end());
        return true;
    }
    void Flush() override { ++flushes; }
    long Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override
    {
        ++reads;
        lastLimit = limit;
        if (readFails)
            return -1;
        if (answers.empty())
            return 0;
        auto a = answers.front();
        answers.pop_front();
        const std::size_t n = std::min(a.size(), buffer.size());
        std::copy_n(a.begin(), n, buffer.begin());
        return static_cast<long>(n);
    }
    void Sleep(std::chrono::milliseconds d) override { slept += d; }
    void Log(std::string_view text) override { log.append(text); }
    std::time_t Now() override { return now; }
    std::string DumpDir() override { return dumpDir; }
};

}  // namespace zelvo::test

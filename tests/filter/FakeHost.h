// A printer on the other side of the filter's channels, in memory: it
// splits what the filter writes into frames and queues the answer that a
// responder gives for each one.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "FilterHost.h"

struct Frame {
    std::string code;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> raw;
};

// Answer bytes for a frame; an empty vector means no answer at all.
using Responder = std::function<std::vector<std::uint8_t>(const Frame&)>;

std::vector<std::uint8_t> Answer(const std::string& code, std::uint8_t hi, std::uint8_t lo,
                                 const std::vector<std::uint8_t>& data = {});
std::vector<std::uint8_t> Ack(const std::string& code, const std::vector<std::uint8_t>& data = {});

class FakeHost : public zelvo::FilterHost {
public:
    explicit FakeHost(Responder r = {}) : responder(std::move(r)) {}

    bool Write(std::span<const std::uint8_t> bytes) override;
    void Flush() override {}
    long Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override;
    void Sleep(std::chrono::milliseconds d) override { slept += d; }
    void Log(std::string_view text) override { log.append(text); }
    std::time_t Now() override { return 1700000000; }
    std::string DumpDir() override { return dumpDir; }

    std::vector<std::string> Codes() const;
    bool Logged(std::string_view text) const { return log.find(text) != std::string::npos; }

    Responder responder;
    std::vector<Frame> frames;
    std::vector<std::uint8_t> stream;  // every byte written
    std::deque<std::vector<std::uint8_t>> answers;
    std::string log;
    std::string dumpDir = "/nonexistent/";
    std::chrono::milliseconds slept{0};
    std::chrono::milliseconds lastLimit{0};

private:
    std::vector<std::uint8_t> m_pending;
};

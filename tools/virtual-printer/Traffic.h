// The record of everything the printer received, as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vprinter {

struct TrafficEntry {
    int64_t tMs = 0;
    std::string endpoint;  // which printer or connection
    std::string code;
    uint64_t length = 0;  // payload length
    std::string payload;  // hex, cut short for long frames
    bool crOk = true;
    std::string answer;  // status word as hex, or "none"
    std::vector<std::string> faults;
    std::string card;  // folder of a decoded "$PTS"
};

class Traffic {
public:
    void Add(TrafficEntry e) { entries_.push_back(std::move(e)); }
    [[nodiscard]] const std::vector<TrafficEntry>& entries() const { return entries_; }
    [[nodiscard]] std::string ToJson() const;
    // Written whole through a temporary file, so a reader never sees half.
    [[nodiscard]] bool Save(const std::string& path) const;

private:
    std::vector<TrafficEntry> entries_;
};

[[nodiscard]] std::string JsonQuote(const std::string& s);

}  // namespace vprinter

// Bounds on an IPP message before libcups parses it. libcups 2.4.2 reads
// collections by recursion with no depth limit (8,000 nested collections
// overflow the stack of a client thread) and builds any number of
// attributes (600,000 small ones cost a minute of CPU and 100 MB). The scan
// walks the encoding flat, taking exactly the message's bytes from its
// source, so document data after the message stays unread. Pure: the bytes
// come from a callback, so a fuzzer can feed it from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zelvo::app {

struct IppLimits {
    std::size_t maxBytes;  // the whole message, without document data
    std::size_t maxValues;  // every value, member name and collection end counts
    int maxDepth;  // collections inside collections
};

// What a request from a client may be: far above any real request (a
// Print-Job with media-col has about 40 values, two levels deep).
inline constexpr IppLimits kRequestLimits{1u << 20, 2000, 8};
// Answers the app reads as a client (its subcommands from its own server):
// only the depth is held tight.
inline constexpr IppLimits kAnswerLimits{64u << 20, 1000000, 8};

enum class IppScan { Complete, TooLarge, TooMany, TooDeep, Malformed, Cut };

// Reads exactly `size` bytes into `to`; false when the source ends or fails.
using IppSource = std::function<bool(std::uint8_t* to, std::size_t size)>;

// Reads one message from source into message (header included) and checks
// it against limits without recursion. Stops at the first fault, having
// read no further than the fault.
[[nodiscard]] IppScan ScanIppMessage(const IppSource& source, const IppLimits& limits,
                                     std::vector<std::uint8_t>& message);

// The reason in words, for the log and the client's error.
const char* IppScanText(IppScan result);

}  // namespace zelvo::app

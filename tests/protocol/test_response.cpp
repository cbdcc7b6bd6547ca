/*
 * Tests ReadResponse, which pulls chunks through a ChunkSource of read, clock and sleep callbacks,
 * parses a framed answer or an ACK/NAK reply into a ResponseRecord and returns a result code, and
 * MapResponseStatus, which turns an answer's 16-bit status into such a code. The Script fake
 * serves chunks in order on a fake microsecond clock, so time limits are checked without real
 * waiting. Each case runs whole, split at every byte and one byte per read, and random input
 * checks that stored lengths stay inside the answer buffer.
 */
#include <chrono>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../support/AnswerFrame.h"
#include "protocol/Response.h"

using namespace zelvo::protocol;

namespace {

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Chunks handed out in order; an empty read advances the fake clock by
// 100 ms (or fails like an expired wait); sleeps advance it too.
struct Script {
    // A step's bytes go out at most kChunkSize per read; its gapMs is spent first in empty reads
    // of up to 100 ms.
    struct Step {
        Bytes bytes;
        int gapMs = 0;  // silence before these bytes
    };
    std::deque<Step> steps;
    bool failWhenEmpty = false;
    std::int64_t now = 0;

    ChunkSource Source()
    {
        return ChunkSource{
            [this](std::span<std::uint8_t, kChunkSize> buffer, int& got, std::chrono::milliseconds wait) {
                // Zeroed first so every empty return reports no bytes.
                got = 0;
                if (steps.empty()) {
                    if (failWhenEmpty) {
                        // wait is in milliseconds and now in microseconds, hence the factor 1000.
                        now += wait.count() * 1000;
                        return kResultIoError;
                    }
                    // With nothing queued, 100 ms pass and the read returns no bytes, leaving the
                    // reader's own limit to end the wait.
                    now += 100000;
                    return 0;
                }
                auto& step = steps.front();
                if (step.gapMs > 0) {
                    // A 250 ms gap takes three reads: 100, 100 and 50 ms.
                    const int advance = std::min(step.gapMs, 100);
                    step.gapMs -= advance;
                    now += std::int64_t{advance} * 1000;
                    return 0;
                }
                const std::size_t n = std::min(step.bytes.size(), kChunkSize);
                std::copy_n(step.bytes.begin(), n, buffer.begin());
                // The rest of a step longer than kChunkSize stays queued for the next read.
                step.bytes.erase(step.bytes.begin(), step.bytes.begin() + static_cast<std::ptrdiff_t>(n));
                if (step.bytes.empty())
                    steps.pop_front();
                got = static_cast<int>(n);
                return 0;
            },
            [this] { return std::chrono::microseconds{now}; },
            [this](std::chrono::milliseconds d) { now += d.count() * 1000; }};
    }
};

struct Outcome {
    int result;
    Bytes data;
};

// Runs one ReadResponse with the defaults most cases use: expected echo !GVT, kind 0, data
// expected and a 3000000 µs (3 s) limit; it also checks that the record matches the returned
// result and holds a length within the buffer.
Outcome Feed(const std::vector<Bytes>& chunks, const char* lastCode = "!GVT", int kind = 0, bool dataExpected = true,
             std::int64_t limit = 3000000)
{
    ResponseRecord rec;
    std::memcpy(rec.m_szLastCode.data(), lastCode, 4);
    Script script;
    for (const auto& c : chunks)
        script.steps.push_back({c});
    const int r = ReadResponse(rec, script.Source(), kind, std::chrono::microseconds{limit}, dataExpected);
    EXPECT_EQ(rec.m_nResult, r);
    EXPECT_GE(rec.m_nRcvLen, 0);
    EXPECT_LE(rec.m_nRcvLen, static_cast<std::int32_t>(kAnswerDataSize));
    const auto data = rec.AnswerData();
    return {r, Bytes(data.begin(), data.end())};
}

struct AnswerCase {
    const char* name;
    Bytes input;
    int kind;
    bool dataExpected;
    int result;
    Bytes data;
};

const Bytes kVersion{0x00, 0x01, 0x02, 0x34, 0x00, 0x05, 0x00, 0x06};

std::vector<AnswerCase> AnswerCases()
{
    // An ACK block is ACK SOH '{' ... '}' EOT; the data is everything between the outer braces,
    // inner '}' included.
    const Bytes ackBlock = {0x06, 0x01, '{', 'a', '}', 'b', '}', 0x04};
    // Across the rows, 0 is success, 5 marks malformed or unfinished input, statuses map as in
    // MapResponseStatus, and a NAK's digits become the result. Ten skipped items are tolerated,
    // late answers and junk bytes counted together (5 junk, 1 answer, 5 junk is eleven and gives
    // 5); 'w' filler bytes are not counted.
    return {
        {"framed answer", Answer("!GVT", 0x1000, kVersion), 0, true, 0, kVersion},
        {"status 0x0006", Answer("!GVT", 0x0006), 0, true, 0, {}},
        {"status 0x80FB is printer in use", Answer("!GVT", 0x80FB), 0, true, 251, {}},
        {"status 0x1003", Answer("!GVT", 0x1003), 0, true, 99, {}},
        {"status 0x1004", Answer("!GVT", 0x1004), 0, true, 0, {}},
        {"status 0x0001", Answer("!GVT", 0x0001), 0, true, 99, {}},
        {"L = 0 then a byte other than CR",
         Cat({{0x1B, '!', 'G', 'V', 'T', 0x10, 0, 0, 0, 0, 0}, {'Z'}}),
         0,
         true,
         5,
         {}},
        {"echo XXX accepted", Answer("!XXX", 0x1000, {1}), 0, true, 0, {1}},
        {"echo B2 18 00 accepted", Cat({{0x1B, '!', 0xB2, 0x18, 0x00, 0x10, 0, 0, 0, 0, 1, 7, 0x0D}}), 0, true, 0, {7}},
        {"other echo with an error status is accepted", Answer("!CSS", 0x80FB), 0, true, 251, {}},
        {"late answer skipped",
         Cat({Answer("!CSS", 0x1000, {9, 9}), Answer("!GVT", 0x1000, {1, 2})}),
         0,
         true,
         0,
         {1, 2}},
        {"ten late answers still fine",
         [] {
             Bytes b;
             for (int i = 0; i < 10; ++i)
                 b = Cat({b, Answer("!CSS", 0x1006)});
             return Cat({b, Answer("!GVT", 0x1000, {5})});
         }(),
         0,
         true,
         0,
         {5}},
        {"eleven late answers",
         [] {
             // One more late answer than the ten tolerated, so the result is 5 and no data is
             // kept.
             Bytes b;
             for (int i = 0; i < 11; ++i)
                 b = Cat({b, Answer("!CSS", 0x1001)});
             return Cat({b, Answer("!GVT", 0x1000, {5})});
         }(),
         0,
         true,
         5,
         {}},
        {"late answers and junk share the count",
         Cat({Text("ZZZZZ"), Answer("!CSS", 0x1000), Text("ZZZZZ"), Answer("!GVT", 0x1000)}),
         0,
         true,
         5,
         {}},
        {"ten junk bytes then the answer", Cat({Text("ZZZZZZZZZZ"), Answer("!GVT", 0x1000, {3})}), 0, true, 0, {3}},
        {"fillers are not junk", Cat({Text("wwwwwwwwwwwwwwww"), Answer("!GVT", 0x1000, {3})}), 0, true, 0, {3}},
        {"bare ACK without data expected", {0x06}, 0, false, 0, {}},
        {"bare ACK completes kind 267", {0x06}, 267, true, 0, {}},
        {"ACK then junk", {0x06, 'Z'}, 0, true, 5, {}},
        {"ACK SOH without brace", {0x06, 0x01, 'Z'}, 0, true, 5, {}},
        {"ACK ACK NAK number", {0x06, 0x06, 0x15, '7', 0x04}, 0, true, 7, {'7'}},
        {"ACK block with braces inside", ackBlock, 0, true, 0, {'a', '}', 'b'}},
        {"ACK block double brace", {0x06, 0x01, '{', 'a', '}', '}', 'b', '}', 0x04}, 0, true, 0, {'a', '}', '}', 'b'}},
        {"NAK 12", {0x15, '1', '2', 0x04}, 0, true, 12, {'1', '2'}},
        {"NAK without digits", {0x15, 0x04}, 0, false, 0, {}},
        {"NAK zero", {0x15, '0', 0x04}, 0, false, 0, {'0'}},
        {"NAK blanks and text", {0x15, ' ', '4', '2', 'x', '9', 0x04}, 0, false, 42, {' ', '4', '2', 'x', '9'}},
        {"NAK number saturates", Cat({{0x15}, Text("99999999999999999999"), {0x04}}), 0, false,
         std::numeric_limits<std::int32_t>::max(), Text("99999999999999999999")},
        // A late answer's status must not decide the answer that follows.
        {"NAK after a late answer", Cat({Answer("!CSS", 0x1000), {0x15, '1', '2', 0x04}}), 0, true, 12, {'1', '2'}},
    };
}

TEST(ReadResponse, AnswersInOneChunk)
{
    for (const auto& c : AnswerCases()) {
        SCOPED_TRACE(c.name);
        const auto out = Feed({c.input}, "!GVT", c.kind, c.dataExpected);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.data, c.data);
    }
}

// Splitting the bytes anywhere must not change the outcome. (A '}' EOT
// that ends a chunk closes an ACK block, so those cases split only after
// the closing pair.)
TEST(ReadResponse, AnswersSplitAtEveryByte)
{
    for (const auto& c : AnswerCases()) {
        SCOPED_TRACE(c.name);
        // k runs from 1 to size-1 so both reads are non-empty.
        for (std::size_t k = 1; k < c.input.size(); ++k) {
            SCOPED_TRACE(k);
            const Bytes a(c.input.begin(), c.input.begin() + static_cast<std::ptrdiff_t>(k));
            const Bytes b(c.input.begin() + static_cast<std::ptrdiff_t>(k), c.input.end());
            // Splits where the first read ends in EOT of an ACK reply are skipped, since '}' EOT
            // at the end of a read closes the block there.
            const bool blockEndsEarly = !a.empty() && a.back() == 0x04 && c.input[0] == 0x06;
            if (blockEndsEarly)
                continue;
            const auto out = Feed({a, b}, "!GVT", c.kind, c.dataExpected);
            EXPECT_EQ(out.result, c.result);
            EXPECT_EQ(out.data, c.data);
        }
        // Then one byte per read.
        std::vector<Bytes> single;
        for (auto byte : c.input)
            single.push_back({byte});
        const auto out = Feed(single, "!GVT", c.kind, c.dataExpected);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.data, c.data);
    }
}

TEST(ReadResponse, AckBlockCloseOnlyAtTheEndOfARead)
{
    // '}' EOT followed by more bytes in the same read is data.
    const auto out = Feed({{0x06, 0x01, '{', 'a', '}', 0x04, 'b', '}', 0x04}});
    // The first '}' EOT sits mid-read and stays in the data; only the last pair, ending the read,
    // closes the block.
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.data, (Bytes{'a', '}', 0x04, 'b'}));
}

TEST(ReadResponse, TimeLimits)
{
    // Each run uses a 3 s limit: silence gives 4, as do six header bytes with no data, an answer
    // cut off in its data gives 5, and a failed read gives 1004 even after part of an answer with
    // a success status.
    struct Case {
        const char* name;
        std::vector<Script::Step> steps;
        bool failWhenEmpty;
        int result;
    };
    const Bytes head = Answer("!GVT", 0x1000, {1, 2, 3, 4});
    // The three 2500 ms gaps add up to 7.5 s, past the limit in total, yet pass because each is
    // under 3 s; a single 3500 ms gap fails.
    const std::vector<Case> cases = {
        {"silence", {}, false, 4},
        {"read wait expires", {}, true, 1004},
        {"ACK with data expected then silence", {{{0x06}}}, false, 0},
        {"partial data", {{Bytes(head.begin(), head.begin() + 13)}}, false, 5},
        {"header only, no data stored yet", {{Bytes(head.begin(), head.begin() + 6)}}, false, 4},
        {"partial data with a success status then a failed read",
         {{Bytes(head.begin(), head.begin() + 13)}},
         true,
         1004},
        // The limit restarts after every chunk that carried bytes.
        {"slow pieces within the limit each",
         {{Bytes(head.begin(), head.begin() + 5), 2500},
          {Bytes(head.begin() + 5, head.begin() + 12), 2500},
          {Bytes(head.begin() + 12, head.end()), 2500}},
         false,
         0},
        {"gap longer than the limit",
         {{Bytes(head.begin(), head.begin() + 12)}, {Bytes(head.begin() + 12, head.end()), 3500}},
         false,
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResponseRecord rec;
        std::memcpy(rec.m_szLastCode.data(), "!GVT", 4);
        Script script;
        script.steps.assign(c.steps.begin(), c.steps.end());
        script.failWhenEmpty = c.failWhenEmpty;
        EXPECT_EQ(ReadResponse(rec, script.Source(), 0, std::chrono::seconds{3}, true), c.result);
        // Fake time must stay at or below three limits plus 1 s, 10000000 µs, in every case.
        EXPECT_LE(script.now, 3 * 3000000 + 1000000) << "bounded wait";
    }
}

TEST(ReadResponse, NothingIsStoredPastTheAnswerBuffer)
{
    struct Case {
        const char* name;
        Bytes input;
        int result;
        std::size_t stored;
    };
    // 8000 digit bytes, '0' to '9' repeating, more than the buffer holds.
    Bytes big(8000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>('0' + i % 10);
    const std::vector<Case> cases = {
        {"framed answer longer than the buffer", Answer("!GVT", 0x1000, big), 0, kAnswerDataSize},
        {"framed answer without its CR", Cat({Answer("!GVT", 0x1000, big, 8000)}), 5, kAnswerDataSize},
        {"ACK block longer than the buffer", Cat({{0x06, 0x01, '{'}, big, {'}', 0x04}}), 0, kAnswerDataSize - 1},
        {"NAK number longer than the buffer", Cat({{0x15}, big, {0x04}}), std::numeric_limits<std::int32_t>::max(),
         kAnswerDataSize - 1},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        // Cases are copied (auto c), so this one can swap its final CR for 'Z' and leave the frame
        // unfinished.
        if (std::string(c.name) == "framed answer without its CR")
            c.input.back() = 'Z';
        std::vector<Bytes> chunks;
        // Fed in 700-byte reads so the buffer fills across chunk boundaries.
        for (std::size_t at = 0; at < c.input.size(); at += 700)
            chunks.emplace_back(c.input.begin() + static_cast<std::ptrdiff_t>(at),
                                c.input.begin() + static_cast<std::ptrdiff_t>(std::min(at + 700, c.input.size())));
        const auto out = Feed(chunks);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.data.size(), c.stored);
        // The stored bytes must be exactly the first bytes of the payload.
        EXPECT_TRUE(std::equal(out.data.begin(), out.data.end(), big.begin()));
    }
}

TEST(ReadResponse, HugeAnnouncedLengthIsCountedNotStored)
{
    ResponseRecord rec;
    std::memcpy(rec.m_szLastCode.data(), "!GVT", 4);
    Script script;
    // The fourth argument announces 0xFFFFFFFF bytes while only 1, 2, 3 and the CR follow.
    script.steps.push_back({Answer("!GVT", 0x1000, {1, 2, 3}, 0xFFFFFFFF)});
    // The data never completes, so 5; the announced length is still kept in m_nDataLength.
    EXPECT_EQ(ReadResponse(rec, script.Source(), 0, std::chrono::seconds{3}, true), 5);
    EXPECT_EQ(rec.m_nDataLength, 0xFFFFFFFFu);
    EXPECT_EQ(rec.m_nRcvLen, 4) << "the CR is data here";
}

// Random answers built from the protocol's own bytes: whatever arrives,
// the reader ends within its limits and stores inside the buffer (the
// sanitizer build checks the stores).
TEST(ReadResponse, RandomInputStaysInBounds)
{
    std::uint32_t seed = 12345;
    // A fixed linear congruential generator keeps all 2000 rounds repeatable; the upper bits of
    // the state are returned.
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const std::uint8_t alphabet[] = {0x1B, 0x06, 0x15, 0x01, 0x04, 0x0D, '{',  '}', 'w', '!',
                                     'G',  'V',  'T',  'X',  0x00, 0xFF, 0x10, '1', '2'};
    for (int round = 0; round < 2000; ++round) {
        // Inputs of 0 to 63 bytes, about one byte in four random and the rest from the protocol
        // alphabet, split into reads of 1 to 16 bytes.
        Bytes input(next() % 64);
        for (auto& b : input)
            b = (next() % 4 == 0) ? static_cast<std::uint8_t>(next()) : alphabet[next() % sizeof alphabet];
        std::vector<Bytes> chunks;
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t n = 1 + next() % 16;
            chunks.emplace_back(input.begin() + static_cast<std::ptrdiff_t>(at),
                                input.begin() + static_cast<std::ptrdiff_t>(std::min(at + n, input.size())));
            at += n;
        }
        (void)Feed(chunks, "!GVT", static_cast<int>(next() % 8) == 0 ? 267 : 0, next() % 2 == 0);
    }
}

TEST(MapResponseStatus, Table)
{
    // The rows show the mapping: 0x8000 to 0x8FFF give the low twelve bits (0x80FB gives 251,
    // 0x8FFF gives 4095), 0x0006 gives 0 and 0x0015 gives 9, the 0x1000 rows give 0 except 0x1003
    // and 0x1FFF, and the other values listed give 99.
    const std::vector<std::pair<std::uint16_t, int>> cases = {
        {0x0006, 0},  {0x0015, 9}, {0x0001, 99},  {0x1000, 0},    {0x1001, 0},  {0x1002, 0},
        {0x1003, 99}, {0x1004, 0}, {0x1005, 0},   {0x1008, 0},    {0x1FFF, 99}, {0x4000, 99},
        {0x4FFF, 99}, {0x8000, 0}, {0x80FB, 251}, {0x8FFF, 4095}, {0x9000, 99}, {0xFFFF, 99},
    };
    for (const auto& [status, result] : cases)
        EXPECT_EQ(MapResponseStatus(status), result) << std::hex << status;
}

}  // namespace

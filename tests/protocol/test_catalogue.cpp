/*
 * Checks BuildCommand and BuildCommandFrame against exact byte frames. The vectors show the
 * layout: ESC, a class byte ('!' or '$'), a three-letter code, a four-byte big-endian payload
 * length, the payload and a closing CR. BuildCommand writes into the caller's buffer, puts a zero
 * after the frame and returns the frame length, or 0 for an unknown number or a buffer without
 * room. CommandCatalogue lists the known numbers, checked here for duplicates, range and numbers
 * that share a code.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "protocol/Catalogue.h"

using namespace zelvo::protocol;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FrameCase {
    const char* name;
    int number;
    std::int32_t value;
    Bytes data;
    Bytes expected;  // whole frame; empty: nothing to send
};

TEST(BuildCommand, FrameVectors)
{
    // Worked values: SPC's 258 goes out big-endian as 0,0,1,2; RBZ writes 0x0102 as 1,2 followed
    // by four zeros; PCP 175 keeps only the low byte 0x77 of 0x177 while 174 sends zero; ICD pads
    // a one-byte block to four.
    const std::vector<FrameCase> cases = {
        {"GVT without payload", 17, 0, {}, {0x1B, '!', 'G', 'V', 'T', 0, 0, 0, 0, 0x0D}},
        {"DFS", 259, 0, {}, {0x1B, '!', 'D', 'F', 'S', 0, 0, 0, 0, 0x0D}},
        {"DFR value 0", 258, 0, {}, {0x1B, '!', 'D', 'F', 'R', 0, 0, 0, 1, 0x00, 0x0D}},
        {"SPC 32-bit value", 40, 258, {}, {0x1B, '!', 'S', 'P', 'C', 0, 0, 0, 4, 0, 0, 1, 2, 0x0D}},
        {"RBZ 16-bit value", 131, 0x0102, {}, {0x1B, '!', 'R', 'B', 'Z', 0, 0, 0, 6, 1, 2, 0, 0, 0, 0, 0x0D}},
        {"DFW value and block", 254, 0x5A, {7, 8, 9}, {0x1B, '!', 'D', 'F', 'W', 0, 0, 0, 4, 0x5A, 7, 8, 9, 0x0D}},
        {"PCP 174 ignores the value", 174, 0x77, {}, {0x1B, '$', 'P', 'C', 'P', 0, 0, 0, 5, 0, 0, 0, 0, 0, 0x0D}},
        {"PCP 175 keeps it", 175, 0x177, {}, {0x1B, '$', 'P', 'C', 'P', 0, 0, 0, 5, 0x77, 0, 0, 0, 0, 0x0D}},
        {"ICD date", 267, 0, {0x07, 0xEA, 12, 14}, {0x1B, '!', 'I', 'C', 'D', 0, 0, 0, 5, 0, 0x07, 0xEA, 12, 14, 0x0D}},
        {"ICD short block padded", 267, 0, {0x07}, {0x1B, '!', 'I', 'C', 'D', 0, 0, 0, 5, 0, 0x07, 0, 0, 0, 0x0D}},
        {"TCB seven zeros", 162, 3, {0xAA}, {0x1B, '$', 'T', 'C', 'B', 0, 0, 0, 9, 3, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0x0D}},
        {"SGC", 271, 0xABCD, {}, {0x1B, '!', 'S', 'G', 'C', 0, 0, 0, 2, 0xAB, 0xCD, 0x0D}},
        {"unknown 10", 10, 1, {}, {}},
        {"unknown 12", 12, 1, {}, {}},
        {"unknown 21", 21, 1, {}, {}},
        {"unknown 272", 272, 1, {}, {}},
        {"unknown 0", 0, 1, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint8_t, 64> out{};
        // The 0xEE fill shows which bytes were written: the byte after the frame must be 0, not
        // the fill.
        out.fill(0xEE);
        const std::size_t n = BuildCommand(c.number, c.value, c.data, out);
        ASSERT_EQ(n, c.expected.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), c.expected);
        if (n > 0) {
            EXPECT_EQ(out[n], 0) << "trailing zero";
        } else {
            // An unknown number returns 0 yet still leaves ESC, CR and a zero at the start of the
            // buffer.
            EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{0x1B, 0x0D, 0x00}));
        }
    }
}

TEST(BuildCommand, CatalogueHasEveryNumberOnceAndSharedCodesBuildAlike)
{
    const auto catalogue = CommandCatalogue();
    // 196 entries, each number once, all within 1 to 271.
    ASSERT_EQ(catalogue.size(), 196u);
    std::set<int> numbers;
    for (const auto& e : catalogue) {
        EXPECT_TRUE(numbers.insert(e.number).second) << e.number;
        EXPECT_GE(e.number, 1);
        EXPECT_LE(e.number, 271);
    }
    // Numbers sharing a code build byte-identical frames.
    const std::vector<std::vector<int>> groups = {{4, 5, 6}, {64, 66}, {141, 142, 143, 144}, {157, 158, 159, 160, 161}};
    for (const auto& g : groups) {
        // Every member of a group is compared with the first member's frame, all built with value
        // 3.
        const auto first = BuildCommandFrame(g[0], 3);
        for (int n : g)
            EXPECT_EQ(BuildCommandFrame(n, 3), first) << n;
    }
}

TEST(BuildCommand, PayloadLengthPerLayout)
{
    const Bytes data(3, 0xCC);
    // One number per layout: payload length with a 3-byte block.
    const std::map<int, std::size_t> expected = {{1, 0},   {9, 1},    {33, 2},  {26, 5},  {51, 3},   {55, 4},
                                                 {125, 5}, {162, 11}, {40, 4},  {271, 2}, {53, 4},   {131, 6},
                                                 {123, 3}, {156, 4},  {137, 6}, {145, 9}, {149, 12}, {267, 5}};
    for (const auto& [number, length] : expected) {
        const auto frame = BuildCommandFrame(number, 1, data);
        // Ten bytes of overhead surround the payload: ESC, class byte, three code bytes, four
        // length bytes and CR; e.g. 162 with a 3-byte block has one value byte, seven zeros and
        // the block, 11 bytes.
        ASSERT_EQ(frame.size(), length + 10) << number;
        const std::size_t announced =
            std::size_t{frame[5]} << 24 | std::size_t{frame[6]} << 16 | std::size_t{frame[7]} << 8 | frame[8];
        EXPECT_EQ(announced, length) << number;
        EXPECT_EQ(frame.back(), 0x0D) << number;
    }
}

TEST(BuildCommand, RefusesAnOutputBufferWithoutRoomForTheTrailingZero)
{
    const Bytes data(5, 1);
    std::array<std::uint8_t, 16> out{};  // frame is 16 bytes, zero needs a 17th
    // DFW's payload is its value byte plus the 5-byte block, 6 bytes, making a 16-byte frame; with
    // no room for the zero the call returns 0.
    EXPECT_EQ(BuildCommand(254, 1, data, out), 0u);
    std::array<std::uint8_t, 17> fits{};
    EXPECT_EQ(BuildCommand(254, 1, data, fits), 16u);
}

}  // namespace

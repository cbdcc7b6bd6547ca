/*
 * Checks the pure functions behind opening a printer: the STT payload built for a firmware
 * version, the parsing of a version answer into text, number and two values, the version rules for
 * sending the date and for choosing a printer profile, and the choice of configuration folder from
 * environment variables. None of them touch a device; the tests only feed in values and compare
 * the outputs.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <numeric>
#include <vector>

#include "control/OpenSequence.h"

namespace {

std::vector<std::uint8_t> Stt(int version)
{
    std::array<std::uint8_t, zelvo::kSttTableSize> out{};
    // Filling with 0xEE first means any byte the builder leaves unwritten shows up as 0xEE in the
    // slices compared below.
    out.fill(0xEE);
    zelvo::BuildSttPayload(version, out);
    return {out.begin(), out.end()};
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& v, std::size_t at, std::size_t n)
{
    // There is no bounds check, so callers keep at + n within the vector's size.
    return {v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

using Bytes = std::vector<std::uint8_t>;

TEST(SttTable, VersionColumns)
{
    // a is the payload's first 16 bytes for every version below 399; row4 is the same for every
    // version.
    const Bytes a = {18, 36, 36, 48, 48, 72, 72, 80, 80, 3, 5, 9, 36, 48, 72, 72};
    const Bytes row4 = {60, 30, 10, 20, 30, 10, 10, 16, 4, 2, 2};
    struct Case {
        int version;
        Bytes head;  // first 16 bytes
        Bytes row3Start;  // first 4 bytes of T1 row 3 (offset 192)
        Bytes tail;  // last 11 bytes
        std::uint8_t d;  // T1 row 0 byte 7
    };
    // The payload changes at two versions: -1 and 233 match, 234 through 398 match with a
    // different row 3 and tail, and 399 also changes the head, which moves byte 7 from 80 to 33.
    const Case cases[] = {
        {-1, a, {36, 48, 36, 48}, {80, 40, 80, 40, 80, 40, 80, 40, 4, 2, 2}, 80},
        {233, a, {36, 48, 36, 48}, {80, 40, 80, 40, 80, 40, 80, 40, 4, 2, 2}, 80},
        {234, a, {50, 67, 50, 67}, {40, 40, 40, 40, 80, 80, 80, 80, 4, 2, 2}, 80},
        {300, a, {50, 67, 50, 67}, {40, 40, 40, 40, 80, 80, 80, 80, 4, 2, 2}, 80},
        {398, a, {50, 67, 50, 67}, {40, 40, 40, 40, 80, 80, 80, 80, 4, 2, 2}, 80},
        {399,
         {48, 64, 64, 48, 64, 64, 64, 33, 24, 6, 64, 48, 64, 64, 64, 33},
         {50, 67, 50, 67},
         {40, 40, 40, 40, 80, 80, 80, 80, 4, 2, 2},
         33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Bytes p = Stt(c.version);
        EXPECT_EQ(Slice(p, 0, 16), c.head);
        EXPECT_EQ(p[7], c.d);
        EXPECT_EQ(Slice(p, 192, 4), c.row3Start);
        EXPECT_EQ(Slice(p, 256, 11), row4);
        EXPECT_EQ(Slice(p, 267, 11), c.tail);
        // T2 row 3 is pattern c twice in every column.
        EXPECT_EQ(Slice(p, 224, 4), (Bytes{8, 7, 7, 6}));
        EXPECT_EQ(Slice(p, 240, 4), (Bytes{8, 7, 7, 6}));
    }
    // From 399 rows 1 and 2 end their d pattern with 29 and 25, and T2 is e.
    Bytes p = Stt(399);
    EXPECT_EQ(p[64 + 31], 29);
    EXPECT_EQ(p[128 + 31], 25);
    EXPECT_EQ(Slice(p, 32, 10), (Bytes{4, 6, 7, 5, 7, 6, 7, 8, 2, 0}));
    // Below 399, T2 rows 0..2 are b twice.
    p = Stt(300);
    EXPECT_EQ(Slice(p, 32, 4), (Bytes{3, 4, 5, 6}));
    EXPECT_EQ(Slice(p, 48, 4), (Bytes{3, 4, 5, 6}));
}

TEST(VersionAnswer, TextNumberAndTwoValues)
{
    struct Case {
        Bytes data;
        const char* text;
        int version, first, second;
    };
    const Case cases[] = {
        {{0x00, 0x01, 0x02, 0x34}, "00010234", 234, 0, 0},
        {{0x00, 0x01, 0x0A, 0x34}, "00010A34", 0, 0, 0},
        {{0x00, 0x01, 0x04, 0x20, 0x01, 0x02, 0xFF, 0xFE}, "00010420", 420, 258, 65534},
        {{0x00, 0x01, 0x03, 0xA9}, "000103A9", 3, 0, 0},
        {{0x00, 0x01, 0x02}, "", -1, 0, 0},  // too short: no stale bytes read
        {{}, "", -1, 0, 0},
    };
    for (const auto& c : cases) {
        auto v = zelvo::ParseVersionAnswer(c.data);
        EXPECT_EQ(v.text, c.text);
        EXPECT_EQ(v.version, c.version) << c.text;
        EXPECT_EQ(v.first, c.first) << c.text;
        EXPECT_EQ(v.second, c.second) << c.text;
    }
}

TEST(OpenRules, DateAndProfileChoice)
{
    // The date is sent on open only for versions 320 to 398 and 420 to 499.
    const std::pair<int, bool> dates[] = {{319, false}, {320, true}, {398, true}, {399, false},
                                          {419, false}, {420, true}, {499, true}, {500, false}};
    for (auto [v, wanted] : dates)
        EXPECT_EQ(zelvo::DateWantedOnOpen(v), wanted) << v;
    EXPECT_TRUE(zelvo::DateAcceptedByPrinter(500));
    EXPECT_FALSE(zelvo::DateAcceptedByPrinter(399));

    struct Case {
        int kind, version, index;
    };
    // Kind 0 changes profile at versions 300 and 309, and kinds 4 and -1 both fall back to profile
    // 1.
    const Case cases[] = {
        {1, 226, 2}, {1, 300, 3}, {1, 399, 4}, {2, 299, 1}, {2, 300, 5}, {3, 399, 6},
        {0, 299, 1}, {0, 300, 8}, {0, 308, 8}, {0, 309, 7}, {4, 400, 1}, {-1, 400, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zelvo::PrinterProfileIndex(c.kind, c.version), c.index) << c.kind << "/" << c.version;
    }
}

TEST(ConfigFolder, FromEnvironment)
{
    struct Case {
        const char* zelvo;
        const char* xdg;
        const char* home;
        const char* folder;
    };
    // A non-empty ZELVO_CONFIG_DIR wins. Otherwise an absolute XDG_CONFIG_HOME gets "zelvo"
    // appended; an empty or relative value is passed over in favour of HOME/.config/zelvo.
    const Case cases[] = {
        {"/cfg", "/xdg", "/home/u", "/cfg"},
        {"", "/xdg", "/home/u", "/xdg/zelvo"},
        {nullptr, "relative", "/home/u", "/home/u/.config/zelvo"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/zelvo"},
    };
    auto set = [](const char* name, const char* value) {
        if (value == nullptr) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value, 1);
        }
    };
    const char* oldHome = ::getenv("HOME");
    // HOME is copied before it is changed, because setenv may invalidate the pointer getenv
    // returned; the copy is used to restore it at the end.
    std::string savedHome = oldHome ? oldHome : "";
    for (const auto& c : cases) {
        set("ZELVO_CONFIG_DIR", c.zelvo);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(zelvo::ConfigFolder(), c.folder);
    }
    ::unsetenv("ZELVO_CONFIG_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
    set("HOME", oldHome ? savedHome.c_str() : nullptr);
}

}  // namespace

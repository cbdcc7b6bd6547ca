/*
 * Checks the profile (INI) reader: FindProfileValue on text held in memory, ParseProfileInt on a
 * value string, GetProfileInt reading a file with a default, and ReadSmallFile with its size
 * limit. The lookup cases pin down section and key matching, which occurrence wins, how a value is
 * split off and unquoted, line endings, a byte-order mark, and an over-long line.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "control/IniFile.h"
#include "../support/TempDir.h"

using zelvo::FindProfileValue;

namespace {

struct LookupCase {
    const char* text;
    const char* section;
    const char* key;
    const char* expected;  // nullptr: not found
};

TEST(IniFile, LookupFollowsProfileRules)
{
    // Each row is one rule traced through a small text. A key counts only under its own section,
    // the first matching section is the only one searched, a leading ';' hides a line, and a quote
    // is removed only when the same kind of quote opens and closes the value.
    const LookupCase cases[] = {
        {"[MX4100]\nLOG=7\n", "MX4100", "LOG", "7"},
        // Names compare without case, with blanks around them.
        {"[ mx4100 ]\r\n  log  =  3  \r\n", "MX4100", "LOG", "3"},
        {"[Status]\n21=x\n", "STATUS", "21", "x"},
        // Key in another section, key before any section, comment lines.
        {"[A]\nLOG=1\n[MX4100]\nX=2\n", "MX4100", "LOG", nullptr},
        {"LOG=1\n[MX4100]\n", "MX4100", "LOG", nullptr},
        {"[MX4100]\n;LOG=1\nLOG=2\n", "MX4100", "LOG", "2"},
        // First key and first section win.
        {"[MX4100]\nLOG=1\nLOG=2\n[MX4100]\nLOG=3\n", "MX4100", "LOG", "1"},
        {"[MX4100]\nX=1\n[MX4100]\nLOG=3\n", "MX4100", "LOG", nullptr},
        // Only the first '=' splits; the value keeps the rest, quotes go.
        {"[S]\nk=a=b\n", "S", "k", "a=b"},
        {"[S]\nk=\"  quoted  \"\n", "S", "k", "  quoted  "},
        {"[S]\nk='x\"\n", "S", "k", "'x\""},
        {"[S]\nk=\n", "S", "k", ""},
        // Old Mac line ends, a byte-order mark, a section without ']'.
        {"[S]\rk=v\r", "S", "k", "v"},
        {"\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
        {"[S\nk=v\n", "S", "k", "v"},
        {"", "S", "k", nullptr},
    };
    for (const auto& c : cases) {
        auto got = FindProfileValue(c.text, c.section, c.key);
        SCOPED_TRACE(c.text);
        if (c.expected == nullptr) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.expected);
        }
    }
}

TEST(IniFile, OverlongLineIsCutNotMerged)
{
    // The value line is twice the line limit, so the reader has to cut it, and "j=1" follows it on
    // the next line.
    std::string text = "[S]\nk=" + std::string(zelvo::kIniMaxLine * 2, 'x') + "\nj=1\n";
    auto k = FindProfileValue(text, "S", "k");
    ASSERT_TRUE(k.has_value());
    // The value keeps kIniMaxLine - 2 bytes, and the cut-off rest is dropped rather than read as a
    // line of its own, so "j" is still found with "1".
    EXPECT_EQ(k->size(), zelvo::kIniMaxLine - 2);
    EXPECT_EQ(FindProfileValue(text, "S", "j"), "1");
}

TEST(IniFile, IntegerStopsAtFirstNonDigit)
{
    // Parsing reads an optional sign and decimal digits after leading blanks. It stops at the
    // first other character ("0x10" stops at 'x' and gives 0) and clamps overflow to INT_MAX or
    // INT_MIN.
    const std::pair<const char*, int> cases[] = {
        {"7", 7},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-3", -3},
        {"+4", 4},
        {"0x10", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {" 5 ", 5},
    };
    for (auto [text, value] : cases) {
        EXPECT_EQ(zelvo::ParseProfileInt(text), value) << text;
    }
}

TEST(IniFile, IntegerFromFileDefaultsWhenMissing)
{
    TempDir dir;
    auto ini = dir.Write("MX4100.INI", "[MX4100]\nLOG=2\nEMPTY=\n");
    EXPECT_EQ(zelvo::GetProfileInt(ini, "MX4100", "LOG", 0), 2);
    // An empty value falls back to the default, just as a missing key or a missing file does.
    EXPECT_EQ(zelvo::GetProfileInt(ini, "MX4100", "EMPTY", 5), 5);
    EXPECT_EQ(zelvo::GetProfileInt(ini, "MX4100", "NONE", 5), 5);
    EXPECT_EQ(zelvo::GetProfileInt(dir.path() / "absent.ini", "MX4100", "LOG", 9), 9);
}

TEST(IniFile, SmallFileRefusesDirectoriesAndLargeFiles)
{
    TempDir dir;
    std::string out = "stale";
    // A directory is refused, and the output string is emptied even though the call fails.
    EXPECT_FALSE(zelvo::ReadSmallFile(dir.path(), out));
    EXPECT_TRUE(out.empty());

    auto big = dir.Write("big", std::string(100, 'a'));
    // The third argument is an inclusive byte limit: a 100-byte file fails at 99 and is read at
    // 100.
    EXPECT_FALSE(zelvo::ReadSmallFile(big, out, 99));
    ASSERT_TRUE(zelvo::ReadSmallFile(big, out, 100));
    EXPECT_EQ(out.size(), 100u);
}

}  // namespace

// The card-option table against the shipped PPD, and the words the web
// interface gets from it through PAPPL's own strings reader.
#include <gtest/gtest.h>

// The PPD API is deprecated in libcups 2.4 but is how CUPS reads the file.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "printer-app/CardOptions.h"
#include "printer-app/CardStrings.h"

namespace {

using zelvo::app::CardOption;
using zelvo::app::CardOptions;

struct PpdClose {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};

// The PPD's Korean words: "*ko.Translation Option/Text" and
// "*ko.Option Choice/Text" lines. libcups loads only the locale's language,
// so they are read here as text.
std::map<std::string, std::string> KoreanLines(const char* path)
{
    std::map<std::string, std::string> words;  // "Option" or "Option Choice" -> text
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("*ko.", 0) != 0)
            continue;
        const std::size_t slash = line.find('/'), colon = line.find(": \"\"", slash);
        if (slash == std::string::npos || colon == std::string::npos)
            continue;
        std::string key = line.substr(4, slash - 4);
        if (key.rfind("Translation ", 0) == 0)
            key.erase(0, 12);
        words[key] = line.substr(slash + 1, colon - slash - 1);
    }
    return words;
}

std::string Korean(const std::map<std::string, std::string>& words, const std::string& key)
{
    const auto at = words.find(key);
    return at == words.end() ? "(no Korean line)" : at->second;
}

bool WholeNumber(const char* text, int& value)
{
    const char* end = text + std::strlen(text);
    const auto [at, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && at == end && at != text;
}

// Every option of the PPD's card group, in its order, with the same
// choices, bounds, default and words as the table; the table holds nothing
// the PPD does not.
TEST(CardOptionTable, AgreesWithThePpd)
{
    const std::unique_ptr<ppd_file_t, PpdClose> ppd(ppdOpenFile(ZELVO_TEST_PPD));
    ASSERT_TRUE(ppd) << ZELVO_TEST_PPD;
    const auto korean = KoreanLines(ZELVO_TEST_PPD);
    const ppd_group_t* group = nullptr;
    for (int g = 0; g < ppd->num_groups; ++g)
        if (!std::strcmp(ppd->groups[g].name, "Card"))
            group = &ppd->groups[g];
    ASSERT_TRUE(group);

    const auto table = CardOptions();
    ASSERT_EQ(static_cast<std::size_t>(group->num_options), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const CardOption& o = table[i];
        const ppd_option_t& p = group->options[i];
        SCOPED_TRACE(o.attribute);
        EXPECT_STREQ(p.keyword, o.ppd);
        EXPECT_STREQ(p.text, o.label.en);
        EXPECT_EQ(Korean(korean, o.ppd), o.label.ko);

        if (o.integer) {
            // The PPD offers a number as a list of steps: its ends are the
            // range, and every step a whole number.
            int lowest = 0, highest = 0;
            for (int c = 0; c < p.num_choices; ++c) {
                int value = 0;
                ASSERT_TRUE(WholeNumber(p.choices[c].choice, value)) << p.choices[c].choice;
                lowest = c == 0 ? value : std::min(lowest, value);
                highest = c == 0 ? value : std::max(highest, value);
            }
            EXPECT_EQ(lowest, o.lower);
            EXPECT_EQ(highest, o.upper);
            EXPECT_EQ(p.defchoice, std::to_string(o.defaultValue));
            continue;
        }
        ASSERT_EQ(static_cast<std::size_t>(p.num_choices), o.choices.size());
        const char* defaultChoice = "(default not among the choices)";
        for (std::size_t c = 0; c < o.choices.size(); ++c) {
            const auto& choice = o.choices[c];
            const ppd_choice_t& pc = p.choices[c];
            EXPECT_STREQ(pc.choice, choice.ppd);
            EXPECT_STREQ(pc.text, choice.label.en) << choice.keyword;
            EXPECT_EQ(Korean(korean, std::string(o.ppd) + " " + choice.ppd), choice.label.ko) << choice.keyword;
            if (!std::strcmp(choice.keyword, o.defaultKeyword))
                defaultChoice = choice.ppd;
        }
        EXPECT_STREQ(p.defchoice, defaultChoice);
    }
}

// The strings go through PAPPL's reader as the web pages use them: every
// option and choice has its words in English and Korean, and the Korean
// texts of PAPPL's pages are read to their end.
TEST(CardStrings, ReachPapplInBothLanguages)
{
    char spool[] = "/tmp/cardstrings.XXXXXX";
    ASSERT_TRUE(::mkdtemp(spool));
    pappl_system_t* system = papplSystemCreate(PAPPL_SOPTIONS_NONE, "strings test", 0, nullptr, spool, "-",
                                               PAPPL_LOGLEVEL_WARN, nullptr, false);
    ASSERT_TRUE(system);
    zelvo::app::AddCardStrings(system);
    pappl_loc_t* en = papplSystemFindLoc(system, "en");
    pappl_loc_t* ko = papplSystemFindLoc(system, "ko");
    pappl_loc_t* de = papplSystemFindLoc(system, "de");
    ASSERT_TRUE(en && ko && de);

    EXPECT_STREQ(papplLocGetString(en, "card-brightness"), "Brightness (0\u2013100)");
    EXPECT_STREQ(papplLocGetString(ko, "card-brightness"), "밝기 (0~100)");
    EXPECT_STREQ(papplLocGetString(en, "card-saturate"), "Saturation (-100 to 100)");
    EXPECT_STREQ(papplLocGetString(ko, "card-sharpening"), "선명도 (-3~12)");
    EXPECT_STREQ(papplLocGetString(de, "card-ribbon.half-ymcko"), "Half Panel YMCKO");
    for (const auto& o : CardOptions()) {
        EXPECT_TRUE(std::strncmp(papplLocGetString(en, o.attribute), o.label.en, std::strlen(o.label.en)) == 0)
            << o.attribute;
        EXPECT_TRUE(std::strncmp(papplLocGetString(ko, o.attribute), o.label.ko, std::strlen(o.label.ko)) == 0)
            << o.attribute;
        for (const auto& c : o.choices) {
            const std::string key = std::string(o.attribute) + "." + c.keyword;
            EXPECT_STREQ(papplLocGetString(en, key.c_str()), c.label.en) << key;
            EXPECT_STREQ(papplLocGetString(ko, key.c_str()), c.label.ko) << key;
        }
    }

    // A slip in the Korean file would end PAPPL's reading there: its last
    // entry must arrive.
    std::string last = zelvo::app::kPapplKorean;
    last.erase(last.find_last_not_of(" \n") + 1);
    const std::size_t keyStart = last.rfind("\n\"") + 2;
    const std::size_t keyEnd = last.find("\" = \"", keyStart);
    ASSERT_NE(keyEnd, std::string::npos);
    const std::string key = last.substr(keyStart, keyEnd - keyStart);
    const std::string text = last.substr(keyEnd + 5, last.size() - 2 - (keyEnd + 5));
    EXPECT_EQ(papplLocGetString(ko, key.c_str()), text) << key;
    EXPECT_STRNE(papplLocGetString(ko, "Printing Defaults"), "Printing Defaults");

    papplSystemDelete(system);
    std::filesystem::remove_all(spool);
}

}  // namespace

// The card facts table against each model's PPD, with the labels of the
// strings files, and those files as the web interface gets them through
// PAPPL's own strings reader.
#include <gtest/gtest.h>

// The PPD API is deprecated in libcups 2.4 but is how CUPS reads the file.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "card/CardFacts.h"
#include "imaging/Ribbons.h"
#include "printer-app/AppSystem.h"
#include "printer-app/CardOptions.h"
#include "printer-app/CardStrings.h"

namespace {

using zelvo::CardModel;
using zelvo::CardOption;
using zelvo::CardOptions;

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

// The words of the strings files as the web pages get them: through
// PAPPL's own reader.
class Words : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(::mkdtemp(spool));
        system = papplSystemCreate(PAPPL_SOPTIONS_NONE, "strings test", 0, nullptr, spool, "-", PAPPL_LOGLEVEL_WARN,
                                   nullptr, false);
        ASSERT_TRUE(system);
        zelvo::app::AddCardStrings(system);
    }
    static void TearDownTestSuite()
    {
        papplSystemDelete(system);
        std::filesystem::remove_all(spool);
    }
    static std::string Text(const char* language, const std::string& key)
    {
        pappl_loc_t* loc = papplSystemFindLoc(system, language);
        return loc ? papplLocGetString(loc, key.c_str()) : "(no " + std::string(language) + ")";
    }
    // An option's label without the range a number's label carries.
    static std::string Label(const char* language, const CardOption& o)
    {
        std::string text = Text(language, o.attribute);
        if (o.Integer()) {
            const std::string suffix = " (" + Range(o, language) + ")";
            if (text.size() < suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix))
                return text + " (lacks the range" + suffix + ")";
            text.erase(text.size() - suffix.size());
        }
        return text;
    }
    // Korean writes a range with a tilde; English uses an en dash unless a
    // minus sign would stand next to it.
    static std::string Range(const CardOption& o, const char* language)
    {
        const std::string lower = std::to_string(o.lower), upper = std::to_string(o.upper);
        if (!std::strcmp(language, "ko"))
            return lower + "~" + upper;
        return o.lower < 0 ? lower + " to " + upper : lower + "\u2013" + upper;
    }

    static inline char spool[] = "/tmp/cardstrings.XXXXXX";
    static inline pappl_system_t* system = nullptr;
};

bool Offered(const CardModel& model, const CardOption& o, const zelvo::OptionChoice& c)
{
    return o.kind != zelvo::OptionKind::Ribbon ||
           std::any_of(model.ribbons.begin(), model.ribbons.end(), [&](const char* k) { return !std::strcmp(k, c.keyword); });
}

// Every option of the PPD's card group, in its order, with the same
// choices (a model's ribbons only), bounds and default as the table and the
// words of the strings files; the table holds nothing the PPD does not. The
// model's name and resolutions too.
using LabelOf = std::string (*)(const char* language, const CardOption& option);
using TextOf = std::string (*)(const char* language, const std::string& key);
void CheckPpdOfModel(const CardModel& model, const std::string& path, LabelOf label, TextOf text)
{
    SCOPED_TRACE(path);
    const std::unique_ptr<ppd_file_t, PpdClose> ppd(ppdOpenFile(path.c_str()));
    ASSERT_TRUE(ppd) << path;
    const auto korean = KoreanLines(path.c_str());
    EXPECT_STREQ(ppd->modelname, model.makeAndModel);

    ppd_option_t* resolution = ppdFindOption(ppd.get(), "Resolution");
    ASSERT_TRUE(resolution);
    ASSERT_EQ(static_cast<std::size_t>(resolution->num_choices), model.resolutions.size());
    EXPECT_EQ(resolution->defchoice, std::to_string(model.resolutions.front()) + "dpi");
    for (const int dpi : model.resolutions)
        EXPECT_TRUE(ppdFindChoice(resolution, (std::to_string(dpi) + "dpi").c_str())) << dpi;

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
        EXPECT_EQ(p.text, label("en", o));
        EXPECT_EQ(Korean(korean, o.ppd), label("ko", o));

        if (o.Integer()) {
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
        std::vector<const zelvo::OptionChoice*> offered;
        for (const auto& c : o.choices)
            if (Offered(model, o, c))
                offered.push_back(&c);
        ASSERT_EQ(static_cast<std::size_t>(p.num_choices), offered.size());
        const char* defaultKeyword = o.kind == zelvo::OptionKind::Ribbon ? model.ribbons.front() : o.defaultKeyword;
        const char* defaultChoice = "(default not among the choices)";
        for (std::size_t c = 0; c < offered.size(); ++c) {
            const auto& choice = *offered[c];
            const ppd_choice_t& pc = p.choices[c];
            const std::string key = zelvo::ChoiceLabelKey(o, choice);
            EXPECT_STREQ(pc.choice, choice.ppd);
            EXPECT_EQ(pc.text, text("en", key));
            EXPECT_EQ(Korean(korean, std::string(o.ppd) + " " + choice.ppd), text("ko", key));
            if (!std::strcmp(choice.keyword, defaultKeyword))
                defaultChoice = choice.ppd;
        }
        EXPECT_STREQ(p.defchoice, defaultChoice);
    }
}

TEST_F(Words, EveryModelAgreesWithItsPpd)
{
    // The shipped models' PPDs are in ppd/, the fixture's in the build.
    for (const auto& model : zelvo::app::AppModels()) {
        std::string path = std::string(ZELVO_TEST_PPD_DIR "/") + model.ppd;
        if (!std::filesystem::exists(path))
            path = std::string(ZELVO_TEST_FIXTURE_DIR "/") + model.ppd;
        CheckPpdOfModel(model, path, Label, Text);
    }
    EXPECT_GT(zelvo::app::AppModels().size(), zelvo::CardModels().size());
}

// The strings reach PAPPL in both languages: every option and choice and
// every ribbon name has its words, the English stands in for the other
// languages, and each file is read to its last entry (libpappl 1.3.1 stops
// at a comment, or at a slip in the syntax).
TEST_F(Words, EveryKeyHasItsWordsAndEveryFileIsReadToItsEnd)
{
    EXPECT_EQ(Text("en", "card-brightness"), "Brightness (0\u2013100)");
    EXPECT_EQ(Text("ko", "card-sharpening"), "선명도 (-3~12)");
    EXPECT_EQ(Text("de", "card-ribbon.half-ymcko"), "Half Panel YMCKO");
    for (const char* language : {"en", "ko"}) {
        for (const auto& o : CardOptions()) {
            EXPECT_EQ(Label(language, o).find("lacks the range"), std::string::npos) << language << " " << o.attribute;
            EXPECT_NE(Text(language, o.attribute), o.attribute) << language;
            for (const auto& c : o.choices) {
                const std::string key = zelvo::ChoiceLabelKey(o, c);
                EXPECT_NE(Text(language, key), key) << language;
            }
        }
    }
    // The Supplies page names the ribbons.
    for (int code = -1; code < 256; ++code) {
        const char* name = zelvo::RibbonOf(code).name;
        EXPECT_NE(Text("ko", name), name) << code;
    }

    for (const char* file : {"en.strings", "en-web.strings", "ko.strings", "pappl-ko.strings"}) {
        SCOPED_TRACE(file);
        std::string text(zelvo::app::CardStringsFile(file));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find("/*"), std::string::npos);
        EXPECT_EQ(text.find("//"), std::string::npos);
        text.erase(text.find_last_not_of(" \n") + 1);
        const std::size_t lineStart = text.rfind('\n') + 1;
        const std::size_t keyEnd = text.find("\" = \"", lineStart);
        ASSERT_NE(keyEnd, std::string::npos);
        const std::string key = text.substr(lineStart + 1, keyEnd - lineStart - 1);
        const std::string value = text.substr(keyEnd + 5, text.size() - 2 - (keyEnd + 5));
        EXPECT_EQ(Text(std::strncmp(file, "en", 2) ? "ko" : "en", key), value) << key;
    }
    EXPECT_NE(Text("ko", "Printing Defaults"), "Printing Defaults");
}

}  // namespace

// The card facts table: its rows against the record, the ribbons and the
// overlay areas they name, and the model picked from a device ID.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "card/CardFacts.h"
#include "card/OptionReader.h"
#include "imaging/OverlayAreas.h"
#include "imaging/Ribbons.h"
#include "tests/support/FakeHost.h"

namespace {

using zelvo::CardOption;
using zelvo::OptionKind;

// Each option's default, in the PPD's words, read as a job would give it.
const char* DefaultText(const CardOption& o, std::string& number)
{
    if (o.Integer())
        return (number = std::to_string(o.defaultValue)).c_str();
    return zelvo::FindChoice(o, o.defaultKeyword)->ppd;
}

// Every field but the two the pages set (nColorType, nType) belongs to one
// option; names, order and defaults are sound, and the defaults read into
// the record of a job that names no option.
TEST(CardFacts, RowsCoverTheRecordOnceAndTheirDefaultsAreTheRecordsDefaults)
{
    std::set<std::string> attributes, ppds;
    std::set<int> orders;
    std::vector<std::int32_t PrintOption::*> fields;
    for (const auto& o : zelvo::CardOptions()) {
        SCOPED_TRACE(o.attribute);
        EXPECT_TRUE(attributes.insert(o.attribute).second);
        EXPECT_TRUE(ppds.insert(o.ppd).second);
        EXPECT_TRUE(orders.insert(o.readOrder).second);
        EXPECT_EQ(std::count(fields.begin(), fields.end(), o.field), 0);
        fields.push_back(o.field);
        if (o.Integer()) {
            EXPECT_LE(o.lower, o.defaultValue);
            EXPECT_LE(o.defaultValue, o.upper);
        } else {
            EXPECT_TRUE(zelvo::FindChoice(o, o.defaultKeyword));
        }
        EXPECT_EQ(zelvo::FindCardOption(o.attribute), &o);
        EXPECT_EQ(zelvo::FindPpdOption(o.ppd), &o);
    }
    EXPECT_EQ(fields.size() + 2, std::size(kPrintOptionFields));
    EXPECT_EQ(std::count(fields.begin(), fields.end(), &PrintOption::nColorType), 0);
    EXPECT_EQ(std::count(fields.begin(), fields.end(), &PrintOption::nType), 0);

    std::vector<std::string> numbers(zelvo::CardOptions().size());
    zelvo::test::FakeHost host;
    std::size_t i = 0;
    const PrintOption fromDefaults = zelvo::ReadPrintOption(
        [&](const CardOption& o) { return DefaultText(o, numbers[i++]); }, zelvo::kRibbonYmcko, host);
    EXPECT_EQ(std::memcmp(&fromDefaults, &zelvo::kDefaultPrintOption, sizeof(PrintOption)), 0);
}

// The values the choices give are the codes the layers below know.
TEST(CardFacts, ChoiceValuesAreTheRibbonAndOverlayCodes)
{
    for (const char* name : {"card-front-overlay", "card-back-overlay"}) {
        const CardOption* o = zelvo::FindCardOption(name);
        ASSERT_TRUE(o);
        for (const auto& c : o->choices)
            EXPECT_EQ(c.value, zelvo::OverlayCodeForKeyword(c.ppd)) << c.ppd;
        EXPECT_EQ(o->otherValue, zelvo::OverlayCodeForKeyword("no such area"));
    }
    const CardOption* ribbon = zelvo::FindCardOption("card-ribbon");
    ASSERT_TRUE(ribbon);
    for (const auto& c : ribbon->choices)
        EXPECT_EQ(zelvo::RibbonOf(c.value).code, c.value) << c.ppd;
}

// A model is a row: what it offers is what the layers below can print.
TEST(CardFacts, ModelsOfferWhatTheCardPathPrints)
{
    const CardOption* ribbon = zelvo::FindCardOption("card-ribbon");
    std::set<std::string> drivers;
    for (const auto& m : zelvo::CardModels()) {
        SCOPED_TRACE(m.driver);
        EXPECT_TRUE(drivers.insert(m.driver).second);
        EXPECT_EQ(zelvo::FindModel(m.driver), &m);
        ASSERT_FALSE(m.resolutions.empty());
        for (const int dpi : m.resolutions)
            EXPECT_TRUE(dpi == 300 || dpi == 600) << dpi;
        EXPECT_EQ(m.bitmapWidth, zelvo::kCardWidth);
        EXPECT_EQ(m.bitmapHeight, zelvo::kCardHeight);
        ASSERT_FALSE(m.ribbons.empty());
        for (const char* r : m.ribbons)
            EXPECT_TRUE(zelvo::FindChoice(*ribbon, r)) << r;
        EXPECT_EQ(zelvo::ModelForDeviceId(m.deviceId), &m);
    }
}

TEST(CardFacts, ModelFromDeviceId)
{
    static constexpr int kDpi[] = {600};
    static constexpr const char* kRibbons[] = {"k"};
    const zelvo::CardModel models[] = {
        {"a", "Zelvo A", "MFG:Zelvo;MDL:QEL A;CMD:QEL;", "a.ppd", kDpi, 1013, 643, kRibbons},
        {"b", "Zelvo B", "MFG:Zelvo;MDL:QEL B;", "b.ppd", kDpi, 1013, 643, kRibbons},
    };
    const struct {
        const char* id;
        const char* driver;  // nullptr: none
    } cases[] = {
        {"MFG:Zelvo;MDL:QEL A;CMD:QEL;", "a"},
        {"MFG:Zelvo;MDL:QEL B;CMD:QEL;CLS:PRINTER;", "b"},
        {"CMD:QEL; mfg:ZELVO;mdl:qel b", "b"},  // any order, any case, no last ';'
        {"MANUFACTURER:Zelvo;MODEL:QEL A;", "a"},
        {"MFG:Zelvo;MDL:QEL C;", nullptr},
        {"MFG:Other;MDL:QEL A;", nullptr},
        {"MFG:Zelvo;", nullptr},
        {"MDL:QEL A;", nullptr},
        {"MFG:Zelvo;MDL:QEL A B;", nullptr},
        {"", nullptr},
        {";;:;MFG;MDL", nullptr},
    };
    for (const auto& c : cases) {
        const zelvo::CardModel* m = zelvo::ModelForDeviceId(c.id, models);
        EXPECT_STREQ(m ? m->driver : nullptr, c.driver) << c.id;
    }
}

}  // namespace

/*
 * Holds the card option table, the choice lists its rows point at and the model table as constexpr
 * arrays, and answers lookups by a linear search over them. The Number and Choice helpers fill the
 * CardOption aggregate in its member order, so each row names only what its kind uses; the ribbon
 * row, the one Ribbon row, is written out in full. Every lookup returns a pointer into these
 * static arrays, or nullptr when nothing matches. Option and choice names match exactly, with
 * case; device IDs are split into IEEE-1284 fields and compared without case.
 */
#include "card/CardFacts.h"

#include <algorithm>
#include <cctype>

#include "imaging/OverlayAreas.h"
#include "imaging/Ribbons.h"

namespace zelvo {

namespace {

// The values are ribbon codes from imaging/Ribbons; the option's default "ymcko" must stay one of
// these keywords, or FindChoice finds no default.
constexpr OptionChoice kRibbon[] = {
    {"ymcko", "YMCKO", kRibbonYmcko}, {"half-ymcko", "HalfYMCKO", kRibbonHalf}, {"k", "K", kRibbonBlack},
    {"rw", "RW", kRibbonRewrite},     {"re", "RE", kRibbonErase},
};
// A row's value is what the record gets. Choice's otherValue covers a word that is none of these:
// card-high passes 16, so an unknown word sets the same value as "high".
constexpr OptionChoice kHigh[] = {{"high", "High", 16}, {"normal", "Normal", 0}};
// card-black-extraction's row passes 1 as otherValue, so an unknown word acts as "black-dots", not
// as the default "not-use".
constexpr OptionChoice kBlackExtraction[] = {{"not-use", "NotUse", 0}, {"black-dots", "BlackDots", 1}};
// The codes of imaging/OverlayAreas (the card facts test holds them to it).
constexpr OptionChoice kOverlay[] = {
    {"full", "Full", kOverlayFull}, {"none", "None", kOverlayNone}, {"ms", "MS", 2}, {"iso", "ISO", 3}};
// card-mono's otherValue is 0, so an unknown word falls back to "default".
constexpr OptionChoice kMono[] = {{"default", "Default", 0}, {"high", "High", 99}};
constexpr OptionChoice kBlackCheck[] = {{"off", "Off", 0}, {"check", "Check", 1}};

using F = std::int32_t PrintOption::*;

// Leaves choices empty, defaultKeyword null, otherValue 0 and the log Plain; add is 0 except for
// sharpening, whose 3 lifts the offered -3 to 12 onto the pipeline's scale.
constexpr CardOption Number(const char* attribute, const char* ppd, std::int32_t lower, std::int32_t upper,
                            std::int32_t value, F field, int order, std::int32_t add = 0)
{
    // The braces follow CardOption's member order; a member added or moved there shifts every row
    // built here.
    return {attribute, ppd, OptionKind::Number, lower, upper, value, {}, nullptr, field, add, 0, order,
            OptionLog::Plain};
}

// Leaves the numeric range, default number and add at 0; the row's default is the keyword instead.
constexpr CardOption Choice(const char* attribute, const char* ppd, std::span<const OptionChoice> choices,
                            const char* value, F field, std::int32_t other, int order,
                            OptionLog log = OptionLog::Plain)
{
    return {attribute, ppd, OptionKind::Choice, 0, 0, 0, choices, value, field, 0, other, order, log};
}

// In the PPD's order. readOrder is the order the filter has always read
// them in: the 20250417 line repeats the last number logged before
// CardBlackCheck, so a number read earlier changes it.
constexpr CardOption kOptions[] = {
    {"card-ribbon", "CardRibbon", OptionKind::Ribbon, 0, 0, 0, kRibbon, "ymcko", &PrintOption::nRibbon, 0, 0, 0,
     OptionLog::NullWhenAbsent},
    Choice("card-high", "CardHigh", kHigh, "high", &PrintOption::nCardHigh, 16, 15),
    Number("card-brightness", "CardBrightness", 0, 100, 45, &PrintOption::nBrightness, 1),
    Number("card-contrast", "CardContrast", 0, 100, 41, &PrintOption::nContrast, 2),
    Number("card-red", "CardRed", 0, 100, 47, &PrintOption::nRed, 3),
    Number("card-green", "CardGreen", 0, 100, 47, &PrintOption::nGreen, 4),
    Number("card-blue", "CardBlue", 0, 100, 47, &PrintOption::nBlue, 5),
    // The pipeline counts sharpening from 3 below the offered scale.
    Number("card-sharpening", "CardSharpening", -3, 12, 5, &PrintOption::nSharpness, 6, 3),
    Number("card-gamma", "CardGamma", 50, 200, 93, &PrintOption::nGamma, 7),
    Number("card-saturate", "CardSaturate", -100, 100, 1, &PrintOption::nSaturate, 10),
    Number("card-black-value", "CardBlackValue", 0, 100, 10, &PrintOption::nBlackOn, 13),
    Choice("card-black-extraction", "CardBlackExtraction", kBlackExtraction, "not-use", &PrintOption::nBlackUse, 1, 8,
           OptionLog::NotFoundWhenAbsent),
    Choice("card-front-overlay", "CardFOverlay", kOverlay, "full", &PrintOption::nFOverlay, kOverlayFull, 11),
    Choice("card-back-overlay", "CardBOverlay", kOverlay, "full", &PrintOption::nBOverlay, kOverlayFull, 12),
    Choice("card-mono", "CardMono", kMono, "default", &PrintOption::nCardMono, 0, 14),
    Choice("card-black-check", "CardBlackCheck", kBlackCheck, "off", &PrintOption::nCheck, 0, 9,
           OptionLog::DateLine),
};

// The placeholders of the ID strings below stand until a real printer
// reports its own: nobody has read one yet. Confirm MFG and MDL with a
// printer before relying on the automatic adding.
constexpr int kQelResolutions[] = {300, 600};
// IPP keywords that must also appear in kRibbon, the default first, matching the option's default
// "ymcko".
constexpr const char* kQelRibbons[] = {"ymcko", "half-ymcko", "k", "rw", "re"};
// ModelForDeviceId reads MFG and MDL back out of the deviceId string here, so that string must
// keep both fields in "KEY:value;" form.
constexpr CardModel kModels[] = {
    {"zelvo_card", "Zelvo QEL Card Printer", "MFG:Zelvo;MDL:QEL Card Printer;CMD:QEL;", "zelvo-card.ppd",
     kQelResolutions, kCardWidth, kCardHeight, kQelRibbons},
};

bool SameText(std::string_view a, std::string_view b)
{
    // Equal length first, then each byte compared through tolower; the cast to unsigned char keeps
    // bytes above 127 from passing a negative value to tolower.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// One field of an IEEE-1284 device ID ("KEY:value;"), by either of its
// names; empty when absent.
std::string_view IdField(std::string_view id, std::string_view key, std::string_view longKey)
{
    // Items are split on ';'; a last item without ';' runs to the end, and at = end + 1 then
    // passes the size and ends the loop.
    for (std::size_t at = 0; at < id.size();) {
        std::size_t end = id.find(';', at);
        if (end == std::string_view::npos)
            end = id.size();
        const std::string_view item = id.substr(at, end - at);
        const std::size_t colon = item.find(':');
        // An item without a colon is skipped, and the first field that matches wins.
        if (colon != std::string_view::npos) {
            std::string_view name = item.substr(0, colon);
            // Only the name loses its leading spaces; the value is returned as it stands, so
            // "MDL:QEL Card Printer" gives "QEL Card Printer".
            while (!name.empty() && name.front() == ' ')
                name.remove_prefix(1);
            if (SameText(name, key) || SameText(name, longKey))
                return item.substr(colon + 1);
        }
        at = end + 1;
    }
    // An empty view for an absent field, which ModelForDeviceId takes as no match.
    return {};
}

}  // namespace

std::span<const CardOption> CardOptions() { return kOptions; }

const CardOption* FindCardOption(std::string_view attribute)
{
    // Exact, case-sensitive comparison of the IPP name; the first matching row is returned.
    for (const auto& o : kOptions)
        if (attribute == o.attribute)
            return &o;
    return nullptr;
}

const CardOption* FindPpdOption(std::string_view ppd)
{
    for (const auto& o : kOptions)
        if (ppd == o.ppd)
            return &o;
    return nullptr;
}

const OptionChoice* FindChoice(const CardOption& option, std::string_view keyword)
{
    // A Number row has an empty choices span, so this finds nothing for it.
    for (const auto& c : option.choices)
        if (keyword == c.keyword)
            return &c;
    return nullptr;
}

const OptionChoice* FindPpdChoice(const CardOption& option, std::string_view ppd)
{
    for (const auto& c : option.choices)
        if (ppd == c.ppd)
            return &c;
    return nullptr;
}

std::string ChoiceLabelKey(const CardOption& option, const OptionChoice& choice)
{
    // For card-mono with its choice "high" this gives "card-mono.high".
    return std::string(option.attribute) + "." + choice.keyword;
}

std::span<const CardModel> CardModels() { return kModels; }

const CardModel* FindModel(std::string_view driver)
{
    for (const auto& m : kModels)
        if (driver == m.driver)
            return &m;
    return nullptr;
}

const CardModel* ModelForDeviceId(std::string_view deviceId, std::span<const CardModel> models)
{
    const std::string_view make = IdField(deviceId, "MFG", "MANUFACTURER");
    const std::string_view model = IdField(deviceId, "MDL", "MODEL");
    // A device ID lacking either field matches no model, even one whose own ID also lacks it.
    if (make.empty() || model.empty())
        return nullptr;
    // Each model's ID goes through the same IdField, so either side may use MANUFACTURER or MODEL;
    // the first match in table order is returned.
    for (const auto& m : models)
        if (SameText(IdField(m.deviceId, "MFG", "MANUFACTURER"), make) && SameText(IdField(m.deviceId, "MDL", "MODEL"), model))
            return &m;
    return nullptr;
}

}  // namespace zelvo

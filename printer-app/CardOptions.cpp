#include "printer-app/CardOptions.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace zelvo::app {

namespace {

constexpr CardChoice kRibbon[] = {
    {"ymcko", "YMCKO"}, {"half-ymcko", "HalfYMCKO"}, {"k", "K"}, {"rw", "RW"}, {"re", "RE"},
};
constexpr CardChoice kBlackExtraction[] = {{"not-use", "NotUse"}, {"black-dots", "BlackDots"}};
constexpr CardChoice kBlackCheck[] = {{"off", "Off"}, {"check", "Check"}};
constexpr CardChoice kOverlay[] = {{"full", "Full"}, {"none", "None"}, {"ms", "MS"}, {"iso", "ISO"}};
constexpr CardChoice kMono[] = {{"default", "Default"}, {"high", "High"}};
constexpr CardChoice kHigh[] = {{"high", "High"}, {"normal", "Normal"}};

constexpr CardOption Int(const char* attribute, const char* ppd, int lower, int upper, int value)
{
    return {attribute, ppd, true, lower, upper, value, {}, nullptr};
}

constexpr CardOption Key(const char* attribute, const char* ppd, std::span<const CardChoice> choices, const char* value)
{
    return {attribute, ppd, false, 0, 0, 0, choices, value};
}

// Ranges and defaults as the PPD offers them.
constexpr CardOption kOptions[] = {
    Key("card-ribbon", "CardRibbon", kRibbon, "ymcko"),
    Int("card-brightness", "CardBrightness", 0, 100, 45),
    Int("card-contrast", "CardContrast", 0, 100, 41),
    Int("card-red", "CardRed", 0, 100, 47),
    Int("card-green", "CardGreen", 0, 100, 47),
    Int("card-blue", "CardBlue", 0, 100, 47),
    Int("card-sharpening", "CardSharpening", -3, 12, 5),
    Int("card-gamma", "CardGamma", 50, 200, 93),
    Int("card-saturate", "CardSaturate", -100, 100, 1),
    Int("card-black-value", "CardBlackValue", 0, 100, 10),
    Key("card-black-extraction", "CardBlackExtraction", kBlackExtraction, "not-use"),
    Key("card-black-check", "CardBlackCheck", kBlackCheck, "off"),
    Key("card-front-overlay", "CardFOverlay", kOverlay, "full"),
    Key("card-back-overlay", "CardBOverlay", kOverlay, "full"),
    Key("card-mono", "CardMono", kMono, "default"),
    Key("card-high", "CardHigh", kHigh, "high"),
};

const CardChoice* FindChoice(const CardOption& o, std::string_view keyword)
{
    for (const auto& c : o.choices)
        if (keyword == c.keyword)
            return &c;
    return nullptr;
}

// A whole decimal number, optional sign, nothing else.
bool ParseInt(std::string_view text, int& value)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    const auto [at, error] = std::from_chars(first, last, value);
    return first != last && error == std::errc() && at == last;
}

}  // namespace

std::span<const CardOption> CardOptions() { return kOptions; }

std::vector<JobOption> JobOptionsFromVendor(std::span<const std::pair<std::string, std::string>> vendor,
                                            std::vector<std::string>& notes)
{
    std::vector<JobOption> out;
    for (const auto& o : kOptions) {
        std::string value = o.integer ? std::to_string(o.defaultValue) : FindChoice(o, o.defaultKeyword)->ppd;
        const auto given =
            std::find_if(vendor.begin(), vendor.end(), [&](const auto& v) { return v.first == o.attribute; });
        if (given != vendor.end()) {
            int number = 0;
            if (o.integer && ParseInt(given->second, number) && number >= o.lower && number <= o.upper)
                value = std::to_string(number);
            else if (const CardChoice* c = o.integer ? nullptr : FindChoice(o, given->second))
                value = c->ppd;
            else
                notes.push_back(std::string(o.attribute) + ": value not offered, the default applies");
        }
        out.emplace_back(o.ppd, std::move(value));
    }
    for (const auto& given : vendor) {
        const std::string& name = given.first;
        if (std::none_of(std::begin(kOptions), std::end(kOptions),
                         [&](const CardOption& o) { return name == o.attribute; }))
            notes.push_back(name + ": not a card option");
    }
    return out;
}

}  // namespace zelvo::app

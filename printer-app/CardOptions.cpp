#include "printer-app/CardOptions.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace zelvo::app {

namespace {

// Labels as the PPD words them (*OpenUI and choice texts, *ko lines).
constexpr CardChoice kRibbon[] = {
    {"ymcko", "YMCKO", {"As Loaded (YMCKO)", "장착된 리본 (YMCKO)"}},
    {"half-ymcko", "HalfYMCKO", {"Half Panel YMCKO", "하프 패널 YMCKO"}},
    {"k", "K", {"Black (K)", "검정 (K)"}},
    {"rw", "RW", {"Rewritable Card", "재기록 카드"}},
    {"re", "RE", {"Rewrite Erase", "재기록 지우기"}},
};
constexpr CardChoice kHigh[] = {
    {"high", "High", {"High", "높음"}},
    {"normal", "Normal", {"Normal", "보통"}},
};
constexpr CardChoice kBlackExtraction[] = {
    {"not-use", "NotUse", {"Off", "끔"}},
    {"black-dots", "BlackDots", {"Black text on the K panel", "검정 텍스트를 K 패널로 인쇄"}},
};
constexpr CardChoice kOverlay[] = {
    {"full", "Full", {"Whole Card", "카드 전체"}},
    {"none", "None", {"Off", "끔"}},
    {"ms", "MS", {"All but the Magnetic Stripe", "마그네틱 띠 제외"}},
    {"iso", "ISO", {"All but the Chip", "칩 영역 제외"}},
};
constexpr CardChoice kMono[] = {
    {"default", "Default", {"Normal", "보통"}},
    {"high", "High", {"High Contrast", "높은 대비"}},
};
constexpr CardChoice kBlackCheck[] = {
    {"off", "Off", {"Off", "끔"}},
    {"check", "Check", {"On", "켬"}},
};

constexpr CardOption Int(const char* attribute, const char* ppd, CardLabel label, int lower, int upper, int value)
{
    return {attribute, ppd, label, true, lower, upper, value, {}, nullptr};
}

constexpr CardOption Key(const char* attribute, const char* ppd, CardLabel label, std::span<const CardChoice> choices,
                         const char* value)
{
    return {attribute, ppd, label, false, 0, 0, 0, choices, value};
}

// Ranges and defaults as the PPD offers them, in its order.
constexpr CardOption kOptions[] = {
    Key("card-ribbon", "CardRibbon", {"Ribbon", "리본"}, kRibbon, "ymcko"),
    Key("card-high", "CardHigh", {"Print Quality", "인쇄 품질"}, kHigh, "high"),
    Int("card-brightness", "CardBrightness", {"Brightness", "밝기"}, 0, 100, 45),
    Int("card-contrast", "CardContrast", {"Contrast", "대비"}, 0, 100, 41),
    Int("card-red", "CardRed", {"Red", "빨강"}, 0, 100, 47),
    Int("card-green", "CardGreen", {"Green", "초록"}, 0, 100, 47),
    Int("card-blue", "CardBlue", {"Blue", "파랑"}, 0, 100, 47),
    Int("card-sharpening", "CardSharpening", {"Sharpening", "선명도"}, -3, 12, 5),
    Int("card-gamma", "CardGamma", {"Gamma", "감마"}, 50, 200, 93),
    Int("card-saturate", "CardSaturate", {"Saturation", "채도"}, -100, 100, 1),
    Int("card-black-value", "CardBlackValue", {"Black Level", "검정 수준"}, 0, 100, 10),
    Key("card-black-extraction", "CardBlackExtraction", {"Black Text", "검정 텍스트"}, kBlackExtraction, "not-use"),
    Key("card-front-overlay", "CardFOverlay", {"Front Overlay", "앞면 오버레이"}, kOverlay, "full"),
    Key("card-back-overlay", "CardBOverlay", {"Back Overlay", "뒷면 오버레이"}, kOverlay, "full"),
    Key("card-mono", "CardMono", {"Black Ribbon Contrast", "검정 리본 대비"}, kMono, "default"),
    Key("card-black-check", "CardBlackCheck", {"Diagnostic Dumps", "진단 덤프"}, kBlackCheck, "off"),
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

const char* CardQualityFor(int printQuality) { return printQuality >= 5 ? "high" : "normal"; }

std::vector<std::pair<std::string, std::string>> VendorWithDefaults(
    std::span<const std::pair<std::string, std::string>> job,
    std::span<const std::pair<std::string, std::string>> printerDefaults, int printQuality)
{
    std::vector<std::pair<std::string, std::string>> out;
    const auto named = [](auto list, const char* name) {
        return std::find_if(list.begin(), list.end(), [&](const auto& v) { return v.first == name; });
    };
    for (const auto& o : kOptions) {
        if (!std::strcmp(o.attribute, kCardQualityAttribute)) {
            out.emplace_back(o.attribute, CardQualityFor(printQuality));
        } else if (const auto j = named(job, o.attribute); j != job.end()) {
            out.push_back(*j);
        } else if (const auto d = named(printerDefaults, o.attribute); d != printerDefaults.end()) {
            out.push_back(*d);
        }
    }
    // Names the table does not know stay, to be noted by the reader.
    for (const auto& given : job)
        if (std::none_of(std::begin(kOptions), std::end(kOptions),
                         [&](const CardOption& o) { return given.first == o.attribute; }))
            out.push_back(given);
    return out;
}

}  // namespace zelvo::app

/*
 * Maps printer result codes to what they mean for a print job: a severity, a printer-state-reasons
 * keyword and a text in the chosen language. DescribeResult first normalises two codes sent as
 * ASCII digits, looks up the text, and then scans kClasses for a range containing the code.
 * WantsKorean picks the language from locale variables.
 */
#include "card/PrinterState.h"

#include <array>
#include <cctype>

#include "protocol/ResultTexts.h"

namespace zelvo {

namespace {

constexpr std::string_view kJam = "media-jam-error";
constexpr std::string_view kNoCard = "media-empty-error";
constexpr std::string_view kRibbonEmpty = "marker-supply-empty-error";
constexpr std::string_view kRibbonLow = "marker-supply-low-warning";
constexpr std::string_view kCoverOpen = "cover-open-error";
constexpr std::string_view kWrongRibbon = "com.zelvo-incorrect-ribbon-error";
constexpr std::string_view kLocked = "com.zelvo-printer-locked-error";
constexpr std::string_view kCleaning = "com.zelvo-cleaning-warning";
constexpr std::string_view kRibbonSync = "com.zelvo-ribbon-sync-warning";
constexpr std::string_view kOther = "other-error";

// This holds every keyword that kClasses uses, plus kOther. A keyword added to kClasses must also
// be added here, or a later clearing pass will never remove it.
constexpr std::array<std::string_view, 10> kReasons{kJam,         kNoCard, kRibbonEmpty, kRibbonLow,  kCoverOpen,
                                                    kWrongRibbon, kLocked, kCleaning,    kRibbonSync, kOther};

// Covers the inclusive range first..last. An empty reason means no keyword is set.
struct Class {
    int first, last;
    Severity severity;
    std::string_view reason;
};

// Codes whose meaning for printing is not "error, other-error". Success,
// busy and warning codes let the job go on; the rest stop the printer.
constexpr Class kClasses[] = {
    {0, 0, Severity::Ok, {}},
    {3, 3, Severity::Busy, {}},  // Working...
    {10, 10, Severity::Error, kCoverOpen},  // print head module open
    {12, 12, Severity::Error, kJam},
    {33, 33, Severity::Error, kJam},  // card eject error
    {34, 34, Severity::Error, kNoCard},  // no card came from the hopper
    {35, 35, Severity::Warning, kRibbonLow},
    {36, 36, Severity::Error, kRibbonEmpty},
    {38, 38, Severity::Error, kWrongRibbon},
    {42, 42, Severity::Error, kWrongRibbon},
    {43, 43, Severity::Error, kLocked},
    {49, 49, Severity::Error, kJam},  // card output timeout
    {54, 54, Severity::Error, kNoCard},
    {55, 56, Severity::Error, kJam},
    {90, 96, Severity::Warning, {}},  // scanner states: not the print path's business
    {178, 178, Severity::Error, kWrongRibbon},  // ribbon not sensed
    {181, 181, Severity::Error, kNoCard},  // hopper empty: no card to print on
    {188, 188, Severity::Error, kNoCard},
    {191, 191, Severity::Error, kNoCard},
    {192, 192, Severity::Error, kCoverOpen},
    {194, 194, Severity::Error, kRibbonEmpty},
    {198, 198, Severity::Error, kJam},
    {205, 205, Severity::Warning, kRibbonLow},  // laminator film low
    {223, 223, Severity::Error, kWrongRibbon},
    {224, 224, Severity::Warning, kRibbonSync},
    {225, 226, Severity::Error, kWrongRibbon},
    {233, 233, Severity::Warning, kCleaning},
    {250, 250, Severity::Error, kWrongRibbon},  // ribbon tag expired
    {251, 254, Severity::Busy, {}},
    {1000, 1000, Severity::Ok, {}},
    {12336, 12336, Severity::Ok, {}},  // ASCII "00"
};

// The && makes this read v[1] only after v[0] is 'k'. Callers pass non-empty text, so v[1] is at
// most the terminator.
bool StartsWithKo(const char* v) { return v[0] == 'k' && v[1] == 'o'; }

}  // namespace

PrinterState DescribeResult(int code, bool korean)
{
    // Status codes sent as two ASCII digits.
    if (code == 13872)
        code = 69;
    else if (code == 14128)
        code = 70;
    // Codes missing from kClasses keep this default of Error with other-error. The text is looked
    // up with the already-normalised code.
    PrinterState s{Severity::Error, kOther, protocol::ResultTextOf(code, korean)};
    for (const Class& c : kClasses) {
        // The first range that contains the code wins. For example, 55 and 56 both map to a jam,
        // while 57 falls through to other-error.
        if (code >= c.first && code <= c.last) {
            s.severity = c.severity;
            s.reason = c.reason;
            break;
        }
    }
    return s;
}

std::span<const std::string_view> PrinterStateReasons() { return kReasons; }

bool WantsKorean(const char* lcAll, const char* lcMessages, const char* lang, const char* charset)
{
    const char* v = nullptr;
    // The first variable that is set and non-empty wins, even if it is not Korean. With LC_ALL="C"
    // and LANG="ko_KR", the result is false.
    for (const char* c : {lcAll, lcMessages, lang}) {
        if (c && *c) {
            v = c;
            break;
        }
    }
    if (!v || !StartsWithKo(v))
        return false;
    // A charset that is unset or empty does not block Korean.
    if (!charset || !*charset)
        return true;
    std::string_view cs(charset);
    auto lower = [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); };
    const std::string_view utf8 = "utf-8", utf8b = "utf8";
    // Only the charset side is lowered, so "UTF-8" and "Utf8" match, while "utf-16" and "utf-8x"
    // do not.
    auto same = [&](std::string_view w) {
        return cs.size() == w.size() &&
               std::equal(cs.begin(), cs.end(), w.begin(), [&](char a, char b) { return lower(a) == b; });
    };
    return same(utf8) || same(utf8b);
}

}  // namespace zelvo

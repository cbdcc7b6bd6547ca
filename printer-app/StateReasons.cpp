#include "printer-app/StateReasons.h"

#include <algorithm>
#include <iterator>

namespace zelvo::app {

namespace {

struct ResultText {
    int code;
    const char* en;
    const char* ko;
};

constexpr ResultText kTexts[] = {
#include "protocol/ResultTexts.inc"
};

std::string TextOf(int code)
{
    const auto* it = std::lower_bound(std::begin(kTexts), std::end(kTexts), code,
                                      [](const ResultText& t, int c) { return t.code < c; });
    return it != std::end(kTexts) && it->code == code ? it->en : "Unknown Error";
}

struct Mapping {
    int code;
    pappl_preason_t reason;
    bool warning;
};

// Printer codes with a keyword of their own; every other code is "other".
constexpr Mapping kMappings[] = {
    {10, PAPPL_PREASON_COVER_OPEN, false},         // print head module open
    {12, PAPPL_PREASON_MEDIA_JAM, false},          // card jammed
    {15, PAPPL_PREASON_MEDIA_NEEDED, false},       // media trouble
    {34, PAPPL_PREASON_MEDIA_EMPTY, false},        // card input timeout: no card came
    {35, PAPPL_PREASON_MARKER_SUPPLY_LOW, true},   // ribbon near end
    {36, PAPPL_PREASON_MARKER_SUPPLY_EMPTY, false},  // ribbon finished
    {42, PAPPL_PREASON_MEDIA_NEEDED, false},       // incorrect ribbon
    {55, PAPPL_PREASON_MEDIA_JAM, false},          // changer input jam
    {56, PAPPL_PREASON_MEDIA_JAM, false},          // changer output jam
    {181, PAPPL_PREASON_MEDIA_EMPTY, false},       // hopper empty
    {188, PAPPL_PREASON_MEDIA_EMPTY, false},       // card not there
    {191, PAPPL_PREASON_MEDIA_EMPTY, false},       // laminator hopper empty
    {192, PAPPL_PREASON_COVER_OPEN, false},        // laminator cover open
    {194, PAPPL_PREASON_MARKER_SUPPLY_EMPTY, false},  // laminator ribbon missing
    {198, PAPPL_PREASON_MEDIA_JAM, false},         // laminator card jam
    {224, PAPPL_PREASON_OTHER, true},              // ribbon sync warning
    {233, PAPPL_PREASON_OTHER, true},              // cleaning due
};

}  // namespace

PrinterCondition ConditionOf(int result)
{
    if (result == 0)
        return {};
    if (result < 0)
        return {PAPPL_PREASON_OFFLINE, false, "The printer does not answer."};
    if (result == 9)
        return {PAPPL_PREASON_OTHER, false, "The printer refused the command (NAK)."};
    PrinterCondition c{PAPPL_PREASON_OTHER, false, TextOf(result)};
    for (const auto& m : kMappings) {
        if (m.code == result) {
            c.reason = m.reason;
            c.warning = m.warning;
        }
    }
    return c;
}

}  // namespace zelvo::app

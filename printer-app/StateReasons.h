// What a result of the printer link means for the printer's IPP state:
// the nearest of PAPPL's fixed printer-state-reasons and a text for the
// job. Pure.
#pragma once

#include <string>
#include <string_view>

#include <pappl/pappl.h>

namespace zelvo::app {

struct PrinterCondition {
    pappl_preason_t reason = PAPPL_PREASON_NONE;
    // A warning lets cards print (the ribbon nearly used up).
    bool warning = false;
    std::string text;
};

// The filter's printer-state-reasons keyword (with its -error/-warning
// suffix) as the nearest of PAPPL's fixed reasons.
pappl_preason_t ReasonOf(std::string_view keyword);

// result: the link's nRet (-1 no answer, 9 NAK, 1 to 255 a printer code).
PrinterCondition ConditionOf(int result);

// The reasons this program sets from printer results; a good answer
// clears them.
inline constexpr pappl_preason_t kLinkReasons = PAPPL_PREASON_OTHER | PAPPL_PREASON_COVER_OPEN |
                                                PAPPL_PREASON_MARKER_SUPPLY_EMPTY | PAPPL_PREASON_MARKER_SUPPLY_LOW |
                                                PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_JAM |
                                                PAPPL_PREASON_MEDIA_NEEDED | PAPPL_PREASON_OFFLINE;

}  // namespace zelvo::app

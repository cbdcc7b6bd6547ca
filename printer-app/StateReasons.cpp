/*
 * Maps a printer link result to one of PAPPL's printer-state-reasons and a text. ConditionOf
 * handles no answer and NAK itself and hands printer codes to DescribeResult. ReasonOf's prefix
 * table then turns the returned keyword into a reason.
 */
#include "printer-app/StateReasons.h"

#include <string_view>

#include "card/PrinterState.h"

namespace zelvo::app {

pappl_preason_t ReasonOf(std::string_view keyword)
{
    struct Entry {
        std::string_view prefix;
        pappl_preason_t reason;
    };
    static constexpr Entry kEntries[] = {
        {"media-jam", PAPPL_PREASON_MEDIA_JAM},
        {"media-empty", PAPPL_PREASON_MEDIA_EMPTY},
        {"marker-supply-empty", PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
        {"marker-supply-low", PAPPL_PREASON_MARKER_SUPPLY_LOW},
        {"cover-open", PAPPL_PREASON_COVER_OPEN},
        {"com.zelvo-incorrect-ribbon", PAPPL_PREASON_MEDIA_NEEDED},
        {"offline", PAPPL_PREASON_OFFLINE},
    };
    // Prefix match, first entry wins: "media-empty-error" gives MEDIA_EMPTY. A keyword matching no
    // entry becomes OTHER.
    for (const auto& e : kEntries)
        if (keyword.starts_with(e.prefix))
            return e.reason;
    return PAPPL_PREASON_OTHER;
}

PrinterCondition ConditionOf(int result)
{
    // 0 is a good answer: reason NONE, not a warning, empty text.
    if (result == 0)
        return {};
    if (result < 0)
        return {PAPPL_PREASON_OFFLINE, false, "The printer does not answer."};
    if (result == 9)
        return {PAPPL_PREASON_OTHER, false, "The printer refused the command (NAK)."};
    const PrinterState s = DescribeResult(result, /*korean*/ false);
    // A code with no keyword still counts as OTHER; only Severity::Warning sets the warning flag.
    const pappl_preason_t reason = s.reason.empty() ? pappl_preason_t{PAPPL_PREASON_OTHER} : ReasonOf(s.reason);
    return {reason, s.severity == Severity::Warning, std::string(s.text)};
}

}  // namespace zelvo::app

/*
 * Holds the card's web texts in PAPPL's .strings format, one table for English and one for Korean.
 * Each table is registered with the system under its own resource path and language code.
 * WebStrings picks a table by exact language code and is also how AddWebStrings reaches them.
 */
#include "printer-app/WebStrings.h"

#include <string>

namespace zelvo::app {

namespace {

// The card size: PAPPL would show 2.1437 x 3.37717".
constexpr std::string_view kEnglish = R"strings("media.om_card_54.45x85.78mm" = "CR80 ID card (54 x 86 mm)";
"media-type.cardstock" = "Card";
"Not identified: a job is using the printer." = "Not identified: a job is using the printer.";
"Not identified: the printer cannot be reached." = "Not identified: the printer cannot be reached.";
"Not identified: the printer refused the signal." = "Not identified: the printer refused the signal.";
"Supply" = "Supply";
"Ribbon count" = "Ribbon count";
"Used up" = "Used up";
"Not reported yet" = "Not reported yet";
)strings";

// PAPPL's own texts in Korean are PapplKorean's; these are the card's.
constexpr std::string_view kKorean = R"strings("media.om_card_54.45x85.78mm" = "CR80 ID 카드 (54 x 86 mm)";
"media-type.cardstock" = "카드";
"Not identified: a job is using the printer." = "확인하지 못했습니다: 작업이 프린터를 사용 중입니다.";
"Not identified: the printer cannot be reached." = "확인하지 못했습니다: 프린터에 연결할 수 없습니다.";
"Not identified: the printer refused the signal." = "확인하지 못했습니다: 프린터가 신호를 거부했습니다.";
"Supply" = "항목";
"Ribbon count" = "리본 카운트";
"Used up" = "다 씀";
"Not reported yet" = "아직 보고되지 않음";
"The ribbon count is the number the printer reports for the loaded ribbon. No capacity per ribbon is known, so the level stays unknown until the printer reports the ribbon used up." = "리본 카운트는 프린터가 장착된 리본에 대해 보고하는 값입니다. 리본별 용량은 알 수 없으므로, 프린터가 리본을 다 썼다고 보고할 때까지 잔량은 알 수 없음으로 표시됩니다.";
)strings";

}  // namespace

// Only an exact "en" or "ko" matches; any other code, including a regional one such as "en-US",
// gets an empty view.
std::string_view WebStrings(std::string_view language)
{
    if (language == "en")
        return kEnglish;
    if (language == "ko")
        return kKorean;
    return {};
}

void AddWebStrings(pappl_system_t* system)
{
    // PAPPL keeps the pointer: the texts are static.
    papplSystemAddStringsData(system, "/zelvo-en.strings", "en", WebStrings("en").data());
    papplSystemAddStringsData(system, "/zelvo-ko.strings", "ko", WebStrings("ko").data());
}

}  // namespace zelvo::app

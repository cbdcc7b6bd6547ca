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
)strings";

// PAPPL's own texts in Korean are PapplKorean's; these are the card's.
constexpr std::string_view kKorean = R"strings("media.om_card_54.45x85.78mm" = "CR80 ID 카드 (54 x 86 mm)";
"media-type.cardstock" = "카드";
"Not identified: a job is using the printer." = "확인하지 못했습니다: 작업이 프린터를 사용 중입니다.";
"Not identified: the printer cannot be reached." = "확인하지 못했습니다: 프린터에 연결할 수 없습니다.";
"Not identified: the printer refused the signal." = "확인하지 못했습니다: 프린터가 신호를 거부했습니다.";
)strings";

}  // namespace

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

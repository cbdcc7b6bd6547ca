#include "printer-app/WebStrings.h"

#include <string>

namespace zelvo::app {

namespace {

// The card size: PAPPL would show 2.1437 x 3.37717".
constexpr std::string_view kEnglish = R"strings("media.om_card_54.45x85.78mm" = "CR80 ID card (54 x 86 mm)";
"media-type.cardstock" = "Card";
)strings";

// PAPPL's texts on the app's pages, as its Korean users read them.
constexpr std::string_view kKorean = R"strings("media.om_card_54.45x85.78mm" = "CR80 ID 카드 (54 x 86 mm)";
"media-type.cardstock" = "카드";
"printer-state.3" = "대기";
"printer-state.4" = "인쇄 중";
"printer-state.5" = "중지됨";
"Add Printer" = "프린터 추가";
"Aborted at %s" = "%s에 중단됨";
"Borderless" = "테두리 없음";
"Cancel All Jobs" = "모든 작업 취소";
"Cancel Job" = "작업 취소";
"Canceled at %s" = "%s에 취소됨";
"Canceling" = "취소하는 중";
"Changes saved." = "변경 내용이 저장되었습니다.";
"Changes Saved." = "변경 내용이 저장되었습니다.";
"Completed at %s" = "%s에 완료됨";
"Configuration" = "구성";
"Configure Media" = "용지 구성";
"Confirm Cancel All" = "모두 취소 확인";
"Confirm Delete Printer" = "프린터 삭제 확인";
"Contact" = "담당자";
"Custom Size" = "사용자 지정 크기";
"Default printer set." = "기본 프린터로 설정되었습니다.";
"Delete" = "삭제";
"Delete Printer" = "프린터 삭제";
"DNS-SD Service Name" = "DNS-SD 서비스 이름";
"Hold Job" = "작업 보류";
"Hold New Jobs" = "새 작업 보류";
"Holding new jobs." = "새 작업을 보류하는 중입니다.";
"Human-Readable Location" = "사람이 읽을 수 있는 위치";
"Identify Printer" = "프린터 확인";
"Invalid form data." = "양식 데이터가 잘못되었습니다.";
"Invalid form submission." = "양식 제출이 잘못되었습니다.";
"Job #" = "작업 번호";
"Job canceled." = "작업이 취소되었습니다.";
"Job held." = "작업이 보류되었습니다.";
"Job released." = "작업이 해제되었습니다.";
"Jobs" = "작업";
"Landscape" = "가로";
"Location" = "위치";
"Logs" = "로그";
"Media" = "용지";
"%s Media" = "%s 용지";
"Name" = "이름";
"Network" = "네트워크";
"Network Printer" = "네트워크 프린터";
"No jobs in history." = "작업 기록이 없습니다.";
"Not set" = "설정 안 됨";
"Off" = "끔";
"Organization" = "조직";
"Organization Name" = "조직 이름";
"Other Settings" = "기타 설정";
"Password" = "암호";
"Pause Printing" = "인쇄 일시 중지";
"Portrait" = "세로";
"Print Test Page" = "테스트 페이지 인쇄";
"Printer identified." = "프린터를 확인했습니다.";
"Printer is currently active." = "프린터가 현재 사용 중입니다.";
"Printer paused." = "프린터가 일시 중지되었습니다.";
"Printer pausing." = "프린터를 일시 중지하는 중입니다.";
"Printer resuming." = "프린터를 다시 시작하는 중입니다.";
"Printers" = "프린터";
"Printing Defaults" = "인쇄 기본값";
"Queued at %s" = "%s에 대기열에 추가됨";
"Release Held New Jobs" = "보류된 새 작업 해제";
"Release Job" = "작업 해제";
"Released held new jobs." = "보류된 새 작업을 해제했습니다.";
"Reprint Job" = "작업 다시 인쇄";
"Reprinted job." = "작업을 다시 인쇄했습니다.";
"Resume Printing" = "인쇄 다시 시작";
"Save Changes" = "변경 내용 저장";
"Security" = "보안";
"Select Driver" = "드라이버 선택";
"Set as Default" = "기본값으로 설정";
"Started at %s" = "%s에 시작됨";
"Status" = "상태";
"Supplies" = "소모품";
"Test page printed." = "테스트 페이지를 인쇄했습니다.";
"Unable to access test print file." = "테스트 인쇄 파일에 접근할 수 없습니다.";
"Unable to create test print job." = "테스트 인쇄 작업을 만들 수 없습니다.";
"Unable to identify printer." = "프린터를 확인할 수 없습니다.";
"Unknown" = "알 수 없음";
"Use My Position" = "내 위치 사용";
"Version %s" = "버전 %s";
"View Logs" = "로그 보기";
"Warning" = "경고";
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

/*
 * Holds the English and Korean DialogTexts tables and picks one by the control object's language
 * identifier.
 */
#include "ZHK_Download_App/DialogTexts.h"

namespace zelvo::app {

namespace {

// Only this identifier selects Korean; every other value, 0x0409 or unknown, gets English.
constexpr std::uint16_t kLangKorean = 0x0412;

// The initialization is positional, so the entries must stay in the order of DialogTexts' members.
// The printf placeholders must match what the callers pass, for example %s, %llu, %s, %s for
// confirm. The _WIN32 branches choose the platform's wording at compile time.
const DialogTexts kEnglish{
    {"Search", "Exit", "FW Ver", "Download Zelvo F/W", "OK", "Yes", "No"},
    "Please, Search Device and Open first !!",
    "Please, Device checking !!",
    "Please, Search Device and Open again!!",
    {"Sending", "Erasing", "Loading", "Verifying", "Restarting", "Done"},
    "%s ... %d",
    "Restarting ... %d s",
    "%s failed",
    "%s failed: %s. %s",
    "the printer did not answer the progress query \"!DFS\" for %d s",
    "the printer did not reach 100 within %d progress queries",
    "The printer keeps its firmware. Check the file and the USB cable, then download again.",
    "The printer's firmware may be incomplete. Do not switch the printer off: Search, Open and download again.",
    "Switch the printer off and on, then Search and Open it and check its version.",
#ifdef _WIN32
    "Windows refused access: %s (run the tool as a user who may use the printer)",
#else
    "No permission to open %s: add the user to group lp (sudo usermod -aG lp $USER), then log in again.",
#endif
    "The printer is in use by another program (close the printer's other software and try again)",
    "The printer was unplugged",
#ifdef _WIN32
    "Check the USB cable, that the printer is switched on, and the printer's driver in Device Manager.",
#else
    "Check the USB cable, that the printer is switched on, and that the system lists it (lsusb).",
#endif
    "the printer's device node",
    "%s: not a regular file",
    "%s: the file is empty",
    "%s is not a firmware file (*.rbn). Send it anyway?",
    "Download %s (%llu bytes) into printer %s (firmware %s)?",
    "unknown",
    "   Download - Not confirmed; nothing was sent",
};

// Must keep the same order as the English table and the same placeholders in the same order, since
// one argument list serves both. The last entry stays in English in both tables.
const DialogTexts kKorean{
    {"검색", "종료", "FW 버전", "Zelvo F/W 다운로드", "확인", "예", "아니요"},
    "먼저 장치를 검색하고 여십시오 !!",
    "장치를 확인하십시오 !!",
    "장치를 다시 검색하고 여십시오!!",
    {"전송", "삭제", "로드", "검증", "재시작", "완료"},
    "%s ... %d",
    "재시작 ... %d초",
    "%s 실패",
    "%s 실패: %s. %s",
    "프린터가 %d초 동안 진행 상태 조회(\"!DFS\")에 응답하지 않음",
    "진행 상태를 %d번 조회하는 동안 100에 도달하지 않음",
    "프린터의 펌웨어는 바뀌지 않았습니다. 파일과 USB 케이블을 확인한 뒤 다시 다운로드하십시오.",
    "프린터의 펌웨어가 불완전할 수 있습니다. 프린터를 끄지 말고 장치를 다시 검색하고 연 뒤 다시 다운로드하십시오.",
    "프린터를 껐다 켠 뒤 장치를 다시 검색하고 열어 버전을 확인하십시오.",
#ifdef _WIN32
    "Windows가 접근을 거부했습니다: %s (프린터를 사용할 수 있는 사용자로 실행하십시오)",
#else
    "%s 장치를 열 권한이 없습니다: 사용자를 lp 그룹에 추가한 뒤(sudo usermod -aG lp $USER) 다시 로그인하십시오.",
#endif
    "다른 프로그램이 프린터를 사용 중입니다 (프린터의 다른 소프트웨어를 닫고 다시 시도하십시오)",
    "프린터 연결이 끊어졌습니다",
#ifdef _WIN32
    "USB 케이블과 프린터 전원, 그리고 장치 관리자에서 프린터 드라이버를 확인하십시오.",
#else
    "USB 케이블과 프린터 전원, 그리고 시스템이 프린터를 인식하는지(lsusb) 확인하십시오.",
#endif
    "프린터 장치 파일",
    "%s: 일반 파일이 아닙니다",
    "%s: 빈 파일입니다",
    "%s 파일은 펌웨어 파일(*.rbn)이 아닙니다. 그래도 보내시겠습니까?",
    "%s (%llu 바이트)를 프린터 %s (펌웨어 %s)에 다운로드하시겠습니까?",
    "알 수 없음",
    "   Download - Not confirmed; nothing was sent",
};

}  // namespace

// Returns a reference to a static table, valid for the whole run.
const DialogTexts& TextsFor(std::uint16_t langId) { return langId == kLangKorean ? kKorean : kEnglish; }

}  // namespace zelvo::app

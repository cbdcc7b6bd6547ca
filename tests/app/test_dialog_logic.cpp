// The download tool's dialog logic against a recording view and a scripted
// control object; the clock and the sleeps are fake, and every sleep stands
// for one tick of the page's 300 ms timer.
#include "Fakes.h"
#include "protocol/ResultCodes.h"
#include "tests/support/TempDir.h"
#include "ZHK_Download_App/ZHKDownDlg.h"
#include "ZHK_Download_App/ZHK_DownloadDlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zelvo::app::test {
namespace {

using Lines = std::vector<std::string>;

// Each test gets a fresh fixture, so the clock starts at 0, the sleep list is empty and the
// control and view hold their default scripts. The dialog reads the clock only through the
// services built in Create.
class DialogTest : public ::testing::Test {
protected:
    // The dialog exists and has run OnInitDialog before any test body runs. The control's default
    // language gives the English window texts that KoreanButtonsAndBoxes checks first.
    DialogTest() { Create(); }

    // A new dialog, e.g. after the fake's language has changed.
    void Create()
    {
        // Destroys the earlier dialog before its replacement is built, so only one dialog at a
        // time is tied to view and ctrl. The lambdas below reach the dialog through dlg, so they
        // always act on the current one.
        dlg.reset();
        DialogServices services;
        // Splits clockMs into hours, minutes, seconds and milliseconds without wrapping the hour.
        // For example, 46923004 ms gives 13, 2, 3 and 4, which AppendLog prints as
        // "[13:02:03.004]".
        services.now = [this] {
            const long long ms = clockMs;
            return LocalTime{static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                             static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000)};
        };
        // Each sleep is recorded, moves the clock forward by its length and then runs one OnTimer.
        // Progress on the page therefore changes only inside the dialog's waits, as the bar checks
        // in CompleteDownloadInOrder rely on.
        services.sleep = [this](std::chrono::milliseconds d) {
            sleeps.push_back(static_cast<int>(d.count()));
            clockMs += d.count();
            dlg->Page().OnTimer();
        };
        // The tick count comes from the same clockMs as now and sleep, so a hook that adds time to
        // clockMs is seen both by elapsed-time limits and by log timestamps.
        services.ticks = [this] { return std::chrono::milliseconds(clockMs); };
        dlg = std::make_unique<CZHK_DownloadDlg>(ctrl, view, services);
        dlg->OnInitDialog();
    }

    // Search with one printer, then forget what it logged.
    void OpenPrinter()
    {
        // With exactly one readable serial, OnSearch opens that printer. The ASSERT stops the
        // calling test if the open failed.
        ctrl.serials = {"12345678"};
        dlg->OnSearch();
        ASSERT_EQ(dlg->m_bDeviceOpen, 1);
        // Clears the log and the call list so the caller's checks see only what its own commands
        // produce, not the search and open.
        view.log.clear();
        ctrl.calls.clear();
    }

    // Returns whether the download started.
    bool RunDownload(std::optional<std::string> file = std::nullopt)
    {
        // Without an argument the written three-byte firmware file is used. Passing "" leaves the
        // field empty, which makes OnDownload open the file dialog.
        view.fileEdit = file.value_or(fw);
        // Returns false when OnDownload refuses or the user does not confirm. JoinWorker then
        // waits for any started worker, so every later check sees the final state.
        const bool started = dlg->Page().OnDownload();
        dlg->Page().JoinWorker();
        return started;
    }

    // Declared before fw because members are built in declaration order, and fw's initializer
    // writes into this directory.
    TempDir dir;
    // Three bytes, which is why every confirmation question says "(3 bytes)".
    const std::string fw = dir.Write("new.rbn", "\x01\x02\x03").string();
    FakeView view;
    FakeControl ctrl;
    // Shared by the now, sleep and ticks services and by control hooks that add time to stand for
    // slow answers.
    long long clockMs = 0;
    // Holds each sleep length in milliseconds, in call order.
    std::vector<int> sleeps;
    std::unique_ptr<CZHK_DownloadDlg> dlg;
};

// Serial 1 reads as empty with result 0, and serial 2's read fails with 1004. Both show as "(Other
// Device)", and only serials 0 and 3 reach the list.
TEST_F(DialogTest, SearchListsReadableSerialsAndOpensTheFirst)
{
    ctrl.serials = {"12345678", "", "AB000001", "87654321"};
    ctrl.nameResults = {0, 0, 1004, 0};
    dlg->OnSearch();

    // The failing read of entry 2 is logged three times: the raw result, the ListDevices line with
    // its text, and a pair that shows one value in decimal and in hex, 12292 and 3004h.
    EXPECT_EQ(view.Lines(), (Lines{
                                "[E] ListDevices - 0: OK",
                                "    The number of connected devices = 4",
                                "[E] ListDevices - 0: OK",
                                "    [0] S/N: 12345678",
                                "[E] ListDevices - 0: OK",
                                "    [1] S/N: ",
                                "    [1] (Other Device)",
                                "[iError] 1004 - 0: [Device] I/O error",
                                "[E] ListDevices - 3004h: [Device] I/O error",
                                "[E] 12292 3004h",
                                "    [2] S/N: ",
                                "    [2] (Other Device)",
                                "[E] ListDevices - 0: OK",
                                "    [3] S/N: 87654321",
                                "[S] OpenDeviceEx - 12345678, 00100001h",
                                "[E] OpenDeviceEx - 0",
                                "[QEL F/W] Version : 00010234",
                            }));
    // Empty and unreadable serials are left out, so the list index is not the device index. Here
    // "87654321" is at list position 1 but device index 3.
    EXPECT_EQ(view.serials, (Lines{"12345678", "87654321"}));
    // The open uses flags 00100001h, which is 1048577 in decimal as the call list records it. The
    // version read after the open fills the version field.
    EXPECT_EQ(view.selected, 0);
    EXPECT_EQ(view.version, "00010234");
    EXPECT_EQ(dlg->m_bDeviceOpen, 1);
    EXPECT_TRUE(view.boxes.empty());

    // A second Search lists again and opens the first printer again.
    ctrl.calls.clear();
    // Searching again rebuilds the list instead of appending to it, and it opens the first printer
    // once more with the same serial and flags.
    dlg->OnSearch();
    EXPECT_EQ(view.serials.size(), 2u);
    EXPECT_EQ(std::count(ctrl.calls.begin(), ctrl.calls.end(), "OpenDeviceEx 12345678 1048577"), 1);
}

// No serials are scripted, so listing fails with 1002. The count of 0 is still logged, then a box
// and the hint text are shown.
TEST_F(DialogTest, SearchWithoutPrintersReportsAndAsksToCheck)
{
    dlg->OnSearch();
    EXPECT_EQ(view.Lines(), (Lines{
                                "[iError] 1002 - 0: [Device] Device not found",
                                "[E] ListDevices - 9432h: [Device] Device not found",
                                "[E] 37938 9432h",
                                "    The number of connected devices = 0",
                                // On the screen after the box: what to check.
                                TextsFor(CKXMessage::kLangEnglish).noPrinterHint,
                            }));
    EXPECT_EQ(view.boxes, (Lines{"Please, Device checking !!"}));
    EXPECT_EQ(dlg->m_bDeviceOpen, 0);
    // No version is read when nothing was opened.
    EXPECT_EQ(std::count(ctrl.calls.begin(), ctrl.calls.end(), "GetVersion"), 0);
}

TEST_F(DialogTest, ReportResultOfSuccessAndUnsupported)
{
    struct Case {
        int result;
        const char* line;
    };
    // Result 0 and result 98 are both reported with the fixed texts and return 0. The last-error
    // value of 4 is set to show it is not consulted for these two codes.
    for (const Case c : {Case{0, "[E] Op - 0: OK"}, Case{98, "[E] Op - 98: API NOT SUPPORT"}}) {
        view.log.clear();
        ctrl.last = 4;  // not consulted for these two
        EXPECT_EQ(dlg->ReportResult("Op", c.result), 0);
        EXPECT_EQ(view.Lines(), (Lines{c.line}));
    }
}

TEST_F(DialogTest, OpenFailureAndVersionFailure)
{
    ctrl.serials = {"12345678"};
    // A failed open ends with the result's text and leaves the device flag at 0, and no version is
    // read.
    ctrl.openResult = 1003;
    dlg->OnSearch();
    EXPECT_EQ(view.Lines().back(), "   [Device] Device not opened");
    EXPECT_EQ(dlg->m_bDeviceOpen, 0);
    EXPECT_EQ(std::count(ctrl.calls.begin(), ctrl.calls.end(), "GetVersion"), 0);

    // Opened, but the version cannot be read: the field shows nothing.
    ctrl.openResult = 0;
    // The open succeeds but the version read returns 4. The field is cleared rather than keeping
    // "stale", and the printer still counts as open.
    ctrl.versionResult = 4;
    view.version = "stale";
    dlg->OnSearch();
    EXPECT_EQ(view.Lines().back(), "[QEL F/W] Version : ");
    EXPECT_EQ(view.version, "");
    EXPECT_EQ(dlg->m_bDeviceOpen, 1);
}

TEST_F(DialogTest, CloseAndExit)
{
    OpenPrinter();
    // A failed close keeps the device flag set, so a later close is tried again. Only the
    // successful second close clears the flag.
    ctrl.closeResult = 1004;
    dlg->OnClose();
    EXPECT_EQ(dlg->m_bDeviceOpen, 1);
    ctrl.closeResult = 0;
    dlg->OnClose();
    EXPECT_EQ(dlg->m_bDeviceOpen, 0);
    EXPECT_EQ(view.Lines(),
              (Lines{"[S]CloseDevice", "[E]CloseDevice - Fail(1004)", "   [Device] I/O error", "[S]CloseDevice",
                     "[E]CloseDevice - OK"}));
    // Nothing is downloading, so the window may close, and Exit ends the dialog once.
    EXPECT_TRUE(dlg->CanClose());
    dlg->OnExit();
    EXPECT_EQ(view.ended, 1);
}

TEST_F(DialogTest, EveryCommandIsRefusedWhileDownloading)
{
    OpenPrinter();
    // The flag is set directly and no worker is started, so this checks each handler's own guard.
    dlg->m_bDownloading = 1;
    const std::vector<std::pair<const char*, std::function<void()>>> commands{
        {"Search", [&] { dlg->OnSearch(); }},
        {"Open", [&] { dlg->OnOpen(); }},
        {"Close", [&] { dlg->OnClose(); }},
        {"Exit", [&] { dlg->OnExit(); }},
        {"close window", [&] { EXPECT_FALSE(dlg->CanClose()); }},
        {"Version", [&] { dlg->Page().OnVersion(); }},
        {"Download", [&] { dlg->Page().OnDownload(); }},
    };
    // Each command must write only the refusal line. It must make no control call, show no box,
    // end nothing and change neither the open state nor the serial list.
    for (const auto& [name, run] : commands) {
        SCOPED_TRACE(name);
        view.log.clear();
        run();
        EXPECT_EQ(view.Lines(), (Lines{"Do not execute command while downloading !!"}));
        EXPECT_TRUE(ctrl.calls.empty());
        EXPECT_TRUE(view.boxes.empty());
        EXPECT_EQ(view.ended, 0);
        EXPECT_EQ(dlg->m_bDeviceOpen, 1);
    }
    EXPECT_EQ(view.serials, (Lines{"12345678"}));
    EXPECT_FALSE(dlg->Page().WorkerRunning());

    // "..." has no guard.
    view.chooseResult = "/fw/other.rbn";
    // Choosing a file has no download guard, so the choice is stored even while downloading.
    dlg->Page().OnChooseFile();
    EXPECT_EQ(dlg->m_strFWFile, "/fw/other.rbn");
}

TEST_F(DialogTest, PageCommandsNeedAnOpenPrinter)
{
    // Without an open printer, both page commands show a box and write nothing to the log. They
    // also make no control call and start no worker.
    dlg->Page().OnDownload();
    dlg->Page().OnVersion();
    EXPECT_EQ(view.boxes,
              (Lines{"Please, Search Device and Open first !!", "Please, Search Device and Open first !!"}));
    EXPECT_TRUE(view.log.empty());
    EXPECT_TRUE(ctrl.calls.empty());
    EXPECT_FALSE(dlg->Page().WorkerRunning());
}

TEST_F(DialogTest, VersionButtonShowsTheVersionOnThePage)
{
    OpenPrinter();
    ctrl.versionText = "00010399";
    // The Version button writes the log line and the page's own version field, which is separate
    // from the dialog's version field.
    dlg->Page().OnVersion();
    EXPECT_EQ(view.Lines(), (Lines{"[QEL F/W] Version : 00010399"}));
    EXPECT_EQ(view.pageVersion, "00010399");
}

TEST_F(DialogTest, CompleteDownloadInOrder)
{
    OpenPrinter();
    // The scripted statuses let each phase reach 100 in two polls: 50, then 100.
    ctrl.ScriptHappyStatuses();
    RunDownload();

    // Each step logs start and end lines and is followed by status polls. Each poll that belongs
    // to a phase also logs the phase name and status. The reset step is followed by the restart
    // wait and a final close of the printer.
    EXPECT_EQ(view.Lines(), (Lines{
                                "*** Enter ExecutionThreadProc ***",
                                "[S]DownloadFWFile",
                                "   Data sending ...",
                                "[E]DownloadFWFile - OK",
                                "[S]DownloadFWStatus",
                                "[E]DownloadFWStatus - OK Step(1) Status(0)",
                                "[S]DownloadFWErase",
                                "[E]DownloadFWErase - OK",
                                "[S]DownloadFWStatus",
                                "[E]DownloadFWStatus - OK Step(2) Status(50)",
                                "Erase Status(50)",
                                "[S]DownloadFWStatus",
                                "[E]DownloadFWStatus - OK Step(2) Status(100)",
                                "Erase Status(100)",
                                "[S]DownloadFWDataLoad",
                                "[E]DownloadFWDataLoad - OK",
                                "[S]DownloadFWStatus",
                                "[E]DownloadFWStatus - OK Step(3) Status(50)",
                                "Data loading Status(50)",
                                "[S]DownloadFWStatus",
                                "[E]DownloadFWStatus - OK Step(3) Status(100)",
                                "Data loading Status(100)",
                                "[S]DownloadFWVerify",
                                "[E]DownloadFWVerify - OK",
                                "[S]DownloadFWStatus",
                                "[E]DownloadFWStatus - OK Step(4) Status(50)",
                                "Verify Status(50)",
                                "[S]DownloadFWStatus",
                                "[E]DownloadFWStatus - OK Step(4) Status(100)",
                                "Verify Status(100)",
                                "[S]DownloadFWReset",
                                "[E]DownloadFWReset - OK",
                                "[Down reset ]",
                                "[S]CloseDevice",
                                "[E]CloseDevice - OK",
                                "Firmware Download Completed!!",
                            }));
    // The first control call sends the chosen path, and it is the only call with a file argument.
    EXPECT_EQ(ctrl.calls.front(), "DownloadFWFile " + fw);
    // Six polls, then the restart wait counted down second by second.
    EXPECT_EQ(sleeps, (std::vector<int>{500, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000,
                                        1000, 1000, 1000, 1000}));
    // Ticks fall in the waits; each phase starts its polls from status 0,
    // so the end of the previous phase shows as the next one's start.
    EXPECT_EQ(view.bar, (std::vector<int>{0, 10, 22, 10, 50, 40, 90, 100}));
    // The text beside the bar names the phase and counts the restart down.
    EXPECT_EQ(view.progressTexts,
              (Lines{"Sending ... 0", "Erasing ... 0", "Erasing ... 10", "Erasing ... 22", "Loading ... 22",
                     "Loading ... 10", "Loading ... 50", "Verifying ... 50", "Verifying ... 40", "Verifying ... 90",
                     "Restarting ... 90", "Restarting ... 10 s", "Restarting ... 9 s", "Restarting ... 8 s",
                     "Restarting ... 7 s", "Restarting ... 6 s", "Restarting ... 5 s", "Restarting ... 4 s",
                     "Restarting ... 3 s", "Restarting ... 2 s", "Restarting ... 1 s", "Done ... 100"}));
    // Asked once, with the printer, its version and the file; the buttons
    // were off while the worker ran.
    EXPECT_EQ(view.questions,
              (Lines{"Download " + fw + " (3 bytes) into printer 12345678 (firmware 00010234)?"}));
    // The buttons are switched off once before the worker runs and on once after it.
    EXPECT_EQ(view.enableCalls, (std::vector<bool>{false, true}));
    EXPECT_TRUE(view.failures.empty());
    // The printer is closed at the end, so the dialog asks for a new Search and Open. The device
    // flag and the download flag are both 0.
    EXPECT_EQ(view.boxes, (Lines{"Please, Search Device and Open again!!"}));
    EXPECT_EQ(dlg->m_bDeviceOpen, 0);
    EXPECT_EQ(dlg->m_bDownloading, 0);
    EXPECT_TRUE(dlg->Page().LastDownloadSucceeded());
    EXPECT_FALSE(dlg->Busy());

    // The bar keeps its last position after the end.
    dlg->Page().OnTimer();
    EXPECT_EQ(view.bar.back(), 100);
    // "FW Ver" keeps the old version; a new download needs Search and Open.
    EXPECT_EQ(view.version, "00010234");
    view.boxes.clear();
    // The closed printer makes the page refuse exactly as it does before any Search.
    dlg->Page().OnDownload();
    EXPECT_EQ(view.boxes, (Lines{"Please, Search Device and Open first !!"}));
}

TEST_F(DialogTest, ProgressMapping)
{
    struct Case {
        int step, status, current, bar;
    };
    // These cases fix the mapping. Step 1 gives 10 whatever the status, and step 2 runs from 10 at
    // status 0 to 22 at status 50. Step 3 at 50 gives 50, and step 4 at 100 or at 127 gives 100.
    // Step 2 at -128 gives 0. Step 0 gives 0, and steps 7 and -1 return the current value.
    for (const Case c : {Case{0, 90, 50, 0}, Case{1, 77, 0, 10}, Case{2, 50, 0, 22}, Case{2, 0, 0, 10},
                         Case{3, 50, 0, 50}, Case{4, 100, 0, 100}, Case{4, 127, 0, 100}, Case{2, -128, 60, 0},
                         Case{7, 100, 37, 37}, Case{-1, 100, 37, 37}}) {
        EXPECT_EQ(MapProgress(c.step, c.status, c.current), c.bar) << c.step << "/" << c.status;
    }

    // The timer shows a status once, and an unknown step leaves the bar.
    CZHKDownDlg& page = dlg->Page();
    // Sets the page's shared status fields directly, as a worker poll would. The new-status flag
    // lets the next tick show them.
    page.m_nFWStep = 3;
    page.m_nFWStatus = 50;
    page.m_bNewStatus = 1;
    page.OnTimer();
    // The second tick finds no new status and adds nothing to the bar. That is why step 3 adds one
    // 50 and step 7 adds a second 50, the current value.
    page.OnTimer();
    page.m_nFWStep = 7;
    page.m_bNewStatus = 1;
    page.OnTimer();
    EXPECT_EQ(view.bar, (std::vector<int>{0, 50, 50}));
    // An unknown step shows the generic label "DOWNLOAD" with the kept value.
    EXPECT_EQ(view.progressText, "DOWNLOAD ... 50");
}

TEST_F(DialogTest, AStatusAboveHundredEndsThePhase)
{
    OpenPrinter();
    // Erase reports 120 and still ends. Each phase then needs one poll, so there are four status
    // calls in all, counting the one after the file.
    ctrl.statuses = {{0, 1, 0}, {0, 2, 120}, {0, 3, 100}, {0, 4, 100}};
    RunDownload();
    EXPECT_TRUE(dlg->Page().LastDownloadSucceeded());
    EXPECT_EQ(std::count(ctrl.calls.begin(), ctrl.calls.end(), "DownloadFWStatus"), 4);
}

// Every failing step and poll: its failure line, then the result's text in
// the user's language, a failure box naming the phase and what to do, the
// bar at 0 with the failed phase beside it; the printer stays open.
TEST_F(DialogTest, FailureAtEachStepIsShownInWordsAndASecondDownloadWorks)
{
    struct Case {
        const char* name;
        std::function<void(FakeControl&)> script;
        const char* failLine;
        int code;
        const char* box;
        const char* koBox;
    };
    // Each case fails one step, or one poll within a phase, with a code. The failure box is
    // checked only for its start, so the shorter Korean texts are prefixes.
    const std::vector<Case> cases{
        {"file", [](FakeControl& c) { c.stepResults["file"] = 4; }, "[E]DownloadFWFile - Fail (4)", 4,
         "Sending failed: Response timeout (4). The printer keeps its firmware.", "전송 실패: 응답 시간 초과 (4)."},
        {"erase", [](FakeControl& c) { c.stepResults["erase"] = 9; }, "[E]DownloadFWErase - Fail (9)", 9,
         "Erasing failed: NACK (9). The printer's firmware may be incomplete.",
         "삭제 실패: 명령어 처리 할 수 없음(NACK) (9). 프린터의 펌웨어가 불완전할 수 있습니다."},
        {"load", [](FakeControl& c) { c.stepResults["load"] = 48; }, "[E]DownloadFWDataLoad - Fail (48)", 48,
         "Loading failed: Laminator I/F Not Ready (48). The printer's firmware may be incomplete.", "로드 실패: "},
        {"verify", [](FakeControl& c) { c.stepResults["verify"] = 12; }, "[E]DownloadFWVerify - Fail (12)", 12,
         "Verifying failed: Card jammed (12).", "검증 실패: "},
        {"reset", [](FakeControl& c) { c.stepResults["reset"] = 1004; }, "[E]DownloadFWReset - Fail (1004)", 1004,
         "Restarting failed: [Device] I/O error (1004). Switch the printer off and on",
         "재시작 실패: [장치] 입출력 실패 (1004). 프린터를 껐다 켠 뒤"},
        {"erase poll", [](FakeControl& c) { c.statuses = {{0, 1, 0}, {0, 2, 40}, {4, 0, 0}}; },
         "[E]DownloadFWStatus - Fail (4)", 4, "Erasing failed: Response timeout (4).", "삭제 실패: 응답 시간 초과 (4)."},
        {"load poll", [](FakeControl& c) { c.statuses = {{0, 1, 0}, {0, 2, 100}, {0, 3, 20}, {9, 0, 0}}; },
         "[E]DownloadFWStatus - Fail (9)", 9, "Loading failed: NACK (9).", "로드 실패: "},
        {"verify poll",
         [](FakeControl& c) {
             c.statuses = {{0, 1, 0}, {0, 2, 100}, {0, 3, 100}, {1004, 0, 0}};
         },
         "[E]DownloadFWStatus - Fail (1004)", 1004, "Verifying failed: [Device] I/O error (1004).",
         "검증 실패: [장치] 입출력 실패 (1004)."},
    };
    // The dialog is not built again, so the Korean box and progress texts come from the language
    // the control reports at the time of the failure. The window texts are fixed at creation.
    for (const std::uint16_t lang : {CKXMessage::kLangEnglish, CKXMessage::kLangKorean}) {
        const bool korean = lang == CKXMessage::kLangKorean;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (korean ? " ko" : " en"));
            // Assigning a new control object drops scripts, hooks, calls and statuses left over
            // from the previous case. OpenPrinter then opens the printer again.
            ctrl = FakeControl{};
            ctrl.langId = lang;
            view.boxes.clear();
            view.failures.clear();
            OpenPrinter();
            c.script(ctrl);
            RunDownload();
            const Lines lines = view.Lines();
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[lines.size() - 2], c.failLine);
            // The line after the failure is the built-in text for that code, indented three
            // spaces, in the chosen language.
            EXPECT_EQ(lines.back(), "   " + std::string(CKXMessage::BuiltinText(c.code, korean)));
            ASSERT_EQ(view.failures.size(), 1u);
            EXPECT_TRUE(view.failures[0].starts_with(korean ? c.koBox : c.box)) << view.failures[0];
            // The phase is the part of the box before " failed" (or " 실패"), and the text beside
            // the bar must be exactly that phase plus the same word.
            const std::string phase = view.failures[0].substr(0, view.failures[0].find(korean ? " 실패" : " failed"));
            EXPECT_EQ(view.progressText, phase + (korean ? " 실패" : " failed"));
            EXPECT_EQ(view.bar.back(), 0);
            // A failed step does not close the printer. It stays open, so a second download needs
            // no Search.
            EXPECT_EQ(std::count(ctrl.calls.begin(), ctrl.calls.end(), "CloseDevice"), 0);
            EXPECT_TRUE(view.boxes.empty());
            EXPECT_EQ(dlg->m_bDeviceOpen, 1);
            EXPECT_EQ(dlg->m_bDownloading, 0);
            EXPECT_FALSE(dlg->Page().LastDownloadSucceeded());
            EXPECT_TRUE(view.commandsEnabled);
            // A status shown late must not overwrite the failed phase.
            dlg->Page().OnTimer();
            EXPECT_EQ(view.bar.back(), 0);
            EXPECT_EQ(view.progressText, phase + (korean ? " 실패" : " failed"));

            // The printer is still open: download again without a restart.
            ctrl.stepResults.clear();
            ctrl.ScriptHappyStatuses();
            view.log.clear();
            RunDownload();
            EXPECT_EQ(view.Lines().back(), "Firmware Download Completed!!");
            EXPECT_TRUE(dlg->Page().LastDownloadSucceeded());
            EXPECT_EQ(view.progressText, korean ? "완료 ... 100" : "Done ... 100");
        }
    }
}

TEST_F(DialogTest, FirstStatusAfterTheFileIsOnlyShown)
{
    OpenPrinter();
    ctrl.ScriptHappyStatuses();
    ctrl.statuses.front() = {4, 0, 0};
    RunDownload();
    EXPECT_EQ(view.Lines()[5], "[E]DownloadFWStatus - Fail (4)");
    EXPECT_TRUE(dlg->Page().LastDownloadSucceeded());
}

TEST_F(DialogTest, FailedCloseStillCompletes)
{
    OpenPrinter();
    ctrl.ScriptHappyStatuses();
    // A failed final close is logged as "FAIL" and the completion line and box still appear. The
    // printer stays marked open, and the run is reported as not successful because the failed code
    // 1004 is kept.
    ctrl.closeResult = 1004;
    RunDownload();
    const Lines lines = view.Lines();
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
              (Lines{"[S]CloseDevice", "[E]CloseDevice - FAIL", "Firmware Download Completed!!"}));
    EXPECT_EQ(view.boxes, (Lines{"Please, Search Device and Open again!!"}));
    EXPECT_EQ(dlg->m_bDeviceOpen, 1);
    EXPECT_EQ(dlg->Page().m_bFailed, 1004);
    EXPECT_FALSE(dlg->Page().LastDownloadSucceeded());
}

TEST_F(DialogTest, AnAnswerToAnotherCommandIsNoNewsAndPollingGoesOn)
{
    OpenPrinter();
    // The fourth status is an answer to another command. It is logged and polled past, so there
    // are six status calls: one after the file, one for erase, three for load and one for verify.
    ctrl.statuses = {{0, 1, 0},   {0, 2, 100}, {0, 3, 10}, {protocol::kResultOtherAnswer, 0, 0},
                     {0, 3, 100}, {0, 4, 100}};
    RunDownload();
    const Lines lines = view.Lines();
    const auto at =
        std::find(lines.begin(), lines.end(),
                  "[E]DownloadFWStatus - no \"!DFS\" answer; the status recovery's \"!CSS\" answered instead, "
                  "polling on");
    ASSERT_NE(at, lines.end());
    // Neither a status line nor the verify step follows at once.
    EXPECT_EQ(*(at + 1), "[S]DownloadFWStatus");
    EXPECT_EQ(*(at + 2), "[E]DownloadFWStatus - OK Step(3) Status(100)");
    EXPECT_EQ(std::count(ctrl.calls.begin(), ctrl.calls.end(), "DownloadFWStatus"), 6);
    EXPECT_TRUE(dlg->Page().LastDownloadSucceeded());
}

TEST_F(DialogTest, APhaseThatNeverEndsStopsAfterSixHundredPolls)
{
    OpenPrinter();
    // Erase ends at once; load never does.
    ctrl.statuses = {{0, 1, 0}, {0, 2, 100}};
    ctrl.statusFallback = {0, 3, 99};
    RunDownload();
    // One poll after the file, one for erase, and then the 600-poll limit for load. The phase then
    // fails without reaching verify.
    EXPECT_EQ(std::count(ctrl.calls.begin(), ctrl.calls.end(), "DownloadFWStatus"), 1 + 1 + 600);
    EXPECT_EQ(view.Lines().back(), "[E]DownloadFWStatus - Data loading did not reach 100 within 600 polls");
    EXPECT_EQ(std::count(ctrl.calls.begin(), ctrl.calls.end(), "DownloadFWVerify"), 0);
    // After the limit, a tick still shows 0. The box tells the user to download again without
    // switching off, and the printer stays open and the dialog not busy.
    dlg->Page().OnTimer();
    EXPECT_EQ(view.bar.back(), 0);
    EXPECT_EQ(view.failures, (Lines{"Loading failed: the printer did not reach 100 within 600 progress queries. "
                                    "The printer's firmware may be incomplete. Do not switch the printer off: "
                                    "Search, Open and download again."}));
    EXPECT_EQ(dlg->m_bDeviceOpen, 1);
    EXPECT_FALSE(dlg->Busy());
}

// A printer that answers only the status recovery ("!CSS") to its progress
// queries: each query takes its 2 s read limit and the recovery's answer.
// The phase ends 60 s after the last "!DFS" answer, not after 600 polls.
TEST_F(DialogTest, APrinterThatNeverAnswersProgressFailsItsPhaseInAMinute)
{
    OpenPrinter();
    long long loadStart = -1;
    long long lastDfs = -1;
    // Records when the load step starts, so the total time of the phase can be bounded.
    ctrl.hooks["load"] = [&] { loadStart = clockMs; };
    // Each status query advances the clock by 2200 ms, past the 2 s read limit.
    ctrl.hooks["status"] = [&] { clockMs += 2200; };
    // Erase ends; load answers once after ~30 s of silence, then never.
    ctrl.statuses = {{0, 1, 0}, {0, 2, 100}};
    // Nine answers to another command come first. Each poll costs 2200 ms plus the 1000 ms wait,
    // so about 29 s pass before load's one real answer at 30.
    for (int i = 0; i < 9; ++i)
        ctrl.statuses.push_back({protocol::kResultOtherAnswer, 0, 0});
    ctrl.statuses.push_back({0, 3, 30});
    // After the scripted list runs out, every further poll gets an answer to another command.
    ctrl.statusFallback = {protocol::kResultOtherAnswer, 0, 0};
    const auto statusCalls = [&] { return std::count(ctrl.calls.begin(), ctrl.calls.end(), "DownloadFWStatus"); };
    // Also records the clock at the twelfth status call, which is the one real load answer: two
    // for the file and erase, nine other answers, then that one.
    ctrl.hooks["status"] = [&] {
        clockMs += 2200;
        if (statusCalls() == 12)
            lastDfs = clockMs;
    };
    RunDownload();

    ASSERT_GE(loadStart, 0);
    ASSERT_GE(lastDfs, 0);
    // The answer after ~30 s restarted the minute.
    EXPECT_GE(clockMs - lastDfs, 60000);
    EXPECT_LT(clockMs - lastDfs, 60000 + 3200);
    // Load ran over 90 s in all, which shows the real answer at about 29 s restarted the window.
    EXPECT_GT(clockMs - loadStart, 90000);
    const Lines lines = view.Lines();
    EXPECT_EQ(lines.back(), "[E]DownloadFWStatus - Data loading heard no \"!DFS\" answer for 60 s");
    EXPECT_EQ(lines[lines.size() - 2],
              "[E]DownloadFWStatus - no \"!DFS\" answer; the status recovery's \"!CSS\" answered instead, polling on");
    EXPECT_EQ(std::count(ctrl.calls.begin(), ctrl.calls.end(), "DownloadFWVerify"), 0);
    // About 19 further polls at 3200 ms fill the minute, so the count stays far below the 600-poll
    // limit.
    EXPECT_LT(statusCalls(), 40);
    EXPECT_EQ(view.failures,
              (Lines{"Loading failed: the printer did not answer the progress query \"!DFS\" for 60 s. The printer's "
                     "firmware may be incomplete. Do not switch the printer off: Search, Open and download again."}));
    // The page shows the failed phase, and the printer stays open for a new attempt.
    EXPECT_EQ(view.progressText, "Loading failed");
    EXPECT_EQ(view.bar.back(), 0);
    EXPECT_EQ(dlg->m_bDeviceOpen, 1);
}

// The dialog checks the chosen file as the command line does and asks
// before anything is sent; nothing reaches the printer without a yes.
TEST_F(DialogTest, TheChosenFileIsCheckedAndTheDownloadConfirmed)
{
    // The README text is 35 bytes, which appears in the confirmation question, and its name lacks
    // the .rbn extension.
    const std::string readme = dir.Write("README.md", "# Zelvo card printer host software\n").string();
    const std::string empty = dir.Write("empty.rbn", "").string();
    const std::string missing = (dir.path() / "missing.rbn").string();
    const std::string folder = (dir.path() / "folder.rbn").string();
    // A folder named .rbn passes the extension check, so it is the regular-file check that refuses
    // it.
    std::filesystem::create_directory(folder);
    struct Case {
        std::string file;
        std::deque<bool> answers;
        const char* refusal;  // the failure box, or nothing when asked
        std::vector<std::string> questions;
        bool sent;
    };
    // The second question, asked only after the user agrees to send a file that is not .rbn.
    const std::string confirmReadme = "Download " + readme + " (35 bytes) into printer 12345678 (firmware 00010234)?";
    // The answers are taken in order, one per question. A refused file asks nothing, and a "no" at
    // either question sends nothing.
    const std::vector<Case> cases{
        {empty, {}, "the file is empty", {}, false},
#ifdef _WIN32
        // Windows' own words, which differ between versions and languages.
        {missing, {}, "missing.rbn: ", {}, false},
#else
        {missing, {}, "No such file or directory", {}, false},
#endif
        {folder, {}, "not a regular file", {}, false},
        {readme, {false}, nullptr, {readme + " is not a firmware file (*.rbn). Send it anyway?"}, false},
        {readme,
         {true, false},
         nullptr,
         {readme + " is not a firmware file (*.rbn). Send it anyway?", confirmReadme},
         false},
        {readme, {true, true}, nullptr, {readme + " is not a firmware file (*.rbn). Send it anyway?", confirmReadme}, true},
        {fw, {false}, nullptr, {"Download " + fw + " (3 bytes) into printer 12345678 (firmware 00010234)?"}, false},
    };
    // Each case starts from a new control with good statuses and an open printer, and the view's
    // boxes, questions and answers are reset.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + ::testing::PrintToString(c.answers));
        ctrl = FakeControl{};
        ctrl.ScriptHappyStatuses();
        OpenPrinter();
        view.answers = c.answers;
        view.questions.clear();
        view.failures.clear();
        view.boxes.clear();
        // Returns true only when every question was answered yes. A control call is made only
        // then.
        EXPECT_EQ(RunDownload(c.file), c.sent);
        EXPECT_EQ(view.questions, c.questions);
        EXPECT_EQ(ctrl.calls.empty(), !c.sent);
        // A refusal shows one failure box and logs that same text after "   Download - ".
        if (c.refusal) {
            ASSERT_EQ(view.failures.size(), 1u);
            EXPECT_NE(view.failures[0].find(c.refusal), std::string::npos) << view.failures[0];
            EXPECT_EQ(view.Lines(), (Lines{"   Download - " + view.failures[0]}));
        } else if (!c.sent) {
            // Declining either question logs only this line.
            EXPECT_EQ(view.Lines(), (Lines{"   Download - Not confirmed; nothing was sent"}));
        } else {
            EXPECT_EQ(ctrl.calls.front(), "DownloadFWFile " + readme);
        }
        EXPECT_FALSE(dlg->Busy());
        // The buttons are touched only when a worker starts.
        EXPECT_TRUE(view.enableCalls.empty() || c.sent);
        view.enableCalls.clear();
    }
}

// A failed open keeps its own code and text; one more line says why, in
// the user's language: refused (naming the node), in use, unplugged.
TEST_F(DialogTest, AFailedOpenSaysWhyInTheUsersLanguage)
{
    using zelvo::platform::DeviceFailure;
    struct Case {
        std::uint16_t lang;
        DeviceFailure failure;
        Lines tail;
    };
#ifdef _WIN32
    // The refusal text names the device path from the control, with different advice on Windows
    // and elsewhere.
    const std::string refusedEn = "   Windows refused access: /dev/usb/lp0 (run the tool as a user who may use the printer)";
    const std::string refusedKo = "   Windows가 접근을 거부했습니다: /dev/usb/lp0 (프린터를 사용할 수 있는 사용자로 실행하십시오)";
#else
    const std::string refusedEn =
        "   No permission to open /dev/usb/lp0: add the user to group lp (sudo usermod -aG lp $USER), then log in again.";
    const std::string refusedKo = "   /dev/usb/lp0 장치를 열 권한이 없습니다: 사용자를 lp 그룹에 추가한 뒤(sudo usermod -aG lp $USER) "
                                  "다시 로그인하십시오.";
#endif
    // Each failure reason adds a third line after the usual result line and result text. The
    // language of all three follows the control's language.
    const Case cases[] = {
        {CKXMessage::kLangEnglish, DeviceFailure::AccessDenied,
         {"[E] OpenDeviceEx - 1003", "   [Device] Device not opened", refusedEn}},
        {CKXMessage::kLangKorean, DeviceFailure::AccessDenied,
         {"[E] OpenDeviceEx - 1003", "   [장치] 열기 실패", refusedKo}},
        {CKXMessage::kLangEnglish, DeviceFailure::InUse,
         {"[E] OpenDeviceEx - 1003", "   [Device] Device not opened",
          "   The printer is in use by another program (close the printer's other software and try again)"}},
        {CKXMessage::kLangKorean, DeviceFailure::InUse,
         {"[E] OpenDeviceEx - 1003", "   [장치] 열기 실패",
          "   다른 프로그램이 프린터를 사용 중입니다 (프린터의 다른 소프트웨어를 닫고 다시 시도하십시오)"}},
        {CKXMessage::kLangEnglish, DeviceFailure::Unplugged,
         {"[E] OpenDeviceEx - 1003", "   [Device] Device not opened", "   The printer was unplugged"}},
        {CKXMessage::kLangKorean, DeviceFailure::Unplugged,
         {"[E] OpenDeviceEx - 1003", "   [장치] 열기 실패", "   프린터 연결이 끊어졌습니다"}},
    };
    // A new control per case sets the language, the one serial, the failed open with 1003, the
    // reason and the node.
    for (const Case& c : cases) {
        ctrl = FakeControl{};
        ctrl.langId = c.lang;
        ctrl.serials = {"12345678"};
        ctrl.openResult = 1003;
        ctrl.failure = c.failure;
        ctrl.devicePath = "/dev/usb/lp0";
        view.log.clear();
        dlg->OnSearch();
        const Lines lines = view.Lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(Lines(lines.end() - 3, lines.end()), c.tail);
        EXPECT_EQ(dlg->m_bDeviceOpen, 0);
    }
    // A failure the system gave no reason for gets no such line.
    for (const DeviceFailure none : {DeviceFailure::None, DeviceFailure::Other, DeviceFailure::TimedOut}) {
        ctrl.failure = none;
        view.log.clear();
        dlg->OnSearch();
        EXPECT_EQ(view.Lines().back(), "   [장치] 열기 실패");
    }
}

// The window's own words follow the language of the result texts.
TEST_F(DialogTest, KoreanButtonsAndBoxes)
{
    EXPECT_EQ(view.texts.search, "Search");
    EXPECT_EQ(view.texts.download, "Download Zelvo F/W");
    ctrl.langId = CKXMessage::kLangKorean;
    // The window texts are chosen when the dialog is built. Only a new dialog picks up the Korean
    // language.
    Create();
    EXPECT_EQ(view.texts.search, "검색");
    EXPECT_EQ(view.texts.exit, "종료");
    EXPECT_EQ(view.texts.fwVersion, "FW 버전");
    EXPECT_EQ(view.texts.download, "Zelvo F/W 다운로드");
    EXPECT_EQ(view.texts.ok, "확인");
    EXPECT_EQ(view.texts.yes, "예");
    EXPECT_EQ(view.texts.no, "아니요");
    // Without printers, Search shows the device box and Download shows the search-first box, both
    // in Korean.
    dlg->OnSearch();
    dlg->Page().OnDownload();
    EXPECT_EQ(view.boxes, (Lines{"장치를 확인하십시오 !!", "먼저 장치를 검색하고 여십시오 !!"}));

    OpenPrinter();
    ctrl.ScriptHappyStatuses();
    RunDownload();
    // The confirmation question and the final box are also in Korean.
    EXPECT_EQ(view.questions.back(), fw + " (3 바이트)를 프린터 12345678 (펌웨어 00010234)에 다운로드하시겠습니까?");
    EXPECT_EQ(view.boxes.back(), "장치를 다시 검색하고 여십시오!!");
}

TEST_F(DialogTest, CancelledFileChoiceEndsWithInvalidParameter)
{
    OpenPrinter();
    // An empty choice means the user cancelled the file dialog.
    view.chooseResult.reset();
    // With an empty field the file dialog opens once. The cancel is logged, yet the worker still
    // starts with no path and fails with 21.
    RunDownload("");
    EXPECT_EQ(view.fileDialogs, 1);
    EXPECT_EQ(view.Lines(), (Lines{
                                "   Download - File NOT Selected",
                                "*** Enter ExecutionThreadProc ***",
                                "[S]DownloadFWFile",
                                "   Data sending ...",
                                "[E]DownloadFWFile - Fail (21)",
                                "   Invalid Parameter",
                            }));
    // No confirmation is asked for the empty path, and the failure box names the sending phase.
    EXPECT_TRUE(view.questions.empty());
    ASSERT_EQ(view.failures.size(), 1u);
    EXPECT_TRUE(view.failures[0].starts_with("Sending failed: Invalid Parameter (21)."));
    EXPECT_EQ(dlg->m_bDownloading, 0);

    // A cancel also clears an earlier choice.
    dlg->m_strFWFile = "/fw/old.rbn";
    view.fileEdit = "/fw/old.rbn";
    // A cancel clears both the stored path and the edit field, even when an earlier file was
    // chosen.
    dlg->Page().OnChooseFile();
    EXPECT_EQ(dlg->m_strFWFile, "");
    EXPECT_EQ(view.fileEdit, "");
}

TEST_F(DialogTest, CommandsDuringTheWorkerAreRefusedUntilItEnds)
{
    OpenPrinter();
    ctrl.ScriptHappyStatuses();
    std::vector<bool> closable;
    // Runs during the erase call on the worker. Search and Exit each log the refusal, and choosing
    // a file still stores the new path.
    ctrl.hooks["erase"] = [&] {
        dlg->OnSearch();
        dlg->OnExit();
        // "..." works and the running download keeps its own path.
        view.chooseResult = "/fw/other.rbn";
        dlg->Page().OnChooseFile();
    };
    // The worker clears the download flag before it closes the printer;
    // the window must still stay.
    ctrl.hooks["reset"] = [&] { closable.push_back(dlg->CanClose()); };
    RunDownload(fw);
    ctrl.hooks.clear();
    closable.push_back(dlg->CanClose());

    const Lines lines = view.Lines();
    const auto erase = std::find(lines.begin(), lines.end(), "[S]DownloadFWErase");
    ASSERT_NE(erase, lines.end());
    // Both refusals appear between the start and end of erase, and Exit did not end the dialog.
    EXPECT_EQ(Lines(erase + 1, erase + 4),
              (Lines{"Do not execute command while downloading !!", "Do not execute command while downloading !!",
                     "[E]DownloadFWErase - OK"}));
    EXPECT_EQ(view.ended, 0);
    // The new choice is stored, but the running download had already sent the path it started
    // with.
    EXPECT_EQ(dlg->m_strFWFile, "/fw/other.rbn");
    EXPECT_EQ(ctrl.calls.front(), "DownloadFWFile " + fw);
    EXPECT_EQ(closable, (std::vector<bool>{false, true}));
}

TEST_F(DialogTest, LogLinesCarryTheTimeAndOverflowAfterThousandLines)
{
    // Sets 13:02:03.004 on the fake clock, which is 46923004 ms since midnight.
    clockMs = ((13 * 60 + 2) * 60 + 3) * 1000LL + 4;
    dlg->AppendLog("hello");
    EXPECT_EQ(view.log, (Lines{"[13:02:03.004] hello\n"}));

    // Adds 1000 more lines, so the log holds 1001 and is still kept.
    for (int i = 1; i < 1001; ++i)
        dlg->AppendLog("line");
    EXPECT_EQ(view.log.size(), 1001u);
    // The 1002nd line clears the log and writes the overflow notice, which ends in "\r\n" instead
    // of "\n", followed by the new line.
    dlg->AppendLog("next");
    EXPECT_EQ(view.log, (Lines{"Overflow - Removes all items\r\n", "[13:02:03.004] next\n"}));
}

}  // namespace
}  // namespace zelvo::app::test

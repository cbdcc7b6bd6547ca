/*
 * Runs a firmware download on a worker thread and keeps the dialog's firmware page in step with
 * it. OnDownload checks the device, the file and the user's consent, then starts
 * ExecutionThreadProc, which runs RunSequence: send the file, start erase, data loading and verify
 * and poll each to 100, reset, wait out the restart and close the device. The worker touches the
 * view only through InvokeOnUi; it hands status to the timer through atomic step and status values
 * and a new-status flag, which OnTimer turns into a bar position. A failure is recorded with its
 * phase and shown once the sequence ends.
 */
#include "ZHK_Download_App/ZHKDownDlg.h"

#include "control/TextCodec.h"
#include "ZHK_Download_App/FirmwareCheck.h"
#include "ZHK_Download_App/ZHK_DownloadDlg.h"
#include "protocol/ResultCodes.h"

#include <algorithm>
#include <chrono>

namespace zelvo::app {

namespace {

// A supplied tick source takes precedence over the steady clock.
std::chrono::milliseconds Ticks(const DialogServices& services)
{
    if (services.ticks)
        return services.ticks();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

// Maps a step and its percentage to the bar: step 2 covers 10 to 35, step 3 40 to 60, step 4 80 to
// 100, so step 3 at 50 gives 40 + 10 = 50. Any other step keeps the current position, and the
// result is clamped to 0..100.
int MapProgress(int step, int status, int current)
{
    int position = current;
    switch (step) {
    case 0: position = 0; break;
    case 1: position = 10; break;
    case 2: position = 10 + status / 4; break;
    case 3: position = 40 + status / 5; break;
    case 4: position = 80 + status / 5; break;
    default: break;
    }
    return std::clamp(position, 0, 100);
}

CZHKDownDlg::CZHKDownDlg(CZHK_DownloadDlg& owner) : m_owner(owner) { }

CZHKDownDlg::~CZHKDownDlg() { JoinWorker(); }

void CZHKDownDlg::JoinWorker()
{
    // With no thread, or one already joined, this does nothing.
    if (m_worker.joinable())
        m_worker.join();
}

void CZHKDownDlg::ReadFields()
{
    IDownloadView& view = m_owner.View();
    // The edit is read on the window thread, whichever thread calls.
    view.InvokeOnUi([&] { m_owner.m_strFWFile = view.FileEditText(); });
}

void CZHKDownDlg::WriteFields()
{
    IDownloadView& view = m_owner.View();
    view.InvokeOnUi([&] { view.ShowPageFields(m_strVersion, m_owner.m_strFWFile, m_strProgress); });
}

void CZHKDownDlg::OnInitDialog()
{
    WriteFields();
    IDownloadView& view = m_owner.View();
    view.InvokeOnUi([&] { view.SetProgressBar(0); });
    m_bNewStatus = 0;
    m_owner.m_bDownloading = 0;
}

void CZHKDownDlg::OnChooseFile()
{
    ReadFields();
    IDownloadView& view = m_owner.View();
    std::optional<std::string> chosen;
    view.InvokeOnUi([&] { chosen = view.ChooseFirmwareFile(); });
    if (!chosen)
        m_owner.AppendLog("   Download - File NOT Selected");
    // A cancel clears an earlier choice.
    m_owner.m_strFWFile = chosen.value_or(std::string());
    WriteFields();
}

// The page's buttons need an open printer and no download running.
bool CZHKDownDlg::PageReady()
{
    IDownloadView& view = m_owner.View();
    // Any value but exactly 1 counts as not open.
    if (m_owner.m_bDeviceOpen != 1) {
        view.InvokeOnUi([&] { view.MessageBox(m_owner.Texts().openFirst); });
        return false;
    }
    if (m_owner.Busy()) {
        m_owner.AppendLog(kGuardText);
        return false;
    }
    return true;
}

void CZHKDownDlg::OnVersion()
{
    if (!PageReady())
        return;
    std::string version;
    // A failed query shows and logs an empty version.
    if (m_owner.Ctrl().GetVersion(version) != 0)
        version.clear();
    m_strVersion = version;
    m_owner.AppendLog(StrPrintf("[QEL F/W] Version : %s", m_strVersion.c_str()));
    WriteFields();
}

bool CZHKDownDlg::ConfirmDownload(const std::string& file)
{
    IDownloadView& view = m_owner.View();
    const DialogTexts& texts = m_owner.Texts();
    const FirmwareFileCheck check = CheckFirmwareFile(file, texts);
    if (check.verdict == FirmwareFileCheck::Verdict::Unusable) {
        m_owner.AppendLog("   Download - " + check.reason);
        view.InvokeOnUi([&] { view.FailureBox(check.reason); });
        return false;
    }
    bool yes = true;
    // A name without .rbn is asked about first unless m_bAcceptAnyName is set; the final
    // confirmation follows only a Yes, so both answers must be Yes.
    if (check.verdict == FirmwareFileCheck::Verdict::OtherName && !m_bAcceptAnyName)
        view.InvokeOnUi([&] { yes = view.AskYesNo(StrPrintf(texts.notFirmwareName, file.c_str())); });
    if (yes) {
        const std::string& version = m_owner.m_strFWVersion;
        // The size goes through unsigned long long for the format; an unknown printer version is
        // shown as texts.versionUnknown.
        const std::string question =
            StrPrintf(texts.confirm, file.c_str(), static_cast<unsigned long long>(check.size),
                      m_owner.m_strSerial.c_str(), version.empty() ? texts.versionUnknown : version.c_str());
        view.InvokeOnUi([&] { yes = view.AskYesNo(question); });
    }
    if (!yes)
        m_owner.AppendLog(texts.notConfirmed);
    return yes;
}

bool CZHKDownDlg::OnDownload()
{
    ReadFields();
    // The failure flag and progress are cleared and shown before any check, so a refused start
    // still leaves a cleared page.
    m_bFailed = 0;
    m_nProgress = 0;
    WriteFields();

    if (!PageReady())
        return false;
    // With no file chosen the download still starts and fails at its file
    // step with result 21; a chosen file is checked and confirmed first.
    if (m_owner.m_strFWFile.empty())
        OnChooseFile();
    // A cancelled choice leaves the path empty and skips the check.
    if (!m_owner.m_strFWFile.empty() && !ConfirmDownload(m_owner.m_strFWFile))
        return false;

    m_owner.m_bDownloading = 1;
    JoinWorker();  // the previous worker has ended; release its thread
    m_bSucceeded = false;
    // Set before the thread starts, so it never reads false while the worker can still run.
    m_bWorkerRunning = true;
    m_bPhaseFailed = false;
    m_nRestartLeft = 0;
    m_nPhase = -1;  // the worker's first phase shows at once
    IDownloadView& view = m_owner.View();
    view.InvokeOnUi([&] { view.EnableCommands(false); });
    // The worker gets its own copy of the path: "..." stays usable meanwhile.
    m_worker = std::thread(ExecutionThreadProc, this, m_owner.m_strFWFile);
    return true;
}

std::string CZHKDownDlg::ProgressText() const
{
    const DialogTexts& texts = m_owner.Texts();
    const int phase = m_nPhase;
    // Precedence: raw progress before any phase, then a failed phase, then the restart countdown,
    // then the phase name with its percentage.
    if (phase < 0)
        return StrPrintf("DOWNLOAD ... %d", m_nProgress.load());
    // m_nPhase indexes texts.phase, so it must hold a DownloadPhase value here.
    const char* name = texts.phase[phase];
    if (m_bPhaseFailed)
        return StrPrintf(texts.phaseFailed, name);
    if (phase == static_cast<int>(DownloadPhase::Restarting) && m_nRestartLeft > 0)
        return StrPrintf(texts.restartLeft, m_nRestartLeft.load());
    return StrPrintf(texts.progress, name, m_nProgress.load());
}

void CZHKDownDlg::ShowProgress()
{
    IDownloadView& view = m_owner.View();
    view.InvokeOnUi([&] {
        m_strProgress = ProgressText();
        view.ShowPageFields(m_strVersion, m_owner.m_strFWFile, m_strProgress);
    });
}

void CZHKDownDlg::OnTimer()
{
    // The flag is taken in the same window turn that reads step and
    // status: the worker's final reset runs in a window turn too, so it
    // cannot slip in between and show its zeros instead of the last
    // answer. Clearing first keeps a status that arrives during the update.
    m_owner.View().InvokeOnUi([this] {
        if (m_bNewStatus.exchange(0) == 0)
            return;
        ReadFields();
        // The current position is passed so an unmapped step leaves the bar where it is.
        const int position = MapProgress(m_nFWStep, m_nFWStatus, m_nProgress);
        m_nProgress = position;
        m_strProgress = ProgressText();
        m_owner.View().SetProgressBar(position);
        WriteFields();
    });
}

void CZHKDownDlg::ShowFieldsFromWorker() { WriteFields(); }

void CZHKDownDlg::ShowPhase(DownloadPhase phase, int percent)
{
    IDownloadView& view = m_owner.View();
    // exchange returns the old phase, so changed is true only on the first call of each phase.
    const bool changed = m_nPhase.exchange(static_cast<int>(phase)) != static_cast<int>(phase);
    view.InvokeOnUi([&] { view.ShowPhase(phase, std::clamp(percent, 0, 100)); });
    // The text beside the bar is rebuilt only on a phase change; percentages within a phase go
    // through view.ShowPhase and the timer.
    if (changed)
        ShowProgress();
}

void CZHKDownDlg::Fail(DownloadPhase phase, std::string reason) { m_failure = Failure{phase, std::move(reason)}; }

void CZHKDownDlg::FailStep(DownloadPhase phase, int result)
{
    // Logs the result's text and the device's failure, then keeps the reason as the result message
    // followed by the code, such as "(21)".
    m_owner.LogResultText(result);
    m_owner.LogDeviceFailure({});
    Fail(phase, StrPrintf("%s (%d)", m_owner.Ctrl().ResultMessage(result).c_str(), result));
}

void CZHKDownDlg::ShowFailure(const Failure& failure)
{
    const DialogTexts& texts = m_owner.Texts();
    const char* advice = texts.adviceUpdating;
    // Sending and Restarting get their own advice; every other phase gets the updating advice.
    if (failure.phase == DownloadPhase::Sending)
        advice = texts.adviceSending;
    else if (failure.phase == DownloadPhase::Restarting)
        advice = texts.adviceRestart;
    const std::string text =
        StrPrintf(texts.failure, texts.phase[static_cast<int>(failure.phase)], failure.reason.c_str(), advice);

    // The bar goes back to 0 and its text names the phase that failed; a
    // status not yet shown must not overwrite that.
    IDownloadView& view = m_owner.View();
    // The reset happens in one window turn, so OnTimer never sees only part of it.
    view.InvokeOnUi([&] {
        m_bNewStatus = 0;
        m_nFWStep = 0;
        m_nFWStatus = 0;
        m_nProgress = 0;
        m_nPhase = static_cast<int>(failure.phase);
        m_bPhaseFailed = true;
        view.SetProgressBar(0);
        m_strProgress = ProgressText();
        view.ShowPageFields(m_strVersion, m_owner.m_strFWFile, m_strProgress);
    });
    // The modal box comes in a separate turn, after the page already shows the failure; the worker
    // stays blocked until it is dismissed.
    view.InvokeOnUi([&] { view.FailureBox(text); });
}

int CZHKDownDlg::StepFile(const std::string& file)
{
    m_owner.AppendLog("[S]DownloadFWFile");
    m_owner.AppendLog("   Data sending ...");
    ShowPhase(DownloadPhase::Sending, 0);
    const int r = m_owner.Ctrl().DownloadFWFile(file);
    // 100 is shown only when the file went over.
    if (r == 0) {
        m_owner.AppendLog("[E]DownloadFWFile - OK");
        ShowPhase(DownloadPhase::Sending, 100);
    } else {
        m_owner.AppendLog(StrPrintf("[E]DownloadFWFile - Fail (%d)", r));
    }
    return r;
}

int CZHKDownDlg::StepCall(const char* name, int (IDownloadControl::*call)())
{
    m_owner.AppendLog(StrPrintf("[S]%s", name));
    // Calls the given member of the control through the member pointer.
    const int r = (m_owner.Ctrl().*call)();
    if (r == 0)
        m_owner.AppendLog(StrPrintf("[E]%s - OK", name));
    else
        m_owner.AppendLog(StrPrintf("[E]%s - Fail (%d)", name, r));
    ShowFieldsFromWorker();
    return r;
}

int CZHKDownDlg::StepStatus()
{
    m_owner.AppendLog("[S]DownloadFWStatus");
    int step = 0;
    int status = 0;
    const int r = m_owner.Ctrl().DownloadFWStatus(step, status);
    // This answer returns before step and status are stored, so the flag stays unset and the timer
    // shows nothing new.
    if (r == protocol::kResultOtherAnswer) {
        // No news: the step and percentage shown so far stand. A lost
        // "!DFS" answer is replaced by the status recovery's "!CSS" one.
        const std::string code = m_owner.Ctrl().LastAnswerCode();
        // An empty code is logged the same way as "!CSS".
        if (code.empty() || code == "!CSS")
            m_owner.AppendLog("[E]DownloadFWStatus - no \"!DFS\" answer; the status recovery's \"!CSS\" answered "
                              "instead, polling on");
        else
            m_owner.AppendLog(
                StrPrintf("[E]DownloadFWStatus - no \"!DFS\" answer; \"%s\" answered instead, polling on", code.c_str()));
        return r;
    }
    if (r == 0) {
        m_owner.AppendLog(StrPrintf("[E]DownloadFWStatus - OK Step(%d) Status(%d)", step, status));
    } else {
        m_owner.AppendLog(StrPrintf("[E]DownloadFWStatus - Fail (%d)", r));
        m_owner.LogResultText(r);
        // A failed query shows as step 0, which drops the bar to 0.
        step = 0;
        status = 0;
    }
    m_nFWStep = step;
    m_nFWStatus = status;
    // The flag is set after step and status, so the timer reads a matching pair.
    m_bNewStatus = 1;
    ShowFieldsFromWorker();
    return r;
}

bool CZHKDownDlg::PollPhase(const char* statusText, const char* phaseName, DownloadPhase phase)
{
    const DialogServices& services = m_owner.Services();
    const DialogTexts& texts = m_owner.Texts();
    // Ends the phase like a failed status query: the bar drops to 0.
    const auto giveUp = [&](const std::string& line, std::string reason) {
        m_owner.AppendLog(line);
        m_nFWStep = 0;
        m_nFWStatus = 0;
        m_bNewStatus = 1;
        ShowFieldsFromWorker();
        m_bFailed = 1;
        Fail(phase, std::move(reason));
        return false;
    };
    // Each phase starts from 0 so the previous phase's 100 cannot end it.
    m_nFWStatus = 0;
    // A printer that answers only the status recovery would keep the
    // worker polling for half an hour before the poll limit.
    auto lastAnswer = Ticks(services);
    for (int polls = 0;; ++polls) {
        // Checked before sleeping, so a phase makes at most kMaxPollsPerPhase queries.
        if (polls == kMaxPollsPerPhase) {
            return giveUp(
                StrPrintf("[E]DownloadFWStatus - %s did not reach 100 within %d polls", phaseName, kMaxPollsPerPhase),
                StrPrintf(texts.pollLimit, kMaxPollsPerPhase));
        }
        services.sleep(kPollInterval);
        const int r = StepStatus();
        const auto now = Ticks(services);
        if (r == protocol::kResultOtherAnswer) {
            // Other answers are tolerated until kSilenceLimit has passed since the last real
            // answer or the phase's start.
            if (now - lastAnswer < kSilenceLimit)
                continue;
            // The limit is in milliseconds; the text gives whole seconds.
            const int seconds = static_cast<int>(kSilenceLimit.count() / 1000);
            return giveUp(StrPrintf("[E]DownloadFWStatus - %s heard no \"!DFS\" answer for %d s", phaseName, seconds),
                          StrPrintf(texts.silent, seconds));
        }
        // Any other failed query ends the phase at once; StepStatus has already dropped the bar to
        // 0.
        if (r != 0) {
            m_bFailed = 1;
            Fail(phase, StrPrintf("%s (%d)", m_owner.Ctrl().ResultMessage(r).c_str(), r));
            return false;
        }
        // Only a real answer restarts the silence clock.
        lastAnswer = now;
        m_owner.AppendLog(StrPrintf("%s(%d)", statusText, m_nFWStatus.load()));
        ShowPhase(phase, m_nFWStatus);
        // A value of 100 or more ends the phase; a lower one polls again.
        if (m_nFWStatus >= 100)
            return true;
    }
}

bool CZHKDownDlg::RunSequence(const std::string& file)
{
    const DialogServices& services = m_owner.Services();
    if (const int r = StepFile(file); r != 0) {
        FailStep(DownloadPhase::Sending, r);
        return false;
    }
    services.sleep(kFirstStatusWait);
    (void)StepStatus();  // the printer's first answer is only shown

    struct Phase {
        const char* call;
        int (IDownloadControl::*start)();
        const char* statusText;
        const char* name;
        DownloadPhase shown;
    };
    // Each phase is started by its own call and then polled; the first failure ends the sequence
    // with that phase recorded.
    static constexpr Phase kPhases[] = {
        {"DownloadFWErase", &IDownloadControl::DownloadFWErase, "Erase Status", "Erase", DownloadPhase::Erasing},
        {"DownloadFWDataLoad", &IDownloadControl::DownloadFWDataLoad, "Data loading Status", "Data loading",
         DownloadPhase::Loading},
        {"DownloadFWVerify", &IDownloadControl::DownloadFWVerify, "Verify Status", "Verify", DownloadPhase::Verifying},
    };
    for (const Phase& phase : kPhases) {
        ShowPhase(phase.shown, 0);
        if (const int r = StepCall(phase.call, phase.start); r != 0) {
            FailStep(phase.shown, r);
            return false;
        }
        if (!PollPhase(phase.statusText, phase.name, phase.shown))
            return false;
    }
    ShowPhase(DownloadPhase::Restarting, 0);
    if (const int r = StepCall("DownloadFWReset", &IDownloadControl::DownloadFWReset); r != 0) {
        FailStep(DownloadPhase::Restarting, r);
        return false;
    }

    m_owner.AppendLog("[Down reset ]");
    ShowFieldsFromWorker();
    ShowPhase(DownloadPhase::Restarting, 0);
    RestartWait();
    m_owner.m_bDownloading = 0;

    m_owner.AppendLog("[S]CloseDevice");
    const int closed = m_owner.Ctrl().CloseDevice();
    // The close result becomes the failure flag.
    m_bFailed = closed;
    if (closed == 0) {
        m_owner.AppendLog("[E]CloseDevice - OK");
        m_owner.m_bDeviceOpen = 0;
    } else {
        m_owner.AppendLog("[E]CloseDevice - FAIL");
    }
    // The bar keeps its last position: a status not yet shown is shown
    // now, and the cleared values are not flagged.
    IDownloadView& view = m_owner.View();
    // OnTimer runs inside this turn, where its own InvokeOnUi calls straight through, so a pending
    // status is shown before step and status are zeroed without a flag.
    view.InvokeOnUi([this] {
        OnTimer();
        m_nFWStep = 0;
        m_nFWStatus = 0;
    });
    // Done is shown only when the device closed; the openAgain message follows either way.
    if (closed == 0)
        ShowPhase(DownloadPhase::Done, 100);
    m_owner.AppendLog("Firmware Download Completed!!");
    view.InvokeOnUi([&] { view.MessageBox(m_owner.Texts().openAgain); });
    return closed == 0;
}

void CZHKDownDlg::RestartWait()
{
    // The printer restarts meanwhile; the text beside the bar counts down.
    using namespace std::chrono_literals;
    for (auto left = kRestartWait; left > 0ms; left -= kRestartTick) {
        // Rounded up to whole seconds: 2500 ms left shows 3.
        m_nRestartLeft = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
        ShowProgress();
        // The last sleep is cut to what is left, so the sleeps add up to kRestartWait.
        m_owner.Services().sleep(std::min(left, std::chrono::milliseconds(kRestartTick)));
    }
    m_nRestartLeft = 0;
}

unsigned ExecutionThreadProc(CZHKDownDlg* page, std::string file)
{
    CZHK_DownloadDlg& owner = page->m_owner;
    owner.AppendLog("*** Enter ExecutionThreadProc ***");
    // Cleared so only this run's failure is shown.
    page->m_failure.reset();
    const bool ok = page->RunSequence(file);
    if (page->m_failure)
        page->ShowFailure(*page->m_failure);
    owner.m_bDownloading = 0;
    page->m_bSucceeded = ok;
    IDownloadView& view = owner.View();
    view.InvokeOnUi([&] { view.EnableCommands(true); });
    // Last: from here on the page may be torn down after a join.
    page->m_bWorkerRunning = false;
    // The return value is always 1.
    return 1;
}

}  // namespace zelvo::app

#include "ZHK_Download_App/ZHKDownDlg.h"

#include "control/TextCodec.h"
#include "ZHK_Download_App/ZHK_DownloadDlg.h"
#include "protocol/ResultCodes.h"

#include <algorithm>
#include <chrono>

namespace zelvo::app {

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
    if (m_worker.joinable())
        m_worker.join();
}

void CZHKDownDlg::ReadFields()
{
    IDownloadView& view = m_owner.View();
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
    if (m_owner.m_bDeviceOpen != 1) {
        view.InvokeOnUi([&] { view.MessageBox(kOpenFirstText); });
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
    if (m_owner.Ctrl().GetVersion(version) != 0)
        version.clear();
    m_strVersion = version;
    m_owner.AppendLog(StrPrintf("[QEL F/W] Version : %s", m_strVersion.c_str()));
    WriteFields();
}

void CZHKDownDlg::OnDownload()
{
    ReadFields();
    m_bFailed = 0;
    m_nProgress = 0;
    WriteFields();

    if (!PageReady())
        return;
    // With no file chosen the download still starts and fails at its file
    // step with result 21.
    if (m_owner.m_strFWFile.empty())
        OnChooseFile();

    m_owner.m_bDownloading = 1;
    JoinWorker();  // the previous worker has ended; release its thread
    m_bSucceeded = false;
    m_bWorkerRunning = true;
    // The worker gets its own copy of the path: "..." stays usable meanwhile.
    m_worker = std::thread(ExecutionThreadProc, this, m_owner.m_strFWFile);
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
        const int position = MapProgress(m_nFWStep, m_nFWStatus, m_nProgress);
        m_nProgress = position;
        m_strProgress = StrPrintf("DOWNLOAD ... %d", position);
        m_owner.View().SetProgressBar(position);
        WriteFields();
    });
}

void CZHKDownDlg::ShowFieldsFromWorker() { WriteFields(); }

void CZHKDownDlg::ShowPhase(DownloadPhase phase, int percent)
{
    IDownloadView& view = m_owner.View();
    view.InvokeOnUi([&] { view.ShowPhase(phase, std::clamp(percent, 0, 100)); });
}

int CZHKDownDlg::StepFile(const std::string& file)
{
    m_owner.AppendLog("[S]DownloadFWFile");
    m_owner.AppendLog("   Data sending ...");
    ShowPhase(DownloadPhase::Sending, 0);
    const int r = m_owner.Ctrl().DownloadFWFile(file);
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
    if (r == protocol::kResultOtherAnswer) {
        // No news: the step and percentage shown so far stand.
        m_owner.AppendLog("[E]DownloadFWStatus - answer to another command, polling on");
        return r;
    }
    if (r == 0) {
        m_owner.AppendLog(StrPrintf("[E]DownloadFWStatus - OK Step(%d) Status(%d)", step, status));
    } else {
        m_owner.AppendLog(StrPrintf("[E]DownloadFWStatus - Fail (%d)", r));
        // A failed query shows as step 0, which drops the bar to 0.
        step = 0;
        status = 0;
    }
    m_nFWStep = step;
    m_nFWStatus = status;
    m_bNewStatus = 1;
    ShowFieldsFromWorker();
    return r;
}

bool CZHKDownDlg::PollPhase(const char* statusText, const char* phaseName, DownloadPhase phase)
{
    m_nFWStatus = 0;
    for (int polls = 0;; ++polls) {
        if (polls == kMaxPollsPerPhase) {
            m_owner.AppendLog(
                StrPrintf("[E]DownloadFWStatus - %s did not reach 100 within %d polls", phaseName, kMaxPollsPerPhase));
            m_nFWStep = 0;
            m_nFWStatus = 0;
            m_bNewStatus = 1;
            ShowFieldsFromWorker();
            m_bFailed = 1;
            return false;
        }
        m_owner.Services().sleep(kPollInterval);
        const int r = StepStatus();
        if (r == protocol::kResultOtherAnswer)
            continue;
        if (r != 0) {
            m_bFailed = 1;
            return false;
        }
        m_owner.AppendLog(StrPrintf("%s(%d)", statusText, m_nFWStatus.load()));
        ShowPhase(phase, m_nFWStatus);
        if (m_nFWStatus >= 100)
            return true;
    }
}

bool CZHKDownDlg::RunSequence(const std::string& file)
{
    const DialogServices& services = m_owner.Services();
    if (StepFile(file) != 0)
        return false;
    services.sleep(kFirstStatusWait);
    (void)StepStatus();  // the printer's first answer is only shown

    struct Phase {
        const char* call;
        int (IDownloadControl::*start)();
        const char* statusText;
        const char* name;
        DownloadPhase shown;
    };
    static constexpr Phase kPhases[] = {
        {"DownloadFWErase", &IDownloadControl::DownloadFWErase, "Erase Status", "Erase", DownloadPhase::Erasing},
        {"DownloadFWDataLoad", &IDownloadControl::DownloadFWDataLoad, "Data loading Status", "Data loading",
         DownloadPhase::Loading},
        {"DownloadFWVerify", &IDownloadControl::DownloadFWVerify, "Verify Status", "Verify", DownloadPhase::Verifying},
    };
    for (const Phase& phase : kPhases) {
        if (StepCall(phase.call, phase.start) != 0 || !PollPhase(phase.statusText, phase.name, phase.shown))
            return false;
    }
    if (StepCall("DownloadFWReset", &IDownloadControl::DownloadFWReset) != 0)
        return false;

    m_owner.AppendLog("[Down reset ]");
    ShowFieldsFromWorker();
    ShowPhase(DownloadPhase::Restarting, 0);
    services.sleep(kRestartWait);
    m_owner.m_bDownloading = 0;

    m_owner.AppendLog("[S]CloseDevice");
    const int closed = m_owner.Ctrl().CloseDevice();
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
    view.InvokeOnUi([this] {
        OnTimer();
        m_nFWStep = 0;
        m_nFWStatus = 0;
    });
    if (closed == 0)
        ShowPhase(DownloadPhase::Done, 100);
    m_owner.AppendLog("Firmware Download Completed!!");
    view.InvokeOnUi([&] { view.MessageBox("Please, Search Device and Open again!!"); });
    return closed == 0;
}

unsigned ExecutionThreadProc(CZHKDownDlg* page, std::string file)
{
    CZHK_DownloadDlg& owner = page->m_owner;
    owner.AppendLog("*** Enter ExecutionThreadProc ***");
    const bool ok = page->RunSequence(file);
    owner.m_bDownloading = 0;
    page->m_bSucceeded = ok;
    // Last: from here on the page may be torn down after a join.
    page->m_bWorkerRunning = false;
    return 1;
}

}  // namespace zelvo::app

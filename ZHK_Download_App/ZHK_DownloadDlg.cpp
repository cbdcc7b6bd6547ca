/*
 * Runs the main dialog's logic apart from any window toolkit. Each command (Search, Open, Close,
 * Exit and any other close request) first calls Guarded, which refuses it and logs kGuardText
 * while a download flag is set or the page's worker is still running. Every change to the view
 * goes through IDownloadView::InvokeOnUi, so AppendLog and the result reports can be called from
 * the worker thread. Search lists printers into the serial list and opens the first entry; Open
 * keeps the serial and reads the firmware version. Control-layer lines reach the log through
 * m_logSink, registered in the constructor and removed in the destructor.
 */
#include "ZHK_Download_App/ZHK_DownloadDlg.h"

#include "control/CKXMessage.h"
#include "control/TextCodec.h"
#include "ZHK_Download_App/ZHKDownDlg.h"
#include "platform/Clock.h"

#include <thread>

namespace zelvo::app {

namespace {

// Message texts of a report are held in 256 bytes, terminator included.
constexpr std::size_t kReportTextBytes = 255;

// A result message as a report holds it.
std::string ReportText(const std::string& text) { return text.substr(0, Utf8FitLength(text, kReportTextBytes)); }

}  // namespace

// Pads each field, so 9:05:03 and 7 ms give "[09:05:03.007] ".
std::string TimeStamp(const LocalTime& t)
{
    return StrPrintf("[%02d:%02d:%02d.%03d] ", t.hour, t.minute, t.second, t.millisecond);
}

// The real services: local time from the platform clock and a real sleep.
DialogServices DialogServices::System()
{
    DialogServices s;
    s.now = [] {
        const platform::LocalTime t = platform::NowLocal();
        return LocalTime{t.hour, t.minute, t.second, t.millisecond};
    };
    s.sleep = [](std::chrono::milliseconds d) { platform::Sleep(d); };
    return s;
}

CZHK_DownloadDlg::CZHK_DownloadDlg(IDownloadControl& ctrl, IDownloadView& view, DialogServices services)
    : m_ctrl(ctrl), m_view(view), m_services(std::move(services)), m_pPage(std::make_unique<CZHKDownDlg>(*this))
{
    // Members are all initialised before the body runs, so m_logSink is already valid when the
    // control object receives it.
    m_ctrl.SetLogSink(m_logSink);
}

// The page goes first: its destructor waits for the worker.
CZHK_DownloadDlg::~CZHK_DownloadDlg()
{
    m_pPage.reset();
    // Removed only after the page, and with it the worker, is gone, so no late line reaches a
    // destroyed dialog.
    m_ctrl.SetLogSink(nullptr);
}

void CZHK_DownloadDlg::OnInitDialog()
{
    m_view.InvokeOnUi([&] {
        m_view.SetTexts(Texts().view);
        m_view.ShowVersion(m_strFWVersion);
    });
    m_pPage->OnInitDialog();
    m_bDeviceOpen = 0;
    m_bDownloading = 0;
}

// Both the flag and the worker's own running state count, so a worker that is still finishing also
// blocks commands.
bool CZHK_DownloadDlg::Busy() const { return m_bDownloading.load() != 0 || m_pPage->WorkerRunning(); }

bool CZHK_DownloadDlg::Guarded()
{
    if (!Busy())
        return false;
    AppendLog(kGuardText);
    return true;
}

void CZHK_DownloadDlg::AppendLog(const std::string& text)
{
    // The time is taken on the calling thread, before the hop to the user-interface thread.
    const std::string line = TimeStamp(m_services.now()) + text + "\n";
    m_view.InvokeOnUi([&] {
        if (m_view.LogHasLimit() && m_nLogLines > kLogLineLimit) {
            m_view.ClearLog();
            m_view.AppendLogText(kOverflowText);
            m_nLogLines = 1;
        }
        m_view.AppendLogText(line);
        ++m_nLogLines;
    });
}

void CZHK_DownloadDlg::LogDeviceFailure(const std::string& serial)
{
    // The code stays what the call gave (often "not found" or "I/O
    // error"); the system's reason says what to do about it.
    const DialogTexts& texts = Texts();
    switch (m_ctrl.LastDeviceFailure()) {
    case platform::DeviceFailure::AccessDenied: {
        std::string node = m_ctrl.DevicePath(serial);
        // An empty device path is replaced by the texts' wording for an unknown node.
        if (node.empty())
            node = texts.deviceNodeUnknown;
        AppendLog("   " + StrPrintf(texts.accessDenied, node.c_str()));
        break;
    }
    case platform::DeviceFailure::InUse: AppendLog(std::string("   ") + texts.inUse); break;
    case platform::DeviceFailure::Unplugged: AppendLog(std::string("   ") + texts.unplugged); break;
    default: break;
    }
}

void CZHK_DownloadDlg::NoPrinter()
{
    m_view.InvokeOnUi([&] { m_view.MessageBox(Texts().deviceCheck); });
    // What to check, on the screen only: the log files keep the lines as
    // they always were.
    AppendLog(Texts().noPrinterHint);
}

void CZHK_DownloadDlg::LogResultText(int result) { AppendLog("   " + ReportText(m_ctrl.ResultMessage(result))); }

void CZHK_DownloadDlg::iError(int code) { LogErrorLine(code, ReportText(m_ctrl.ResultMessage(code)), m_logSink); }

int CZHK_DownloadDlg::ReportResult(const char* name, int result)
{
    // When LogPlainOutcome has handled the result, the report returns 0; otherwise LogFailure's
    // value is returned.
    if (LogPlainOutcome(name, result, m_logSink))
        return 0;
    // The report describes the control object's last result, which is the
    // failing call's own result whenever the call went through it.
    const int code = m_ctrl.LastResult();
    // Only the low 16 bits of the display code are reported.
    return LogFailure(name, code, m_ctrl.DisplayCode(code) & 0xFFFFu, ReportText(m_ctrl.ResultMessage(code)),
                      m_logSink);
}

void CZHK_DownloadDlg::ListPrinters()
{
    m_view.InvokeOnUi([&] { m_view.ClearSerials(); });

    int count = 0;
    std::string unused;
    // The first call, with kListCount, fills `count`; each index is then queried with kListName
    // for its serial.
    const int listed = m_ctrl.ListDevices(count, unused, kListCount);
    ReportResult("ListDevices", listed);
    AppendLog(StrPrintf("    The number of connected devices = %d", count));

    for (int i = 0; i < count; ++i) {
        std::string serial;
        int index = i;
        const int r = m_ctrl.ListDevices(index, serial, kListName);
        const int reported = ReportResult("ListDevices", r);
        AppendLog(StrPrintf("    [%d] S/N: %s", i, serial.c_str()));
        // A failed report or empty serial is logged as another device and not added, so list
        // positions can differ from device indices.
        if (reported == 0 && !serial.empty())
            m_view.InvokeOnUi([&] { m_view.AddSerial(serial); });
        else
            AppendLog(StrPrintf("    [%d] (Other Device)", i));
    }
}

void CZHK_DownloadDlg::OnSearch()
{
    if (Guarded())
        return;
    ListPrinters();
    int items = 0;
    m_view.InvokeOnUi([&] { items = m_view.SerialCount(); });
    if (items >= 1) {
        m_view.InvokeOnUi([&] { m_view.SelectSerial(0); });
        OnOpen();
    } else {
        NoPrinter();
    }
}

void CZHK_DownloadDlg::OnOpen()
{
    if (Guarded())
        return;
    int items = 0;
    std::string serial;
    m_view.InvokeOnUi([&] {
        items = m_view.SerialCount();
        serial = m_view.SelectedSerial();
    });
    if (items > 0) {
        AppendLog(StrPrintf("[S] %s - %s, %08Xh", "OpenDeviceEx", serial.c_str(), kListName));
        const int r = m_ctrl.OpenDeviceEx(serial, kListName);
        AppendLog(StrPrintf("[E] %s - %d", "OpenDeviceEx", r));
        // A failed open marks the printer closed, even if one was open before.
        m_bDeviceOpen = r == 0 ? 1 : 0;
        if (r == 0)
            m_strSerial = serial;
        if (r != 0) {
            LogResultText(r);
            LogDeviceFailure(serial);
        }
    }
    // With no listed serial the flag keeps its old value, so a printer that is already open still
    // has its version read; a failed read shows an empty version.
    if (m_bDeviceOpen == 1) {
        std::string version;
        if (m_ctrl.GetVersion(version) != 0)
            version.clear();
        m_strFWVersion = version;
        AppendLog(StrPrintf("[QEL F/W] Version : %s", m_strFWVersion.c_str()));
    }
    m_view.InvokeOnUi([&] { m_view.ShowVersion(m_strFWVersion); });
}

void CZHK_DownloadDlg::OnClose()
{
    if (Guarded())
        return;
    AppendLog("[S]CloseDevice");
    const int r = m_ctrl.CloseDevice();
    if (r == 0) {
        m_bDeviceOpen = 0;
        AppendLog("[E]CloseDevice - OK");
    } else {
        // A failed close leaves the printer counted as open.
        m_bDeviceOpen = 1;
        AppendLog(StrPrintf("[E]CloseDevice - Fail(%d)", r));
        LogResultText(r);
    }
}

void CZHK_DownloadDlg::OnExit()
{
    if (Guarded())
        return;
    m_view.InvokeOnUi([&] { m_view.EndDialog(); });
}

bool CZHK_DownloadDlg::CanClose() { return !Guarded(); }

}  // namespace zelvo::app

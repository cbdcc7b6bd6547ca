#include "ZHK_Download_App/CommandLine.h"

#include "control/TextCodec.h"
#include "ZHK_Download_App/ZHKDownDlg.h"
#include "ZHK_Download_App/ZHK_DownloadDlg.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

namespace zelvo::app {

namespace {

constexpr const char* kUsage =
    "usage: zelvo-download list\n"
    "       zelvo-download version [--serial SN]\n"
    "       zelvo-download flash FILE [--serial SN]\n";

constexpr int kBarWidth = 40;

// Log lines on standard output; on a terminal, a progress bar on standard
// error that is taken down while a line is written.
class ConsoleView : public IDownloadView {
public:
    ConsoleView(const CommandLineIo& io, std::function<LocalTime()> now)
        : m_io(io), m_now(std::move(now))
    {
    }

    void InvokeOnUi(const std::function<void()>& fn) override
    {
        const std::lock_guard lock(m_mutex);
        fn();
    }
    void ClearLog() override {}
    void AppendLogText(std::string_view text) override
    {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        HideBar();
        m_io.out << text << '\n' << std::flush;
        DrawBar();
    }
    bool LogHasLimit() const override { return false; }

    void ClearSerials() override { serials.clear(); }
    void AddSerial(const std::string& serial) override { serials.push_back(serial); }
    int SerialCount() const override { return static_cast<int>(serials.size()); }
    void SelectSerial(int index) override { selected = index; }
    std::string SelectedSerial() const override
    {
        return selected >= 0 && selected < SerialCount()
                   ? serials[static_cast<std::size_t>(selected)] : std::string();
    }
    void ShowVersion(const std::string&) override {}
    std::string FileEditText() const override { return file; }
    void ShowPageFields(const std::string&, const std::string& f, const std::string&) override
    {
        file = f;
    }
    void SetProgressBar(int position) override
    {
        if (!m_io.errIsTerminal)
            return;
        m_bar = std::clamp(position, 0, 100);
        DrawBar();
    }
    void MessageBox(const std::string& text) override
    {
        AppendLogText(TimeStamp(m_now()) + text);
    }
    std::optional<std::string> ChooseFirmwareFile() override { return std::nullopt; }
    void EndDialog() override {}

    // Leaves the bar's last state on its own line.
    void FinishBar()
    {
        const std::lock_guard lock(m_mutex);
        if (m_bar >= 0)
            m_io.err << '\n' << std::flush;
        m_bar = -1;
    }

    std::vector<std::string> serials;
    int selected = -1;
    std::string file;

private:
    void HideBar()
    {
        if (m_bar >= 0)
            m_io.err << "\r\033[K" << std::flush;
    }
    void DrawBar()
    {
        if (m_bar < 0)
            return;
        const int filled = m_bar * kBarWidth / 100;
        m_io.err << '\r' << '[' << std::string(static_cast<std::size_t>(filled), '#')
                 << std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') << "] "
                 << m_bar << '%' << std::flush;
    }

    const CommandLineIo& m_io;
    std::function<LocalTime()> m_now;
    std::recursive_mutex m_mutex;
    int m_bar = -1;   // -1: no bar shown
};

struct Arguments {
    std::string command;
    std::string file;
    std::optional<std::string> serial;
};

std::optional<Arguments> Parse(std::span<const std::string> args)
{
    if (args.empty())
        return std::nullopt;
    Arguments a;
    a.command = args[0];
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--serial") {
            if (a.serial || i + 1 >= args.size() || a.command == "list")
                return std::nullopt;
            a.serial = args[++i];
        } else if (args[i].starts_with("--")) {
            return std::nullopt;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (a.command == "list" || a.command == "version")
        return positional.empty() ? std::optional(a) : std::nullopt;
    if (a.command == "flash" && positional.size() == 1 && !positional[0].empty()) {
        a.file = positional[0];
        return a;
    }
    return std::nullopt;
}

} // namespace

int RunCommandLine(std::span<const std::string> args, IDownloadControl& ctrl,
                   const DialogServices& services, const CommandLineIo& io)
{
    const std::optional<Arguments> parsed = Parse(args);
    if (!parsed) {
        io.err << kUsage;
        return kExitUsage;
    }
    ConsoleView view(io, services.now);
    CZHK_DownloadDlg dlg(ctrl, view, services);
    dlg.OnInitDialog();

    dlg.ListPrinters();
    if (parsed->command == "list")
        return view.serials.empty() ? kExitNoPrinter : kExitOk;
    if (view.serials.empty()) {
        view.MessageBox(kDeviceCheckText);
        return kExitNoPrinter;
    }

    // The open would fall back to the first printer for an unknown serial
    // number, so a typing error must stop here.
    int index = 0;
    if (parsed->serial) {
        const auto it = std::find(view.serials.begin(), view.serials.end(), *parsed->serial);
        if (it == view.serials.end()) {
            dlg.AppendLog(StrPrintf("No printer with S/N %s; printers found:", parsed->serial->c_str()));
            for (const std::string& s : view.serials)
                dlg.AppendLog("    " + s);
            return kExitNoPrinter;
        }
        index = static_cast<int>(it - view.serials.begin());
    }
    view.SelectSerial(index);
    dlg.OnOpen();
    if (dlg.m_bDeviceOpen != 1)
        return kExitFailed;
    if (parsed->command == "version")
        return dlg.m_strFWVersion.empty() ? kExitFailed : kExitOk;

    view.file = parsed->file;
    CZHKDownDlg& page = dlg.Page();
    page.OnDownload();
    while (page.WorkerRunning()) {
        std::this_thread::sleep_for(io.tick);
        page.OnTimer();
    }
    page.JoinWorker();
    page.OnTimer();
    view.FinishBar();
    return page.LastDownloadSucceeded() ? kExitOk : kExitFailed;
}

} // namespace zelvo::app

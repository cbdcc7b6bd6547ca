#include "ZHK_Download_App/CommandLine.h"

#include "control/TextCodec.h"
#include "ZHK_Download_App/ZHKDownDlg.h"
#include "ZHK_Download_App/ZHK_DownloadDlg.h"

#include "platform/Fd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

namespace zelvo::app {

namespace {

constexpr const char* kUsage = "usage: zelvo-download list [--json]\n"
                               "       zelvo-download version [--serial SN] [--json]\n"
                               "       zelvo-download flash FILE [--serial SN] [--yes] [--force]\n"
                               "       zelvo-download --help | --version\n";

constexpr const char* kHelp = "\n"
                              "  list       list the attached printers' serial numbers\n"
                              "  version    open a printer and show its firmware version\n"
                              "  flash      download FILE (*.rbn) into a printer\n"
                              "\n"
                              "  --serial SN  the printer whose serial number is exactly SN (default: the first)\n"
                              "  --json       one JSON document on standard output, log lines on standard error\n"
                              "  --yes        flash without asking, even on a terminal\n"
                              "  --force      flash a file whose name does not end in .rbn\n"
                              "\n"
                              "Exit status: 0 success, 1 a printer operation failed, 2 wrong usage or an\n"
                              "unusable file, 3 no printer or no such serial number, 4 not confirmed.\n";

#ifndef ZELVO_VERSION
#define ZELVO_VERSION "unknown"
#endif

constexpr int kBarWidth = 40;

// Where each phase lies on the terminal bar's one scale for the whole
// download, so that the bar never goes back.
struct PhaseSpan {
    const char* name;
    int from;
    int to;
};
constexpr PhaseSpan kPhaseSpans[] = {
    {"Sending", 0, 5},     {"Erasing", 5, 25},      {"Loading", 25, 80},
    {"Verifying", 80, 95}, {"Restarting", 95, 100}, {"Done", 100, 100},
};

const PhaseSpan& SpanOf(DownloadPhase phase) { return kPhaseSpans[static_cast<int>(phase)]; }

// Log lines on standard output (standard error with --json); on a
// terminal, a progress bar on standard error that is taken down while a
// line is written.
class ConsoleView : public IDownloadView {
public:
    ConsoleView(const CommandLineIo& io, std::ostream& log, std::function<LocalTime()> now)
        : m_io(io), m_log(log), m_now(std::move(now))
    {
    }

    void InvokeOnUi(const std::function<void()>& fn) override
    {
        const std::lock_guard lock(m_mutex);
        fn();
    }
    void ClearLog() override { }
    void AppendLogText(std::string_view text) override
    {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        HideBar();
        m_log << text << '\n' << std::flush;
        DrawBar();
    }
    bool LogHasLimit() const override { return false; }

    void ClearSerials() override { serials.clear(); }
    void AddSerial(const std::string& serial) override { serials.push_back(serial); }
    int SerialCount() const override { return static_cast<int>(serials.size()); }
    void SelectSerial(int index) override { selected = index; }
    std::string SelectedSerial() const override
    {
        return selected >= 0 && selected < SerialCount() ? serials[static_cast<std::size_t>(selected)] : std::string();
    }
    void ShowVersion(const std::string&) override { }
    std::string FileEditText() const override { return file; }
    void ShowPageFields(const std::string&, const std::string& f, const std::string&) override { file = f; }
    // The dialog's mapping goes back between phases; the terminal bar
    // follows ShowPhase instead.
    void SetProgressBar(int) override { }
    void ShowPhase(DownloadPhase phase, int percent) override
    {
        if (!m_io.errIsTerminal)
            return;
        const PhaseSpan& span = SpanOf(phase);
        m_phase = phase;
        m_bar = std::max(m_bar, span.from + (span.to - span.from) * percent / 100);
        if (phase == DownloadPhase::Restarting)
            m_restartEnd = std::chrono::steady_clock::now() + kRestartWait;
        DrawBar();
    }
    void MessageBox(const std::string& text) override { AppendLogText(TimeStamp(m_now()) + text); }
    std::optional<std::string> ChooseFirmwareFile() override { return std::nullopt; }
    void EndDialog() override { }

    // Counts the restart wait down and moves the bar through it.
    void Tick()
    {
        const std::lock_guard lock(m_mutex);
        if (m_bar < 0 || m_phase != DownloadPhase::Restarting)
            return;
        const auto left =
            std::max(m_restartEnd - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
        const auto done = kRestartWait - std::chrono::duration_cast<std::chrono::milliseconds>(left);
        const PhaseSpan& span = SpanOf(DownloadPhase::Restarting);
        m_bar = std::max(m_bar, span.from + static_cast<int>((span.to - span.from) * done / kRestartWait));
        DrawBar();
    }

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
                 << std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') << "] " << m_bar << "% "
                 << SpanOf(m_phase).name;
        if (m_phase == DownloadPhase::Restarting) {
            const auto left = std::chrono::ceil<std::chrono::seconds>(
                std::max(m_restartEnd - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
            m_io.err << ", " << left.count() << " s";
        }
        m_io.err << "\033[K" << std::flush;
    }

    const CommandLineIo& m_io;
    std::ostream& m_log;
    std::function<LocalTime()> m_now;
    std::recursive_mutex m_mutex;
    int m_bar = -1;  // -1: no bar shown
    DownloadPhase m_phase = DownloadPhase::Sending;
    std::chrono::steady_clock::time_point m_restartEnd{};
};

struct Arguments {
    std::string command;
    std::string file;
    std::optional<std::string> serial;
    bool json = false;
    bool yes = false;
    bool force = false;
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
        } else if (args[i] == "--json" && a.command != "flash" && !a.json) {
            a.json = true;
        } else if (args[i] == "--yes" && a.command == "flash" && !a.yes) {
            a.yes = true;
        } else if (args[i] == "--force" && a.command == "flash" && !a.force) {
            a.force = true;
        } else if (args[i].starts_with("-")) {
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

// A JSON string; serial numbers come from the printer, so every byte
// outside printable ASCII is escaped.
std::string JsonText(std::string_view text)
{
    std::string s = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += c;
        } else if (u < 0x20 || u >= 0x7F) {
            s += StrPrintf("\\u%04x", u);
        } else {
            s += c;
        }
    }
    return s + '"';
}

// One printer as a JSON object; extra is further members (", \"name\": ...").
std::string JsonPrinter(const std::string& serial, const IDownloadControl& ctrl, const std::string& extra = {})
{
    return "{\"serial\": " + JsonText(serial) + ", \"device\": " + JsonText(ctrl.DevicePath(serial)) + extra + "}";
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool Confirmed(const CommandLineIo& io, const std::string& serial, const std::string& version, const std::string& file)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    io.err << "Flash " << file << " (" << (ec ? 0 : size) << " bytes) into printer " << serial << " (firmware "
           << (version.empty() ? "unknown" : version) << ")? [y/N] " << std::flush;
    std::string answer;
    if (io.in == nullptr || !std::getline(*io.in, answer))
        return false;
    answer = Lower(answer);
    return answer == "y" || answer == "yes";
}

}  // namespace

std::optional<std::string> FirmwareFileProblem(const std::string& path, bool force)
{
#ifdef _WIN32
    // The Windows C runtime refuses to open a folder at all; say what it is.
    if (std::error_code ec; std::filesystem::is_directory(path, ec))
        return path + ": not a regular file";
#endif
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return path + ": " + std::strerror(errno);
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return path + ": not a regular file";
    if (st.st_size == 0)
        return path + ": the file is empty";
    const std::string name = Lower(std::filesystem::path(path).filename().string());
    if (!force && !name.ends_with(".rbn"))
        return path + ": not a firmware file (*.rbn); --force sends it anyway";
    return std::nullopt;
}

int RunCommandLine(std::span<const std::string> args, IDownloadControl& ctrl, const DialogServices& services,
                   const CommandLineIo& io)
{
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            io.out << kUsage << kHelp;
            return kExitOk;
        }
        if (a == "--version") {
            io.out << "zelvo-download " << ZELVO_VERSION << '\n';
            return kExitOk;
        }
    }
    const std::optional<Arguments> parsed = Parse(args);
    if (!parsed) {
        io.err << kUsage;
        return kExitUsage;
    }
    // Nothing is opened for a file that cannot be an image.
    if (parsed->command == "flash") {
        if (const auto problem = FirmwareFileProblem(parsed->file, parsed->force)) {
            io.err << "zelvo-download: " << *problem << '\n';
            return kExitUsage;
        }
    }
    ConsoleView view(io, parsed->json ? io.err : io.out, services.now);
    CZHK_DownloadDlg dlg(ctrl, view, services);
    dlg.OnInitDialog();

    dlg.ListPrinters();
    if (parsed->command == "list") {
        if (parsed->json) {
            io.out << "{\"printers\": [";
            for (std::size_t i = 0; i < view.serials.size(); ++i)
                io.out << (i > 0 ? ", " : "") << JsonPrinter(view.serials[i], ctrl);
            io.out << "]}\n" << std::flush;
        }
        return view.serials.empty() ? kExitNoPrinter : kExitOk;
    }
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
    if (parsed->command == "version") {
        if (parsed->json && !dlg.m_strFWVersion.empty()) {
            io.out << JsonPrinter(view.SelectedSerial(), ctrl, ", \"version\": " + JsonText(dlg.m_strFWVersion))
                   << "\n"
                   << std::flush;
        }
        return dlg.m_strFWVersion.empty() ? kExitFailed : kExitOk;
    }

    if (io.inIsTerminal && !parsed->yes && !Confirmed(io, view.SelectedSerial(), dlg.m_strFWVersion, parsed->file)) {
        dlg.AppendLog("Not confirmed; nothing was sent.");
        dlg.OnClose();
        return kExitDeclined;
    }

    view.file = parsed->file;
    CZHKDownDlg& page = dlg.Page();
    page.OnDownload();
    while (page.WorkerRunning()) {
        std::this_thread::sleep_for(io.tick);
        page.OnTimer();
        view.Tick();
    }
    page.JoinWorker();
    page.OnTimer();
    view.FinishBar();
    return page.LastDownloadSucceeded() ? kExitOk : kExitFailed;
}

}  // namespace zelvo::app

/*
 * Runs the download dialog's logic without a window: RunCommandLine answers --help and --version,
 * parses the rest with Parse, and checks a flash file before any printer is listed or opened. It
 * then drives CZHK_DownloadDlg through a ConsoleView that stands in for the window, calling the
 * handlers in the window's order: init, list, select, open, then version or download. The view
 * keeps the serial list, the file name, the --yes choice and whether a question was refused as
 * public fields that the driver sets and reads. Log lines go to one stream and a progress bar to
 * standard error. For flash, the driver polls the page's worker every io.tick, then joins it and
 * maps the outcome to an exit status.
 */
#include "ZHK_Download_App/CommandLine.h"

#include "control/TextCodec.h"
#include "ZHK_Download_App/FirmwareCheck.h"
#include "ZHK_Download_App/ZHKDownDlg.h"
#include "ZHK_Download_App/ZHK_DownloadDlg.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

namespace zelvo::app {

namespace {

// Printed after every parse error, below the reason, and as the first part of --help.
constexpr const char* kUsage = "usage: zelvo-download list [--json]\n"
                               "       zelvo-download version [--serial SN] [--json]\n"
                               "       zelvo-download flash FILE [--serial SN] [--yes] [--force]\n"
                               "       zelvo-download --help | --version\n";

// Printed only with --help, after kUsage; the exit numbers listed match kExitOk through
// kExitDeclined in CommandLine.h.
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
// A build that defines no version reports "unknown" for --version.
#define ZELVO_VERSION "unknown"
#endif

// The bar is 40 characters wide, so each '#' stands for 2.5 percent; for example, m_bar 55 fills
// 55 * 40 / 100 = 22 of them.
constexpr int kBarWidth = 40;

// Where each phase lies on the terminal bar's one scale for the whole
// download, so that the bar never goes back.
struct PhaseSpan {
    const char* name;
    int from;
    int to;
};
// Indexed by DownloadPhase's numeric value, so the rows must stay in the enum's order, Sending to
// Done. Each span starts where the previous one ends; for example, Loading at 50 percent maps to
// 25 + 55 * 50 / 100 = 52.
constexpr PhaseSpan kPhaseSpans[] = {
    {"Sending", 0, 5},     {"Erasing", 5, 25},      {"Loading", 25, 80},
    {"Verifying", 80, 95}, {"Restarting", 95, 100}, {"Done", 100, 100},
};

// No range check: phase must be one of the six enumerators.
const PhaseSpan& SpanOf(DownloadPhase phase) { return kPhaseSpans[static_cast<int>(phase)]; }

// Log lines on standard output (standard error with --json); on a
// terminal, a progress bar on standard error that is taken down while a
// line is written.
class ConsoleView : public IDownloadView {
public:
    // io is held by reference and must outlive the view; log is io.out, or io.err with --json.
    ConsoleView(const CommandLineIo& io, std::ostream& log, std::function<LocalTime()> now)
        : m_io(io), m_log(log), m_now(std::move(now))
    {
    }

    // Runs fn at once on the calling thread, serialized against Tick and FinishBar by the same
    // mutex, so the worker's log and bar writes do not interleave with the main loop's. Because
    // the mutex is recursive, a nested InvokeOnUi from fn does not deadlock.
    void InvokeOnUi(const std::function<void()>& fn) override
    {
        const std::lock_guard lock(m_mutex);
        fn();
    }
    // Nothing to clear: the log only scrolls past.
    void ClearLog() override { }
    void AppendLogText(std::string_view text) override
    {
        // Trailing line ends are stripped so that exactly one '\n' is written. The bar is erased
        // before the line and redrawn after it, so the log line stands on its own line.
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
    // Any index is stored; SelectedSerial gives an empty string when it is out of range, including
    // the initial -1.
    void SelectSerial(int index) override { selected = index; }
    std::string SelectedSerial() const override
    {
        return selected >= 0 && selected < SerialCount() ? serials[static_cast<std::size_t>(selected)] : std::string();
    }
    void ShowVersion(const std::string&) override { }
    // The confirmation of the dialog, on the terminal; without one (or with
    // --yes) nobody is there to ask and the command line itself is the
    // user's word.
    bool AskYesNo(const std::string& text) override
    {
        // With no terminal on standard input, or with --yes, the answer is yes and nothing is
        // printed.
        if (!m_io.inIsTerminal || assumeYes)
            return true;
        HideBar();
        m_io.err << text << " [y/N] " << std::flush;
        std::string answer;
        // End of input, a read failure or no input stream all count as no.
        const bool yes = m_io.in != nullptr && std::getline(*m_io.in, answer) && IsYes(answer);
        // Stays true once any question was refused; RunCommandLine uses it to return kExitDeclined
        // rather than kExitUsage.
        declined = declined || !yes;
        return yes;
    }
    void EnableCommands(bool) override { }
    void SetTexts(const ViewTexts&) override { }
    std::string FileEditText() const override { return file; }
    // Only the file argument is kept, so a file name the logic writes to the page is what
    // FileEditText reads back.
    void ShowPageFields(const std::string&, const std::string& f, const std::string&) override { file = f; }
    // The dialog's mapping goes back between phases; the terminal bar
    // follows ShowPhase instead.
    void SetProgressBar(int) override { }
    void ShowPhase(DownloadPhase phase, int percent) override
    {
        // The bar exists only when standard error is a terminal; otherwise m_bar stays -1 and
        // HideBar, DrawBar, Tick and FinishBar do nothing.
        if (!m_io.errIsTerminal)
            return;
        const PhaseSpan& span = SpanOf(phase);
        m_phase = phase;
        // For example, Erasing at 50 percent gives 5 + 20 * 50 / 100 = 15. std::max keeps the bar
        // from moving back when a later answer reports less.
        m_bar = std::max(m_bar, span.from + (span.to - span.from) * percent / 100);
        if (phase == DownloadPhase::Restarting)
            m_restartEnd = std::chrono::steady_clock::now() + kRestartWait;
        DrawBar();
    }
    // A message box becomes a time-stamped log line, so nothing waits for a click.
    void MessageBox(const std::string& text) override { AppendLogText(TimeStamp(m_now()) + text); }
    // There is no file chooser here; nullopt is what a cancelled dialog returns.
    std::optional<std::string> ChooseFirmwareFile() override { return std::nullopt; }
    void EndDialog() override { }

    // Counts the restart wait down and moves the bar through it.
    void Tick()
    {
        const std::lock_guard lock(m_mutex);
        // Only the restart phase moves without printer answers, so Tick does nothing at any other
        // time or while no bar is shown.
        if (m_bar < 0 || m_phase != DownloadPhase::Restarting)
            return;
        const auto left =
            std::max(m_restartEnd - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
        // done is the time already waited; for example, with 4 s left, done is 6000 ms and the bar
        // becomes 95 + 5 * 6000 / 10000 = 98.
        const auto done = kRestartWait - std::chrono::duration_cast<std::chrono::milliseconds>(left);
        const PhaseSpan& span = SpanOf(DownloadPhase::Restarting);
        m_bar = std::max(m_bar, span.from + static_cast<int>((span.to - span.from) * done / kRestartWait));
        DrawBar();
    }

    // Leaves the bar's last state on its own line.
    void FinishBar()
    {
        const std::lock_guard lock(m_mutex);
        // The newline keeps the last drawn bar on screen; m_bar -1 then stops any further drawing.
        if (m_bar >= 0)
            m_io.err << '\n' << std::flush;
        m_bar = -1;
    }

    // Public so that RunCommandLine can read the listed serials, hand over the file and --yes, and
    // read declined afterwards.
    std::vector<std::string> serials;
    int selected = -1;
    std::string file;
    bool assumeYes = false;
    bool declined = false;

private:
    // Case-insensitive, but only exactly "y" or "yes" counts; any surrounding spaces make the
    // answer a no.
    static bool IsYes(std::string answer)
    {
        std::transform(answer.begin(), answer.end(), answer.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return answer == "y" || answer == "yes";
    }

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
            // The seconds left are rounded up, so the display shows 1 s until the wait has fully
            // run out.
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

// file is set only for flash; serial stays nullopt when --serial is not given.
struct Arguments {
    std::string command;
    std::string file;
    std::optional<std::string> serial;
    bool json = false;
    bool yes = false;
    bool force = false;
};

// The arguments, or nothing with why set to what is wrong with them.
std::optional<Arguments> Parse(std::span<const std::string> args, std::string& why)
{
    // The command must come first: "--json list" fails as an unknown command named "--json".
    if (args.empty()) {
        why = "no command given";
        return std::nullopt;
    }
    Arguments a;
    a.command = args[0];
    if (a.command != "list" && a.command != "version" && a.command != "flash") {
        why = "unknown command \"" + a.command + "\"";
        return std::nullopt;
    }
    // An option that belongs to the command and is given once.
    const auto option = [&](const std::string& name, bool allowed, bool& flag) {
        if (!allowed)
            why = "\"" + name + "\" does not go with " + a.command;
        else if (flag)
            why = "\"" + name + "\" is given twice";
        else
            flag = true;
        // why is still empty on entry, because every failure returns at once, so an empty why
        // means the option was accepted.
        return why.empty();
    };
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool ok = true;
        if (arg == "--serial") {
            // serial is an optional, not a bool, so a copy of whether it is present serves as the
            // twice-given flag.
            bool given = a.serial.has_value();
            ok = option(arg, a.command != "list", given);
            // "--serial" as the last argument has no value to take.
            if (ok && i + 1 >= args.size()) {
                why = "--serial needs a serial number";
                ok = false;
            }
            if (ok)
                a.serial = args[++i];
        } else if (arg == "--json") {
            ok = option(arg, a.command != "flash", a.json);
        } else if (arg == "--yes") {
            ok = option(arg, a.command == "flash", a.yes);
        } else if (arg == "--force") {
            ok = option(arg, a.command == "flash", a.force);
        } else if (arg.starts_with("-")) {
            why = "unknown option \"" + arg + "\"";
            ok = false;
        } else {
            positional.push_back(arg);
        }
        if (!ok)
            return std::nullopt;
    }
    // list and version take options only.
    if (a.command != "flash") {
        if (!positional.empty()) {
            why = a.command + " takes no further argument, got \"" + positional[0] + "\"";
            return std::nullopt;
        }
        return a;
    }
    if (positional.size() != 1) {
        // For example, two files give "flash takes one FILE, got 2".
        why = positional.empty() ? "flash needs a FILE" : "flash takes one FILE, got " + std::to_string(positional.size());
        return std::nullopt;
    }
    if (positional[0].empty()) {
        why = "the FILE name is empty";
        return std::nullopt;
    }
    a.file = positional[0];
    return a;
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
    // device is whatever DevicePath gives, an empty string when the serial is not found.
    return "{\"serial\": " + JsonText(serial) + ", \"device\": " + JsonText(ctrl.DevicePath(serial)) + extra + "}";
}

}  // namespace

// An Unusable file is refused even with force; force only lets a file through that has another
// name.
std::optional<std::string> FirmwareFileProblem(const std::string& path, bool force, const DialogTexts& texts)
{
    const FirmwareFileCheck check = CheckFirmwareFile(path, texts);
    if (check.verdict == FirmwareFileCheck::Verdict::Unusable)
        return check.reason;
    if (check.verdict == FirmwareFileCheck::Verdict::OtherName && !force)
        return path + ": not a firmware file (*.rbn); --force sends it anyway";
    return std::nullopt;
}

int RunCommandLine(std::span<const std::string> args, IDownloadControl& ctrl, const DialogServices& services,
                   const CommandLineIo& io)
{
    // --help and --version win wherever they appear, before any parsing, so "flash x --help"
    // prints the help and exits 0; "-h" is recognized only here.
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
    std::string why;
    const std::optional<Arguments> parsed = Parse(args, why);
    if (!parsed) {
        io.err << "zelvo-download: " << why << '\n' << kUsage;
        return kExitUsage;
    }
    // Nothing is opened for a file that cannot be an image.
    if (parsed->command == "flash") {
        // The reason is worded in the control object's language.
        if (const auto problem = FirmwareFileProblem(parsed->file, parsed->force, TextsFor(ctrl.LanguageId()))) {
            io.err << "zelvo-download: " << *problem << '\n';
            return kExitUsage;
        }
    }
    // With --json, log lines go to standard error so that standard output holds only the JSON
    // document.
    ConsoleView view(io, parsed->json ? io.err : io.out, services.now);
    CZHK_DownloadDlg dlg(ctrl, view, services);
    dlg.OnInitDialog();

    // Fills view.serials through ClearSerials and AddSerial.
    dlg.ListPrinters();
    if (parsed->command == "list") {
        if (parsed->json) {
            io.out << "{\"printers\": [";
            for (std::size_t i = 0; i < view.serials.size(); ++i)
                io.out << (i > 0 ? ", " : "") << JsonPrinter(view.serials[i], ctrl);
            io.out << "]}\n" << std::flush;
        }
        // With no printers, list still prints an empty array under --json, but exits 3.
        return view.serials.empty() ? kExitNoPrinter : kExitOk;
    }
    if (view.serials.empty()) {
        // Only version and flash report the missing printer.
        dlg.NoPrinter();
        return kExitNoPrinter;
    }

    // The open would fall back to the first printer for an unknown serial
    // number, so a typing error must stop here.
    int index = 0;
    // The match is exact and case-sensitive; on a miss, the serials found are listed in the log
    // and the exit status is 3.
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
    // Anything but 1 is a failed open; the open itself has already logged why.
    if (dlg.m_bDeviceOpen != 1)
        return kExitFailed;
    if (parsed->command == "version") {
        // The JSON line is printed only when a version was read; an empty version exits 1 with
        // nothing on standard output.
        if (parsed->json && !dlg.m_strFWVersion.empty()) {
            io.out << JsonPrinter(view.SelectedSerial(), ctrl, ", \"version\": " + JsonText(dlg.m_strFWVersion))
                   << "\n"
                   << std::flush;
        }
        return dlg.m_strFWVersion.empty() ? kExitFailed : kExitOk;
    }

    // The page reads these back through FileEditText and AskYesNo.
    view.file = parsed->file;
    view.assumeYes = parsed->yes;
    CZHKDownDlg& page = dlg.Page();
    // The name was checked above: only --force lets another name through.
    page.m_bAcceptAnyName = true;
    // When the download does not start, the device is closed. A refused confirmation gives 4, and
    // any other refusal is treated as an unusable file and gives 2.
    if (!page.OnDownload()) {
        dlg.OnClose();
        return view.declined ? kExitDeclined : kExitUsage;
    }
    // The main thread stands in for the window's timer: OnTimer moves the page's progress, and
    // Tick moves the restart countdown.
    while (page.WorkerRunning()) {
        std::this_thread::sleep_for(io.tick);
        page.OnTimer();
        view.Tick();
    }
    // After the worker ends, it is joined and one last OnTimer shows its final state before the
    // bar is left on its own line.
    page.JoinWorker();
    page.OnTimer();
    view.FinishBar();
    return page.LastDownloadSucceeded() ? kExitOk : kExitFailed;
}

}  // namespace zelvo::app

// zelvo-download's argument rules, printer choice and exit codes against
// the scripted control object.
#include "ZHK_Download_App/CommandLine.h"
#include "Fakes.h"
#include "protocol/ResultCodes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace zelvo::app::test {
namespace {

// Runs RunCommandLine against a FakeControl with a fixed clock and no real sleeping, capturing
// standard output, standard error and input in string streams. ctrl is not reset between Run calls
// unless a test assigns a fresh one.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep concurrent runs and different tests out of each
        // other's files. TearDown removes the directory.
        dir = std::filesystem::path(::testing::TempDir()) /
              ("cli-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // Three bytes, which is why the confirmation prompt says "(3 bytes)".
        fw = Write("fw.rbn", "\x01\x02\x03");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        // The temporary stream is flushed and closed at the end of the full expression, so the
        // file is complete before its path is returned.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }

    // "FW" in args stands for the fixture's firmware file.
    int Run(std::vector<std::string> args, bool terminal = false, bool inTerminal = false)
    {
        for (std::string& a : args) {
            if (a == "FW")
                a = fw;
        }
        DialogServices services;
        // 9, 8, 7, 6 renders as the "[09:08:07.006] " prefix that every expected line carries.
        services.now = [] { return LocalTime{9, 8, 7, 6}; };
        // Sleeping does nothing, so status polling never waits.
        services.sleep = [](std::chrono::milliseconds) {};
        // The tests show that the terminal flag puts the progress bar on err, and that inTerminal
        // decides whether flash asks for confirmation on in.
        const CommandLineIo io{out, err, terminal, std::chrono::milliseconds(1), &in, inTerminal};
        return RunCommandLine(args, ctrl, services, io);
    }

    std::vector<std::string> OutLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Prefix match, so "OpenDeviceEx" matches any device and flags.
    bool Called(const std::string& prefix) const
    {
        return std::any_of(ctrl.calls.begin(), ctrl.calls.end(),
                           [&](const std::string& c) { return c.starts_with(prefix); });
    }

    FakeControl ctrl;
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    std::filesystem::path dir;
    std::string fw;
};

// ctrl is never reset in this loop, so the final check covers every case at once.
TEST_F(CommandLineTest, WrongUsageExitsTwoAndTouchesNothing)
{
    // Each names what was wrong before the usage.
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases{
        {{}, "no command given"},
        {{"bogus"}, "unknown command \"bogus\""},
        {{"list", "extra"}, "list takes no further argument, got \"extra\""},
        {{"list", "--serial", "1"}, "\"--serial\" does not go with list"},
        {{"version", "x"}, "version takes no further argument, got \"x\""},
        {{"version", "--serial"}, "--serial needs a serial number"},
        {{"version", "--bogus"}, "unknown option \"--bogus\""},
        {{"flash"}, "flash needs a FILE"},
        {{"flash", "a", "b"}, "flash takes one FILE, got 2"},
        {{"flash", "a", "--serial", "1", "--serial", "2"}, "\"--serial\" is given twice"},
        {{"list", "--yes"}, "\"--yes\" does not go with list"},
        {{"flash", "FW", "--json"}, "\"--json\" does not go with flash"},
        {{"version", "--force"}, "\"--force\" does not go with version"},
        {{"flash", "FW", "-x"}, "unknown option \"-x\""},
        {{"flash", ""}, "the FILE name is empty"},
    };
    for (const auto& [args, reason] : cases) {
        out.str("");
        err.str("");
        EXPECT_EQ(Run(args), kExitUsage) << ::testing::PrintToString(args);
        // The form is the program name, the reason, a line end, and then the usage text.
        EXPECT_TRUE(err.str().starts_with("zelvo-download: " + std::string(reason) + "\nusage:")) << err.str();
        EXPECT_EQ(out.str(), "");
    }
    EXPECT_TRUE(ctrl.calls.empty());
}

TEST_F(CommandLineTest, ListOnlyLists)
{
    ctrl.serials = {"12345678", "87654321"};
    EXPECT_EQ(Run({"list"}), kExitOk);
    EXPECT_FALSE(Called("OpenDeviceEx"));
    const auto lines = OutLines();
    ASSERT_FALSE(lines.empty());
    // Printers are numbered from 0, so the second serial is "[1]", and the log goes to standard
    // output when --json is absent.
    EXPECT_EQ(lines.back(), "[09:08:07.006]     [1] S/N: 87654321");

    ctrl = FakeControl{};
    // A fresh FakeControl has no serials, so the count call returns 1002 and list reports no
    // printer.
    EXPECT_EQ(Run({"list"}), kExitNoPrinter);
}

TEST_F(CommandLineTest, SerialMustMatchExactly)
{
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* opened;
    };
    const std::vector<Case> cases{
        {{"version"}, kExitOk, "OpenDeviceEx 12345678 1048577"},
        {{"version", "--serial", "87654321"}, kExitOk, "OpenDeviceEx 87654321 1048577"},
        {{"version", "--serial", "8765432"}, kExitNoPrinter, nullptr},
        {{"version", "--serial", "876543210"}, kExitNoPrinter, nullptr},
        {{"flash", "FW", "--serial", "x"}, kExitNoPrinter, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ctrl = FakeControl{};
        ctrl.serials = {"12345678", "87654321"};
        out.str("");
        EXPECT_EQ(Run(c.args), c.exit);
        if (c.opened) {
            EXPECT_TRUE(Called(c.opened));
            EXPECT_EQ(OutLines().back(), "[09:08:07.006] [QEL F/W] Version : 00010234");
        } else {
            EXPECT_FALSE(Called("OpenDeviceEx"));
            EXPECT_FALSE(Called("DownloadFW"));
            EXPECT_EQ(OutLines().back(), "[09:08:07.006]     87654321");
        }
    }
}

TEST_F(CommandLineTest, NoPrinterOrFailedOpen)
{
    EXPECT_EQ(Run({"flash", "FW"}), kExitNoPrinter);
    // The fixed line, then what to check.
    const auto lines = OutLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "[09:08:07.006] Please, Device checking !!");
    EXPECT_EQ(lines.back(), std::string("[09:08:07.006] ") + TextsFor(0x0409).noPrinterHint);
    EXPECT_FALSE(Called("OpenDeviceEx"));

    // ctrl is reused here, so serials stay set for the version-failure run that follows.
    ctrl.serials = {"12345678"};
    ctrl.openResult = 1003;
    EXPECT_EQ(Run({"version"}), kExitFailed);
    ctrl.openResult = 0;
    ctrl.versionResult = 4;
    EXPECT_EQ(Run({"version"}), kExitFailed);
}

TEST_F(CommandLineTest, FlashRunsTheWholeDownload)
{
    ctrl.serials = {"12345678"};
    ctrl.ScriptHappyStatuses();
    EXPECT_EQ(Run({"flash", "FW"}), kExitOk);
    EXPECT_TRUE(Called("DownloadFWFile " + fw));
    const auto lines = OutLines();
    // "[hh:mm:ss.mmm] " before every line.
    for (const std::string& line : lines) {
        const std::string shape = "[00:00:00.000] ";
        bool ok = line.size() > shape.size();
        for (std::size_t i = 0; ok && i < shape.size(); ++i)
            ok = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i];
        EXPECT_TRUE(ok) << line;
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "[09:08:07.006] Firmware Download Completed!!");
    EXPECT_EQ(lines.back(), "[09:08:07.006] Please, Search Device and Open again!!");
    EXPECT_EQ(err.str(), "");  // not a terminal: no bar

    ctrl = FakeControl{};
    ctrl.serials = {"12345678"};
    ctrl.ScriptHappyStatuses();
    err.str("");
    // The second argument is the terminal flag, which draws the bar on standard error.
    EXPECT_EQ(Run({"flash", "FW"}, true), kExitOk);
    EXPECT_NE(err.str().find("] 100%"), std::string::npos);
}

TEST_F(CommandLineTest, FlashFailureExitsOne)
{
    // The run ends with one line naming the phase, the reason and what to do.
    const std::pair<const char*, const char*> steps[] = {
        {"file", "Sending failed: Response timeout (4). The printer keeps its firmware."},
        {"erase", "Erasing failed: Response timeout (4). The printer's firmware may be incomplete."},
        {"reset", "Restarting failed: Response timeout (4). Switch the printer off and on"},
    };
    for (const auto& [step, line] : steps) {
        ctrl = FakeControl{};
        ctrl.serials = {"12345678"};
        ctrl.ScriptHappyStatuses();
        // 4 is the code the fake reports as a response timeout, and the failing step is chosen by
        // its stepResults key.
        ctrl.stepResults[step] = 4;
        out.str("");
        EXPECT_EQ(Run({"flash", "FW"}), kExitFailed) << step;
        const auto lines = OutLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "[09:08:07.006]    Response timeout");
        EXPECT_TRUE(lines.back().starts_with(std::string("[09:08:07.006] ") + line)) << lines.back();
    }
    // A failed close after the restart still counts as a failure.
    ctrl = FakeControl{};
    ctrl.serials = {"12345678"};
    ctrl.ScriptHappyStatuses();
    // Every phase succeeds, and only the final close returns 1004.
    ctrl.closeResult = 1004;
    EXPECT_EQ(Run({"flash", "FW"}), kExitFailed);
}

TEST_F(CommandLineTest, HelpAndVersionGoToStandardOutput)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"flash", "FW", "--help"}}) {
        out.str("");
        EXPECT_EQ(Run(args), kExitOk);
        EXPECT_TRUE(out.str().starts_with("usage: zelvo-download list"));
    }
    out.str("");
    EXPECT_EQ(Run({"--version"}), kExitOk);
    EXPECT_TRUE(out.str().starts_with("zelvo-download "));
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(ctrl.calls.empty());
}

TEST_F(CommandLineTest, FlashRefusesUnusableFilesBeforeOpeningAnyPrinter)
{
    ctrl.serials = {"12345678"};
    ctrl.ScriptHappyStatuses();
    struct Case {
        std::string file;
        std::vector<std::string> extra;
        const char* reason;
    };
    const std::vector<Case> cases{
#ifdef _WIN32
        // Windows' own words, which differ between versions and languages.
        {(dir / "missing.rbn").string(), {}, "missing.rbn: "},
#else
        {(dir / "missing.rbn").string(), {}, "No such file"},
#endif
        {Write("empty.rbn", ""), {}, "empty"},
        {dir.string(), {}, "not a regular file"},
        {Write("README.md", "1234567"), {}, "--force"},
        {Write("fw.bin", "1234567"), {"--yes"}, "--force"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        err.str("");
        std::vector<std::string> args{"flash", c.file};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(Run(args), kExitUsage);
        const std::string reason = err.str();
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // Each refusal is exactly one line on standard error, with no usage text.
        EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << reason;
    }
    EXPECT_TRUE(ctrl.calls.empty());

    // Upper-case extensions are firmware files; --force takes any name.
    EXPECT_EQ(Run({"flash", Write("FW.RBN", "x")}), kExitOk);
    // The previous flash consumed the scripted statuses, and ctrl is not reset, so they are
    // scripted again.
    ctrl.ScriptHappyStatuses();
    EXPECT_EQ(Run({"flash", Write("fw.bin", "x"), "--force"}), kExitOk);
    EXPECT_TRUE(Called("DownloadFWFile " + (dir / "fw.bin").string()));
}

TEST_F(CommandLineTest, OnATerminalFlashAsksFirst)
{
    struct Case {
        const char* answer;
        bool terminal;
        std::vector<std::string> extra;
        int exit;
        bool asked;
    };
    const Case cases[] = {
        {"n\n", true, {}, kExitDeclined, true}, {"", true, {}, kExitDeclined, true}, {"yes\n", true, {}, kExitOk, true},
        {"", true, {"--yes"}, kExitOk, false},  {"", false, {}, kExitOk, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ctrl = FakeControl{};
        ctrl.serials = {"12345678"};
        ctrl.ScriptHappyStatuses();
        err.str("");
        // clear() drops the end-of-input state left by the previous case before new text is set.
        in.clear();
        in.str(c.answer);
        std::vector<std::string> args{"flash", "FW"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The terminal flag stays false, and only inTerminal varies.
        EXPECT_EQ(Run(args, false, c.terminal), c.exit);
        const std::string prompt = "Download " + fw + " (3 bytes) into printer 12345678 (firmware 00010234)? [y/N] ";
        EXPECT_EQ(err.str().find(prompt) != std::string::npos, c.asked) << err.str();
        // Only a confirmed or unasked run reaches the download.
        EXPECT_EQ(Called("DownloadFWFile"), c.exit == kExitOk);
        if (c.exit == kExitDeclined) {
            const auto lines = OutLines();
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                "[09:08:07.006]    Download - Not confirmed; nothing was sent"),
                      lines.end());
        }
    }
}

TEST_F(CommandLineTest, JsonOnStandardOutputLogOnStandardError)
{
    ctrl.serials = {"12345678", "8765\"21"};
    EXPECT_EQ(Run({"list", "--json"}), kExitOk);
    // The quote inside the second serial is escaped. device is empty because devicePath defaults
    // to empty.
    EXPECT_EQ(out.str(), "{\"printers\": [{\"serial\": \"12345678\", \"device\": \"\"}, "
                         "{\"serial\": \"8765\\\"21\", \"device\": \"\"}]}\n");
    EXPECT_NE(err.str().find("S/N: 12345678"), std::string::npos);

    out.str("");
    EXPECT_EQ(Run({"version", "--json", "--serial", "12345678"}), kExitOk);
    EXPECT_EQ(out.str(), "{\"serial\": \"12345678\", \"device\": \"\", \"version\": \"00010234\"}\n");
}

TEST_F(CommandLineTest, TerminalBarNamesThePhaseAndNeverGoesBack)
{
    ctrl.serials = {"12345678"};
    // Each phase's answers start low again; a lost answer in between.
    ctrl.statuses = {{0, 1, 100}, {0, 2, 50}, {0, 2, 100}, {0, 3, 10}, {protocol::kResultOtherAnswer, 0, 0},
                     {0, 3, 100}, {0, 4, 0},  {0, 4, 100}};
    EXPECT_EQ(Run({"flash", "FW"}, true), kExitOk);
    const std::string bar = err.str();
    std::vector<int> shown;
    std::vector<std::string> phases;
    // Each "] " is taken as the end of a bar label, followed by a percentage.
    for (std::size_t at = bar.find("] "); at != std::string::npos; at = bar.find("] ", at + 1)) {
        std::size_t end = 0;
        shown.push_back(std::stoi(bar.substr(at + 2), &end));
        // end covers the digits. The two characters after them are skipped, and the phase name
        // runs up to a comma, an escape, CR or LF.
        const std::string rest = bar.substr(at + 2 + end + 2);
        phases.push_back(rest.substr(0, rest.find_first_of(",\x1b\r\n")));
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << bar;
    EXPECT_EQ(shown.back(), 100);
    EXPECT_EQ(phases.back(), "Done");
    for (const char* phase : {"Sending", "Erasing", "Loading", "Verifying", "Restarting"})
        EXPECT_NE(std::find(phases.begin(), phases.end(), phase), phases.end()) << phase;
}

}  // namespace
}  // namespace zelvo::app::test

// zelvo-download's argument rules, printer choice and exit codes against
// the scripted control object.
#include "ZHK_Download_App/CommandLine.h"
#include "Fakes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

namespace zelvo::app::test {
namespace {

class CommandLineTest : public ::testing::Test {
protected:
    int Run(std::vector<std::string> args, bool terminal = false)
    {
        DialogServices services;
        services.now = [] { return LocalTime{9, 8, 7, 6}; };
        services.sleep = [](std::chrono::milliseconds) {};
        const CommandLineIo io{out, err, terminal, std::chrono::milliseconds(1)};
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

    bool Called(const std::string& prefix) const
    {
        return std::any_of(ctrl.calls.begin(), ctrl.calls.end(),
                           [&](const std::string& c) { return c.starts_with(prefix); });
    }

    FakeControl ctrl;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(CommandLineTest, WrongUsageExitsTwoAndTouchesNothing)
{
    const std::vector<std::vector<std::string>> cases{
        {}, {"bogus"}, {"list", "extra"}, {"list", "--serial", "1"}, {"version", "x"},
        {"version", "--serial"}, {"version", "--bogus"}, {"flash"}, {"flash", "a", "b"},
        {"flash", "a", "--serial", "1", "--serial", "2"},
    };
    for (const auto& args : cases) {
        out.str("");
        err.str("");
        EXPECT_EQ(Run(args), kExitUsage) << ::testing::PrintToString(args);
        EXPECT_NE(err.str().find("usage:"), std::string::npos);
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
    EXPECT_EQ(lines.back(), "[09:08:07.006]     [1] S/N: 87654321");

    ctrl = FakeControl{};
    EXPECT_EQ(Run({"list"}), kExitNoPrinter);
}

TEST_F(CommandLineTest, SerialMustMatchExactly)
{
    struct Case { std::vector<std::string> args; int exit; const char* opened; };
    const std::vector<Case> cases{
        {{"version"}, kExitOk, "OpenDeviceEx 12345678 1048577"},
        {{"version", "--serial", "87654321"}, kExitOk, "OpenDeviceEx 87654321 1048577"},
        {{"version", "--serial", "8765432"}, kExitNoPrinter, nullptr},
        {{"version", "--serial", "876543210"}, kExitNoPrinter, nullptr},
        {{"flash", "/fw/a.rbn", "--serial", "x"}, kExitNoPrinter, nullptr},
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
    EXPECT_EQ(Run({"flash", "/fw/a.rbn"}), kExitNoPrinter);
    EXPECT_EQ(OutLines().back(), "[09:08:07.006] Please, Device checking !!");
    EXPECT_FALSE(Called("OpenDeviceEx"));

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
    EXPECT_EQ(Run({"flash", "/fw/a.rbn"}), kExitOk);
    EXPECT_TRUE(Called("DownloadFWFile /fw/a.rbn"));
    const auto lines = OutLines();
    // "[hh:mm:ss.mmm] " before every line.
    for (const std::string& line : lines) {
        const std::string shape = "[00:00:00.000] ";
        bool ok = line.size() > shape.size();
        for (std::size_t i = 0; ok && i < shape.size(); ++i)
            ok = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                                 : line[i] == shape[i];
        EXPECT_TRUE(ok) << line;
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "[09:08:07.006] Firmware Download Completed!!");
    EXPECT_EQ(lines.back(), "[09:08:07.006] Please, Search Device and Open again!!");
    EXPECT_EQ(err.str(), "");   // not a terminal: no bar

    ctrl = FakeControl{};
    ctrl.serials = {"12345678"};
    ctrl.ScriptHappyStatuses();
    err.str("");
    EXPECT_EQ(Run({"flash", "/fw/a.rbn"}, true), kExitOk);
    EXPECT_NE(err.str().find("] 100%"), std::string::npos);
}

TEST_F(CommandLineTest, FlashFailureExitsOne)
{
    for (const char* step : {"file", "erase", "reset"}) {
        ctrl = FakeControl{};
        ctrl.serials = {"12345678"};
        ctrl.ScriptHappyStatuses();
        ctrl.stepResults[step] = 4;
        EXPECT_EQ(Run({"flash", "/fw/a.rbn"}), kExitFailed) << step;
    }
    // A failed close after the restart still counts as a failure.
    ctrl = FakeControl{};
    ctrl.serials = {"12345678"};
    ctrl.ScriptHappyStatuses();
    ctrl.closeResult = 1004;
    EXPECT_EQ(Run({"flash", "/fw/a.rbn"}), kExitFailed);
}

} // namespace
} // namespace zelvo::app::test

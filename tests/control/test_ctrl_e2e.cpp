// The control object against the virtual printer's USB side: a fake sysfs
// tree, a pseudo-terminal device node, real waits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "control/CKXCtrl.h"
#include "../support/TempDir.h"

using namespace zelvo::protocol;
using namespace zelvo::device;

// posix_spawn takes the child's environment explicitly; passing environ lets the virtual printer
// inherit the test's variables.
extern char** environ;

namespace {

// length stays -1 when no "length" key follows the code in the file.
struct Frame {
    std::string code;
    long length;
};

// The "code" and "length" of every frame in traffic.json, in order.
std::vector<Frame> ReadTraffic(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string json = ss.str();
    std::vector<Frame> frames;
    // A plain text scan, not a JSON parser: each search restarts one byte past the last match. It
    // depends on the exact spacing "code": " and yields nothing when the file is missing, because
    // the stream is then empty.
    for (std::size_t at = json.find("\"code\": \""); at != std::string::npos; at = json.find("\"code\": \"", at + 1)) {
        // 9 is the length of `"code": "`, so start lands on the first character of the code.
        const std::size_t start = at + 9;
        Frame f{json.substr(start, json.find('"', start) - start), -1};
        // This is the first "length" key anywhere after the code; 10 skips `"length": `, and
        // strtol stops at the comma or brace that ends the number.
        const std::size_t len = json.find("\"length\": ", start);
        if (len != std::string::npos)
            f.length = std::strtol(json.c_str() + len + 10, nullptr, 10);
        frames.push_back(f);
    }
    return frames;
}

// A from past the end gives an empty list, which the update check relies on when counting from
// "before".
std::vector<std::string> Codes(const std::vector<Frame>& frames, std::size_t from = 0)
{
    std::vector<std::string> codes;
    for (std::size_t i = from; i < frames.size(); ++i)
        codes.push_back(frames[i].code);
    return codes;
}

// Runs the virtual printer binary in USB mode under the temporary root, waits for it to log
// "ready", and stops and reaps it on destruction, so it never outlives the test's directory.
class VirtualUsbPrinter {
public:
    explicit VirtualUsbPrinter(const std::filesystem::path& root) : m_root(root)
    {
        const std::string log = (root / "vp.log").string();
        // The test later expects m_nFwVersion 320 and m_nRibbonKind 1 after opening, which line up
        // with --version and --ribbon-kind here.
        std::vector<std::string> args = {VIRTUAL_PRINTER, "usb",
                                         "--root",        (root / "vp").string(),
                                         "--out",         (root / "out").string(),
                                         "--version",     "0320",
                                         "--new-version", "0321",
                                         "--ribbon-kind", "1",
                                         "--phase-ms",    "300",
                                         "--restart-ms",  "500",
                                         "--lifetime",    "60"};
        // The pointers point into args, which has to outlive the posix_spawn call; the trailing
        // nullptr ends argv.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_TRUNC clears the log, so a "ready" line left by an earlier run cannot satisfy Ready.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Duplicating fd 1 onto fd 2 sends stderr to the same log.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // On failure m_pid stays -1, so the wait loop and the destructor skip the child.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Waits up to 100 × 50 ms, five seconds, and stops as soon as the line appears.
        for (int i = 0; i < 100 && m_pid > 0 && !Ready(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~VirtualUsbPrinter()
    {
        // SIGTERM and then waitpid, so the child is reaped and leaves no zombie.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool Ready() const
    {
        // The log is reopened and scanned from its start on every call, so lines written since the
        // last call are seen.
        std::ifstream in(m_root / "vp.log");
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("ready") != std::string::npos)
                return true;
        }
        return false;
    }
    // Read anew on every call, so the frame count is taken at the moment of the call.
    std::vector<Frame> Traffic() const { return ReadTraffic(m_root / "out" / "traffic.json"); }

private:
    std::filesystem::path m_root;
    pid_t m_pid = -1;
};

// Polls until the phase reports 100, as the download worker does.
int PollPhase(CKXCtrl& ctrl, int wantedStep)
{
    // At most 100 polls 50 ms apart. A nonzero result from DownloadFWStatus is returned unchanged,
    // a status of 100 on a different step keeps polling, and running out of polls gives -1.
    for (int i = 0; i < 100; ++i) {
        int step = 0, status = 0;
        if (int r = ctrl.DownloadFWStatus(step, status); r != 0)
            return r;
        if (step == wantedStep && status >= 100)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// Runs the real control object against a spawned printer: listing, opening, a version query, a
// full firmware update and a refused file, checking the recorded traffic after each stage.
TEST(ControlEndToEnd, OpenSequenceAndFirmwareUpdate)
{
    TempDir dir;
    VirtualUsbPrinter vp(dir.path());
    // Ready is false after five seconds without a "ready" line, or when the spawn failed.
    ASSERT_TRUE(vp.Ready()) << "virtual printer did not start";
    ::setenv("ZELVO_SYSFS", (dir.path() / "vp" / "sys").c_str(), 1);
    ::setenv("ZELVO_DEVFS", (dir.path() / "vp" / "dev").c_str(), 1);
    // Set so the check after opening proves that OpenDeviceEx clears it.
    g_bIdentifyPending = true;

    CKXCtrl::Options o;
    o.configFolder = (dir.path() / "config").string();
    o.langId = CKXMessage::kLangEnglish;
    CKXCtrl ctrl(o);

    int count = 0;
    // The last argument picks the query: this call returns the count, which must be exactly the
    // one virtual printer, and the next returns an index and a name.
    ASSERT_EQ(ctrl.ListDevices(&count, {}, 0x100000), 0);
    ASSERT_EQ(count, 1);
    // Eight characters for the serial "12345678" and one for the terminator.
    std::array<char, 9> name{};
    int index = 0;
    ASSERT_EQ(ctrl.ListDevices(&index, name, 0x100001), 0);
    ASSERT_STREQ(name.data(), "12345678");

    ASSERT_EQ(ctrl.OpenDeviceEx(name.data(), CKXCtrl::kOpenFlags), 0);
    EXPECT_FALSE(g_bIdentifyPending);
    EXPECT_EQ(ctrl.m_nFwVersion, 320);
    EXPECT_EQ(ctrl.m_nRibbonKind, 1);
    auto frames = vp.Traffic();
    // The exact open sequence; "!LRM" is sent both before and after "$STT".
    EXPECT_EQ(Codes(frames), (std::vector<std::string>{"!GPS", "!CSS", "!GVT", "!LRM", "$STT", "!LRM", "!ICD"}));
    for (const auto& f : frames) {
        if (f.code == "$STT") {
            // 278 is the payload size the open-sequence tests read up to, whose last slice runs
            // from offset 267 to 277.
            EXPECT_EQ(f.length, 278);
        }
        if (f.code == "!ICD") {
            EXPECT_EQ(f.length, 5);
        }
    }

    std::string version;
    int first = 0, second = 0;
    ASSERT_EQ(ctrl.GetVersion(&version, &first, &second), 0);
    // Eight hex digits of the version answer; first and second come from the same answer.
    EXPECT_EQ(version, "00000320");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    // 4099 is odd, and i * 7 + 3 wraps at 256, so the image is not uniform and the checksum covers
    // an odd final byte.
    std::string image(4099, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    const auto fw = dir.Write("fw.rbn", image);
    // The frame count before the update, so only the update's frames are checked later.
    const std::size_t before = vp.Traffic().size();

    ASSERT_EQ(ctrl.DownloadFWFile(fw.string()), 0);  // the printer checks the sum
    int step = 0, status = 0;
    // Right after the file is sent, the status already reports step 1 at 100.
    ASSERT_EQ(ctrl.DownloadFWStatus(step, status), 0);
    EXPECT_EQ(step, 1);
    EXPECT_EQ(status, 100);
    ASSERT_EQ(ctrl.DownloadFWErase(), 0);
    // Erase, data load and verify each run until the printer reports their step, 2, 3 or 4, at
    // 100.
    ASSERT_EQ(PollPhase(ctrl, 2), 0);
    ASSERT_EQ(ctrl.DownloadFWDataLoad(), 0);
    ASSERT_EQ(PollPhase(ctrl, 3), 0);
    ASSERT_EQ(ctrl.DownloadFWVerify(), 0);
    ASSERT_EQ(PollPhase(ctrl, 4), 0);
    ASSERT_EQ(ctrl.DownloadFWReset(), 0);
    EXPECT_EQ(ctrl.CloseDevice(), 0);
    EXPECT_FALSE(ctrl.IsOpen());

    frames = vp.Traffic();
    std::vector<std::string> update;
    // The number of "!DFS" polls depends on timing, so runs of the same code collapse to one:
    // "!DFE !DFS !DFS !DFD" becomes "!DFE !DFS !DFD".
    for (const auto& c : Codes(frames, before)) {
        if (update.empty() || update.back() != c)
            update.push_back(c);
    }
    EXPECT_EQ(update,
              (std::vector<std::string>{"!DFW", "!DFS", "!DFE", "!DFS", "!DFD", "!DFS", "!DFV", "!DFS", "!DFR"}));
    // 4100 is the 4099 image bytes plus one checksum byte, the same rule as in the firmware frame
    // tests.
    EXPECT_EQ(frames[before].length, 4100);

    // A file that cannot be read sends nothing.
    const std::size_t after = vp.Traffic().size();
    // An unreadable file returns 21, and the frame count is checked to show that nothing was sent.
    EXPECT_EQ(ctrl.DownloadFWFile((dir.path() / "missing.rbn").string()), 21);
    EXPECT_EQ(vp.Traffic().size(), after);
}

}  // namespace

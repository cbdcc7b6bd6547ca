/*
 * Checks USB discovery with no printer attached: SerialCandidate on interface path strings,
 * EnumerateUsbDevices over a FakeUsbTree, a PtyPrinter answering the serial query of a printer
 * whose serial has letters, and how OpenPort and ReadPort report failures. Each FakeUsbTree lives
 * only for its own test, so discovery sees one tree at a time. The permission test opens the node
 * as an unprivileged user, forking and dropping privileges first when run as root.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "device/CKXDevice.h"
#include "FakeDevice.h"
#include "FakeUsbTree.h"
#include "device/UsbPort.h"

using namespace zelvo::protocol;
using namespace zelvo::device;

namespace {

TEST(SerialCandidate, Paths)
{
    const std::string guid = "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    struct Case {
        std::string path;
        bool listed;
        std::string serial;
    };
    // Lower-case serial letters come back upper-case; another vendor is not listed; 63 ones are
    // listed and cut to eight characters while 64 are refused; a path without a serial part is
    // listed with an empty serial.
    const Case cases[] = {
        {"\\\\?\\usb#vid_066f&pid_5100#12345678" + guid, true, "12345678"},
        {"\\\\?\\USB#VID_27A2&PID_A000#87654321" + guid, true, "87654321"},
        {"\\\\?\\usb#vid_066f&pid_5100#ab123456" + guid, true, "AB123456"},
        {"\\\\?\\usb#vid_04b8&pid_5100#12345678" + guid, false, ""},
        {"\\\\?\\usb#vid_066f&pid_5100#" + std::string(63, '1') + guid, true, "11111111"},
        {"\\\\?\\usb#vid_066f&pid_5100#" + std::string(64, '1') + guid, false, ""},
        {"usb#vid_066f&pid_5100", true, ""},
    };
    for (const auto& c : cases) {
        std::string serial;
        // The length is printed because the 63 and 64 cases differ only in size.
        EXPECT_EQ(SerialCandidate(c.path, serial), c.listed) << c.path.size() << " " << c.path;
        if (c.listed) {
            EXPECT_EQ(serial, c.serial);
        }
    }
}

TEST(Discovery, ListsSupportedPrintersOnlyAndKeepsThePathCase)
{
    FakeUsbTree tree;
    // Slot 1 has another vendor and slot 2 interface class "03", so only slots 0 and 3 are listed.
    tree.Add(0, {"12345678", ""});
    tree.Add(1, {"11111111", "", "04b8", "5100", "07"});
    tree.Add(2, {"22222222", "", "066f", "5100", "03"});
    tree.Add(3, {"00000042", "", "27a2", "a000", "07"});
    UsbPort port;
    EnumerateUsbDevices(port);
    ASSERT_EQ(port.count, 2);
    // The path keeps its lower case as written.
    EXPECT_EQ(port.path[0], "\\\\?\\usb#vid_066f&pid_5100#12345678#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
    EXPECT_EQ(port.serial[0], "12345678");
    EXPECT_EQ(port.serial[1], "00000042");
    EXPECT_FALSE(port.HandleValid());
}

TEST(Discovery, TenPrintersAtMostAndOverlongPathsIgnored)
{
    FakeUsbTree tree;
    // Its path exceeds the limit, so the list starts with slot 1.
    tree.Add(0, {std::string(64, '9'), ""});  // 129-character path
    for (int n = 1; n <= 11; ++n)
        tree.Add(n, {"100000" + std::to_string(10 + n), ""});
    UsbPort port;
    EnumerateUsbDevices(port);
    ASSERT_EQ(port.count, 10);
    EXPECT_EQ(port.serial[0], "10000011");
    EXPECT_EQ(port.serial[9], "10000020");
}

TEST(Discovery, SerialWithLettersIsAskedFromThePrinter)
{
    FakeUsbTree tree;
    // The answer carries ten bytes; the serial becomes its first eight, "SN777777".
    PtyPrinter printer({{"!GPS", Answer("!GPS", 0x1000, {'S', 'N', '7', '7', '7', '7', '7', '7', 'X', 'Y'})}});
    tree.Add(0, {"AB123456", printer.node()});
    // An empty serial writes no serial file, and the node points at nothing, so the query cannot
    // open it.
    tree.Add(1, {"", "/nonexistent/zelvo-lp"});  // no serial, cannot be opened
    tree.Add(2, {"12345678", ""});
    UsbPort port;
    EnumerateUsbDevices(port);
    ASSERT_EQ(port.count, 3);
    EXPECT_EQ(port.serial[0], "SN777777");
    EXPECT_EQ(port.serial[1], "") << "a printer that cannot be asked stays nameless";
    EXPECT_EQ(port.serial[2], "12345678");
    EXPECT_EQ(port.selected, 0);
    EXPECT_FALSE(port.HandleValid());
    const auto frames = printer.Received();
    // Only the printer with letters was asked, once, with command 64.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], BuildCommandFrame(64));
}

TEST(Discovery, OpenPortFailures)
{
    FakeUsbTree tree;
    tree.Add(0, {"12345678", "/nonexistent/zelvo-lp"});
    UsbPort port;
    EnumerateUsbDevices(port);
    ASSERT_EQ(port.count, 1);
    // A selection past count fails with kResultDeviceNotFound before any open.
    port.selected = 1;
    EXPECT_EQ(OpenPort(port), kResultDeviceNotFound);
    port.selected = 0;
    EXPECT_EQ(OpenPort(port), kResultDeviceNotOpened);
    // A listed node that is gone: unplugged, not a permission problem.
    EXPECT_EQ(port.failure, zelvo::platform::DeviceFailure::Unplugged);
    EXPECT_EQ(port.openMarker, 0);
    std::array<std::uint8_t, kChunkSize> buffer{};
    // Preset to 7 to show that a failed read resets it to 0.
    int got = 7;
    EXPECT_EQ(ReadPort(port, buffer, got, std::chrono::milliseconds{10}), kResultIoError);
    EXPECT_EQ(got, 0);
}

// A node the user may not open (the kernel's lp nodes are crw-rw---- root:lp)
// keeps its result and is marked, so the dialog can name the group. Root
// opens anything: as root the open runs in a child that becomes nobody.
TEST(Discovery, OpenPortRefusedForPermissionIsMarked)
{
    char pattern[] = "/tmp/zelvo-node-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ::chmod(dir.c_str(), 0755);
    const std::string node = dir + "/lp0";
    std::ofstream(node).put('x');
    ::chmod(node.c_str(), 0600);
    const auto tryOpen = [&](uid_t becomeUser) {
        // Groups, group and user are dropped in that order; any failure returns 2, later turned
        // into a skip.
        if (becomeUser != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(becomeUser) != 0 || ::setuid(becomeUser) != 0))
            return 2;
        UsbPort port;
        port.count = 1;
        port.node[0] = node;
        port.selected = 0;
        const int r = OpenPort(port);
        // 0 only when the open was refused with kResultDeviceNotOpened, marked AccessDenied and
        // left no valid handle.
        return r == kResultDeviceNotOpened && port.failure == zelvo::platform::DeviceFailure::AccessDenied && !port.HandleValid() ? 0 : 1;
    };
    int result = 0;
    // Root ignores file modes, so the open runs in a forked child as uid 65534 and its exit code
    // carries the result.
    if (::geteuid() == 0) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            ::_exit(tryOpen(65534));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal counts as failure.
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    } else {
        ::chmod(node.c_str(), 0000);
        result = tryOpen(0);
    }
    ::unlink(node.c_str());
    ::rmdir(dir.c_str());
    // The skip comes after cleanup, so the node and folder are always removed.
    if (result == 2)
        GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_EQ(result, 0);
}

}  // namespace

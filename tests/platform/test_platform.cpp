/*
 * Exercises the platform layer: building USB interface paths, timed reads and writes on
 * non-blocking descriptors, and opening a terminal device node in raw mode. Pipes and a
 * pseudo-terminal provide the descriptors, and UniqueFd closes each one when its test ends.
 */
#include <chrono>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "platform/UsbPrinter.h"

using namespace std::chrono_literals;

namespace zp = zelvo::platform;

namespace {

TEST(InterfacePath, Form)
{
    const std::string guid = "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    // Vendor and product IDs are written as four lowercase hex digits with leading zeros (0x66F
    // becomes 066f), and the serial is the third field.
    EXPECT_EQ(zp::MakeUsbInterfacePath(0x66F, 0x5100, "12345678", "lp0"),
              "\\\\?\\usb#vid_066f&pid_5100#12345678" + guid);
    // With an empty serial, the last argument takes its place.
    EXPECT_EQ(zp::MakeUsbInterfacePath(0x27A2, 0xA000, "", "lp3"), "\\\\?\\usb#vid_27a2&pid_a000#lp3" + guid);
    // '#' separates the fields; blanks and control bytes have no place.
    EXPECT_EQ(zp::MakeUsbInterfacePath(0x66F, 0x5100, "12#4 6\x01", "lp0"),
              "\\\\?\\usb#vid_066f&pid_5100#12_4_6_" + guid);
}

TEST(TimedIo, PipeReadsTimesOutAndHangsUp)
{
    int fds[2];
    // Non-blocking, so a read on the empty pipe returns at once instead of waiting.
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    zp::UniqueFd reader(fds[0]);
    zp::UniqueFd writer(fds[1]);
    std::array<std::uint8_t, 16> buffer{};
    // Starts at 99 so the next check shows that a timeout resets the count to 0.
    std::size_t got = 99;
    EXPECT_EQ(zp::ReadTimed(reader.get(), buffer, got, 0ms), zp::IoStatus::Timeout);
    EXPECT_EQ(got, 0u);

    const std::array<std::uint8_t, 3> bytes{1, 2, 3};
    std::size_t written = 0;
    EXPECT_EQ(zp::WriteAll(writer.get(), bytes, written, 100ms), zp::IoStatus::Ok);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(zp::ReadTimed(reader.get(), buffer, got, 100ms), zp::IoStatus::Ok);
    EXPECT_EQ(got, 3u);

    // Closing the writer makes the next read see end of file, which is reported as Error rather
    // than Ok with 0 bytes.
    writer.reset();
    EXPECT_EQ(zp::ReadTimed(reader.get(), buffer, got, 100ms), zp::IoStatus::Error);
    EXPECT_EQ(zp::ReadTimed(-1, buffer, got, 0ms), zp::IoStatus::Error);
    EXPECT_EQ(zp::WriteAll(-1, bytes, written, 0ms), zp::IoStatus::Error);
}

TEST(TimedIo, FullPipeGivesUpAfterTheIdleLimit)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    zp::UniqueFd reader(fds[0]);
    zp::UniqueFd writer(fds[1]);
    // 1 MiB is more than a pipe buffers, and nothing reads the other end.
    const std::string big(1 << 20, 'x');
    std::size_t written = 0;
    // With an idle limit of 0 ms, WriteAll stops once the pipe is full and reports Timeout with
    // the count written so far.
    EXPECT_EQ(zp::WriteAll(writer.get(), std::span(reinterpret_cast<const std::uint8_t*>(big.data()), big.size()),
                           written, 0ms),
              zp::IoStatus::Timeout);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
}

TEST(DeviceNode, TerminalIsRawAndStaleInputDropped)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    zp::UniqueFd owner(master);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);

    // Left over from an earlier session: must not be read as an answer.
    ASSERT_EQ(::write(master, "old\n", 4), 4);
    // Waits 20 ms so the line reaches the terminal's input queue before the node is opened.
    usleep(20000);
    zp::UniqueFd fd = zp::OpenDeviceNode(slave);
    ASSERT_TRUE(fd);
    std::array<std::uint8_t, 16> buffer{};
    std::size_t got = 0;
    // The stale line must have been discarded when the node was opened, so the read times out.
    EXPECT_EQ(zp::ReadTimed(fd.get(), buffer, got, 50ms), zp::IoStatus::Timeout);
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd.get(), &tio), 0);
    // Raw mode: no line editing, echo or signal characters, no CR to NL mapping, no XON/XOFF flow
    // control and no output processing.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_NE(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);

    // CR and ESC pass untouched.
    const std::uint8_t frame[] = {0x1B, '!', 0x0D, 0x11, 0x03};
    ASSERT_EQ(::write(master, frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
    ASSERT_EQ(zp::ReadTimed(fd.get(), buffer, got, 1000ms), zp::IoStatus::Ok);
    ASSERT_EQ(got, sizeof frame);
    EXPECT_TRUE(std::equal(frame, frame + sizeof frame, buffer.begin()));

    // A missing path gives an empty UniqueFd.
    EXPECT_FALSE(zp::OpenDeviceNode("/nonexistent/zelvo-node"));
}

}  // namespace

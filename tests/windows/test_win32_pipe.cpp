// The Win32 platform layer and the tool's connection over a named pipe
// that stands in for the USB printer: overlapped reads with their time
// limit, a vanished peer, discovery through the pipe override, and the
// exchange with its status recovery on top.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "PipePrinter.h"
#include "device/CKXDevice.h"
#include "device/UsbPort.h"
#include "protocol/Catalogue.h"
#include "platform/Clock.h"
#include "platform/UsbPrinter.h"

using namespace std::chrono_literals;
using namespace zelvo::protocol;
using namespace zelvo::device;
namespace zp = zelvo::platform;

namespace {

const Bytes kVersion{0x00, 0x01, 0x03, 0x20, 0x00, 0x02, 0x00, 0x03};

// Unique per test, so a pipe left by a failed test never answers the next.
std::string PipeName(const char* what)
{
    return std::string("zelvo-test-") + std::to_string(::GetCurrentProcessId()) + "-" + what;
}

class PipeList {
public:
    explicit PipeList(const std::string& value) { ::_putenv_s("ZELVO_PIPE_PRINTERS", value.c_str()); }
    ~PipeList() { ::_putenv_s("ZELVO_PIPE_PRINTERS", ""); }
};

TEST(Win32Pipe, ReadsTimeOutDeliverAndFailWhenThePeerVanishes)
{
    auto printer = std::make_unique<PipePrinter>(PipeName("io"), std::map<std::string, Bytes>{{"!GVT", Ack("!GVT", kVersion)}});
    zp::UniqueFd fd = zp::OpenDeviceNode(printer->node());
    ASSERT_TRUE(fd);
    std::array<std::uint8_t, 1024> buffer{};
    std::size_t got = 99;

    // Nothing sent: the read ends at its deadline, not before, not much after.
    const auto start = zp::SteadyNow();
    EXPECT_EQ(zp::ReadTimed(fd.get(), buffer, got, 300ms), zp::IoStatus::Timeout);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(zp::SteadyNow() - start);
    EXPECT_GE(waited, 280ms);
    EXPECT_LT(waited, 3000ms);
    EXPECT_EQ(got, 0u);

    // A cancelled read leaves the handle usable: a frame goes out whole and
    // its answer comes back.
    const Bytes frame = BuildCommandFrame(17);
    std::size_t written = 0;
    ASSERT_EQ(zp::WriteAll(fd.get(), frame, written, 2000ms), zp::IoStatus::Ok);
    EXPECT_EQ(written, frame.size());
    ASSERT_EQ(zp::ReadTimed(fd.get(), buffer, got, 2000ms), zp::IoStatus::Ok);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got)), Ack("!GVT", kVersion));
    EXPECT_EQ(printer->Received(), std::vector<Bytes>{frame});

    // The printer goes away: reading and writing fail, they do not hang.
    printer->Stop();
    EXPECT_EQ(zp::ReadTimed(fd.get(), buffer, got, 2000ms), zp::IoStatus::Error);
    EXPECT_EQ(zp::WriteAll(fd.get(), frame, written, 2000ms), zp::IoStatus::Error);
    EXPECT_FALSE(zp::OpenDeviceNode(printer->node()));

    EXPECT_EQ(zp::ReadTimed(-1, buffer, got, 0ms), zp::IoStatus::Error);
    EXPECT_EQ(zp::WriteAll(-1, frame, written, 0ms), zp::IoStatus::Error);
}

TEST(Win32Pipe, TheOverrideListsPipesAsUsbPrinters)
{
    {
        PipeList list("066f:5100:12345678=alpha;bad entry;27A2:a000:=beta;zz:5100:1=gamma;066f:5100:1=");
        const auto found = zp::ListUsbPrinterInterfaces();
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].path, "\\\\?\\usb#vid_066f&pid_5100#12345678#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
        EXPECT_EQ(found[0].node, "\\\\.\\pipe\\alpha");
        // No serial: an instance text that does not start with a digit.
        EXPECT_EQ(found[1].path, "\\\\?\\usb#vid_27a2&pid_a000#pipe_beta#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
    }
    // Without it the system's USB printer class is asked; Wine has none.
    CKXDevice dev;
    int count = -1;
    EXPECT_EQ(dev.ListDevices(&count, {}, 0x100000), kResultDeviceNotFound);
    EXPECT_EQ(count, 0);
}

// The pipe's one instance is taken: Windows answers ERROR_PIPE_BUSY, as
// a printer that another program holds. The open fails with its usual
// code and the reason "in use"; once the holder lets go, it opens.
TEST(Win32Pipe, APrinterHeldByAnotherProgramIsInUse)
{
    g_bIdentifyPending = false;
    const std::string name = PipeName("held");
    PipePrinter printer(name, {{"!GVT", Ack("!GVT", kVersion)}});
    PipeList list("066f:5100:12345678=" + name);
    zp::UniqueFd holder = zp::OpenDeviceNode(printer.node());
    ASSERT_TRUE(holder);

    zp::DeviceFailure why = zp::DeviceFailure::None;
    EXPECT_FALSE(zp::OpenDeviceNode(printer.node(), &why));
    EXPECT_EQ(why, zp::DeviceFailure::InUse);
    CKXDevice dev;
    int count = 0;
    ASSERT_EQ(dev.ListDevices(&count, {}, 0x100000), 0);
    EXPECT_NE(dev.OpenDeviceEx("12345678", 0x100001), 0);
    EXPECT_EQ(dev.m_usb.failure, zp::DeviceFailure::InUse);

    holder.reset();
    // The stand-in makes its next instance once the holder has gone.
    int r = -1;
    for (int i = 0; i < 50 && r != 0; ++i) {
        r = dev.OpenDeviceEx("12345678", 0x100001);
        if (r != 0)
            ::Sleep(20);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(dev.m_usb.failure, zp::DeviceFailure::None);
    g_bIdentifyPending = true;
}

TEST(Win32Pipe, APrinterWithoutSerialInItsPathIsAsked)
{
    const std::string name = PipeName("gps");
    PipePrinter printer(name, {{"!GPS", Ack("!GPS", {'A', 'B', '1', '2', '3', '4', '5', '6'})}});
    PipeList list("066f:5100:=" + name);
    UsbPort port;
    EnumerateUsbDevices(port);
    ASSERT_EQ(port.count, 1);
    EXPECT_EQ(port.serial[0], "AB123456");
    EXPECT_FALSE(port.HandleValid());
    EXPECT_EQ(printer.Received(), std::vector<Bytes>{BuildCommandFrame(kCmdSerial)});
}

TEST(Win32Pipe, ExchangeRecoversALostAnswerAndReportsAVanishedPrinter)
{
    g_bIdentifyPending = false;
    const std::string name = PipeName("exchange");
    // "!DFS" is never answered; the status query that follows is.
    auto printer = std::make_unique<PipePrinter>(
        name, std::map<std::string, Bytes>{{"!GVT", Ack("!GVT", kVersion)}, {"!CSS", Ack("!CSS", {0, 0})}});
    PipeList list("066f:5100:12345678=" + name);

    CKXDevice dev;
    int count = 0;
    ASSERT_EQ(dev.ListDevices(&count, {}, 0x100000), 0);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(dev.OpenDeviceEx("12345678", 0x100001), 0);
    ASSERT_TRUE(dev.IsOpen());
    ASSERT_EQ(dev.Exchange(BuildCommandFrame(17), 0, 6s, 1), 0);
    EXPECT_EQ(Bytes(dev.AnswerData().begin(), dev.AnswerData().end()), kVersion);

    // The answer's time limit passes; the printer's status stands in.
    const auto start = zp::SteadyNow();
    EXPECT_EQ(dev.Exchange(BuildCommandFrame(kCmdFwStatus), 0, 1s, 1), 0);
    EXPECT_GE(zp::SteadyNow() - start, 900ms);
    const auto received = printer->Received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2], BuildCommandFrame(kCmdStatus));

    // Unplugged while the host waits for an answer: the read fails, the
    // status query cannot be written and the reconnects find nothing.
    std::thread unplug([&] {
        ::Sleep(200);
        printer->Stop();
    });
    EXPECT_EQ(dev.Exchange(BuildCommandFrame(kCmdFwStatus), 0, 2s, 1), kResultDeviceNotOpened);
    unplug.join();
    EXPECT_FALSE(dev.IsOpen());
    g_bIdentifyPending = true;
}

}  // namespace

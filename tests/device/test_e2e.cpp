// A printer found through a fake sysfs tree, spoken to over a
// pseudo-terminal with the real transport and real waits.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "device/CKXDevice.h"
#include "FakeDevice.h"
#include "FakeUsbTree.h"

using namespace std::chrono_literals;

using namespace zelvo::protocol;
using namespace zelvo::device;

namespace {

const Bytes kVersion{0x00, 0x01, 0x03, 0x20, 0x00, 0x02, 0x00, 0x03};

TEST(EndToEnd, FindsThePrinterAndAsksItsVersion)
{
    g_bIdentifyPending = false;
    FakeUsbTree tree;
    // 'w' fillers and an answer to an earlier command come first.
    Bytes answer{'w', 'w'};
    for (auto b : Answer("!CSS", 0x1000))
        answer.push_back(b);
    for (auto b : Answer("!GVT", 0x1000, kVersion))
        answer.push_back(b);
    PtyPrinter printer({{"!GVT", answer}});
    tree.Add(0, {"12345678", printer.node()});

    CKXDevice dev;
    int count = 0;
    ASSERT_EQ(dev.ListDevices(&count, {}, 0x100000), 0);
    ASSERT_EQ(count, 1);
    std::array<char, 9> name{};
    int index = 0;
    ASSERT_EQ(dev.ListDevices(&index, name, 0x100001), 0);
    ASSERT_STREQ(name.data(), "12345678");
    ASSERT_EQ(dev.OpenDeviceEx(name.data(), 0x100001), 0);
    ASSERT_TRUE(dev.IsOpen());

    ASSERT_EQ(dev.Exchange(BuildCommandFrame(17), 0, 6s, 1), 0);
    EXPECT_EQ(Bytes(dev.AnswerData().begin(), dev.AnswerData().end()), kVersion);
    ASSERT_EQ(printer.Received().size(), 1u);
    EXPECT_EQ(printer.Received()[0], BuildCommandFrame(17));
    g_bIdentifyPending = true;
}

TEST(EndToEnd, PrinterUnpluggedWhileAnswering)
{
    g_bIdentifyPending = false;
    FakeUsbTree tree;
    auto printer = std::make_unique<PtyPrinter>(std::map<std::string, Bytes>{});
    tree.Add(0, {"12345678", printer->node()});
    CKXDevice dev;
    ASSERT_EQ(dev.OpenDeviceEx("12345678", 0x100001), 0);
    // The read fails, the status query cannot be written and the two
    // reconnects find no node: the open failure is the result.
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        printer->Stop();
        tree.RemoveNode(0);
    });
    const int r = dev.Exchange(BuildCommandFrame(259), 0, 2s, 1);
    unplug.join();
    EXPECT_EQ(r, kResultDeviceNotOpened);
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_EQ(dev.m_nOpState, kOpIdle);

    // A write into a hung-up line fails at once and reports 1004.
    auto again = std::make_unique<PtyPrinter>(std::map<std::string, Bytes>{});
    tree.Add(1, {"87654321", again->node()});
    dev.CloseConnection();
    dev.m_nPortKind = 0;
    dev.m_usb.count = 0;
    ASSERT_EQ(dev.OpenDeviceEx("87654321", 0x100001), 0);
    again->Stop();
    EXPECT_EQ(dev.Exchange(BuildCommandFrame(259), 0, 2s, 1), kResultIoError);
    g_bIdentifyPending = true;
}

}  // namespace

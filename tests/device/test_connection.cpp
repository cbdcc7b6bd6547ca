/*
 * Runs CKXDevice against a FakeDevice attached in SetUp, so every enumeration, open, write, read
 * and pause goes through scripted hooks and a microsecond clock that only sleeps and expired reads
 * move. Tests cover how SelectTransport picks a port kind, how a serial picks a slot, reopening,
 * and how Exchange retries, reconnects and queries status after partial writes or lost answers.
 * Each test queues chats in the exact order the host must write, then checks results, the fake's
 * counters and fake.now. g_bIdentifyPending is cleared before each test and set back to true after
 * it.
 */
#include <chrono>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

#include "device/CKXDevice.h"
#include "FakeDevice.h"

using namespace std::chrono_literals;

using namespace zelvo::protocol;
using namespace zelvo::device;

namespace {

class Connection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared so Exchange takes its retry and recovery path;
        // IdentifyPendingMakesOneAttemptWithoutRecovery sets it to reach the other path.
        g_bIdentifyPending = false;
        fake.Attach(dev);
    }
    void TearDown() override { g_bIdentifyPending = true; }

    // Opens the first of two listed printers.
    void OpenFirst()
    {
        fake.serials = {"12345678", "87654321"};
        ASSERT_EQ(dev.OpenDeviceEx("12345678", 0x100001), 0);
        ASSERT_TRUE(dev.IsOpen());
        // Reset so later checks count only the test's own opens and closes.
        fake.opens = fake.closes = 0;
    }

    CKXDevice dev;
    FakeDevice fake;
};

TEST_F(Connection, SelectTransport)
{
    // A device string, flags, the port kind set beforehand and the kind SelectTransport must
    // return.
    struct Case {
        const char* device;
        std::uint32_t flags;
        int current;
        int kind;
    };
    const Case cases[] = {
        {"", 0x1100000, 0, 1},
        {"x", 0x2100000, 0, 2},
        {"x", 0x4000000, 0, 4},
        {"x", 0x8000000, 0, 8},
        {"COM1", 0x100000, 0, 16},
        {"x", 0x600000, 0, 64},
        {"x", 0x200000, 0, 32},
        {"x", 0x800000, 0, 128},
        {"", 0, 0, 1},
        {"com3", 0, 0, 2},
        {"\\\\?\\usbprint#x", 0, 0, 16},
        {"UsbScan0", 0, 0, 64},
        {"my scanner", 0, 0, 4},
        {"1.2.3.4", 0, 0, 8},
        {"10.0.0.1", 0, 128, 128},
        {"192.168.0.1", 0, 0, 8},
        {"1234.5", 0, 0, 1},
        {"12345678", 0, 0, 1},
        {"COM1", 0, 16, 16},
    };
    for (const auto& c : cases) {
        dev.m_nPortKind = c.current;
        EXPECT_EQ(dev.SelectTransport(c.device, c.flags), c.kind) << c.device << " " << c.flags;
    }
}

TEST_F(Connection, ComPortWithoutPrintersFailsAfterThreeReopens)
{
    // The serial kind is chosen, but with no listed printers the open fails.
    EXPECT_EQ(dev.SelectTransport("COM1", 0), kPortSerial);
    EXPECT_EQ(dev.OpenDeviceEx("COM1", 0), kResultDeviceNotFound);
    EXPECT_EQ(dev.m_nPortKind, kPortNone);
    EXPECT_EQ(fake.enumerations, 1);
    // Three attempts with a 500 ms sleep between each pair: 2 × 500,000 µs = 1,000,000.
    EXPECT_EQ(fake.now, 1000 * 1000) << "two 500 ms pauses between three attempts";
    EXPECT_EQ(dev.m_nResult, kResultDeviceNotFound);
}

TEST_F(Connection, SerialNumberSelectsItsSlotAndEnumeratesOnlyAnEmptyList)
{
    fake.serials = {"11111111", "22222222"};
    // "2222" is a prefix of the second serial only, so slot 1 is selected.
    EXPECT_EQ(dev.OpenDeviceEx("2222", 0x100001), 0);
    EXPECT_EQ(dev.m_usb.selected, 1);
    EXPECT_EQ(dev.m_nPortKind, kPortUsbPrint);
    EXPECT_EQ(dev.m_nFwVersion, -1);
    EXPECT_TRUE(dev.m_bFresh);
    EXPECT_EQ(dev.OpenDeviceEx("11111111", 0x100001), 0);
    EXPECT_EQ(dev.m_usb.selected, 0);
    // The second open reuses the list already filled, so enumeration has run once.
    EXPECT_EQ(fake.enumerations, 1);
}

TEST_F(Connection, ExactSerialWinsOverAnEarlierPrefixMatch)
{
    // "ABC1" is a prefix of both serials and the exact one at slot 1 wins; "ABC12" prefixes only
    // slot 0.
    fake.serials = {"ABC12345", "ABC1"};
    EXPECT_EQ(dev.OpenDeviceEx("ABC1", 0x100001), 0);
    EXPECT_EQ(dev.m_usb.selected, 1);
    EXPECT_EQ(dev.OpenDeviceEx("ABC12", 0x100001), 0);
    EXPECT_EQ(dev.m_usb.selected, 0);
}

TEST_F(Connection, UnmatchedStringOpensTheFirstPrinter)
{
    fake.serials = {"11111111", "22222222"};
    EXPECT_EQ(dev.OpenDeviceEx("COM1", 0), 0);
    EXPECT_TRUE(dev.IsOpen());
    EXPECT_EQ(dev.m_usb.selected, 0);
    EXPECT_EQ(dev.m_nPortKind, kPortUsbPrint);
}

TEST_F(Connection, ReopenRunsIdentifyAndKeepsTheOpenFailure)
{
    int identified = 0;
    dev.m_fnIdentify = [&] { ++identified; };
    OpenFirst();
    EXPECT_EQ(identified, 1);
    // The printer vanished: three reopen attempts report its open failure.
    dev.CloseConnection();
    // The three failures are used up by the three reopen attempts; the next EnsureOpen finds
    // openResults empty, so its open succeeds.
    fake.openResults = {kResultDeviceNotOpened, kResultDeviceNotOpened, kResultDeviceNotOpened};
    EXPECT_EQ(dev.EnsureOpen(), kResultDeviceNotOpened);
    EXPECT_EQ(fake.opens, 3);
    // It came back.
    EXPECT_EQ(dev.EnsureOpen(), 0);
    EXPECT_EQ(identified, 2);
}

TEST_F(Connection, ExchangeReturnsTheAnswer)
{
    OpenFirst();
    // Frame 17 is answered by one chunk with code "!GVT", status 0x1000 and four data bytes.
    fake.chats.push_back({Frame(17), {Answer("!GVT", 0x1000, {0, 1, 2, 0x34})}});
    EXPECT_EQ(dev.Exchange(Frame(17), 0, 6s, 1), 0);
    EXPECT_EQ(Bytes(dev.AnswerData().begin(), dev.AnswerData().end()), (Bytes{0, 1, 2, 0x34}));
    EXPECT_STREQ(dev.m_szLastCode.data(), "!GVT");
    EXPECT_FALSE(dev.m_bFresh) << "first successful exchange clears it";
    EXPECT_EQ(dev.m_nOpState, kOpIdle);
}

TEST_F(Connection, NoRetriesStillMakesOneAttempt)
{
    OpenFirst();
    dev.m_nRetry = 0;
    // A 0x8021 status comes back from Exchange as 0x21; with m_nRetry at 0 there is still exactly
    // one write.
    fake.chats.push_back({Frame(255), {Answer("!DFE", 0x8021)}});
    EXPECT_EQ(dev.Exchange(Frame(255), 0, 2s, 0), 0x21);
    EXPECT_EQ(fake.writes.size(), 1u);
}

TEST_F(Connection, FramesShorterThanThreeBytesAreRefused)
{
    OpenFirst();
    const Bytes two{0x1B, '!'};
    // Preset to 9 to show that a refused frame sets written to 0.
    std::size_t written = 9;
    EXPECT_EQ(dev.Exchange(two, 0, 1s, 0), kResultInvalidCommand);
    EXPECT_EQ(dev.WriteFrame(two, written), kResultInvalidCommand);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(fake.writes.empty());
}

TEST_F(Connection, WriteOfNothingEndsAtOnce)
{
    OpenFirst();
    // accept 0: nothing is taken, and Exchange gives up with no pause, so fake.now stays 0.
    fake.chats.push_back({Frame(255), {}, 0});
    EXPECT_EQ(dev.Exchange(Frame(255), 0, 2s, 0), kResultIoError);
    EXPECT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(fake.now, 0) << "no retry pause";
}

TEST_F(Connection, PartialWriteReconnectsClearsTheErrorAndRetries)
{
    OpenFirst();
    // Only 4 bytes of the frame are taken; the device closes, reopens, pauses, asks status with
    // frame 18 and resends.
    fake.chats.push_back({Frame(256), {}, 4});
    // Next attempt, after 2 s: the printer is asked for its state first.
    fake.chats.push_back({Frame(18), {Answer("!CSS", 0x1000)}});
    fake.chats.push_back({Frame(256), {Answer("!DFD", 0x1000)}});
    EXPECT_EQ(dev.Exchange(Frame(256), 0, 2s, 0), 0);
    EXPECT_EQ(fake.closes, 1);
    EXPECT_EQ(fake.opens, 1);
    EXPECT_GE(fake.now, 2000 * 1000);
    EXPECT_TRUE(fake.chats.empty());
}

TEST_F(Connection, PartialWriteWithAPrinterErrorSendsErrorClear)
{
    OpenFirst();
    fake.chats.push_back({Frame(256), {}, 4});
    // Status 0x8021 makes the device send frame 2, answered by the single byte 0x06, before
    // resending.
    fake.chats.push_back({Frame(18), {Answer("!CSS", 0x8021)}});
    fake.chats.push_back({Frame(2), {Bytes{0x06}}});
    fake.chats.push_back({Frame(256), {Answer("!DFD", 0x1000)}});
    EXPECT_EQ(dev.Exchange(Frame(256), 0, 2s, 0), 0);
    EXPECT_TRUE(fake.chats.empty());
}

TEST_F(Connection, PartialWriteOnTheLastAttemptReports1004)
{
    OpenFirst();
    // Three attempts, each after the first preceded by a status query, and every write partial.
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            fake.chats.push_back({Frame(18), {Answer("!CSS", 0x1000)}});
        fake.chats.push_back({Frame(256), {}, 4});
    }
    EXPECT_EQ(dev.Exchange(Frame(256), 0, 2s, 0), kResultIoError);
    EXPECT_TRUE(fake.chats.empty());
}

TEST_F(Connection, LostAnswerIsReplacedByThePrinterStatus)
{
    OpenFirst();
    // No reply: the read waits out and the status query's answer is returned instead; 0x1000 gives
    // 0, 0x80FB below gives 251.
    fake.chats.push_back({Frame(255), {}});
    fake.chats.push_back({Frame(18), {Answer("!CSS", 0x1000)}});
    EXPECT_EQ(dev.Exchange(Frame(255), 0, 2s, 0), 0);
    EXPECT_TRUE(fake.chats.empty());
    EXPECT_EQ(dev.m_nOpState, kOpIdle) << "recovery leaves the connection free";

    fake.chats.push_back({Frame(255), {}});
    fake.chats.push_back({Frame(18), {Answer("!CSS", 0x80FB)}});
    EXPECT_EQ(dev.Exchange(Frame(255), 0, 2s, 0), 251);
}

TEST_F(Connection, IdentifyPendingMakesOneAttemptWithoutRecovery)
{
    OpenFirst();
    g_bIdentifyPending = true;
    fake.chats.push_back({Frame(255), {}});
    EXPECT_EQ(dev.Exchange(Frame(255), 0, 2s, 0), kResultIoError);
    EXPECT_EQ(fake.writes.size(), 1u);

    // accept 3: a partial write, made once and not retried.
    fake.chats.push_back({Frame(256), {}, 3});
    EXPECT_EQ(dev.Exchange(Frame(256), 0, 2s, 0), kResultIoError);
    EXPECT_EQ(fake.writes.size(), 2u) << "a partial write is not retried";
}

TEST_F(Connection, UnwritableStatusQueryReconnectsTwice)
{
    OpenFirst();
    fake.chats.push_back({Frame(255), {}});
    // The status query itself is refused (accept 0), which leads to the reconnects.
    fake.chats.push_back({Frame(18), {}, 0});
    // Both reconnects fail to open.
    fake.openResults = {1003, 1003, 1003, 1003, 1003, 1003};
    EXPECT_EQ(dev.Exchange(Frame(255), 0, 2s, 0), kResultDeviceNotOpened);
    EXPECT_EQ(fake.opens, 6);
    EXPECT_GE(fake.now, 2 * 3000 * 1000);
    EXPECT_EQ(dev.m_nOpState, kOpIdle);
}

TEST_F(Connection, SecondExchangeWaitsThenTimesOut)
{
    OpenFirst();
    int pumped = 0;
    dev.SetPumpHook([&] { ++pumped; });
    // Marks the connection busy; Exchange waits, pumping the hook, and times out between 30 and
    // 30.1 s of fake time without writing.
    dev.m_nOpState = kOpExchanging;  // another exchange in progress
    EXPECT_EQ(dev.Exchange(Frame(259), 0, 2s, 1), kResultTimeout);
    EXPECT_GT(fake.now, 30000 * 1000);
    EXPECT_LT(fake.now, 30100 * 1000);
    EXPECT_TRUE(fake.writes.empty());
    EXPECT_GT(pumped, 0);
}

TEST_F(Connection, WaitPumpingPumpsOnlyOnTheHookThread)
{
    int pumped = 0;
    dev.SetPumpHook([&] { ++pumped; });
    // Called on the thread that set the hook, so it pumps; the clock moves by exactly 50,000 µs.
    dev.WaitPumping(50ms);
    EXPECT_GT(pumped, 0);
    EXPECT_EQ(fake.now, 50 * 1000);
    const int before = pumped;
    // A wait on another thread must not call the hook, so pumped stays at before.
    std::thread worker([&] { dev.WaitPumping(50ms); });
    worker.join();
    EXPECT_EQ(pumped, before);
}

TEST_F(Connection, NoConnectionForTheExchange)
{
    // No serials: the open fails and the later Exchange ends with kResultIoError before any write.
    fake.serials = {};
    EXPECT_EQ(dev.OpenDeviceEx("12345678", 0x100001), kResultDeviceNotFound);
    EXPECT_EQ(dev.Exchange(Frame(17), 0, 6s, 1), kResultIoError) << "nothing was written";
    EXPECT_TRUE(fake.writes.empty());
}

TEST_F(Connection, ListDevicesCountAndNameModes)
{
    int count = -1;
    // 0x100000 with a count pointer asks for the count; an empty list is enumerated three times
    // before failing.
    EXPECT_EQ(dev.ListDevices(&count, {}, 0x100000), kResultDeviceNotFound);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(fake.enumerations, 3) << "an empty list is asked for three times";

    std::array<char, 16> name{};
    int index = 0;
    // 0x100001 asks for the name at the given index.
    EXPECT_EQ(dev.ListDevices(&index, name, 0x100001), kResultDeviceNotFound) << "empty list";

    fake.serials = {"12345678", "ABCDEFGH"};
    EXPECT_EQ(dev.ListDevices(&count, {}, 0x100000), 0);
    EXPECT_EQ(count, 2);

    name.fill('#');
    index = 0;
    EXPECT_EQ(dev.ListDevices(&index, name, 0x100001), 0);
    // The 9 bytes compared include the terminator written after the eight-character serial.
    EXPECT_EQ(std::string(name.data(), 9), std::string("12345678\0", 9));
    EXPECT_EQ(dev.m_nPortKind, kPortUsbPrint) << "a name request picks the USB transport";

    name.fill('#');
    index = 2;
    EXPECT_EQ(dev.ListDevices(&index, name, 0x100001), 0);
    // Index 2 lies past both entries: success with the buffer untouched.
    EXPECT_EQ(name[0], '#') << "an index beyond the list leaves the buffer";
    // A null index or empty buffer in name mode gives kResultDeviceError; flags without 0x100000
    // give kResultDeviceNotFound.
    EXPECT_EQ(dev.ListDevices(nullptr, name, 0x100001), kResultDeviceError);
    EXPECT_EQ(dev.ListDevices(&index, {}, 0x100001), kResultDeviceError);
    EXPECT_EQ(dev.ListDevices(&count, name, 0x000001), kResultDeviceNotFound);

    // A small buffer gets a cut, terminated name.
    std::array<char, 4> small{};
    index = 0;
    EXPECT_EQ(dev.ListDevices(&index, small, 0x100001), 0);
    // A four-byte buffer takes three characters and the terminator.
    EXPECT_STREQ(small.data(), "123");
}

TEST_F(Connection, DumpFilesRecordFramesAndChunks)
{
    char folder[] = "/tmp/zelvo-dump-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    dev.m_bDumpRx = dev.m_bDumpTx = true;
    dev.m_strDumpRxPath = std::string(folder) + "/RX.DMP";
    dev.m_strDumpTxPath = std::string(folder) + "/TX.DMP";
    OpenFirst();
    const Bytes answer = Answer("!GVT", 0x1000, {1, 2, 3, 4});
    // Each answer arrives as two chunks, 5 bytes then the rest.
    for (int i = 0; i < 2; ++i)
        fake.chats.push_back(
            {Frame(17), {Bytes(answer.begin(), answer.begin() + 5), Bytes(answer.begin() + 5, answer.end())}});
    ASSERT_EQ(dev.Exchange(Frame(17), 0, 6s, 1), 0);
    ASSERT_EQ(dev.Exchange(Frame(17), 0, 6s, 1), 0);
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    // Both dumps append across exchanges: TX must hold frame 17 twice and RX the answer twice,
    // whatever the chunk split.
    Bytes tx = Frame(17);
    tx.insert(tx.end(), tx.begin(), tx.end());
    Bytes rx = answer;
    rx.insert(rx.end(), answer.begin(), answer.end());
    EXPECT_EQ(slurp(dev.m_strDumpTxPath), tx);
    EXPECT_EQ(slurp(dev.m_strDumpRxPath), rx);
    std::remove(dev.m_strDumpRxPath.c_str());
    std::remove(dev.m_strDumpTxPath.c_str());
    ::rmdir(folder);
}

}  // namespace

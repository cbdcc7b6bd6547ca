#include <gtest/gtest.h>

#include "card/CKXDevice.h"
#include "tests/support/FakeHost.h"
#include "filter/MX4100.h"

namespace {

using zelvo::test::FakeHost;
using zelvo::test::Frame;

using Bytes = std::vector<std::uint8_t>;

struct Link : ::testing::Test {
    FakeHost host;
    CKXDevice dev;
    void SetUp() override { dev.SetHost(&host); }
    // The next read of the back channel returns these bytes.
    void Reply(Bytes b) { host.answers.push_back(std::move(b)); }
};

TEST_F(Link, FixedCommandFramesAreByteExact)
{
    Reply(Ack("!RIP"));
    EXPECT_EQ(dev.KXCL_CardInsert(), 0);
    Reply(Ack("!RSP"));
    EXPECT_EQ(dev.KXCL_SelfPrinting(), 0);
    ASSERT_EQ(host.frames.size(), 2u);
    EXPECT_EQ(host.frames[0].raw, (Bytes{0x1B, 0x21, 0x52, 0x49, 0x50, 0, 0, 0, 0, 0x0D}));
    EXPECT_EQ(host.frames[1].raw, (Bytes{0x1B, 0x21, 0x52, 0x53, 0x50, 0, 0, 0, 1, 1, 0x0D}));
    // A short frame pauses half a second; the answer gets five seconds.
    EXPECT_EQ(host.slept, std::chrono::milliseconds(1000));
    EXPECT_EQ(host.lastLimit, std::chrono::milliseconds(5000));
}

TEST_F(Link, BuzzerKeepsTwoNibblesOfEachArgument)
{
    Reply(Ack("!RBZ"));
    dev.KXCL_BuzzerControl(0x0305, 0x0102, 0x0F0F);
    Reply(Ack("!RBZ"));
    dev.KXCL_BuzzerControl(20, 0, 0);
    EXPECT_EQ(host.frames[0].payload, (Bytes{3, 5, 1, 2, 15, 15}));
    EXPECT_EQ(host.frames[1].payload, (Bytes{0, 4, 0, 0, 0, 0}));
}

TEST_F(Link, StatusWordsGiveResults)
{
    struct Case {
        Bytes answer;
        int result;
        const char* step;
    };
    const Case cases[] = {
        {{0x1B, '!', 'R', 'C', 'E', 0x00, 0x06, 0, 0, 0, 0, 0x0D}, 0, "nStep:5, nRet:0"},
        {Answer("!RCE", 0x80FB), 251, "nStep:5, nRet:251"},
        {Answer("!RCE", 0x0015), 9, "nStep:5, nRet:9"},
        {Answer("!RCE", 0x8015), 9, "nStep:5, nRet:9"},
        {Answer("!RCE", 0x8000), 0, "nRet:0"},
        {Answer("!RCE", 0x1234), 0, "nRet:0"},
        // Only seven bytes: the missing length reads as 0.
        {{0x1B, '!', 'R', 'C', 'E', 0x00, 0x06}, 0, "nStep:5, nRet:0"},
        // Filler bytes before the answer are skipped.
        {{'w', 'w', 0x1B, '!', 'R', 'C', 'E', 0x80, 0x05, 0, 0, 0, 0, 0x0D}, 5, "nRet:5"},
        // Junk without an ESC is no answer.
        {{'w', 'w', 'w'}, -1, "nRet:-1"},
        {{}, -1, "Recv Data faild..... "},
    };
    for (const auto& c : cases) {
        host.log.clear();
        Reply(c.answer);
        EXPECT_EQ(dev.KXCL_ClearErrorStatus(), c.result) << c.step;
        EXPECT_TRUE(host.Logged(c.step)) << c.step << "\n" << host.log;
    }
}

TEST_F(Link, DataWithCrEndsInStateFourAndIsHandedOver)
{
    Reply(Ack("$PJS", {0x01, 0x07, 0x00}));
    std::array<std::uint8_t, 64> job{};
    EXPECT_EQ(dev.KXCL_PrintJobStatus(job), 0);
    EXPECT_EQ(job[0], 1);
    EXPECT_EQ(job[1], 7);
    EXPECT_TRUE(host.Logged("nStep:4, nRet:0"));
    EXPECT_TRUE(host.Logged("DEBUG: KXCL_PrintJobStatus::GetResultData::nRcvlen = [3]\n"));
}

TEST_F(Link, ErrorAnswersHandNoDataOver)
{
    Reply(Answer("$PJS", 0x8003, {9, 9}));
    std::array<std::uint8_t, 64> job{};
    EXPECT_EQ(dev.KXCL_PrintJobStatus(job), 3);
    EXPECT_EQ(job[0], 0);
    Reply({});
    EXPECT_EQ(dev.KXCL_PrintJobStatus(job), -1);
    EXPECT_EQ(job[0], 0);
}

TEST_F(Link, LongAnswersAreCutNeverOverrun)
{
    // Announces 100000 bytes, delivers 5000: kept to the receive area and
    // the caller's copy buffer.
    Bytes a = Ack("$PJS", Bytes(5000, 0xAB));
    a[7] = 0x00, a[8] = 0x01, a[9] = 0x86, a[10] = 0xA0;
    Reply(a);
    std::array<std::uint8_t, 64> job{};
    EXPECT_EQ(dev.KXCL_PrintJobStatus(job), 0);
    EXPECT_EQ(dev.nRcvlen, 1024);
    EXPECT_EQ(job[63], 0xAB);

    // A negative length carries no data.
    Bytes n = Ack("$PJS", {1, 2});
    n[7] = 0xFF;
    Reply(n);
    EXPECT_EQ(dev.KXCL_PrintJobStatus(job), 0);
    EXPECT_EQ(dev.nRcvlen, 0);
}

TEST_F(Link, VersionIsReadFromHexDigitsAsDecimal)
{
    struct Case {
        std::uint8_t b2, b3;
        int version;
    };
    for (const Case c : {Case{0x03, 0x00, 300}, Case{0x02, 0x99, 299}, Case{0x03, 0x12, 312}, Case{0x1A, 0x05, 1}}) {
        Reply(Ack("!GVT", {0, 0, c.b2, c.b3}));
        std::array<std::uint8_t, 100> out{};
        EXPECT_EQ(dev.KXCL_GetPrinterVersion(out), c.version);
        EXPECT_EQ(out[2], c.b2);
        EXPECT_EQ(dev.nFwVersion, c.version);
    }
    // No data: the version read before.
    Reply(Ack("!GVT"));
    std::array<std::uint8_t, 100> out{};
    EXPECT_EQ(dev.KXCL_GetPrinterVersion(out), 1);
    Reply(Answer("!GVT", 0x0015));
    EXPECT_EQ(dev.KXCL_GetPrinterVersion(out), 9);
}

TEST_F(Link, ParameterValueNeedsItsIndexEchoed)
{
    int value = 42;
    Reply(Ack("!GCV", {0x1B, 0x00, 0x05}));
    EXPECT_EQ(dev.KXCL_GetPrinterParameterValue(27, value), 0);
    EXPECT_EQ(value, 27);
    EXPECT_EQ(host.frames.back().payload, (Bytes{27}));

    value = 42;
    Reply(Ack("!GCV", {0x06, 0x00, 0x07}));
    EXPECT_EQ(dev.KXCL_GetPrinterParameterValue(5, value), 0);
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(host.Logged("[E] GetPrinterParameterValue [5 = 0] : 0\r\n"));
}

TEST_F(Link, CountsAreBigEndian)
{
    int count = 0;
    Reply(Ack("!GPC", {0x00, 0x01, 0x02, 0x03}));
    EXPECT_EQ(dev.KXCL_GetPrintCount(count), 0);
    EXPECT_EQ(count, 0x010203);
    Reply(Ack("!CRC", {0x01, 0x02}));
    EXPECT_EQ(dev.KXCL_CheckRibbonCount(count), 0);
    EXPECT_EQ(count, 0x0102);
}

TEST_F(Link, TrackDataBeyondTheBufferIsRefusedUnsent)
{
    const Bytes track(252, '1');
    EXPECT_EQ(dev.KXCL_MS_SetTrackBuffer(1, track, 252), -1);
    EXPECT_TRUE(host.frames.empty());
    Reply(Ack("&MST"));
    EXPECT_EQ(dev.KXCL_MS_SetTrackBuffer(1, track, 251), 0);
    EXPECT_EQ(host.frames.at(0).payload.size(), 252u);
}

TEST_F(Link, RawCommandReturnsOneOnAnswer)
{
    const Bytes raw{0x1B, 'x'};
    Reply(Ack("!RCE"));
    EXPECT_EQ(dev.KXCL_CMD(raw, 2), 1);
    EXPECT_EQ(host.written, raw);
    EXPECT_EQ(dev.KXCL_CMD(raw, 2), -1);
    EXPECT_TRUE(host.Logged("[->]\n 1b 78 00 00 00 00 00 00 00 00 (2)\n"));
}

TEST_F(Link, HighAnswerBytesPrintSignExtended)
{
    Reply(Answer("!RCE", 0x80FB));
    dev.KXCL_ClearErrorStatus();
    EXPECT_TRUE(host.Logged(" 1b 21 52 43 45 ffffff80 fffffffb 00 00 00 00 0d 00 (12)\n")) << host.log;
}

TEST(FlatApi, FramesEachCallWithStartAndEndLines)
{
    FakeHost host([](const Frame& f) { return Ack(f.code); });
    g_Dev.SetHost(&host);
    EXPECT_EQ(CardEject(), 0);
    EXPECT_EQ(CardReject(), 0);
    EXPECT_EQ(RibbonSync(), 0);
    EXPECT_EQ(CleaningPrinter(), 0);
    EXPECT_TRUE(host.frames.empty());
    EXPECT_EQ(OneCmdPrintingEx(5, 0, {}, 0, 0, 0), 0);
    EXPECT_TRUE(host.frames.empty());
    EXPECT_EQ(CancelPrintJob(0x1234), 0);
    EXPECT_EQ(host.frames.back().payload, (Bytes{0x34}));
    EXPECT_TRUE(host.Logged("[S] CancelPrintJob\r\n"));
    EXPECT_TRUE(host.Logged("[E] CancelPrintJob : 0\r\n"));
    EXPECT_TRUE(host.Logged("[S] CardEject\r\n[E] CardEject : 0\r\n"));
    EXPECT_TRUE(host.Logged("[S] OneCmdPrintingEx (5)\r\n[S] OneCmdPrintingEx : nType [5] : g_Dev.poption.nRibbon"));
    std::array<std::uint8_t, 100> out{};
    CheckRibbonSensor(out);
    EXPECT_TRUE(host.Logged("[S] CheckRibbon\r\n"));
    g_Dev.SetHost(nullptr);
}

}  // namespace

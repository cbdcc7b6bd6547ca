/*
 * Checks the firmware download commands of CKXCtrl against a FakePrinter that records every frame
 * written and every read wait, and that plays back queued answers per command code. The fixture
 * opens the device once per test and then clears the record, so each test sees only its own
 * traffic. Tests cover the exact bytes of the file and step frames, files refused before anything
 * is sent, how answers map to result codes, how a "!DFS" answer becomes a step and a percentage,
 * and the checksum's wrap at 256.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "control/CKXCtrl.h"
#include "FakePrinter.h"
#include "control/FirmwareFile.h"
#include "../support/TempDir.h"

using namespace zelvo::protocol;
using namespace zelvo::device;

namespace {

class Firmware : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Opening clears this global (the end-to-end test checks it), so it is set again before
        // every open.
        g_bIdentifyPending = true;
        CKXCtrl::Options o;
        o.configFolder = dir.path().string();
        o.langId = CKXMessage::kLangEnglish;
        ctrl = std::make_unique<CKXCtrl>(o);
        // The fake printer must be attached before OpenDeviceEx, or the open would not reach it.
        printer.Attach(*ctrl);
        ASSERT_EQ(ctrl->OpenDeviceEx("12345678", CKXCtrl::kOpenFlags), 0);
        // Drops the frames and waits from the open sequence, so the tests' exact-match checks see
        // only the command under test.
        printer.writes.clear();
        printer.readWaits.clear();
    }

    TempDir dir;
    FakePrinter printer;
    std::unique_ptr<CKXCtrl> ctrl;
};

TEST_F(Firmware, FileFrames)
{
    // Read from the cases: ESC, the four-character code, a four-byte big-endian length, one
    // checksum byte, the content and a closing CR, with the length equal to the content size plus
    // one. The checksum is the byte sum modulo 256: {1,2,3} gives 6, {0xFF,0xFF} gives 0x1FE and
    // keeps 0xFE, empty content gives 0, and 0x80+0x01+0x7F+0x00+0x05 = 0x105 keeps 0x05.
    struct Case {
        Bytes content;
        Bytes frame;
    };
    const Case cases[] = {
        {{}, {0x1B, '!', 'D', 'F', 'W', 0, 0, 0, 1, 0x00, 0x0D}},
        {{1, 2, 3}, {0x1B, '!', 'D', 'F', 'W', 0, 0, 0, 4, 0x06, 1, 2, 3, 0x0D}},
        {{0xFF, 0xFF}, {0x1B, '!', 'D', 'F', 'W', 0, 0, 0, 3, 0xFE, 0xFF, 0xFF, 0x0D}},
        // Odd length: the last byte is summed too.
        {{0x80, 0x01, 0x7F, 0x00, 0x05},
         {0x1B, '!', 'D', 'F', 'W', 0, 0, 0, 6, 0x05, 0x80, 0x01, 0x7F, 0x00, 0x05, 0x0D}},
    };
    for (const auto& c : cases) {
        // Every case rewrites the same file, so each one reads only its own content.
        auto path = dir.Write("fw.rbn", std::string(c.content.begin(), c.content.end()));
        printer.writes.clear();
        printer.readWaits.clear();
        EXPECT_EQ(ctrl->DownloadFWFile(path.string()), 0);
        ASSERT_EQ(printer.writes.size(), 1u);
        EXPECT_EQ(printer.writes[0], c.frame);
        // A file frame waits 32000 for its answer, where the step commands below wait 2000.
        EXPECT_EQ(printer.readWaits, std::vector<int>{32000});
    }
}

TEST_F(Firmware, UnusableFilesSendNothing)
{
    auto sparse = dir.path() / "huge.rbn";
    {
        auto f = dir.Write("huge.rbn", "");
        // truncate makes a 4 GiB sparse file without writing data; its size is one past the
        // largest value a 32-bit length field holds.
        ASSERT_EQ(::truncate(f.c_str(), static_cast<off_t>(0x100000000LL)), 0);
    }
    const std::string cases[] = {
        "",  // no file chosen
        (dir.path() / "missing.rbn").string(),
        dir.path().string(),  // a directory
        sparse.string(),  // beyond the 32-bit length field
        "/proc/self/status",  // reads more than its size says
    };
    for (const auto& path : cases) {
        // Zeroed first, so the check below proves that each refused call sets 21 itself.
        ctrl->m_nResult = 0;
        EXPECT_EQ(ctrl->DownloadFWFile(path), 21) << path;
        EXPECT_EQ(ctrl->m_nResult, 21);
    }
    // None of the five paths may lead to any write at all.
    EXPECT_TRUE(printer.writes.empty());
}

TEST_F(Firmware, StepFramesAndResults)
{
    struct Case {
        // A pointer to member function, so one loop can drive all four step commands.
        int (CKXCtrl::*op)();
        Bytes frame;
    };
    // Erase, data load and verify carry a zero length and no payload; reset carries length 1 and a
    // single zero byte.
    const Case cases[] = {
        {&CKXCtrl::DownloadFWErase, {0x1B, '!', 'D', 'F', 'E', 0, 0, 0, 0, 0x0D}},
        {&CKXCtrl::DownloadFWDataLoad, {0x1B, '!', 'D', 'F', 'D', 0, 0, 0, 0, 0x0D}},
        {&CKXCtrl::DownloadFWVerify, {0x1B, '!', 'D', 'F', 'V', 0, 0, 0, 0, 0x0D}},
        {&CKXCtrl::DownloadFWReset, {0x1B, '!', 'D', 'F', 'R', 0, 0, 0, 1, 0x00, 0x0D}},
    };
    for (const auto& c : cases) {
        // Bytes 1 to 4 of the frame are the code, such as "!DFE", which also keys the queued
        // answers.
        const std::string code(c.frame.begin() + 1, c.frame.begin() + 5);
        SCOPED_TRACE(code);
        printer.writes.clear();
        printer.readWaits.clear();
        EXPECT_EQ((ctrl.get()->*c.op)(), 0);
        EXPECT_EQ(printer.writes, std::vector<Bytes>{c.frame});
        EXPECT_EQ(printer.readWaits, std::vector<int>{2000});

        // A framed success answer ends it as well; a printer error does not.
        printer.once[code] = {Answer(code, 0x0006), Answer(code, 0x80FB), Nak("9")};
        EXPECT_EQ((ctrl.get()->*c.op)(), 0);
        EXPECT_EQ((ctrl.get()->*c.op)(), 251);
        EXPECT_EQ(ctrl->m_nResult, 251);
        EXPECT_EQ((ctrl.get()->*c.op)(), 9);
    }
}

TEST_F(Firmware, StatusAnswers)
{
    struct Case {
        Bytes answer;
        int result, step, status;
    };
    const Case cases[] = {
        {Answer("!DFS", 0, {0x02, 0x32}), 0, 2, 50},
        {Answer("!DFS", 0, {0xFF, 0x64}), 0, -1, 100},
        {Answer("!DFS", 0, {0x03}), 0, 3, 0},
        {Answer("!DFS", 0x1000, {0x04, 0x0A, 0x99}), 0, 4, 10},
        // Failures leave the outputs as the caller set them.
        {Answer("!DFS", 0x80FB, {0x02, 0x32}), 251, 77, 77},
        {Answer("!DFS", 0x4001, {0x02, 0x32}), 99, 77, 77},
        {Nak("9"), 9, 77, 77},
        // Answers to other commands carry no step and percentage.
        {Answer("!CSS", 0, {0x01, 0x64}), kResultOtherAnswer, 77, 77},
        {Answer("!XXX", 0, {0x01, 0x64}), kResultOtherAnswer, 77, 77},
        {Ack(), kResultOtherAnswer, 77, 77},
    };
    for (const auto& c : cases) {
        printer.once["!DFS"] = {c.answer};
        printer.writes.clear();
        // 77 is a sentinel that shows when a failing call has left the outputs untouched.
        int step = 77, status = 77;
        EXPECT_EQ(ctrl->DownloadFWStatus(step, status), c.result);
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(status, c.status);
        ASSERT_FALSE(printer.writes.empty());
        // Whatever answer is queued, the first write is always the bare "!DFS" frame with zero
        // length.
        EXPECT_EQ(printer.writes[0], (Bytes{0x1B, '!', 'D', 'F', 'S', 0, 0, 0, 0, 0x0D}));
    }
}

TEST_F(Firmware, LostStatusAnswerIsNoNewsNotTheStatusOfCss)
{
    // "!DFS" goes unanswered; the recovery's "!CSS" answer says 01 64.
    printer.once["!DFS"] = {Bytes{}};
    // The "!CSS" answer holds 01 64, which would read as step 1 at 100 if the recovery answer were
    // taken for the status.
    printer.answers["!CSS"] = Answer("!CSS", 0, {0x01, 0x64});
    int step = 77, status = 77;
    EXPECT_EQ(ctrl->DownloadFWStatus(step, status), kResultOtherAnswer);
    EXPECT_EQ(step, 77);
    EXPECT_EQ(status, 77);
    // The recovery sends exactly one "!CSS" after the unanswered "!DFS" and does not resend
    // "!DFS".
    EXPECT_EQ(printer.Codes(), (std::vector<std::string>{"!DFS", "!CSS"}));
}

TEST(FirmwareFile, ChecksumWraps)
{
    std::vector<std::uint8_t> data(1000, 0xFF);
    // 1000 × 0xFF = 255000, and 255000 mod 256 = 24, so the sum keeps only its low byte; an empty
    // range sums to 0.
    EXPECT_EQ(zelvo::FirmwareChecksum(data), static_cast<std::uint8_t>(1000 * 0xFF));
    EXPECT_EQ(zelvo::FirmwareChecksum({}), 0);
}

}  // namespace

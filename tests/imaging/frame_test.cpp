// The "$PTS" frame: blocks, sizes, offsets and the JPEG panels in it.
#include "tests/imaging/FrameParse.h"
#include "tests/imaging/JpegDecode.h"
#include "tests/imaging/PipelineFixture.h"

using zelvo::test::Be32;
using zelvo::test::DecodeJpeg;
using zelvo::test::Page;
using zelvo::test::ParsedFrame;
using zelvo::test::ParseFrame;

namespace {

class FrameTest : public zelvo::test::PipelineTest {
protected:
    // One card side through builder and transfer, as the filter runs them.
    int Side(int side, const Page& page)
    {
        std::vector<std::uint8_t> jpeg;
        const int n = Build(side, page, jpeg);
        std::vector<std::uint8_t> frame;
        int length = -1;
        const int r = pipe.KX_PTSCmdExecute(side, frame, length, jpeg, n);
        // A side of 0x10 returns 0 and writes nothing while it waits for its back (see
        // TwoSidedCardIsOneFrameAfterTheBack), so the length and byte-count checks apply only to
        // the other sides.
        if (side != 0x10) {
            // The return value is the frame length, and the host must have received exactly that
            // many bytes.
            EXPECT_EQ(r, length);
            EXPECT_EQ(static_cast<std::size_t>(length), host.written.size());
        }
        return r;
    }

    ParsedFrame Sent()
    {
        // Everything the host received since its last clear is parsed as one frame; on failure the
        // parser's message is printed with the expectation.
        auto f = ParseFrame(host.written);
        EXPECT_TRUE(f.ok) << f.error;
        return f;
    }

    // Splits the data area by the sizes of the panel blocks, in order.
    std::vector<std::vector<std::uint8_t>> Panels(const ParsedFrame& f)
    {
        std::vector<std::vector<std::uint8_t>> out;
        std::size_t at = 0;
        for (const auto& b : f.blocks) {
            // Only 'T' and 'B' blocks carry a panel size; the fixed blocks ('P', 'R', 'F', 0x43,
            // 'O') are skipped.
            if (b[0] != 'T' && b[0] != 'B')
                continue;
            // The panel's byte count is the big-endian 32-bit field at offset 9 of the block.
            const std::uint32_t n = Be32(b.data() + 9);
            // Each panel must fit in what is left of the data area.
            EXPECT_LE(at + n, f.data.size());
            out.emplace_back(f.data.begin() + static_cast<long>(at), f.data.begin() + static_cast<long>(at + n));
            at += n;
        }
        // The sizes must cover the data area exactly, with no bytes left over.
        EXPECT_EQ(at, f.data.size());
        return out;
    }
};

// Page whose left half (raster columns) is black, right half mid-grey
// with a red square.
Page PhotoPage()
{
    // 643 raster columns by 1013 lines, filled with 128.
    Page page(643, 1013, 128);
    // Columns 0 to 99 of every line turn black.
    for (int line = 0; line < 1013; ++line)
        for (int x = 0; x < 100; ++x)
            page.Set(x, line, 0, 0, 0);
    for (int line = 400; line < 500; ++line)
        for (int x = 400; x < 500; ++x)
            page.Set(x, line, 220, 30, 30);
    return page;
}

}  // namespace

TEST_F(FrameTest, OneSidedColourCardWithBlackAndFullOverlay)
{
    zelvo::test::Defaults(pipe);
    pipe.m_nBlackUse = 1;
    // The single 12-byte answer the host returns to the frame.
    host.answers.push_back({0x1B, '$', 'P', 'T', 'S', 0, 0, 0, 0, 0, 0, 0x0D});
    Side(0x00, PhotoPage());
    const auto f = Sent();
    ASSERT_TRUE(f.ok);

    // Fixed blocks, then TCB1, TCB1_K, TCB1_O; nothing of a back side.
    ASSERT_EQ(f.blocks.size(), 8u);
    EXPECT_EQ(f.blocks[0], (std::vector<std::uint8_t>{'P', 0, 0}));
    EXPECT_EQ(f.blocks[1], (std::vector<std::uint8_t>{'R', 0, 1, 0, 16, 0, 0}));
    EXPECT_EQ(f.blocks[2], (std::vector<std::uint8_t>{'F', 0, 1, 1, 0}));
    EXPECT_EQ(f.blocks[3], (std::vector<std::uint8_t>{0x43, 0xFF, 0}));
    EXPECT_EQ(f.blocks[4], (std::vector<std::uint8_t>{'O', 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(f.blocks[5][0], 'T');
    EXPECT_EQ(f.blocks[5][1], 0x00);
    EXPECT_EQ(f.blocks[6][1], 0x0B);
    EXPECT_EQ(f.blocks[7][1], 0x10);
    // 82 bytes: a 9-byte start, the fixed blocks of 3, 7, 5, 3 and 8 bytes each taking one byte
    // more, and 14 bytes for each of the three panel blocks; TCB1 starts at 40, so its size field
    // at block offset 9 is frame offset 50.
    EXPECT_EQ(f.paramEnd, 9u + 4 + 8 + 6 + 4 + 9 + 3 * 14);
    // TCB1's size field sits at 50..53.
    EXPECT_EQ(Be32(host.written.data() + 50), Be32(f.blocks[5].data() + 9));

    // Panels come in block order: colour, then black, then overlay.
    const auto panels = Panels(f);
    ASSERT_EQ(panels.size(), 3u);
    const auto colour = DecodeJpeg(panels[0]);
    const auto black = DecodeJpeg(panels[1]);
    const auto overlay = DecodeJpeg(panels[2]);
    ASSERT_TRUE(colour.ok && black.ok && overlay.ok);
    // The 643 by 1013 page is turned into a 1013 by 643 card.
    EXPECT_EQ(colour.width, 1013);
    EXPECT_EQ(colour.height, 643);
    // Density unit 1 with 300 dots; luma sampled 2 by 2 against 1 by 1 for chroma, a baseline
    // encoding.
    EXPECT_EQ(colour.densityUnit, 1);
    EXPECT_EQ(colour.xDensity, 300);
    EXPECT_EQ(colour.hSamp0, 2);
    EXPECT_EQ(colour.vSamp0, 2);
    EXPECT_EQ(colour.hSamp1, 1);
    EXPECT_FALSE(colour.progressive);
    // The overlay panel is written at 96 dpi, not 300.
    EXPECT_EQ(overlay.xDensity, 96);
    EXPECT_EQ(black.width, 1013);

    // Seen top row first: the page's black left columns are the card's
    // bottom rows; they are in the black panel and gone from the colour.
    const auto* k = black.At(500, 600);
    // Near-black in the black panel where the page's columns 0 to 99 land.
    EXPECT_LT(k[0] + k[1] + k[2], 30);
    const auto* c = colour.At(500, 600);
    // The same spot in the colour panel has been filled with light colour, not left dark.
    EXPECT_GT(c[0] + c[1] + c[2], 300);
    const auto* kTop = black.At(500, 100);
    // Higher up the black panel is white: no black was taken there.
    EXPECT_GT(kTop[0], 240);
    // The red square keeps its hue.
    const auto* red = colour.At(450, 643 - 1 - 450);
    // Row 192 is 643 - 1 - 450, the card row of the square's page column 450 seen from the top.
    EXPECT_GT(red[0], red[1] + 100);
    // Full overlay: black everywhere.
    EXPECT_LT(overlay.At(10, 10)[0], 10);

    // One answer read after a one-second settle, within 5 seconds.
    EXPECT_EQ(host.reads, 1);
    // The settle is 1000 ms and the read limit 5000 ms.
    EXPECT_EQ(host.slept.count(), 1000);
    EXPECT_EQ(host.lastLimit.count(), 5000);
    // The log shows the bytes read in hex with their count.
    EXPECT_NE(host.log.find("[->]\n 1b 24 50 54 53 0 0 0 0 0 0 d 0 (12)\n"), std::string::npos);
}

TEST_F(FrameTest, RibbonCodesInTheFixedBlocks)
{
    // Expected byte 1 of the 'P' block, byte 1 of the 'R' block and byte 1 of the first panel
    // block for one ribbon code.
    struct Case {
        int ribbon;
        std::uint8_t sop, spt, tcb;
    };
    // Codes 0 and 99 give the same all-zero bytes as 128 apart from the 'R' byte; 171 and 170
    // differ from 4 only in the 'P' byte.
    for (const Case c : {Case{4, 0, 4, 0x20}, Case{171, 3, 4, 0x20}, Case{170, 2, 4, 0x20}, Case{12, 0, 12, 0x20},
                         Case{128, 0, 0x80, 0x00}, Case{0, 0, 0, 0x00}, Case{99, 0, 0, 0x00}}) {
        // Each pass sends a new frame, so the bytes of the last one are dropped first.
        host.written.clear();
        zelvo::test::Neutral(pipe);
        pipe.m_nRibbon = c.ribbon;
        // 0x110 comes out as 0x10 in byte 4 of the 'R' block.
        pipe.m_nCardHigh = 0x110;  // only the low byte goes out
        Side(0x00, Page(643, 1013));
        const auto f = Sent();
        ASSERT_TRUE(f.ok);
        // Neutral settings make no black or overlay panel: five fixed blocks and one panel block.
        ASSERT_EQ(f.blocks.size(), 6u) << "ribbon " << c.ribbon;
        EXPECT_EQ(f.blocks[0][1], c.sop) << c.ribbon;
        EXPECT_EQ(f.blocks[1][1], c.spt) << c.ribbon;
        EXPECT_EQ(f.blocks[1][4], 0x10) << c.ribbon;
        EXPECT_EQ(f.blocks[5][1], c.tcb) << c.ribbon;
        // 9 + 4 + 8 + 6 + 4 + 9 + 14 for the one panel block.
        EXPECT_EQ(f.paramEnd, 54u);
        EXPECT_EQ(Panels(f).size(), 1u);
    }
}

TEST_F(FrameTest, RewriteEraseSendsABlackCard)
{
    zelvo::test::Neutral(pipe);
    pipe.m_nRibbon = 171;
    // Ribbon 171 draws a black card whatever the bitmap holds, so even a white page decodes dark.
    Side(0x00, Page(643, 1013, 255));
    const auto jpeg = DecodeJpeg(Panels(Sent()).at(0));
    ASSERT_TRUE(jpeg.ok);
    EXPECT_LT(jpeg.At(500, 300)[0], 5);
}

TEST_F(FrameTest, TwoSidedCardIsOneFrameAfterTheBack)
{
    zelvo::test::Defaults(pipe);
    pipe.m_nBlackUse = 1;
    // A type of 256 makes no overlay panel, as OverlayAreasInTheStoredImage shows.
    pipe.m_nBOverlay = 256;
    // The front is held until its back arrives.
    EXPECT_EQ(Side(0x10, PhotoPage()), 0);
    EXPECT_TRUE(host.written.empty());
    EXPECT_TRUE(pipe.FrontPending());

    // The back has no dark pixels: no back black panel, no back overlay.
    Side(0x20, Page(643, 1013, 180));
    // The back side takes the held front and sends both in one frame.
    EXPECT_FALSE(pipe.FrontPending());
    const auto f = Sent();
    ASSERT_TRUE(f.ok);
    // Five fixed blocks, the front's colour, black and overlay blocks, a back 'O' block and one
    // back colour block.
    ASSERT_EQ(f.blocks.size(), 10u);
    // Byte 2 of the 'F' block is 3 for a two-sided card against 1 for one side.
    EXPECT_EQ(f.blocks[2], (std::vector<std::uint8_t>{'F', 0, 3, 1, 0}));
    EXPECT_EQ(f.blocks[4][2], 0x30);
    EXPECT_EQ(f.blocks[6][1], 0x0B);
    EXPECT_EQ(f.blocks[7][1], 0x10);
    // The back's own 'O' block, marked by 0x80 in byte 1.
    EXPECT_EQ(f.blocks[8], (std::vector<std::uint8_t>{'O', 0x80, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(f.blocks[9][0], 'B');
    // Back panel codes carry 0x80 on top of the front's codes.
    EXPECT_EQ(f.blocks[9][1], 0x80);
    const auto panels = Panels(f);
    // Front colour, black and overlay, then the back colour.
    ASSERT_EQ(panels.size(), 4u);
    const auto front = DecodeJpeg(panels[0]);
    const auto back = DecodeJpeg(panels[3]);
    ASSERT_TRUE(front.ok && back.ok);
    EXPECT_EQ(back.width, 1013);
    // Front holds the red square, the back is flat.
    EXPECT_GT(front.At(450, 192)[0], 150);
    // The back is flat: its middle matches its corner within 3.
    EXPECT_NEAR(back.At(450, 192)[0], back.At(10, 10)[0], 3);
}

TEST_F(FrameTest, BackPanelsAndBothBlackPanels)
{
    zelvo::test::Defaults(pipe);
    pipe.m_nBlackUse = 1;
    Side(0x10, PhotoPage());
    Side(0x20, PhotoPage());
    const auto f = Sent();
    ASSERT_TRUE(f.ok);
    // The back now adds its own black and overlay blocks, two more than in the previous test.
    ASSERT_EQ(f.blocks.size(), 12u);
    EXPECT_EQ(f.blocks[2][3], 3);  // both overlays
    // Front black 0x0B and overlay 0x10 with the back's 0x80 added.
    EXPECT_EQ(f.blocks[10][1], 0x8B);
    EXPECT_EQ(f.blocks[11][1], 0x90);
    // 40 bytes of start and fixed blocks, 6 panel blocks of 14 and the back's 'O' block of 9.
    EXPECT_EQ(f.paramEnd, 133u);
    EXPECT_EQ(Panels(f).size(), 6u);
    EXPECT_NE(host.log.find("[nColor 3]"), std::string::npos);
}

TEST_F(FrameTest, NoAnswerStillCompletesTheCardAndAFailedReadIsReported)
{
    zelvo::test::Neutral(pipe);
    const Page page(643, 1013);
    // No answer is queued for the host, yet the frame still goes out in full.
    const int r = Side(0x00, page);
    EXPECT_GT(r, 509);
    EXPECT_EQ(pipe.LastAnswerCount(), 0);

    host.written.clear();
    // With a failing read the call returns -1, but the bytes written still match the reported
    // length.
    host.readFails = true;
    std::vector<std::uint8_t> jpeg;
    const int n = Build(0x00, page, jpeg);
    std::vector<std::uint8_t> frame;
    int length = 0;
    EXPECT_EQ(pipe.KX_PTSCmdExecute(0x00, frame, length, jpeg, n), -1);
    EXPECT_EQ(static_cast<std::size_t>(length), host.written.size());
}

TEST_F(FrameTest, EmptyColourJpegSendsNoColourAndNoOverlayButTheBlack)
{
    zelvo::test::Neutral(pipe);
    pipe.m_nBlackUse = 1;
    // Overlay type 0 is the full overlay, which Build stores as a panel.
    pipe.m_nFOverlay = 0;
    std::vector<std::uint8_t> jpeg;
    Build(0x00, PhotoPage(), jpeg);
    ASSERT_EQ(pipe.nFileSize[CKXCtrl_Print::kFrontOverlay], 256);
    std::vector<std::uint8_t> frame;
    int length = 0;
    // An empty colour JPEG of size 0 is passed in place of the one Build made.
    pipe.KX_PTSCmdExecute(0x00, frame, length, {}, 0);
    const auto f = Sent();
    ASSERT_TRUE(f.ok);
    // Five fixed blocks, a colour block of size 0 and the black block; no overlay block.
    ASSERT_EQ(f.blocks.size(), 7u);
    EXPECT_EQ(Be32(f.blocks[5].data() + 9), 0u);
    EXPECT_EQ(f.blocks[6][1], 0x0B);
    // Byte 3 of the 'F' block is 0: no overlay is announced.
    EXPECT_EQ(f.blocks[2][3], 0);
    // The whole data area is the black panel alone, a single JPEG.
    EXPECT_TRUE(DecodeJpeg(f.data).ok);
}

TEST_F(FrameTest, LonelyFrontIsSentAsOneSidedCard)
{
    zelvo::test::Defaults(pipe);
    pipe.m_nBlackUse = 1;
    // With no front held there is nothing to flush and 0 comes back.
    EXPECT_EQ(pipe.FlushPendingFront(), 0);
    Side(0x10, PhotoPage());
    ASSERT_TRUE(host.written.empty());
    // The held front is sent now and 1 comes back; a second flush finds nothing.
    EXPECT_EQ(pipe.FlushPendingFront(), 1);
    EXPECT_FALSE(pipe.FrontPending());
    EXPECT_EQ(pipe.FlushPendingFront(), 0);
    const auto f = Sent();
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(f.blocks.size(), 8u);
    // The same 'F' block as a plain one-sided card.
    EXPECT_EQ(f.blocks[2], (std::vector<std::uint8_t>{'F', 0, 1, 1, 0}));
    // Byte 2 of the 'O' block is 0, as for one side, not 0x30.
    EXPECT_EQ(f.blocks[4][2], 0);
    EXPECT_EQ(Panels(f).size(), 3u);
    EXPECT_NE(host.log.find("[->2]\nFront side without back side: sent as a one-sided card\n"), std::string::npos);
}

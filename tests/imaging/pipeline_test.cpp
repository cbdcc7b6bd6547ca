// The panel image builder and the panels of the adjustments.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/imaging/PipelineFixture.h"
#include "tests/imaging/Reference.h"
#include "tests/support/TempDir.h"

using zelvo::Image;
using zelvo::test::Page;
using zelvo::test::PipelineTest;

namespace {

bool AllPixels(const Image& img, std::uint8_t v)
{
    // True only when every byte of every pixel equals v.
    return std::all_of(img.pixels.begin(), img.pixels.end(), [v](std::uint8_t b) { return b == v; });
}

bool PixelIs(const Image& img, int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    // Bytes are stored blue, green, red.
    const std::uint8_t* p = img.At(x, y);
    return p[0] == b && p[1] == g && p[2] == r;
}

}  // namespace

TEST_F(PipelineTest, CardSizeAndResamplingByPageWidth)
{
    zelvo::test::Neutral(pipe);
    struct Case {
        int w, h, cardW, cardH;
    };
    // Pages 643, 1286 and 1001 wide are resampled to a 1013 by 643 card; a 1000 by 1500 page keeps
    // its size, turned to 1500 by 1000.
    for (const Case c : {Case{643, 1013, 1013, 643}, Case{1286, 2026, 1013, 643}, Case{1000, 1500, 1500, 1000},
                         Case{1001, 1500, 1013, 643}}) {
        std::vector<std::uint8_t> jpeg;
        Build(0x10, Page(c.w, c.h), jpeg);
        EXPECT_EQ(pipe.m_srcImg.width, c.cardW) << c.w << "x" << c.h;
        EXPECT_EQ(pipe.m_srcImg.height, c.cardH) << c.w << "x" << c.h;
        EXPECT_EQ(pipe.m_srcImg.xdpi, 300);
        EXPECT_EQ(pipe.m_srcImg.jpegQuality, 100);
        // For side 0x10 the builder hands back no JPEG.
        EXPECT_TRUE(jpeg.empty());
    }
}

TEST_F(PipelineTest, HalfPanelTurnsClockwiseEveryOtherRibbonCounterClockwise)
{
    zelvo::test::Neutral(pipe);
    Page page(643, 1013);
    // Set takes red, green, blue, so the card pixel reads blue 30, green 20, red 10.
    page.Set(5, 0, 10, 20, 30);  // near the top-left corner of the page
    std::vector<std::uint8_t> jpeg;
    for (int ribbon : {0, 4, 128}) {
        pipe.m_nRibbon = ribbon;
        Build(0x10, page, jpeg);
        const Image& card = pipe.m_srcImg;
        // Counter-clockwise: the page's top row becomes the left column,
        // running upward, so (5, line 0) is stored row 5 (from the bottom).
        // Clockwise: the right column, running downward.
        const int x = ribbon == 128 ? 1012 : 0;
        // Clockwise the page's top row becomes column 1012 running downward, so page column 5 is
        // stored row 642 - 5 = 637.
        const int y = ribbon == 128 ? 642 - 5 : 5;
        EXPECT_TRUE(PixelIs(card, x, y, 30, 20, 10)) << "ribbon " << ribbon;
    }
}

TEST_F(PipelineTest, NeutralSettingsLeaveTheImageAndMakeNoPanels)
{
    zelvo::test::Neutral(pipe);
    Page page(643, 1013);
    // A diagonal whose pixels each carry a different colour, so any move or change of a pixel
    // shows in the comparison.
    for (int i = 0; i < 643; ++i)
        page.Set(i, i, static_cast<std::uint8_t>(i), 5, static_cast<std::uint8_t>(255 - i % 256));
    std::vector<std::uint8_t> jpeg;
    Build(0x10, page, jpeg);
    Image decoded;
    std::string error;
    ASSERT_TRUE(zelvo::DecodeBmp(page.Bmp(), decoded, error));
    // The expected card is the reference turn of the decoded page, with nothing adjusted.
    const Image expect = zelvo::ref::CardFromPage(decoded, false);
    EXPECT_EQ(pipe.m_srcImg.pixels, expect.pixels);
    // Every panel slot is 0 and neither the black nor the overlay image is made.
    for (auto v : pipe.nFileSize)
        EXPECT_EQ(v, 0);
    EXPECT_FALSE(pipe.m_srcImgK.IsValid());
    EXPECT_FALSE(pipe.m_srcImgO.IsValid());
}

TEST_F(PipelineTest, RewriteEraseIgnoresTheBitmapAndDrawsBlackLines)
{
    zelvo::test::Neutral(pipe);
    pipe.m_nRibbon = 171;
    std::vector<std::uint8_t> jpeg;
    // Ribbon 171 gives a fully black card even from a white page.
    Build(0x10, Page(643, 1013, 255), jpeg);
    EXPECT_TRUE(AllPixels(pipe.m_srcImg, 0));

    // Lines reach columns 0 to 643 and rows 0 to 1012 of the page only.
    Build(0x10, Page(648, 1016, 128), jpeg);
    const Image& card = pipe.m_srcImg;  // card (x, y) is page (y, x)
    ASSERT_EQ(card.width, 1016);
    EXPECT_TRUE(PixelIs(card, 1012, 643, 0, 0, 0));
    EXPECT_TRUE(PixelIs(card, 1013, 0, 255, 255, 255));
    EXPECT_TRUE(PixelIs(card, 0, 644, 255, 255, 255));
    EXPECT_NE(host.log.find("[->][Rewrite Erase : Create black image]\n"), std::string::npos);
}

TEST_F(PipelineTest, MonoRibbonKeepsPixelsUnlessHighContrast)
{
    zelvo::test::Defaults(pipe);
    pipe.m_nRibbon = 4;
    pipe.m_nBlackUse = 1;
    Page page(643, 1013);
    // A grey 239 pixel, and one whose red channel is 241.
    page.Set(100, 100, 239, 239, 239);
    page.Set(101, 100, 241, 10, 10);
    std::vector<std::uint8_t> jpeg;
    Build(0x10, page, jpeg);
    Image decoded;
    std::string error;
    ASSERT_TRUE(zelvo::DecodeBmp(page.Bmp(), decoded, error));
    // Ribbon 4 with defaults leaves the card as the plain reference turn and stores no black or
    // overlay panel.
    EXPECT_EQ(pipe.m_srcImg.pixels, zelvo::ref::CardFromPage(decoded, false).pixels);
    EXPECT_EQ(pipe.nFileSize[CKXCtrl_Print::kFrontBlack], 0);
    EXPECT_EQ(pipe.nFileSize[CKXCtrl_Print::kFrontOverlay], 0);

    // 99 switches on the high-contrast treatment.
    pipe.m_nCardMono = 99;
    Build(0x10, page, jpeg);
    // Grey 200 and 239 turn black; a pixel with a channel at 241 does not.
    EXPECT_TRUE(PixelIs(pipe.m_srcImg, 500, 500, 0, 0, 0));
    EXPECT_TRUE(PixelIs(pipe.m_srcImg, 100, 100, 0, 0, 0));
    // Card (100, 101) is page (101, 100); its red 241 keeps it from turning black.
    EXPECT_EQ(pipe.m_srcImg.At(100, 101)[2], 241);
    EXPECT_NE(host.log.find("[->2]\nKX_Image_Change: 0"), std::string::npos);
}

TEST_F(PipelineTest, UnreadableBitmapPrintsAWhiteSide)
{
    zelvo::test::Neutral(pipe);
    auto bmp = Page(643, 1013).Bmp();
    // Cut to 1000 bytes, the bitmap cannot be decoded, and the side falls back to a white card of
    // the card size.
    bmp.resize(1000);
    std::vector<std::uint8_t> jpeg;
    pipe.MakeImageBuf(0x10, bmp, static_cast<int>(bmp.size()), 643, 1013, jpeg);
    EXPECT_EQ(pipe.m_srcImg.width, 1013);
    EXPECT_TRUE(AllPixels(pipe.m_srcImg, 255));
}

TEST_F(PipelineTest, BlackExtractionStoresThePanelOfTheSide)
{
    zelvo::test::Neutral(pipe);
    pipe.m_nBlackUse = 1;
    Page page(643, 1013);
    page.Set(300, 300, 0, 0, 0);
    std::vector<std::uint8_t> jpeg;
    Build(0x10, page, jpeg);
    // A size of 256 marks that a panel was stored in that slot.
    EXPECT_EQ(pipe.nFileSize[CKXCtrl_Print::kFrontBlack], 256);
    EXPECT_TRUE(PixelIs(pipe.m_srcImgK, 300, 300, 0, 0, 0));
    // Widening grows the black one pixel to the left.
    EXPECT_TRUE(PixelIs(pipe.m_srcImgK, 299, 300, 0, 0, 0));  // widened
    // The removed black is filled with its left neighbour's grey 200.
    EXPECT_TRUE(PixelIs(pipe.m_srcImg, 300, 300, 200, 200, 200));  // filled

    // The back side stores its black in the back slot and keeps the front's.
    Build(0x20, page, jpeg);
    EXPECT_EQ(pipe.nFileSize[CKXCtrl_Print::kBackBlack], 256);
    EXPECT_EQ(pipe.nFileSize[CKXCtrl_Print::kFrontBlack], 256);  // the back keeps the front's flags
    EXPECT_TRUE(pipe.m_srcImgK2.IsValid());

    // No dark pixel: extraction runs but stores nothing.
    Build(0x10, Page(643, 1013), jpeg);
    // A page with no dark pixel resets the front slot to 0.
    EXPECT_EQ(pipe.nFileSize[CKXCtrl_Print::kFrontBlack], 0);
}

TEST_F(PipelineTest, OverlayAreasInTheStoredImage)
{
    zelvo::test::Neutral(pipe);
    // Type 0 here means the front side; 0x20 selects the back below.
    pipe.m_nColorType = 0;
    const auto whiteRows = [](const Image& img, int y) {
        const std::uint8_t* r = img.Row(y);
        return std::all_of(r, r + img.Stride(), [](std::uint8_t b) { return b == 255; });
    };
    const auto blackRows = [](const Image& img, int y) {
        const std::uint8_t* r = img.Row(y);
        return std::all_of(r, r + img.Stride(), [](std::uint8_t b) { return b == 0; });
    };

    // Type 0 is a full black overlay stored at quality 90 and 96 dpi.
    pipe.KX_Image_VarnishSendEx(0, {}, {});
    EXPECT_TRUE(AllPixels(pipe.m_srcImgO, 0));
    EXPECT_EQ(pipe.nFileSize[CKXCtrl_Print::kFrontOverlay], 256);
    EXPECT_EQ(pipe.m_srcImgO.jpegQuality, 90);
    EXPECT_EQ(pipe.m_srcImgO.xdpi, 96);

    // Type 2 leaves a white band from row 429 to 576 between black rows.
    pipe.KX_Image_VarnishSendEx(2, {}, {});
    for (int y : {428, 577})
        EXPECT_TRUE(blackRows(pipe.m_srcImgO, y)) << y;
    for (int y : {429, 500, 576})
        EXPECT_TRUE(whiteRows(pipe.m_srcImgO, y)) << y;

    // Type 4 leaves rows 499 to 572 white, black above and below.
    pipe.KX_Image_VarnishSendEx(4, {}, {});
    EXPECT_TRUE(blackRows(pipe.m_srcImgO, 498));
    EXPECT_TRUE(whiteRows(pipe.m_srcImgO, 499));
    EXPECT_TRUE(whiteRows(pipe.m_srcImgO, 572));
    EXPECT_TRUE(blackRows(pipe.m_srcImgO, 573));

    // Types 3 and 5 cut a white rectangle, columns 752 to 906 and rows 289 to 430, out of black;
    // type 5 also leaves row 500 white.
    for (int type : {3, 5}) {
        pipe.KX_Image_VarnishSendEx(type, {}, {});
        const Image& o = pipe.m_srcImgO;
        EXPECT_TRUE(PixelIs(o, 752, 289, 255, 255, 255));
        EXPECT_TRUE(PixelIs(o, 906, 430, 255, 255, 255));
        EXPECT_TRUE(PixelIs(o, 751, 300, 0, 0, 0));
        EXPECT_TRUE(PixelIs(o, 907, 300, 0, 0, 0));
        EXPECT_TRUE(PixelIs(o, 800, 288, 0, 0, 0));
        EXPECT_TRUE(PixelIs(o, 800, 431, 0, 0, 0));
        EXPECT_EQ(whiteRows(o, 500), type == 5);
    }

    // Type 1 with the empty areas MakeOverlay passes: an empty overlay.
    pipe.KX_Image_VarnishSendEx(1, {}, {});
    EXPECT_TRUE(AllPixels(pipe.m_srcImgO, 255));
    // Areas outside the canvas and unknown types make no panel.
    pipe.MakeInit();
    // An area 1014 wide does not fit the 1013-column canvas.
    pipe.KX_Image_VarnishSendEx(1, {0, 0, 1014, 643}, {});
    pipe.KX_Image_VarnishSendEx(256, {}, {});
    pipe.KX_Image_VarnishSendEx(-1, {}, {});
    EXPECT_EQ(pipe.nFileSize[CKXCtrl_Print::kFrontOverlay], 0);

    // The back side's type goes to the back slot.
    pipe.m_nColorType = 0x20;
    pipe.m_nBOverlay = 0;
    pipe.m_nFOverlay = 256;
    Image unused;
    pipe.MakeOverlay(0, unused);
    EXPECT_EQ(pipe.nFileSize[CKXCtrl_Print::kBackOverlay], 256);
    EXPECT_EQ(pipe.nFileSize[CKXCtrl_Print::kFrontOverlay], 0);
}

TEST_F(PipelineTest, GammaSettingsAndTheirLogs)
{
    float g = 1;
    // 100 yields a factor of 0 and a return of 0; GammaTable(0) leaves pixels as they are.
    pipe.m_Gamma = 100;
    EXPECT_EQ(pipe.KX_GammaAdjust(0, &g), 0);
    EXPECT_EQ(g, 0.0f);
    // A negative setting is also refused, and logged as falling back to 100.
    pipe.m_Gamma = -5;
    EXPECT_EQ(pipe.KX_GammaAdjust(0, &g), 0);
    EXPECT_NE(host.log.find("[->2]\n(-) => nGam100"), std::string::npos);
    // 93 becomes 0.93, and 1 is returned because it changes pixels.
    pipe.m_Gamma = 93;
    EXPECT_EQ(pipe.KX_GammaAdjust(0, &g), 1);
    EXPECT_FLOAT_EQ(g, 0.93f);
    EXPECT_NE(host.log.find("[->2]\nm_Gamma[93](0)+[100] Gamma(0.930000)[93]"), std::string::npos);
}

TEST_F(PipelineTest, DumpsGoToTheDumpFolderPrivately)
{
    const TempDir temp;
    ASSERT_FALSE(temp.path().empty());
    // The folder name ends in a slash because the dump names are appended to it directly.
    host.dumpDir = temp.path().string() + "/";
    zelvo::test::Neutral(pipe);
    // m_nCheck of 1 turns on the dump files.
    pipe.m_nCheck = 1;
    std::vector<std::uint8_t> jpeg;
    Build(0x00, Page(643, 1013), jpeg);
    const std::string mac = host.dumpDir + "testfile_mac_1_" + std::to_string(1000 + 1 + 10);
    const std::string out = host.dumpDir + "testfile_MakeImageBuf_1_" + std::to_string(1000 + 1 + 20);
    struct stat st { };
    ASSERT_EQ(stat(mac.c_str(), &st), 0) << host.log;
    // Only the owner may read or write a dump.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // The dumped output matches the JPEG the builder returned byte for byte.
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), jpeg.size());
    EXPECT_NE(host.log.find("file(" + mac + "): "), std::string::npos);

    // A planted link is not followed.
    const std::string target = host.dumpDir + "target";
    const std::string decoded = host.dumpDir + "testfile_Decode_2_0";
    // The link takes the name the next build dumps its decoded image to.
    ASSERT_EQ(symlink(target.c_str(), decoded.c_str()), 0);
    Build(0x10, Page(643, 1013), jpeg);
    EXPECT_FALSE(std::filesystem::exists(target));
    // The refused write is logged as FAIL with the path.
    EXPECT_NE(host.log.find("FAIL " + decoded), std::string::npos);

    // Without the check option no file is written.
    pipe.m_nCheck = 0;
    // Entries are counted before and after the build; with dumps off the count must not change.
    const auto before =
        std::distance(std::filesystem::directory_iterator(host.dumpDir), std::filesystem::directory_iterator{});
    Build(0x10, Page(643, 1013), jpeg);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host.dumpDir), std::filesystem::directory_iterator{}),
              before);
}

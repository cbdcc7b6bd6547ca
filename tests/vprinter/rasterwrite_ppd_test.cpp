#include <cups/ppd.h>
#include <cups/raster.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "RasterWrite.h"

// The PPD API is deprecated in libcups 2.4 but still what CUPS hands filters.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// The filter's page geometry: product in single precision, then / 72.0 and truncation.
uint32_t FilterDots(float points, unsigned dpi)
{
    return static_cast<uint32_t>(static_cast<double>(points * static_cast<float>(dpi)) / 72.0);
}

TEST(Ppd, CardGeometryAndDefaults)
{
    ppd_file_t* ppd = ppdOpenFile(ZELVO_TEST_PPD);
    ASSERT_NE(ppd, nullptr);
    ppd_option_t* pageSize = ppdFindOption(ppd, "PageSize");
    ASSERT_NE(pageSize, nullptr);
    ppd_size_t* size = ppdPageSize(ppd, pageSize->defchoice);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(FilterDots(size->width, 300), 643u);
    EXPECT_EQ(FilterDots(size->length, 300), 1013u);
    EXPECT_EQ(FilterDots(size->width, 600), 1286u);
    EXPECT_EQ(FilterDots(size->length, 600), 2026u);
    // Full bleed: the imageable area is the whole card.
    EXPECT_EQ(size->left, 0.0f);
    EXPECT_EQ(size->bottom, 0.0f);
    EXPECT_EQ(size->right, size->width);
    EXPECT_EQ(size->top, size->length);
    // The raster writer's default page is the same card.
    rasterwrite::PageSetup s;
    EXPECT_EQ(s.widthPt, size->width);
    EXPECT_EQ(s.heightPt, size->length);

    // CUPS passes only the options a user picked, so each default must be
    // what the filter assumes when the option is absent.
    const struct {
        const char* option;
        const char* choice;
    } defaults[] = {
        {"CardRibbon", "YMCKO"},
        {"CardBrightness", "45"},
        {"CardContrast", "41"},
        {"CardRed", "47"},
        {"CardGreen", "47"},
        {"CardBlue", "47"},
        {"CardSharpening", "5"},
        {"CardGamma", "93"},
        {"CardSaturate", "1"},
        {"CardBlackValue", "10"},
        {"CardBlackExtraction", "NotUse"},
        {"CardFOverlay", "Full"},
        {"CardBOverlay", "Full"},
        {"CardMono", "Default"},
        {"CardHigh", "High"},
        {"Resolution", "300dpi"},
        {"ColorModel", "RGB"},
        {"Duplex", "None"},
    };
    for (const auto& d : defaults) {
        ppd_option_t* o = ppdFindOption(ppd, d.option);
        ASSERT_NE(o, nullptr) << d.option;
        EXPECT_STREQ(o->defchoice, d.choice) << d.option;
    }
    // A grey raster would be read and never printed.
    EXPECT_EQ(ppdFindChoice(ppdFindOption(ppd, "ColorModel"), "Gray"), nullptr);
    EXPECT_NE(ppdFindChoice(ppdFindOption(ppd, "Resolution"), "600dpi"), nullptr);
    EXPECT_NE(ppdFindChoice(ppdFindOption(ppd, "ColorModel"), "CMYK"), nullptr);
    ppdClose(ppd);
}

TEST(RasterWrite, LandscapeCardGoesOnThePageTurnedClockwise)
{
    // A 4 x 2 picture with a red top-left pixel onto a 2 x 4 page: turned
    // clockwise, the red pixel lands top right.
    rasterwrite::Picture pic{4, 2, std::vector<uint8_t>(24, 255)};
    pic.rgb[0] = 255, pic.rgb[1] = 0, pic.rgb[2] = 0;
    const auto page = rasterwrite::PlaceOnPage(pic, 2, 4, rasterwrite::Rotate::Auto);
    ASSERT_EQ(page.rgb.size(), 24u);
    EXPECT_EQ(page.rgb[3 + 1], 0);  // (1, 0) has no green: red
    EXPECT_EQ(page.rgb[0 + 1], 255);
}

TEST(RasterWrite, PagesReadBackWithTheirHeaders)
{
    struct Case {
        unsigned space, bits, bytesPerPixel;
        std::vector<uint8_t> whitePixel;
    } cases[] = {
        {1, 8, 3, {255, 255, 255}},
        {6, 8, 4, {0, 0, 0, 0}},
        {0, 16, 2, {255, 255}},
        {3, 8, 1, {0}},
    };
    for (const auto& c : cases) {
        char path[] = "/tmp/rasterwrite-testXXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        rasterwrite::PageSetup s;
        s.colorSpace = c.space;
        s.bitsPerColor = c.bits;
        s.duplex = true;
        const rasterwrite::Picture white{2, 2, std::vector<uint8_t>(12, 255)};
        std::string err;
        ASSERT_EQ(rasterwrite::WriteRaster(fd, {white, white}, s, err), 0) << err;
        lseek(fd, 0, SEEK_SET);
        cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
        cups_page_header2_t h;
        int pages = 0;
        while (cupsRasterReadHeader2(r, &h)) {
            ++pages;
            EXPECT_EQ(h.cupsWidth, 643u);
            EXPECT_EQ(h.cupsHeight, 1013u);
            EXPECT_EQ(h.cupsColorSpace, c.space);
            EXPECT_EQ(h.cupsBitsPerPixel, c.bytesPerPixel * 8);
            EXPECT_EQ(h.cupsBytesPerLine, 643u * c.bytesPerPixel);
            EXPECT_EQ(h.Duplex, CUPS_TRUE);
            std::vector<uint8_t> line(h.cupsBytesPerLine);
            for (unsigned y = 0; y < h.cupsHeight; ++y)
                ASSERT_EQ(cupsRasterReadPixels(r, line.data(), h.cupsBytesPerLine), h.cupsBytesPerLine);
            EXPECT_EQ(std::vector<uint8_t>(line.begin(), line.begin() + c.bytesPerPixel), c.whitePixel) << c.space;
        }
        EXPECT_EQ(pages, 2);
        cupsRasterClose(r);
        close(fd);
        unlink(path);
    }
}

}  // namespace

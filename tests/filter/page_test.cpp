#include <gtest/gtest.h>

#include "filter/RasterJob.h"
#include "tests/filter/TestPage.h"

namespace {

using zelvo::ComputeGeometry;
using zelvo::ValidatePage;

cups_page_header2_t Rgb() { return Page(643, 1013); }

TEST(PageGeometry, FromPointsAndResolution)
{
    auto h = Rgb();
    h.cupsImagingBBox[0] = 7.2f;  // 30 dots
    h.cupsImagingBBox[1] = 2.4f;  // 10 dots
    h.cupsHeight = 1000;
    const auto g = ComputeGeometry(h);
    EXPECT_EQ(g.page_width, 643u);
    EXPECT_EQ(g.page_height, 1013u);
    EXPECT_EQ(g.page_left, 30u);
    EXPECT_EQ(g.page_bottom, 10u);
    EXPECT_EQ(g.page_top, 3u);
    EXPECT_EQ(g.linesize, 643u * 3);
    EXPECT_EQ(g.lineoffset, 90u);
    EXPECT_TRUE(g.absurd.empty());

    // Truncated, not rounded: 154.319 pt at 300 dpi is 642.99... dots.
    h.cupsPageSize[0] = 154.319f;
    EXPECT_EQ(ComputeGeometry(h).page_width, 642u);
}

TEST(PageGeometry, MarginChecks)
{
    auto h = Rgb();
    auto g = ComputeGeometry(h);
    g.page_left = g.page_width;
    EXPECT_EQ(ValidatePage(h, g, 1), "");
    g.page_left = g.page_width + 1;
    EXPECT_EQ(ValidatePage(h, g, 1), "DEBUG: Bad bottom/left/top margin on page 1.\n");

    h.cupsHeight = 1014;  // one line more than the page: page_top wraps
    g = ComputeGeometry(h);
    EXPECT_EQ(g.page_top, 0xFFFFFFFFu);
    EXPECT_EQ(ValidatePage(h, g, 2), "DEBUG: Bad bottom/left/top margin on page 2.\n");

    h = Rgb();
    h.cupsImagingBBox[1] = 300.0f;  // bottom margin beyond the page
    EXPECT_EQ(ValidatePage(h, ComputeGeometry(h), 3), "DEBUG: Bad bottom/left/top margin on page 3.\n");
}

TEST(PageGeometry, ColourSpaceOrderAndDepth)
{
    struct Case {
        unsigned space, order, bpc, bpp;
        const char* why;
    };
    const Case cases[] = {
        {CUPS_CSPACE_RGB, 0, 8, 24, ""},
        {CUPS_CSPACE_CMYK, 0, 8, 32, ""},
        // Spaces with a white value that the print-data path does not send
        // are refused, not read and dropped.
        {CUPS_CSPACE_W, 0, 8, 8, "DEBUG: Unsupported cupsColorSpace 0 on page 1.\n"},
        {CUPS_CSPACE_W, 0, 3, 1, "DEBUG: Unsupported cupsColorSpace 0 on page 1.\n"},  // 1 bit passes the depth check
        {CUPS_CSPACE_K, 0, 16, 16, "DEBUG: Unsupported cupsColorSpace 3 on page 1.\n"},
        {CUPS_CSPACE_SW, 0, 8, 8, "DEBUG: Unsupported cupsColorSpace 18 on page 1.\n"},
        {CUPS_CSPACE_SRGB, 0, 8, 24, "DEBUG: Unsupported cupsColorSpace 19 on page 1.\n"},
        {CUPS_CSPACE_ADOBERGB, 0, 8, 24, "DEBUG: Unsupported cupsColorSpace 20 on page 1.\n"},
        {CUPS_CSPACE_DEVICE1, 0, 8, 8, "DEBUG: Unsupported cupsColorSpace 48 on page 1.\n"},
        {CUPS_CSPACE_DEVICEF, 0, 8, 120, "DEBUG: Unsupported cupsColorSpace 62 on page 1.\n"},
        {CUPS_CSPACE_CMY, 0, 8, 24, "DEBUG: Unsupported cupsColorSpace 4 on page 1.\n"},
        {CUPS_CSPACE_CIELab, 0, 8, 24, "DEBUG: Unsupported cupsColorSpace 16 on page 1.\n"},
        {CUPS_CSPACE_RGB, 1, 8, 24, "DEBUG: Unsupported cupsColorOrder 1 on page 1.\n"},
        {CUPS_CSPACE_W, 0, 4, 4, "DEBUG: Unsupported cupsBitsPerColor 4 on page 1.\n"},
        // Depths the print-data path cannot read are refused for the spaces it sends.
        {CUPS_CSPACE_RGB, 0, 16, 48, "DEBUG: Unsupported cupsBitsPerColor 16 on page 1.\n"},
        {CUPS_CSPACE_RGB, 0, 1, 1, "DEBUG: Unsupported cupsBitsPerColor 1 on page 1.\n"},
        {CUPS_CSPACE_CMYK, 0, 16, 64, "DEBUG: Unsupported cupsBitsPerColor 16 on page 1.\n"},
    };
    for (const auto& c : cases) {
        auto h = Rgb();
        h.cupsColorSpace = static_cast<cups_cspace_t>(c.space);
        h.cupsColorOrder = static_cast<cups_order_t>(c.order);
        h.cupsBitsPerColor = c.bpc;
        h.cupsBitsPerPixel = c.bpp;
        h.cupsBytesPerLine = (h.cupsWidth * c.bpp + 7) / 8;
        EXPECT_EQ(ValidatePage(h, ComputeGeometry(h), 1), c.why) << c.space << "/" << c.bpp;
    }
}

// Pages the print-data path would drop or misread are refused up front.
TEST(PageGeometry, PagesThePrintDataPathCannotTakeAreRefused)
{
    struct Case {
        void (*change)(cups_page_header2_t&);
        const char* why;
    };
    const Case cases[] = {
        {[](cups_page_header2_t& h) { h.cupsBytesPerLine += 3; },
         "DEBUG: Bad cupsBytesPerLine 1932 on page 1 (cupsWidth 643 gives 1929).\n"},
        {[](cups_page_header2_t& h) { h.cupsBytesPerLine -= 1; },
         "DEBUG: Bad cupsBytesPerLine 1928 on page 1 (cupsWidth 643 gives 1929).\n"},
        // Less than a dot wide at this resolution.
        {[](cups_page_header2_t& h) { h.cupsPageSize[0] = 0.2f; },
         "DEBUG: Unsupported page size 0x1013 dots on page 1.\n"},
        {[](cups_page_header2_t& h) {
             h.HWResolution[1] = 0;
             h.cupsHeight = 0;
         },
         "DEBUG: Unsupported page size 643x0 dots on page 1.\n"},
        // 32769 dots wide, one line: a small page, but wider than a card bitmap may be.
        {[](cups_page_header2_t& h) {
             h.cupsPageSize[0] = 32769 * 72.0f / 300.0f + 0.1f;
             h.cupsPageSize[1] = 72.0f / 300.0f + 0.1f;
             h.cupsHeight = 1;
         },
         "DEBUG: Unsupported page size 32769x1 dots on page 1.\n"},
    };
    for (const auto& c : cases) {
        auto h = Rgb();
        c.change(h);
        EXPECT_EQ(ValidatePage(h, ComputeGeometry(h), 1), c.why);
    }
    auto h = Rgb();
    h.cupsPageSize[0] = 32768 * 72.0f / 300.0f + 0.1f;
    h.cupsPageSize[1] = 72.0f / 300.0f + 0.1f;
    h.cupsHeight = 1;
    EXPECT_EQ(ValidatePage(h, ComputeGeometry(h), 1), "") << "the widest card bitmap";
}

TEST(PageGeometry, WhiteValueBySpace)
{
    for (unsigned s : {0u, 1u, 18u, 19u, 20u})
        EXPECT_EQ(zelvo::WhiteValue(s), 255) << s;
    for (unsigned s : {3u, 6u, 48u, 62u})
        EXPECT_EQ(zelvo::WhiteValue(s), 0) << s;
    for (unsigned s : {2u, 4u, 5u, 7u, 17u, 21u, 47u, 63u})
        EXPECT_FALSE(zelvo::WhiteValue(s).has_value()) << s;
}

TEST(PageGeometry, AbsurdSizesAreRefusedNamingTheField)
{
    struct Case {
        void (*change)(cups_page_header2_t&);
        const char* field;
    };
    const Case cases[] = {
        {[](cups_page_header2_t& h) { h.cupsWidth = 0x1000000; }, "cupsWidth"},
        {[](cups_page_header2_t& h) { h.cupsHeight = 0x1000000; }, "cupsHeight"},
        {[](cups_page_header2_t& h) { h.cupsBytesPerLine = (16u << 20) + 1; }, "cupsBytesPerLine"},
        {[](cups_page_header2_t& h) { h.cupsPageSize[0] = -1.0f; }, "cupsPageSize[0]"},
        {[](cups_page_header2_t& h) { h.cupsPageSize[1] = std::numeric_limits<float>::infinity(); }, "cupsPageSize[1]"},
        {[](cups_page_header2_t& h) { h.cupsPageSize[1] = std::numeric_limits<float>::quiet_NaN(); },
         "cupsPageSize[1]"},
        {[](cups_page_header2_t& h) { h.cupsImagingBBox[0] = -5.0f; }, "cupsImagingBBox[0]"},
        {[](cups_page_header2_t& h) { h.HWResolution[0] = 0xFFFFFFFFu; }, "cupsPageSize[0]"},
        {[](cups_page_header2_t& h) { h.cupsBitsPerPixel = 0xFFFFFFFFu; }, "cupsBitsPerPixel"},
        // 40000 x 40000 dots at 24 bits: each size fine, the page far too big.
        {[](cups_page_header2_t& h) { h.cupsPageSize[0] = h.cupsPageSize[1] = 9600.0f; }, "page size"},
        // 8 dots wide but 14.7 million tall: a 470 MB buffer and dump.
        {[](cups_page_header2_t& h) {
             h.cupsPageSize[0] = 2.0f;
             h.cupsPageSize[1] = 1.54f;
             h.HWResolution[1] = 687866156u;
         },
         "page size"},
    };
    for (const auto& c : cases) {
        auto h = Rgb();
        c.change(h);
        const auto g = ComputeGeometry(h);
        EXPECT_EQ(g.absurd, c.field);
        EXPECT_EQ(ValidatePage(h, g, 4), std::string("DEBUG: Unsupported raster size (") + c.field + ") on page 4.\n");
    }
}

TEST(Dispatch, BySpaceDuplexAndPageParity)
{
    struct Case {
        unsigned space, duplex;
        int page, nType, nColorType;
    };
    const Case cases[] = {
        {CUPS_CSPACE_RGB, 1, 1, 3, 16},    {CUPS_CSPACE_RGB, 1, 2, 3, 32},   {CUPS_CSPACE_RGB, 1, 3, 3, 16},
        {CUPS_CSPACE_RGB, 0, 1, 1, 0},     {CUPS_CSPACE_RGB, 2, 2, 1, 0},    {CUPS_CSPACE_CMYK, 1, 1, 256, 16},
        {CUPS_CSPACE_CMYK, 1, 2, 256, 32}, {CUPS_CSPACE_CMYK, 0, 1, 256, 0}, {CUPS_CSPACE_W, 0, 1, -1, 0},
        {CUPS_CSPACE_K, 1, 1, -1, 0},      {CUPS_CSPACE_SRGB, 0, 1, -1, 0},
    };
    for (const auto& c : cases) {
        auto h = Rgb();
        h.cupsColorSpace = static_cast<cups_cspace_t>(c.space);
        h.Duplex = static_cast<cups_bool_t>(c.duplex);
        const auto d = zelvo::ChooseDispatch(zelvo::CardPageOf(h, ComputeGeometry(h)), c.page);
        EXPECT_EQ(d.nType, c.nType) << c.space << " " << c.page;
        EXPECT_EQ(d.nColorType, c.nColorType) << c.space << " " << c.page;
    }
}

}  // namespace

// Pixel rules of the adjustments, against values worked out by hand.
#include <gtest/gtest.h>

#include "imaging/ImageFx.h"

using zelvo::Image;

namespace {

Image Row(std::initializer_list<std::array<std::uint8_t, 3>> bgr)
{
    Image img;
    img.Create(static_cast<int>(bgr.size()), 1);
    int x = 0;
    for (const auto& p : bgr) {
        std::copy(p.begin(), p.end(), img.At(x++, 0));
    }
    return img;
}

std::array<std::uint8_t, 3> Px(const Image& img, int x, int y = 0)
{
    const std::uint8_t* p = img.At(x, y);
    return {p[0], p[1], p[2]};
}

using P = std::array<std::uint8_t, 3>;

}  // namespace

TEST(LightTable, DefaultsTurnMidGreyInto123AndNeutralIsIdentity)
{
    const auto t = zelvo::LightTable(45, 41);
    EXPECT_EQ(t[128], 123);  // 0 * 0.91 + 123 + 0.5
    EXPECT_EQ(t[255], 239);  // 127 * 0.91 + 123.5 = 239.07
    EXPECT_EQ(t[254], 238);
    EXPECT_EQ(t[0], 7);  // -128 * 0.91 + 123.5 = 7.02
    const auto id = zelvo::LightTable(50, 50);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(id[static_cast<std::size_t>(i)], i);
    // Extreme settings saturate instead of wrapping.
    EXPECT_EQ(zelvo::LightTable(1000, 50)[0], 255);
    EXPECT_EQ(zelvo::LightTable(-1000, 50)[255], 0);
}

TEST(LightTable, WhiteStaysWhiteButNearWhiteIsMapped)
{
    Image img = Row({{255, 255, 255}, {255, 255, 254}});
    zelvo::ApplyLightTable(img, zelvo::LightTable(45, 41));
    EXPECT_EQ(Px(img, 0), (P{255, 255, 255}));
    EXPECT_EQ(Px(img, 1), (P{239, 239, 238}));
}

TEST(BlackExtraction, ThresholdAndHalfPanelColumns)
{
    Image colour = Row({{63, 63, 63}, {64, 0, 0}, {0, 64, 0}, {10, 20, 30}});
    Image k = colour;
    EXPECT_EQ(zelvo::SplitBlack(colour, k, false), 2);
    EXPECT_EQ(Px(colour, 0), (P{255, 255, 255}));
    EXPECT_EQ(Px(k, 0), (P{63, 63, 63}));
    EXPECT_EQ(Px(colour, 1), (P{64, 0, 0}));
    EXPECT_EQ(Px(k, 1), (P{255, 255, 255}));
    EXPECT_EQ(Px(colour, 3), (P{255, 255, 255}));

    // Half-panel ribbon: columns 0 to 400 keep their black in the colour image.
    Image wide;
    wide.Create(402, 1, 0);
    Image kw = wide;
    EXPECT_EQ(zelvo::SplitBlack(wide, kw, true), 1);
    EXPECT_EQ(Px(wide, 400), (P{0, 0, 0}));
    EXPECT_EQ(Px(kw, 400), (P{255, 255, 255}));
    EXPECT_EQ(Px(wide, 401), (P{255, 255, 255}));
    EXPECT_EQ(Px(kw, 401), (P{0, 0, 0}));
}

TEST(BlackExtraction, FillTakesTheColourLeftOfARunAndWidenGrowsLeft)
{
    // 5 x 3; the middle row holds colour, black, black, colour.
    Image colour;
    colour.Create(5, 3, 200);
    const P red{0, 0, 200};
    std::copy(red.begin(), red.end(), colour.At(0, 1));
    colour.At(1, 1)[0] = colour.At(1, 1)[1] = colour.At(1, 1)[2] = 0;
    colour.At(2, 1)[0] = colour.At(2, 1)[1] = colour.At(2, 1)[2] = 10;
    Image k = colour;
    ASSERT_EQ(zelvo::SplitBlack(colour, k, false), 2);
    zelvo::FillRemoved(colour, k);
    EXPECT_EQ(Px(colour, 1, 1), red);
    EXPECT_EQ(Px(colour, 2, 1), red);
    Image wide = k;
    zelvo::WidenBlack(wide);
    EXPECT_EQ(Px(wide, 0, 1), (P{0, 0, 0}));  // right neighbour has blue 0
    EXPECT_EQ(Px(wide, 1, 1), (P{0, 0, 0}));  // kept
    EXPECT_EQ(Px(wide, 2, 1), (P{10, 10, 10}));  // neighbour's blue is 10, not 0
}

TEST(Unsharp, KernelAndAStepEdge)
{
    const auto k = zelvo::BlurKernel();
    EXPECT_NEAR(k[0], 0.2421f, 5e-4f);
    EXPECT_NEAR(k[1], 0.5158f, 5e-4f);
    EXPECT_EQ(k[0], k[2]);

    // One row: the column pass sees one tap and keeps the value.
    // blur(1) = 0.2421*100 + 0.5158*100 + 0.2421*200 = 124.21 -> 124
    // blur(2) = 0.2421*100 + 0.5158*200 + 0.2421*200 = 175.79 -> 176
    Image img = Row({{100, 100, 100}, {100, 100, 100}, {200, 200, 200}, {200, 200, 200}});
    zelvo::UnsharpMask(img, 1);
    EXPECT_EQ(Px(img, 0), (P{100, 100, 100}));
    EXPECT_EQ(Px(img, 1), (P{76, 76, 76}));
    EXPECT_EQ(Px(img, 2), (P{224, 224, 224}));
    EXPECT_EQ(Px(img, 3), (P{200, 200, 200}));

    Image flat;
    flat.Create(9, 7, 77);
    zelvo::UnsharpMask(flat, 15);
    for (auto v : flat.pixels)
        ASSERT_EQ(v, 77);
}

TEST(Hsl, IntegerModelWithUndefinedHue170)
{
    const auto grey = zelvo::RgbToHsl(128, 128, 128);
    EXPECT_EQ(grey.h, 170);
    EXPECT_EQ(grey.s, 0);
    EXPECT_EQ(grey.l, 128);
    const auto red = zelvo::RgbToHsl(255, 0, 0);
    EXPECT_EQ(red.h, 0);
    EXPECT_EQ(red.s, 255);
    EXPECT_EQ(red.l, 128);

    // Saturation +1: grey stays grey; pure red comes back as (255, 1, 1)
    // through the integer rounding of the reverse conversion.
    Image img = Row({{128, 128, 128}, {0, 0, 255}, {255, 255, 255}});
    zelvo::Saturate(img, 1);
    EXPECT_EQ(Px(img, 0), (P{128, 128, 128}));
    EXPECT_EQ(Px(img, 1), (P{1, 1, 255}));
    EXPECT_EQ(Px(img, 2), (P{255, 255, 255}));
}

TEST(GammaAndBalance, TablesByTheFormula)
{
    const auto g = zelvo::GammaTable(0.93f);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[128], 121);  // 255 * (128/255)^(1/0.93) = 121.5
    const auto none = zelvo::GammaTable(0.0f);
    EXPECT_EQ(none[77], 77);

    EXPECT_EQ(zelvo::BalanceTable(100)[0], 127);  // + 127.5
    EXPECT_EQ(zelvo::BalanceTable(100)[200], 255);
    EXPECT_EQ(zelvo::BalanceTable(0)[200], 72);  // - 127.5
    EXPECT_EQ(zelvo::BalanceTable(0)[100], 0);
    EXPECT_EQ(zelvo::BalanceTable(47)[100], 92);  // - 7.65
    EXPECT_EQ(zelvo::BalanceTable(50)[100], 100);
}

TEST(HighContrastMono, EdgePassCarriesAcrossRowsThenThresholds)
{
    Image img;
    img.Create(6, 2, 250);
    for (int y = 0; y < 2; ++y)
        img.At(3, y)[2] = 0;  // (250, 250, 0): red-free
    zelvo::HighContrastMono(img);
    // Row 0: the carried pixel starts black, so the first two pixels take
    // it; pixel 2 takes its red-free right neighbour.
    EXPECT_EQ(Px(img, 0, 0), (P{0, 0, 0}));
    EXPECT_EQ(Px(img, 1, 0), (P{0, 0, 0}));
    EXPECT_EQ(Px(img, 2, 0), (P{250, 250, 0}));
    EXPECT_EQ(Px(img, 3, 0), (P{250, 250, 0}));
    EXPECT_EQ(Px(img, 4, 0), (P{250, 250, 250}));
    // Row 1 starts with the carried pixel of row 0's end (red 250).
    EXPECT_EQ(Px(img, 0, 1), (P{250, 250, 250}));
    EXPECT_EQ(Px(img, 2, 1), (P{250, 250, 0}));

    Image t = Row({{239, 239, 239}, {239, 240, 0}, {100, 100, 100}});
    t.At(0, 0)[2] = 0;  // keep the edge pass out of the way: all red 0
    t.At(2, 0)[2] = 0;
    zelvo::HighContrastMono(t);
    EXPECT_EQ(Px(t, 0), (P{0, 0, 0}));
    EXPECT_EQ(Px(t, 1), (P{239, 240, 0}));
    EXPECT_EQ(Px(t, 2), (P{0, 0, 0}));
}

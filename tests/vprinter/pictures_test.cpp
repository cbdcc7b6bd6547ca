/*
 * Tests panel composition and JPEG decoding of the virtual printer with tiny solid images. Pixels
 * are packed RGB rows, three bytes per pixel.
 */
#include <gtest/gtest.h>

#include "Pictures.h"

namespace vprinter {
namespace {

// Appends one colour w × h times, three bytes each.
Rgb Solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    Rgb img{w, h, {}};
    for (uint32_t i = 0; i < w * h; ++i)
        img.px.insert(img.px.end(), {r, g, b});
    return img;
}

std::vector<uint8_t> Px(const Rgb& img, uint32_t x, uint32_t y)
{
    // Byte offset of (x, y): for (3, 1) in a 4-wide image, (1 × 4 + 3) × 3 = 21.
    const uint8_t* p = &img.px[(size_t{y} * img.width + x) * 3];
    return {p[0], p[1], p[2]};
}

TEST(ComposeSide, LaysPanelsTheWayThePrinterDoes)
{
    const Rgb colour = Solid(4, 2, 200, 40, 40);
    // White means nothing printed on these panels, so only dots set to 0 take effect.
    Rgb black = Solid(4, 2, 255, 255, 255);
    black.px[0] = black.px[1] = black.px[2] = 0;  // one black dot at (0, 0)
    Rgb overlay = Solid(4, 2, 255, 255, 255);
    // Same offset as Px for (3, 1), written out.
    for (int c = 0; c < 3; ++c)
        overlay.px[(4 + 3) * 3 + c] = 0;  // varnish at (3, 1)

    const Rgb side = ComposeSide(&colour, false, &black, &overlay);
    ASSERT_EQ(side.width, 4u);
    EXPECT_EQ(Px(side, 0, 0), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(Px(side, 1, 0), (std::vector<uint8_t>{200, 40, 40}));
    const auto tinted = Px(side, 3, 1);
    EXPECT_NE(tinted, (std::vector<uint8_t>{200, 40, 40}));
    EXPECT_GT(tinted[2], 40);  // lightly, towards blue

    // A single-panel ribbon prints the "colour" panel in one tone.
    const Rgb mono = ComposeSide(&colour, true, nullptr, nullptr);
    const auto g = Px(mono, 2, 1);
    EXPECT_EQ(g[0], g[1]);
    EXPECT_EQ(g[1], g[2]);
}

TEST(DecodeJpeg, RefusesGarbage)
{
    Rgb img;
    std::string err;
    // A JPEG start marker with a cut header must fail with a message; empty input must fail too.
    const std::vector<uint8_t> junk{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'};
    EXPECT_FALSE(DecodeJpeg(junk, img, err));
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(DecodeJpeg({}, img, err));
}

}  // namespace
}  // namespace vprinter

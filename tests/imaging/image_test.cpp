// The image layer: bitmap decoding (including lying headers), encoding,
// resampling, turns.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/Image.h"

using zelvo::Image;

namespace {

// Blue is x, green is y and red is x * 7 + y * 3 cut to 8 bits, so each pixel of a small image
// differs and tests can tell where a pixel went.
Image Gradient(int w, int h)
{
    Image img;
    img.Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.At(x, y);
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x * 7 + y * 3);
        }
    return img;
}

// Writes v little-endian, the byte order of the bitmap header fields.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(Bmp, RoundTripKeepsPixelsAndResolution)
{
    // 5 pixels of 3 bytes make 15, padded to 16; the file is the 54-byte header plus 3 rows of 16.
    Image img = Gradient(5, 3);  // 15-byte rows need one padding byte
    img.xdpi = 300;
    img.ydpi = 150;
    const auto bmp = zelvo::EncodeBmp(img);
    ASSERT_EQ(bmp.size(), 54u + 16u * 3u);
    Image back;
    std::string error;
    ASSERT_TRUE(zelvo::DecodeBmp(bmp, back, error)) << error;
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.pixels, img.pixels);
    EXPECT_EQ(back.xdpi, 300);
    EXPECT_EQ(back.ydpi, 150);
}

TEST(Bmp, TopDownBitmapIsStoredBottomFirst)
{
    const Image img = Gradient(4, 3);
    auto bmp = zelvo::EncodeBmp(img);
    // A height of -3 at offset 22 marks the rows as top-down; the decoder places the first row in
    // the file at stored row 2.
    Put32(bmp, 22, static_cast<std::uint32_t>(-3));
    Image back;
    std::string error;
    ASSERT_TRUE(zelvo::DecodeBmp(bmp, back, error));
    EXPECT_EQ(0, std::memcmp(back.Row(0), img.Row(2), img.Stride()));
    EXPECT_EQ(0, std::memcmp(back.Row(2), img.Row(0), img.Stride()));
}

TEST(Bmp, LyingHeadersAreRefusedWithoutReadingPastTheInput)
{
    // 7 by 5 pixels: 21-byte rows with 3 padding bytes each.
    const auto good = zelvo::EncodeBmp(Gradient(7, 5));
    struct Case {
        const char* name;
        std::size_t at;
        std::uint32_t value;
        // The byte width of the patched field: 1 patches one byte, 2 a 16-bit field, anything else
        // a 32-bit field through Put32.
        int width;  // 2 = 16-bit field
    };
    const Case cases[] = {
        {"magic", 0, 'X', 1},
        {"width larger than data", 18, 9, 4},
        {"height larger than data", 22, 6, 4},
        {"huge width", 18, 0x7FFFFFFF, 4},
        {"zero width", 18, 0, 4},
        {"most negative height", 22, 0x80000000u, 4},
        {"pixel offset past end", 10, 0xFFFFFF00u, 4},
        {"pixel offset inside header", 10, 20, 4},
        {"info header past end", 14, 0xFFFFFFF0u, 4},
        {"short info header", 14, 12, 4},
        {"8 bits per pixel", 28, 8, 2},
        {"compressed", 30, 1, 4},
        {"two planes", 26, 2, 2},
    };
    for (const auto& c : cases) {
        auto bmp = good;
        if (c.width == 1)
            bmp[c.at] = static_cast<std::uint8_t>(c.value);
        else if (c.width == 2) {
            bmp[c.at] = static_cast<std::uint8_t>(c.value);
            bmp[c.at + 1] = static_cast<std::uint8_t>(c.value >> 8);
        } else
            Put32(bmp, c.at, c.value);
        Image out;
        // The target is prefilled so a refusal can be seen to leave it untouched.
        out.Create(2, 2, 0x55);
        std::string error;
        EXPECT_FALSE(zelvo::DecodeBmp(bmp, out, error)) << c.name;
        EXPECT_EQ(out.width, 2) << c.name << ": target must stay as it was";
    }
    // Every truncation that cuts into pixels is refused, down to nothing
    // (only the last row's 3 padding bytes may be missing).
    for (std::size_t n = 0; n + 3 < good.size(); ++n) {
        // Lengths from 0 up to the size less 4 are tried.
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        Image out;
        std::string error;
        EXPECT_FALSE(zelvo::DecodeBmp(cut, out, error)) << "cut at " << n;
    }
}

TEST(Resample, NearestNeighbourHalvesA600DpiPage)
{
    const Image src = Gradient(1286, 2026);
    // An exact halving, so each output pixel is the source pixel at twice its coordinates.
    const Image r = zelvo::Resample(src, 643, 1013);
    ASSERT_EQ(r.width, 643);
    ASSERT_EQ(r.height, 1013);
    for (int y : {0, 1, 500, 1012})
        for (int x : {0, 1, 321, 642})
            EXPECT_EQ(0, std::memcmp(r.At(x, y), src.At(2 * x, 2 * y), 3)) << x << "," << y;
}

TEST(Turns, QuarterTurnsAndFlipMapPixelsAsSeen)
{
    // 3 wide, 2 high. Seen top-left is stored (0, 1).
    const Image src = Gradient(3, 2);
    // Stored rows run bottom-first, so the row seen s from the top is stored at height - 1 - s.
    const auto seen = [](const Image& img, int x, int s) { return img.At(x, img.height - 1 - s); };

    // Turning the 3 by 2 image gives 2 by 3.
    const Image cw = zelvo::RotateRight(src);
    ASSERT_EQ(cw.width, 2);
    ASSERT_EQ(cw.height, 3);
    // Clockwise: the seen bottom-left corner becomes the top-left.
    EXPECT_EQ(0, std::memcmp(seen(cw, 0, 0), seen(src, 0, 1), 3));
    EXPECT_EQ(0, std::memcmp(seen(cw, 1, 0), seen(src, 0, 0), 3));
    EXPECT_EQ(0, std::memcmp(seen(cw, 1, 2), seen(src, 2, 0), 3));

    const Image ccw = zelvo::RotateLeft(src);
    // Counter-clockwise: the seen top-right corner becomes the top-left.
    EXPECT_EQ(0, std::memcmp(seen(ccw, 0, 0), seen(src, 2, 0), 3));
    EXPECT_EQ(0, std::memcmp(seen(ccw, 1, 2), seen(src, 0, 1), 3));

    const Image half = zelvo::Rotate180(src);
    // A half turn sends stored (2, 1) to (0, 0) and back.
    EXPECT_EQ(0, std::memcmp(half.At(0, 0), src.At(2, 1), 3));
    EXPECT_EQ(0, std::memcmp(half.At(2, 1), src.At(0, 0), 3));

    Image flipped = src;
    zelvo::FlipVertical(flipped);
    EXPECT_EQ(0, std::memcmp(flipped.Row(0), src.Row(1), src.Stride()));
}

TEST(Lines, PointsOutsideTheImageAreIgnored)
{
    Image img;
    img.Create(4, 2);
    // The span from -5 to 643 on row 1 is clipped to the four columns; row 7 lies outside the
    // 2-row image and changes nothing, so row 0 keeps Create's 255.
    zelvo::DrawHLine(img, -5, 643, 1, 0, 0, 0);
    zelvo::DrawHLine(img, 0, 643, 7, 0, 0, 0);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(img.At(x, 1)[0], 0);
        EXPECT_EQ(img.At(x, 0)[0], 255);
    }
}

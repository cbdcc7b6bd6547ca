/*
 * Checks that pictures decode, are placed onto a page and have page-wide steps applied correctly.
 * Each test builds a small grey picture with coloured 8x8 corner blocks, encodes it as a JPEG or
 * PNG variant with the test writer, and decodes it with DecodePicture. It then checks the size and
 * a few sampled pixels, with a tolerance that depends on the encoding. Other tests damage or
 * resize file headers and expect a refusal that fills the error text and leaves the picture empty.
 * The rest check TurnFor and ScalingFor choices, PlacePicture's turning and scaling, and
 * TurnPage180 and PageToGrey working on raw byte buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <zlib.h>

#include "imaging/PageSteps.h"
#include "imaging/Picture.h"
#include "tests/picture/PictureWrite.h"

namespace {

using namespace zelvo;
using test::JpegSpec;
using test::PngKind;
using Bytes = std::vector<std::uint8_t>;

// RGB triples, read three bytes at a time by Solid, Block and Near.
constexpr std::uint8_t kRed[3] = {255, 0, 0};
constexpr std::uint8_t kBlue[3] = {0, 0, 255};
constexpr std::uint8_t kGrey[3] = {128, 128, 128};
constexpr std::uint8_t kWhite[3] = {255, 255, 255};

// Fills rgb with w*h copies of c in row order, three bytes per pixel; a zero or negative size
// leaves it empty.
Picture Solid(int w, int h, const std::uint8_t* c)
{
    Picture p;
    p.width = w;
    p.height = h;
    for (int i = 0; i < w * h; ++i)
        p.rgb.insert(p.rgb.end(), c, c + 3);
    return p;
}

// Paints a size x size square whose top left is (x0, y0); the square must lie inside the picture.
void Block(Picture& p, int x0, int y0, int size, const std::uint8_t* c)
{
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x)
            std::memcpy(p.At(x, y), c, 3);
}

// Grey with a red 8x8 block in one corner and a blue one in another.
enum Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };
// Red is painted before blue, so if both name the same corner the blue block covers the red one.
Picture Marked(int w, int h, Corner red, Corner blue)
{
    Picture p = Solid(w, h, kGrey);
    auto at = [&](Corner c, const std::uint8_t* colour) {
        // A right corner starts at x = w - 8 and a bottom one at y = h - 8; for kBottomRight on 48
        // x 32 the block covers x 40..47 and y 24..31.
        Block(p, (c == kTopRight || c == kBottomRight) ? w - 8 : 0, (c == kBottomLeft || c == kBottomRight) ? h - 8 : 0,
              8, colour);
    };
    at(red, kRed);
    at(blue, kBlue);
    return p;
}

::testing::AssertionResult Near(const std::uint8_t* got, const std::uint8_t* want, int tolerance)
{
    // The subtraction is done in int, so std::abs sees negative differences; the first channel off
    // by more than tolerance fails, and the message prints all three channels of both colours.
    for (int c = 0; c < 3; ++c)
        if (std::abs(got[c] - want[c]) > tolerance)
            return ::testing::AssertionFailure()
                   << "got " << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << " want " << int(want[0])
                   << "," << int(want[1]) << "," << int(want[2]);
    return ::testing::AssertionSuccess();
}

TEST(DecodePicture, EveryEncodingGivesThePicture)
{
    // Red fills x, y 0..7 and blue fills 40..47 by 24..31; everything else is grey.
    const Picture src = Marked(48, 32, kTopLeft, kBottomRight);
    struct Case {
        const char* name;
        Bytes file;
        int tolerance;
    };
    // JPEG is lossy, so its samples may be up to 12 off per channel; each PNG kind is lossless and
    // must match exactly.
    const Case cases[] = {
        {"baseline JPEG", test::WriteJpeg(src), 12},
        {"progressive JPEG", test::WriteJpeg(src, {.progressive = true}), 12},
        {"RGB PNG", test::WritePng(src), 0},
        {"interlaced PNG", test::WritePng(src, PngKind::kRgbInterlaced), 0},
        {"palette PNG", test::WritePng(src, PngKind::kPalette), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p;
        std::string error;
        // ASSERT leaves the whole test, so one failing encoding skips the cases after it;
        // SCOPED_TRACE names the one that failed.
        ASSERT_EQ(DecodePicture(c.file, p, error), kPictureOk) << error;
        ASSERT_EQ(p.width, 48);
        ASSERT_EQ(p.height, 32);
        // Each sample point sits several pixels inside its block or the grey middle, away from the
        // edges that JPEG blurs.
        EXPECT_TRUE(Near(p.At(2, 2), kRed, c.tolerance));
        EXPECT_TRUE(Near(p.At(45, 29), kBlue, c.tolerance));
        EXPECT_TRUE(Near(p.At(24, 16), kGrey, c.tolerance));
    }
}

TEST(DecodePicture, GreyAndTransparencyAreLaidOnWhite)
{
    // Pixels without red (the blue block) are written transparent.
    const Picture src = Marked(16, 16, kTopLeft, kBottomRight);
    // Transparency must come out as white, never as black or as the hidden colour.
    for (PngKind kind : {PngKind::kRgbAlpha, PngKind::kGreyAlpha16}) {
        Picture p;
        std::string error;
        ASSERT_EQ(DecodePicture(test::WritePng(src, kind), p, error), kPictureOk) << error;
        // (14,14) lies in the bottom-right blue block, which the writer stored as transparent.
        EXPECT_TRUE(Near(p.At(14, 14), kWhite, 0));
        // (12,3) is opaque grey background outside both blocks; one step of difference is allowed.
        EXPECT_TRUE(Near(p.At(12, 3), kGrey, 1));
    }
    Picture p;
    std::string error;
    ASSERT_EQ(DecodePicture(test::WritePng(src, PngKind::kGrey), p, error), kPictureOk);
    // The greyscale PNG must expand to equal channels; this compares red with blue at a pixel in
    // the former blue block.
    EXPECT_EQ(p.At(15, 15)[0], p.At(15, 15)[2]);  // grey stays grey in RGB
}

TEST(DecodePicture, ExifOrientationIsHonoured)
{
    // Where a camera stores the corners that show top left (red) and top
    // right (blue), by orientation; the decoded picture must show them there.
    struct Case {
        int orientation;
        Corner red, blue;
    };
    // For orientation 6, for example, the red corner is stored bottom left and the blue one top
    // left; decoding must bring red back to the top left and blue to the top right.
    const Case cases[] = {
        {1, kTopLeft, kTopRight},       {2, kTopRight, kTopLeft},     {3, kBottomRight, kBottomLeft},
        {4, kBottomLeft, kBottomRight}, {5, kTopLeft, kBottomLeft},   {6, kBottomLeft, kTopLeft},
        {7, kBottomRight, kTopRight},   {8, kTopRight, kBottomRight},
    };
    for (const auto& c : cases) {
        // Each orientation is written with both EXIF byte orders.
        for (bool be : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << (be ? " MM" : " II"));
            const Picture stored = Marked(48, 32, c.red, c.blue);
            Picture p;
            std::string error;
            ASSERT_EQ(DecodePicture(test::WriteJpeg(stored, {.exifOrientation = c.orientation, .bigEndianExif = be}), p,
                                    error),
                      kPictureOk);
            // Orientations 5 to 8 swap width and height, so the 48 x 32 stored picture decodes as
            // 32 x 48.
            const bool turned = c.orientation >= 5;
            ASSERT_EQ(p.width, turned ? 32 : 48);
            ASSERT_EQ(p.height, turned ? 48 : 32);
            EXPECT_TRUE(Near(p.At(2, 2), kRed, 12));
            // Blue is sampled three pixels in from the decoded right edge, whatever the width
            // turned out to be.
            EXPECT_TRUE(Near(p.At(p.width - 3, 2), kBlue, 12));
        }
    }
}

TEST(DecodePicture, BrokenExifIsIgnored)
{
    const Bytes cases[] = {
        {},
        {'I', 'I', 42, 0},
        {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F},  // IFD far outside
        {'M', 'M', 0, 42, 0, 0, 0, 8, 0xFF, 0xFF},  // entries past the end
        {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 9, 0},  // value 9
        {'X', 'X', 42, 0, 8, 0, 0, 0},
    };
    // Every malformed or out-of-range block must fall back to orientation 1, which leaves the
    // picture as stored.
    for (const auto& c : cases)
        EXPECT_EQ(ExifOrientation(c), 1);
}

// A PNG whose header announces w x h, with a correct checksum.
Bytes PngOfSize(std::uint32_t w, std::uint32_t h)
{
    // Starts from a valid 1 x 1 PNG and changes only the header's width and height.
    Bytes png = test::WritePng(Solid(1, 1, kGrey));
    // Writes v big-endian, as PNG stores its integers.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            png[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // The PNG header chunk's data starts at 16: 8 signature bytes, then 4 bytes of length and 4 of
    // chunk type; width comes first, then height.
    put(16, w);
    put(20, h);
    // The chunk's CRC covers its type and 13 data bytes (17 bytes from offset 12) and is stored
    // right after them at 29, so the file passes its checksum and only the size can be refused.
    put(29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
    return png;
}

// A JPEG whose frame header announces w x h.
Bytes JpegOfSize(unsigned w, unsigned h)
{
    // An 8 x 8 JPEG written as baseline, so its frame header uses the SOF0 marker that the loop
    // looks for.
    Bytes jpg = test::WriteJpeg(Solid(8, 8, kGrey));
    // The loop starts at 2 to skip the start-of-image marker, and i + 8 < size keeps every write
    // inside the buffer; if no SOF0 is found the file comes back unchanged.
    for (std::size_t i = 2; i + 8 < jpg.size(); ++i) {
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
            // After the marker come a 2-byte length and a precision byte, then height and then
            // width, each big-endian.
            jpg[i + 5] = static_cast<std::uint8_t>(h >> 8);
            jpg[i + 6] = static_cast<std::uint8_t>(h);
            jpg[i + 7] = static_cast<std::uint8_t>(w >> 8);
            jpg[i + 8] = static_cast<std::uint8_t>(w);
            break;
        }
    }
    return jpg;
}

TEST(DecodePicture, BadPicturesAreRefusedBeforeMemoryIsTaken)
{
    const Picture src = Marked(64, 64, kTopLeft, kBottomRight);
    Bytes jpegCut = test::WriteJpeg(src, {.progressive = true});
    // Half a progressive JPEG stops partway through its scans.
    jpegCut.resize(jpegCut.size() / 2);
    Bytes pngCut = test::WritePng(src);
    // Dropping 30 bytes cuts into the PNG's closing chunks.
    pngCut.resize(pngCut.size() - 30);
    Bytes pngBadCrc = test::WritePng(src);
    // Byte 30 lies in the header chunk's CRC (bytes 29..32), so the checksum no longer matches.
    pngBadCrc[30] ^= 0xFF;
    struct Case {
        const char* name;
        Bytes file;
        PictureStatus want;
    };
    // 65000 x 8 and 100000 x 1 cover only a few hundred thousand pixels, so their refusal shows
    // that a single long side is limited as well as the area.
    const Case cases[] = {
        {"empty", {}, kPictureUnknownType},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, kPictureUnknownType},
        {"JPEG start only", {0xFF, 0xD8, 0xFF}, kPictureCorrupt},
        {"JPEG cut in half", jpegCut, kPictureCorrupt},
        {"PNG cut short", pngCut, kPictureCorrupt},
        {"PNG checksum", pngBadCrc, kPictureCorrupt},
        {"JPEG 30000 x 30000", JpegOfSize(30000, 30000), kPictureTooLarge},
        {"JPEG 65000 x 8", JpegOfSize(65000, 8), kPictureTooLarge},
        {"PNG 30000 x 30000", PngOfSize(30000, 30000), kPictureTooLarge},
        {"PNG 100000 x 1", PngOfSize(100000, 1), kPictureTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p;
        std::string error;
        EXPECT_EQ(DecodePicture(c.file, p, error), c.want) << error;
        // Every refusal must explain itself and leave p as it was, with zero width and no pixel
        // memory.
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(p.width, 0);
        EXPECT_TRUE(p.rgb.empty());
    }
}

TEST(PlacePicture, TurnFollowsRequestAndShape)
{
    struct Case {
        int requested, w, h;
        PictureTurn want;
    };
    // The page is 643 x 1013, portrait. With request 0 the shape decides: landscape is turned
    // clockwise, while portrait and square stay as they are. Requests 3 to 6 give the same turn
    // whatever the shape.
    const Case cases[] = {
        {0, 1013, 643, PictureTurn::kClockwise},  // landscape design on the portrait card
        {0, 643, 1013, PictureTurn::kNone},
        {0, 500, 500, PictureTurn::kNone},
        {3, 1013, 643, PictureTurn::kNone},
        {4, 643, 1013, PictureTurn::kClockwise},
        {5, 1013, 643, PictureTurn::kCounterClockwise},
        {6, 643, 1013, PictureTurn::kHalf},
        {7, 1013, 643, PictureTurn::kClockwise},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TurnFor(c.requested, c.w, c.h, 643, 1013), c.want) << c.requested << " " << c.w << "x" << c.h;
    // Without a keyword, and with "auto", pictures are scaled to fill.
    EXPECT_EQ(ScalingFor(nullptr), PictureScaling::kFill);
    EXPECT_EQ(ScalingFor("auto"), PictureScaling::kFill);
    EXPECT_EQ(ScalingFor("fill"), PictureScaling::kFill);
    EXPECT_EQ(ScalingFor("fit"), PictureScaling::kFit);
    EXPECT_EQ(ScalingFor("none"), PictureScaling::kNone);
}

TEST(PlacePicture, CardSizedDesignMapsDotForDot)
{
    // A landscape card design goes onto the portrait page turned clockwise:
    // its top left lands at the page's top right, pixel for pixel.
    Picture design = Marked(101, 64, kTopLeft, kBottomLeft);
    // One changed pixel breaks the symmetry of the corner blocks, so a mirrored or shifted mapping
    // would fail.
    design.At(50, 20)[1] = 77;
    // Turned, the design already has the page's size, so every scaling mode must place it dot for
    // dot.
    for (PictureScaling s : {PictureScaling::kFill, PictureScaling::kFit, PictureScaling::kNone}) {
        const Picture page = PlacePicture(design, 64, 101, PictureTurn::kClockwise, s);
        ASSERT_EQ(page.width, 64);
        ASSERT_EQ(page.height, 101);
        for (int y = 0; y < 101; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(0, std::memcmp(page.At(x, y), design.At(y, 63 - x), 3)) << x << "," << y;
    }
    // With no turn and equal sizes, fill must copy the bytes unchanged.
    const Picture same = PlacePicture(design, 101, 64, PictureTurn::kNone, PictureScaling::kFill);
    EXPECT_EQ(same.rgb, design.rgb);
}

TEST(PlacePicture, ScalingModes)
{
    // 40 x 20, left half red, right half blue, onto a 20 x 20 page.
    Picture wide = Solid(40, 20, kRed);
    // Columns 20..39 are made blue.
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            std::memcpy(wide.At(x, y), kBlue, 3);

    // Fit: 20 x 10 centred, white above and below.
    Picture fit = PlacePicture(wide, 20, 20, PictureTurn::kNone, PictureScaling::kFit);
    EXPECT_TRUE(Near(fit.At(5, 2), kWhite, 0));
    EXPECT_TRUE(Near(fit.At(2, 5), kRed, 0));
    EXPECT_TRUE(Near(fit.At(17, 14), kBlue, 0));
    EXPECT_TRUE(Near(fit.At(5, 15), kWhite, 0));

    // Fill: the middle 20 x 20 of the picture, no white anywhere.
    Picture fill = PlacePicture(wide, 20, 20, PictureTurn::kNone, PictureScaling::kFill);
    EXPECT_TRUE(Near(fill.At(0, 0), kRed, 0));
    EXPECT_TRUE(Near(fill.At(9, 19), kRed, 0));
    EXPECT_TRUE(Near(fill.At(10, 0), kBlue, 0));
    EXPECT_TRUE(Near(fill.At(19, 19), kBlue, 0));

    // None: one pixel per dot, centred and cut.
    Picture none = PlacePicture(Solid(6, 6, kRed), 10, 10, PictureTurn::kNone, PictureScaling::kNone);
    EXPECT_TRUE(Near(none.At(1, 1), kWhite, 0));
    EXPECT_TRUE(Near(none.At(2, 2), kRed, 0));
    EXPECT_TRUE(Near(none.At(7, 7), kRed, 0));
    EXPECT_TRUE(Near(none.At(8, 8), kWhite, 0));

    // Halving averages each 2 x 2 block; doubling keeps a flat colour flat.
    Picture checks = Solid(4, 4, kWhite);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if ((x + y) % 2 == 0)
                std::memcpy(checks.At(x, y), kBlue, 3);
    Picture half = PlacePicture(checks, 2, 2, PictureTurn::kNone, PictureScaling::kFill);
    // The average of blue (0,0,255) and white (255,255,255) is 127.5 for red and green, which must
    // round to 128; blue stays 255.
    const std::uint8_t mean[3] = {128, 128, 255};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Near(half.At(i % 2, i / 2), mean, 0));
    // 3 onto 7 is a factor of 7/3 that is not a whole number, yet each of the 49 dots must stay
    // exactly grey.
    Picture twice = PlacePicture(Solid(3, 3, kGrey), 7, 7, PictureTurn::kNone, PictureScaling::kFill);
    for (int i = 0; i < 49; ++i)
        EXPECT_TRUE(Near(twice.At(i % 7, i / 7), kGrey, 0)) << i;
}

TEST(PageSteps, HalfTurnAndGrey)
{
    // 3 x 2 RGB: pixels 0..5 as (i, 10 + i, 20 + i), plus one stray byte.
    Bytes rgb;
    // Pixel i has green byte 10 + i.
    for (std::uint8_t i = 0; i < 6; ++i)
        rgb.insert(rgb.end(), {i, std::uint8_t(10 + i), std::uint8_t(20 + i)});
    // A byte past the 3 x 2 x 3 = 18 pixel bytes must not be moved.
    rgb.push_back(99);
    TurnPage180(rgb, 3, 2, PagePixels::kRgb);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rgb[static_cast<std::size_t>(i) * 3 + 1], 15 - i);
    EXPECT_EQ(rgb.back(), 99);

    Bytes cmyk{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    TurnPage180(cmyk, 1, 3, PagePixels::kCmyk);
    // Pixels are 4 bytes here; their order is reversed, while the bytes within each pixel keep
    // their order.
    EXPECT_EQ(cmyk, (Bytes{9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}));

    // Red, white and black in RGB; cyan in CMYK keeps its black byte.
    Bytes colours{255, 0, 0, 255, 255, 255, 0, 0, 0};
    PageToGrey(colours, 3, 1, PagePixels::kRgb);
    // Red alone gives 77, about 0.3 of full; white and black stay as they were.
    EXPECT_EQ(colours, (Bytes{77, 77, 77, 255, 255, 255, 0, 0, 0}));
    Bytes cyan{255, 0, 0, 40, 0, 0, 0, 0};
    PageToGrey(cyan, 2, 1, PagePixels::kCmyk);
    // Only the first three bytes of each 4-byte pixel are mixed, with the same weights; the fourth
    // byte, 40, is kept.
    EXPECT_EQ(cyan, (Bytes{77, 77, 77, 40, 0, 0, 0, 0}));

    // A buffer shorter than the page is only worked where it holds pixels.
    Bytes shortPage{1, 2, 3, 4};
    // 4 bytes hold one pixel of a 10 x 10 page, whose half-turn partner lies past the end, so
    // nothing moves.
    TurnPage180(shortPage, 10, 10, PagePixels::kRgb);
    EXPECT_EQ(shortPage, (Bytes{1, 2, 3, 4}));
}

}  // namespace

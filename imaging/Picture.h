// Card pictures: JPEG and PNG decoded from memory and placed on the card
// page the way the raster path would receive the same design. Pure: no
// file, device or clock; the filter and the printer application feed it
// bytes and take the page back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zelvo {

// 8-bit RGB, top row first, rows packed (width * 3 bytes).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    [[nodiscard]] std::size_t Stride() const { return static_cast<std::size_t>(width) * 3; }
    std::uint8_t* At(int x, int y) { return rgb.data() + static_cast<std::size_t>(y) * Stride() + std::size_t(x) * 3; }
    [[nodiscard]] const std::uint8_t* At(int x, int y) const
    {
        return rgb.data() + static_cast<std::size_t>(y) * Stride() + std::size_t(x) * 3;
    }
};

enum PictureStatus : int {
    kPictureOk = 0,
    kPictureUnknownType = 1,  // neither JPEG nor PNG
    kPictureCorrupt = 2,  // damaged or cut short
    kPictureTooLarge = 3,  // dimensions beyond the limits below
};

// Limits checked against the header before any pixel memory is taken. A
// card at 600 dpi is 2026 dots long; a camera picture of 50 megapixels
// still passes.
inline constexpr int kMaxPictureSide = 1 << 15;
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 26;

// Decodes a JPEG (baseline or progressive, EXIF orientation applied) or a
// PNG (any colour type; transparency laid on white). On failure out is
// empty and error says why.
PictureStatus DecodePicture(std::span<const std::uint8_t> bytes, Picture& out, std::string& error);

// EXIF orientation (1 to 8) of a JPEG's APP1 segment payload, 1 when absent
// or unreadable.
int ExifOrientation(std::span<const std::uint8_t> app1);
// The picture as an EXIF orientation says it is to be seen.
Picture Oriented(const Picture& stored, int orientation);

// Where the picture goes on the page. Turns are as the picture is seen.
enum class PictureTurn { kNone, kClockwise, kCounterClockwise, kHalf };
enum class PictureScaling {
    kFill,  // covers the page, the overflow cut off evenly (full-bleed cards)
    kFit,  // whole picture on the page, white around it
    kNone,  // one picture pixel per dot, centred
};

// IPP orientation-requested: 3 portrait, 4 landscape, 5 reverse-landscape,
// 6 reverse-portrait; anything else lets the picture's shape decide.
// Landscape goes onto the portrait card page turned clockwise, as CUPS
// lays a landscape PDF page onto it for this printer.
PictureTurn TurnFor(int orientationRequested, int pictureWidth, int pictureHeight, int pageWidth, int pageHeight);
// IPP print-scaling keyword; "auto", "auto-fit", unknown and absent fill,
// since the card has no margins.
PictureScaling ScalingFor(const char* printScaling);

Picture Turned(const Picture& src, PictureTurn turn);

// The picture turned and scaled onto a white page of pageWidth x
// pageHeight dots. Sizes must be positive and within the limits above.
Picture PlacePicture(const Picture& src, int pageWidth, int pageHeight, PictureTurn turn, PictureScaling scaling);

}  // namespace zelvo

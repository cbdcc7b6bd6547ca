// Test support: JPEG and PNG files made in memory from an RGB picture.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/Picture.h"

namespace zelvo::test {

struct JpegSpec {
    bool progressive = false;
    int quality = 95;
    int exifOrientation = 0;  // 0: no EXIF segment
    bool bigEndianExif = false;
};
std::vector<std::uint8_t> WriteJpeg(const Picture& pic, const JpegSpec& spec = {});

enum class PngKind { kRgb, kRgbAlpha, kGrey, kGreyAlpha16, kPalette, kRgbInterlaced };
// kRgbAlpha and kGreyAlpha16 carry alpha 0 where the picture's red byte
// is 0, opaque elsewhere.
std::vector<std::uint8_t> WritePng(const Picture& pic, PngKind kind = PngKind::kRgb);

}  // namespace zelvo::test

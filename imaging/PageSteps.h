// Steps on a whole raster page before it becomes a card side: the half
// turn of a back printed two-sided short-edge, and the grey conversion of
// a monochrome job on a colour ribbon. Pure, on the page bytes as the
// raster carries them (lines top first, chunked pixels).
#pragma once

#include <cstdint>
#include <span>

namespace zelvo {

enum class PagePixels {
    kRgb,  // 3 bytes, red green blue, 255 white
    kCmyk,  // 4 bytes, cyan magenta yellow black, 0 white
};

// Turns the page a half turn: the last pixel becomes the first. Bytes
// beyond width * height pixels are left alone.
void TurnPage180(std::span<std::uint8_t> page, int width, int height, PagePixels pixels);

// Grey of an RGB pixel: Rec. 601 weights in 8-bit fixed point.
constexpr std::uint8_t GreyOf(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

// Every pixel becomes the grey of its colour, so no colour reaches the
// colour panels. CMYK pixels are read as the pipeline reads them (cyan,
// magenta and yellow inverted to red, green and blue) and get equal
// cyan, magenta and yellow.
void PageToGrey(std::span<std::uint8_t> page, int width, int height, PagePixels pixels);

}  // namespace zelvo

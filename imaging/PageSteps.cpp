/*
 * Whole-page steps done in place on raw page bytes: a half turn by swapping pixels from both ends,
 * and a grey conversion. Both cap the pixel count at what the buffer holds, so a short buffer is
 * only partly processed.
 */
#include "imaging/PageSteps.h"

#include <algorithm>
#include <cstddef>

namespace zelvo {

namespace {

std::size_t PixelBytes(PagePixels p) { return p == PagePixels::kCmyk ? 4 : 3; }

// The pixels of the page that the buffer really holds.
std::size_t PixelCount(std::span<std::uint8_t> page, int width, int height, PagePixels p)
{
    if (width <= 0 || height <= 0)
        return 0;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // For example, a 10 x 10 RGB page in 200 bytes gives min(100, 66) = 66 pixels.
    return std::min(n, page.size() / PixelBytes(p));
}

}  // namespace

void TurnPage180(std::span<std::uint8_t> page, int width, int height, PagePixels pixels)
{
    const std::size_t bpp = PixelBytes(pixels);
    const std::size_t n = PixelCount(page, width, height, pixels);
    // The indices meet in the middle: for n = 5, pixels 0↔4 and 1↔3 swap, and pixel 2 stays put.
    for (std::size_t a = 0, b = n; a + 1 < b; ++a) {
        --b;
        std::swap_ranges(page.begin() + static_cast<std::ptrdiff_t>(a * bpp),
                         page.begin() + static_cast<std::ptrdiff_t>(a * bpp + bpp),
                         page.begin() + static_cast<std::ptrdiff_t>(b * bpp));
    }
}

void PageToGrey(std::span<std::uint8_t> page, int width, int height, PagePixels pixels)
{
    const std::size_t n = PixelCount(page, width, height, pixels);
    std::uint8_t* p = page.data();
    if (pixels == PagePixels::kRgb) {
        for (std::size_t i = 0; i < n; ++i, p += 3)
            p[0] = p[1] = p[2] = GreyOf(p[0], p[1], p[2]);
    } else {
        for (std::size_t i = 0; i < n; ++i, p += 4) {
            // Inverting C, M, Y to red, green and blue, then inverting the grey back, keeps white
            // as white: 0, 0, 0 maps to 255 grey and back to 0. The K byte is left unchanged.
            const std::uint8_t grey = GreyOf(255 - p[0], 255 - p[1], 255 - p[2]);
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(255 - grey);
        }
    }
}

}  // namespace zelvo

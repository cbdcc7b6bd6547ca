/*
 * Works out a page's buffer size and its points-to-dots sizes, chooses how each page is
 * dispatched, and prepares page bytes before they are sent. ChooseDispatch gives nType -1 for
 * pages that are not sent, and PreparePage leaves those untouched.
 */
#include "card/CardPages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "card/CKXDevice.h"
#include "imaging/PageSteps.h"

namespace zelvo {

// Eight bytes of slack per line plus 1000: a linesize of 3048 and 1000 lines give 3,057,000 bytes.
std::uint64_t PageBufferBytes(std::uint64_t linesize, std::uint64_t height) { return (linesize + 8) * height + 1000; }

std::optional<std::uint32_t> PointsToDots(float points, unsigned resolution)
{
    if (!std::isfinite(points) || points < 0.0f)
        return std::nullopt;
    // The product is formed in float and only then widened, so 243 points at 300 dpi give 72900 /
    // 72 = 1012.5, truncated to 1012.
    const float product = points * static_cast<float>(resolution);
    const double d = static_cast<double>(product) / 72.0;
    if (!std::isfinite(d) || d > kMaxRasterDots)
        return std::nullopt;
    return static_cast<std::uint32_t>(d);
}

Dispatch ChooseDispatch(const CardPage& p, int page)
{
    // Two-sided pages pair by parity in CMYK as in RGB: one card, front and back.
    const int side = p.duplex ? ((page & 1) ? 16 : 32) : 0;
    if (p.colours == PageColours::kCmyk)
        return {256, side};
    if (p.colours == PageColours::kRgb)
        return {side ? 3 : 1, side};
    return {};
}

bool WantsGrey(const char* mode)
{
    if (!mode)
        return false;
    for (const char* grey : {"monochrome", "process-monochrome", "bi-level", "process-bi-level"})
        if (std::strcmp(mode, grey) == 0)
            return true;
    return false;
}

std::size_t PreparePage(const CardPage& p, const Dispatch& d, bool grey, std::span<std::uint8_t> page,
                        std::size_t length)
{
    const PageGeometry& g = p.geometry;
    if (d.nType < 0 || g.linesize == 0)
        return length;
    const PagePixels pixels = p.colours == PageColours::kCmyk ? PagePixels::kCmyk : PagePixels::kRgb;
    const int width = static_cast<int>(g.page_width), height = static_cast<int>(g.page_height);
    if (d.nColorType == 32 && p.tumble) {
        // The rows the page did not carry turn too, and are sent.
        length = std::min<std::size_t>(page.size(), std::size_t{g.linesize} * g.page_height);
        TurnPage180(page.first(length), width, height, pixels);
    }
    if (grey)
        PageToGrey(page.first(std::min(length, page.size())), width, height, pixels);
    return length;
}

bool GreyCards(bool wantsGrey, std::int32_t ribbon) { return wantsGrey && !CKXCtrl_Print::IsMonoRibbonCode(ribbon); }

}  // namespace zelvo

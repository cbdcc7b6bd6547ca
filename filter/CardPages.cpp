/*
 * Turns a raster page header into geometry in dots, decides whether the card print-data path can
 * take the page and with which type codes, and reshapes an accepted page's pixels before sending.
 * PlanPage runs geometry, dispatch and refusal in that order. The geometry step records the first
 * absurd field instead of failing, and the refusal step reports only the first fault it finds, as
 * a DEBUG line. PreparePage then works on the page bytes with the same geometry and dispatch.
 */
#include "filter/CardPages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "filter/CKXDevice.h"
#include "imaging/PageSteps.h"

namespace zelvo {

namespace {

constexpr std::uint32_t kMaxDots = 0xFFFFFF;
// 16 MiB, the limit for both the header's bytes per line and the computed line size.
constexpr std::uint64_t kMaxLineBytes = 16ull << 20;

}  // namespace

// Eight bytes of slack per line plus 1000: a 3036-byte line over 638 lines needs 3044 × 638 + 1000
// = 1,943,072 bytes.
std::uint64_t PageBufferBytes(std::uint64_t linesize, std::uint64_t height) { return (linesize + 8) * height + 1000; }

std::optional<std::uint32_t> PointsToDots(float points, unsigned resolution)
{
    if (!std::isfinite(points) || points < 0.0f)
        return std::nullopt;
    // Example: 243 points at 300 dpi gives 72900, then 1012.5, truncated to 1012. The range test
    // comes before the cast, since converting a double beyond the target's range is undefined.
    const float product = points * static_cast<float>(resolution);
    const double d = static_cast<double>(product) / 72.0;
    if (!std::isfinite(d) || d > kMaxDots)
        return std::nullopt;
    return static_cast<std::uint32_t>(d);
}

PageGeometry ComputeGeometry(const cups_page_header2_t& h)
{
    PageGeometry g;
    // Only the first field at fault is kept, so the refusal names where the header first went
    // wrong.
    auto flag = [&](const char* field) {
        if (g.absurd.empty())
            g.absurd = field;
    };
    // Point value times resolution in single precision, widened, divided by
    // 72 and truncated; converted to an integer only once its range is known.
    auto dots = [&](float points, unsigned resolution, const char* field) -> std::uint32_t {
        const auto d = PointsToDots(points, resolution);
        if (!d)
            flag(field);
        return d.value_or(0);
    };
    g.page_width = dots(h.cupsPageSize[0], h.HWResolution[0], "cupsPageSize[0]");
    g.page_height = dots(h.cupsPageSize[1], h.HWResolution[1], "cupsPageSize[1]");
    g.page_left = dots(h.cupsImagingBBox[0], h.HWResolution[0], "cupsImagingBBox[0]");
    g.page_bottom = dots(h.cupsImagingBBox[1], h.HWResolution[1], "cupsImagingBBox[1]");
    // Wraps when the page carries more lines than fit: the margin check refuses it.
    g.page_top = g.page_height - g.page_bottom - h.cupsHeight;

    const std::uint64_t bpp = h.cupsBitsPerPixel;
    // Bits round up to whole bytes for the line but down for the left offset: 1012 dots at 24 bits
    // give (24288 + 7) / 8 = 3036 bytes, and a left margin of 10 dots at 1 bit gives 1 byte.
    const std::uint64_t linesize = (std::uint64_t{g.page_width} * bpp + 7) / 8;
    const std::uint64_t lineoffset = std::uint64_t{g.page_left} * bpp / 8;
    // The stored fields are clamped to 32 bits, while the checks below test the unclamped 64-bit
    // line size.
    g.linesize = static_cast<std::uint32_t>(std::min<std::uint64_t>(linesize, UINT32_MAX));
    g.lineoffset = static_cast<std::uint32_t>(std::min<std::uint64_t>(lineoffset, UINT32_MAX));

    if (h.cupsWidth > kMaxDots)
        flag("cupsWidth");
    if (h.cupsHeight > kMaxDots)
        flag("cupsHeight");
    if (h.cupsBytesPerLine > kMaxLineBytes)
        flag("cupsBytesPerLine");
    if (bpp > 240)
        flag("cupsBitsPerPixel");
    if (linesize > kMaxLineBytes)
        flag("linesize");
    // The same formula sizes the buffer, so a page that passes here fits it.
    if (PageBufferBytes(linesize, g.page_height) > kMaxPageBytes)
        flag("page size");
    return g;
}

// Additive spaces are blank at 255, subtractive and device spaces at 0; any other space is not
// printable.
std::optional<std::uint8_t> WhiteValue(unsigned cs)
{
    switch (cs) {
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SW:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB: return 255;
    case CUPS_CSPACE_K:
    case CUPS_CSPACE_CMYK: return 0;
    default:
        if (cs >= CUPS_CSPACE_DEVICE1 && cs <= CUPS_CSPACE_DEVICEF)
            return 0;
        return std::nullopt;
    }
}

namespace {

// Checks run in a fixed order and only the first failure is reported; snprintf cuts a message to
// 159 characters. An accepted page also needs a depth the sending path reads, a line size that
// matches its width, a size within the printer's largest side, and a dispatch.
std::string Refusal(const cups_page_header2_t& h, const PageGeometry& g, const Dispatch& d, int page)
{
    char line[160];
    if (!g.absurd.empty()) {
        std::snprintf(line, sizeof line, "DEBUG: Unsupported raster size (%s) on page %d.\n", g.absurd.c_str(), page);
        return line;
    }
    if (g.page_bottom > g.page_height || g.page_left > g.page_width || g.page_top > g.page_height) {
        std::snprintf(line, sizeof line, "DEBUG: Bad bottom/left/top margin on page %d.\n", page);
        return line;
    }
    if (!WhiteValue(Raw(h.cupsColorSpace))) {
        std::snprintf(line, sizeof line, "DEBUG: Unsupported cupsColorSpace %d on page %d.\n",
                      static_cast<int>(Raw(h.cupsColorSpace)), page);
        return line;
    }
    if (Raw(h.cupsColorOrder) != CUPS_ORDER_CHUNKED) {
        std::snprintf(line, sizeof line, "DEBUG: Unsupported cupsColorOrder %d on page %d.\n",
                      static_cast<int>(Raw(h.cupsColorOrder)), page);
        return line;
    }
    // The print-data path reads RGB at 24 bits per pixel and CMYK at 32 only.
    const bool depthOk = h.cupsBitsPerPixel == 1 || h.cupsBitsPerColor == 8 || h.cupsBitsPerColor == 16;
    const unsigned cs = Raw(h.cupsColorSpace);
    const bool sentOk = (cs != CUPS_CSPACE_RGB || (h.cupsBitsPerPixel == 24 && h.cupsBitsPerColor == 8)) &&
                        (cs != CUPS_CSPACE_CMYK || (h.cupsBitsPerPixel == 32 && h.cupsBitsPerColor == 8));
    if (!depthOk || !sentOk) {
        std::snprintf(line, sizeof line, "DEBUG: Unsupported cupsBitsPerColor %d on page %d.\n",
                      static_cast<int>(h.cupsBitsPerColor), page);
        return line;
    }
    // Newer CUPS refuses a header whose line size does not match its width.
    const std::uint64_t bytesPerLine = (std::uint64_t{h.cupsWidth} * h.cupsBitsPerPixel + 7) / 8;
    // For example a width of 1012 at 24 bits must declare 3036 bytes per line.
    if (h.cupsBytesPerLine != bytesPerLine) {
        std::snprintf(line, sizeof line, "DEBUG: Bad cupsBytesPerLine %u on page %d (cupsWidth %u gives %llu).\n",
                      h.cupsBytesPerLine, page, h.cupsWidth, static_cast<unsigned long long>(bytesPerLine));
        return line;
    }
    // A page the print-data path cannot turn into a card would be dropped.
    if (g.page_width == 0 || g.page_height == 0 || g.page_width > CKXDevice::kMaxPrintSide ||
        g.page_height > CKXDevice::kMaxPrintSide) {
        std::snprintf(line, sizeof line, "DEBUG: Unsupported page size %ux%u dots on page %d.\n", g.page_width,
                      g.page_height, page);
        return line;
    }
    // Only RGB and CMYK get a dispatch, so any other colour space that WhiteValue accepts ends
    // here.
    if (d.nType < 0) {
        std::snprintf(line, sizeof line, "DEBUG: Unsupported cupsColorSpace %d on page %d.\n", static_cast<int>(cs),
                      page);
        return line;
    }
    return {};
}

}  // namespace

std::string ValidatePage(const cups_page_header2_t& h, const PageGeometry& g, int page)
{
    return Refusal(h, g, ChooseDispatch(h, page), page);
}

Dispatch ChooseDispatch(const cups_page_header2_t& h, int page)
{
    // Two-sided pages pair by parity in CMYK as in RGB: one card, front and back.
    const int side = Raw(h.Duplex) == 1 ? ((page & 1) ? 16 : 32) : 0;
    if (Raw(h.cupsColorSpace) == CUPS_CSPACE_CMYK)
        return {256, side};
    if (Raw(h.cupsColorSpace) == CUPS_CSPACE_RGB)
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

std::size_t PreparePage(const cups_page_header2_t& h, const Dispatch& d, bool grey, std::span<std::uint8_t> page,
                        std::size_t length, const PageGeometry& g)
{
    // A page that is not sent, or has no line size, goes back untouched with its length.
    if (d.nType < 0 || g.linesize == 0)
        return length;
    const PagePixels pixels = Raw(h.cupsColorSpace) == CUPS_CSPACE_CMYK ? PagePixels::kCmyk : PagePixels::kRgb;
    const int width = static_cast<int>(g.page_width), height = static_cast<int>(g.page_height);
    // Only backs (side code 32) of a Tumble job are turned.
    if (d.nColorType == 32 && Raw(h.Tumble) == 1) {
        // The rows the page did not carry turn too, and are sent.
        length = std::min<std::size_t>(page.size(), std::size_t{g.linesize} * g.page_height);
        TurnPage180(page.first(length), width, height, pixels);
    }
    if (grey)
        PageToGrey(page.first(std::min(length, page.size())), width, height, pixels);
    return length;
}

bool GreyCards(bool wantsGrey, std::int32_t ribbon) { return wantsGrey && !CKXCtrl_Print::IsMonoRibbonCode(ribbon); }

PagePlan PlanPage(const cups_page_header2_t& h, int page)
{
    PagePlan plan;
    plan.geometry = ComputeGeometry(h);
    plan.dispatch = ChooseDispatch(h, page);
    // The dispatch checked here is the one returned, so a plan's refusal and its dispatch always
    // agree.
    plan.refused = Refusal(h, plan.geometry, plan.dispatch, page);
    return plan;
}

}  // namespace zelvo

/*
 * Turns a CUPS raster page header into the card layer's page and decides whether the filter takes
 * it. ComputeGeometry converts point sizes into dots and byte sizes and records the first field
 * out of range; CardPageOf adds the colour space and duplex flags; Refusal runs its checks in a
 * fixed order and returns the first DEBUG line that applies. PlanPage chains these once per page,
 * while ValidatePage runs the refusal on a geometry the caller computed.
 */
#include "filter/PageHeader.h"

#include <algorithm>
#include <cstdio>

#include "card/CKXDevice.h"

namespace zelvo {

namespace {

// Ceiling on one raster line, 16 << 20 = 16,777,216 bytes; both the header's cupsBytesPerLine and
// the computed linesize are held to it.
constexpr std::uint64_t kMaxLineBytes = 16ull << 20;

}  // namespace

PageGeometry ComputeGeometry(const cups_page_header2_t& h)
{
    PageGeometry g;
    // Only the first failing field is kept, so the refusal names the earliest check, in the order
    // below, that failed.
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
        // A failed conversion yields 0 dots, but the flag set just above makes Refusal reject the
        // page before any other check runs.
        return d.value_or(0);
    };
    g.page_width = dots(h.cupsPageSize[0], h.HWResolution[0], "cupsPageSize[0]");
    g.page_height = dots(h.cupsPageSize[1], h.HWResolution[1], "cupsPageSize[1]");
    g.page_left = dots(h.cupsImagingBBox[0], h.HWResolution[0], "cupsImagingBBox[0]");
    g.page_bottom = dots(h.cupsImagingBBox[1], h.HWResolution[1], "cupsImagingBBox[1]");
    // Wraps when the page carries more lines than fit: the margin check refuses it.
    g.page_top = g.page_height - g.page_bottom - h.cupsHeight;

    const std::uint64_t bpp = h.cupsBitsPerPixel;
    // Rounds up to whole bytes, in 64 bits so it cannot overflow: 638 dots at 24 bits give (15312
    // + 7) / 8 = 1914 bytes, and at 1 bit (638 + 7) / 8 = 80.
    const std::uint64_t linesize = (std::uint64_t{g.page_width} * bpp + 7) / 8;
    // Truncates instead: a left margin of 13 dots at 1 bit per pixel is 13 / 8 = 1 byte.
    const std::uint64_t lineoffset = std::uint64_t{g.page_left} * bpp / 8;
    // Clamped to fit the 32-bit fields; the checks below use the unclamped value, and anything
    // above UINT32_MAX already exceeds kMaxLineBytes, so a clamped size is always flagged.
    g.linesize = static_cast<std::uint32_t>(std::min<std::uint64_t>(linesize, UINT32_MAX));
    g.lineoffset = static_cast<std::uint32_t>(std::min<std::uint64_t>(lineoffset, UINT32_MAX));

    if (h.cupsWidth > kMaxRasterDots)
        flag("cupsWidth");
    if (h.cupsHeight > kMaxRasterDots)
        flag("cupsHeight");
    if (h.cupsBytesPerLine > kMaxLineBytes)
        flag("cupsBytesPerLine");
    if (bpp > 240)
        flag("cupsBitsPerPixel");
    if (linesize > kMaxLineBytes)
        flag("linesize");
    // Also uses the unclamped linesize, so the page budget sees the true size.
    if (PageBufferBytes(linesize, g.page_height) > kMaxPageBytes)
        flag("page size");
    return g;
}

// Additive spaces are blank at 255 and subtractive ones, including DEVICE1 to DEVICEF, at 0; any
// other space gives nothing, which Refusal reports as an unsupported colour space.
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

CardPage CardPageOf(const cups_page_header2_t& h, const PageGeometry& g)
{
    CardPage p;
    p.geometry = g;
    const unsigned cs = Raw(h.cupsColorSpace);
    // Only CMYK and RGB get their own kind; SW, SRGB, AdobeRGB, W and K become kOther even though
    // WhiteValue accepts them.
    p.colours = cs == CUPS_CSPACE_CMYK ? PageColours::kCmyk : cs == CUPS_CSPACE_RGB ? PageColours::kRgb : PageColours::kOther;
    // Exactly 1 counts as set; any other raw value, 0 or not, reads as false.
    p.duplex = Raw(h.Duplex) == 1;
    p.tumble = Raw(h.Tumble) == 1;
    return p;
}

namespace {

// Checks run in a fixed order and the first that fails returns its line, so a page with several
// faults reports only one.
std::string Refusal(const cups_page_header2_t& h, const PageGeometry& g, const Dispatch& d, int page)
{
    char line[160];
    if (!g.absurd.empty()) {
        std::snprintf(line, sizeof line, "DEBUG: Unsupported raster size (%s) on page %d.\n", g.absurd.c_str(), page);
        return line;
    }
    // Also catches page_top wrapping: a page 1012 dots high, bottom 0, with 1100 lines gives 1012
    // − 0 − 1100, which wraps past 4 billion and exceeds 1012.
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
    // RGB at 16 bits per colour (48 bits per pixel) passes depthOk but fails here, so it gets the
    // bits-per-colour line.
    const bool sentOk = (cs != CUPS_CSPACE_RGB || (h.cupsBitsPerPixel == 24 && h.cupsBitsPerColor == 8)) &&
                        (cs != CUPS_CSPACE_CMYK || (h.cupsBitsPerPixel == 32 && h.cupsBitsPerColor == 8));
    if (!depthOk || !sentOk) {
        std::snprintf(line, sizeof line, "DEBUG: Unsupported cupsBitsPerColor %d on page %d.\n",
                      static_cast<int>(h.cupsBitsPerColor), page);
        return line;
    }
    // Newer CUPS refuses a header whose line size does not match its width.
    const std::uint64_t bytesPerLine = (std::uint64_t{h.cupsWidth} * h.cupsBitsPerPixel + 7) / 8;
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
    // A negative nType from the dispatch is reported with the colour-space wording.
    if (d.nType < 0) {
        std::snprintf(line, sizeof line, "DEBUG: Unsupported cupsColorSpace %d on page %d.\n", static_cast<int>(cs),
                      page);
        return line;
    }
    // An empty string means the page is accepted.
    return {};
}

}  // namespace

std::string ValidatePage(const cups_page_header2_t& h, const PageGeometry& g, int page)
{
    // Uses the geometry passed in rather than recomputing it, so the answer matches PlanPage only
    // when g came from ComputeGeometry on this same header.
    return Refusal(h, g, ChooseDispatch(CardPageOf(h, g), page), page);
}

PagePlan PlanPage(const cups_page_header2_t& h, int page)
{
    PagePlan plan;
    // Geometry is computed once, and the same CardPage feeds both the dispatch and the refusal.
    plan.page = CardPageOf(h, ComputeGeometry(h));
    plan.dispatch = ChooseDispatch(plan.page, page);
    plan.refused = Refusal(h, plan.page.geometry, plan.dispatch, page);
    return plan;
}

}  // namespace zelvo

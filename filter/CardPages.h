// Page facts of the card layer: a raster page header's geometry in dots,
// whether the print-data path can take the page, how it goes to the
// printer (the dispatch, worked out once per page) and the steps on the
// page before it becomes a card side. The CUPS filter and the printer
// application both read pages through these.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include <cups/raster.h>

namespace zelvo {

// Enum fields of a page header hold whatever the stream carried; read
// them as plain numbers (loading an out-of-range enum is undefined).
template <typename E>
unsigned Raw(const E& field)
{
    static_assert(sizeof(E) == sizeof(unsigned));
    unsigned v;
    std::memcpy(&v, &field, sizeof v);
    return v;
}

// Page geometry in dots, from one page header.
struct PageGeometry {
    std::uint32_t page_width = 0;
    std::uint32_t page_height = 0;
    std::uint32_t page_left = 0;
    std::uint32_t page_bottom = 0;
    std::uint32_t page_top = 0;
    std::uint32_t linesize = 0;
    std::uint32_t lineoffset = 0;
    // Set when a size is absurd or would overflow: the field at fault.
    std::string absurd;
};

// Largest page the filter accepts (page buffer): six times a CMYK card at
// 600 dpi (10 MiB). A larger page is no card, and its dump alone would
// write hundreds of megabytes.
inline constexpr std::uint64_t kMaxPageBytes = 64ull << 20;

PageGeometry ComputeGeometry(const cups_page_header2_t& h);

// The page buffer: every line with a little slack. The size check and the
// buffer itself both use this, so a page that passes always fits.
std::uint64_t PageBufferBytes(std::uint64_t linesize, std::uint64_t height);

// Byte value of a blank pixel, or nothing for a colour space we cannot print.
std::optional<std::uint8_t> WhiteValue(unsigned colorSpace);

// Why a page is refused ("DEBUG: ..." line), or empty when it is accepted:
// also every page the print-data path would not send or not read whole.
std::string ValidatePage(const cups_page_header2_t& h, const PageGeometry& g, int page);

// nType and nColorType for OneCmdPrintingEx; nType -1 when the page is not sent.
struct Dispatch {
    int nType = -1;
    int nColorType = 0;
};
Dispatch ChooseDispatch(const cups_page_header2_t& h, int page);

// print-color-mode values that ask for a card without colour.
bool WantsGrey(const char* printColorMode);

// The steps on a page before it becomes a card side: the back of a card
// flipped on its short edge (Tumble) is turned a half turn, and a grey
// job's pixels become grey. Returns the byte count to send, which covers
// the whole page once it was turned.
std::size_t PreparePage(const cups_page_header2_t& h, const Dispatch& d, bool grey, std::span<std::uint8_t> page,
                        std::size_t length, const PageGeometry& g);

// Points at a resolution to dots: single-precision product, divided by 72,
// truncated. Nothing for a value that is not finite, negative or beyond
// the largest raster side.
std::optional<std::uint32_t> PointsToDots(float points, unsigned resolution);

// Whether a job asking for grey cards turns its pages grey: a one-panel
// ribbon prints no colour anyway.
bool GreyCards(bool wantsGrey, std::int32_t ribbon);

// A page as the job flow sends it: its geometry, how it is dispatched and
// why it is refused (empty when accepted). Worked out once per page.
struct PagePlan {
    PageGeometry geometry;
    Dispatch dispatch;
    std::string refused;
};
PagePlan PlanPage(const cups_page_header2_t& h, int page);

}  // namespace zelvo

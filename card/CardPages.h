// Page facts of the card layer: a page's geometry in dots, how it goes to
// the printer (the dispatch, worked out once per page) and the steps on the
// page before it becomes a card side. Each front end describes its pages
// with a CardPage: the CUPS filter from a raster page header, the printer
// application from the page it rendered.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zelvo {

// Page geometry in dots.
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

// The pixels a page carries; only these two become cards.
enum class PageColours { kRgb, kCmyk, kOther };

// One page as the card layer takes it.
struct CardPage {
    PageGeometry geometry;
    PageColours colours = PageColours::kOther;
    // A two-sided job: pages pair by parity, front and back of one card.
    bool duplex = false;
    // The back is flipped on the short edge.
    bool tumble = false;
};

// Largest raster side in dots a page may announce.
inline constexpr std::uint32_t kMaxRasterDots = 0xFFFFFF;

// Largest page a front end accepts (page buffer): six times a CMYK card at
// 600 dpi (10 MiB). A larger page is no card, and its dump alone would
// write hundreds of megabytes.
inline constexpr std::uint64_t kMaxPageBytes = 64ull << 20;

// The page buffer: every line with a little slack. The size check and the
// buffer itself both use this, so a page that passes always fits.
std::uint64_t PageBufferBytes(std::uint64_t linesize, std::uint64_t height);

// nType and nColorType for OneCmdPrintingEx; nType -1 when the page is not sent.
struct Dispatch {
    int nType = -1;
    int nColorType = 0;
};
Dispatch ChooseDispatch(const CardPage& p, int page);

// print-color-mode values that ask for a card without colour.
bool WantsGrey(const char* printColorMode);

// The steps on a page before it becomes a card side: the back of a card
// flipped on its short edge (Tumble) is turned a half turn, and a grey
// job's pixels become grey. Returns the byte count to send, which covers
// the whole page once it was turned.
std::size_t PreparePage(const CardPage& p, const Dispatch& d, bool grey, std::span<std::uint8_t> page,
                        std::size_t length);

// Points at a resolution to dots: single-precision product, divided by 72,
// truncated. Nothing for a value that is not finite, negative or beyond
// the largest raster side.
std::optional<std::uint32_t> PointsToDots(float points, unsigned resolution);

// Whether a job asking for grey cards turns its pages grey: a one-panel
// ribbon prints no colour anyway.
bool GreyCards(bool wantsGrey, std::int32_t ribbon);

}  // namespace zelvo

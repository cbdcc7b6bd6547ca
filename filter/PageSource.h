// Where the job's pages come from: CUPS raster on the input, or a picture
// placed on the card page. The job flow reads both the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <cups/cups.h>
#include <cups/raster.h>

#include "imaging/Picture.h"

namespace zelvo {

class PageSource {
public:
    virtual ~PageSource() = default;
    // The next page's header; false when there is none.
    virtual bool ReadHeader(cups_page_header2_t& header) = 0;
    // Bytes of the current page into out; the count delivered.
    virtual unsigned ReadPixels(std::span<std::uint8_t> out) = 0;
    // Once ReadHeader said false: whether input bytes were taken that made
    // no page, a broken stream rather than the end of the job.
    [[nodiscard]] virtual bool EndedBroken() const { return false; }
    // Input bytes read so far, for the log.
    [[nodiscard]] virtual std::uint64_t BytesRead() const { return 0; }
};

// CUPS raster read from fd (not taken over). A stream that does not open
// gives no pages; it ended broken if it had any bytes.
std::unique_ptr<PageSource> OpenRasterPages(int fd);

// What a picture job needs to know about its page.
struct PictureSetup {
    std::string pageSizeName;
    float width = 0, length = 0;  // page in points
    float left = 0, bottom = 0, right = 0, top = 0;  // imageable area in points
    unsigned xdpi = 300, ydpi = 300;
    int orientationRequested = 0;
    PictureScaling scaling = PictureScaling::kFill;
    // The picture filter comes first in CUPS's chain, so it makes the copies.
    int copies = 1;
};

// Reads the picture file on fd, decodes it and places it on the page as
// one RGB page per copy. On failure returns nothing and says why in error.
std::unique_ptr<PageSource> OpenPicturePage(int fd, const PictureSetup& setup, std::string& error);

// The page header of a picture page: the page and resolution of setup,
// 8-bit RGB covering the imageable area.
cups_page_header2_t PictureHeader(const PictureSetup& setup);

}  // namespace zelvo

// A raster page header as the print system hands it over: 300 dpi,
// 8 bits per colour, chunked, one copy.
#pragma once

#include <cups/raster.h>

inline cups_page_header2_t Page(unsigned width, unsigned height, unsigned space = CUPS_CSPACE_RGB, unsigned duplex = 0)
{
    cups_page_header2_t h{};
    h.HWResolution[0] = h.HWResolution[1] = 300;
    // Points are dots * 72 / 300, and the added 0.1 stops float rounding from truncating one short
    // at PageSize. For example, 643 dots gives 154.32 + 0.1, so PageSize is 154.
    h.cupsPageSize[0] = static_cast<float>(width) * 72.0f / 300.0f + 0.1f;
    h.cupsPageSize[1] = static_cast<float>(height) * 72.0f / 300.0f + 0.1f;
    h.PageSize[0] = static_cast<unsigned>(h.cupsPageSize[0]);
    h.PageSize[1] = static_cast<unsigned>(h.cupsPageSize[1]);
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBitsPerColor = 8;
    h.cupsColorSpace = static_cast<cups_cspace_t>(space);
    // Uses 32, 24 or 8 bits for CMYK, RGB or any other space, so width 643 in RGB gives 1929 bytes
    // per line.
    h.cupsBitsPerPixel = space == CUPS_CSPACE_CMYK ? 32 : space == CUPS_CSPACE_RGB ? 24 : 8;
    h.cupsBytesPerLine = width * h.cupsBitsPerPixel / 8;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.Duplex = static_cast<cups_bool_t>(duplex);
    h.NumCopies = 1;
    return h;
}

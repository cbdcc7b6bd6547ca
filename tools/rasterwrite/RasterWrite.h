// Writes CUPS raster pages from RGB pictures, for tests and the demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rasterwrite {

// An 8-bit RGB picture, rows top first.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

enum class Rotate { Auto, None, Cw, Ccw };

struct PageSetup {
    // A CR80 card in points; chosen so that single-precision truncation of
    // size x dpi / 72 gives 643 x 1013 dots at 300 dpi and 1286 x 2026 at 600.
    float widthPt = 154.35f;
    float heightPt = 243.15f;
    unsigned resolution = 300;
    unsigned colorSpace = 1;  // cups_cspace_t: 0 W, 1 RGB, 3 K, 6 CMYK
    unsigned bitsPerColor = 8;
    bool duplex = false;
    Rotate rotate = Rotate::Auto;
    // Test knobs: override the line count or the imageable box (points).
    int64_t linesOverride = -1;
    bool bboxSet = false;
    float bbox[4] = {0, 0, 0, 0};
    std::string pageSizeName = "CR80";
    // A PWG raster stream (as IPP clients send) instead of a CUPS one.
    bool pwg = false;
};

[[nodiscard]] bool ReadPng(const std::string& path, Picture& out, std::string& err);

// Page width/height in dots, computed the way the filter computes them.
[[nodiscard]] uint32_t DotsFor(float points, unsigned dpi);

// Scales the picture onto a page of w x h (aspect kept, centred, white
// around it), turning it first as `rotate` says. Returns RGB rows.
[[nodiscard]] Picture PlaceOnPage(const Picture& pic, uint32_t w, uint32_t h, Rotate rotate);

// Converts one RGB row into the raster's pixel format.
void ConvertRow(const uint8_t* rgb, uint32_t width, unsigned colorSpace, unsigned bitsPerColor,
                std::vector<uint8_t>& out);

// Writes every picture as one page to fd. Returns 0 or an error text.
[[nodiscard]] int WriteRaster(int fd, const std::vector<Picture>& pages, const PageSetup& setup, std::string& err);

}  // namespace rasterwrite

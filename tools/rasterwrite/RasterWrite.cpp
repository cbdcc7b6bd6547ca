/*
 * Turns PNG files into CUPS or PWG raster streams. ReadPng decodes a file into 8-bit RGB, and
 * WriteRaster sizes the page in dots with DotsFor and writes one header per picture. For each
 * page, PlaceOnPage turns and scales the picture onto a white page of that size, and ConvertRow
 * then packs each row into the chosen colour space and bit depth. Pictures and pages are packed
 * RGB triplets with rows top first, so every stage finds a pixel at (y * width + x) * 3. Errors
 * come back as text through err, with a false or nonzero result.
 */
#include "RasterWrite.h"

#include <cups/raster.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace rasterwrite {

bool ReadPng(const std::string& path, Picture& out, std::string& err)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    // libpng's simplified API reads only the header here; if the file is not a readable PNG,
    // img.message holds the reason.
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        err = path + ": " + img.message;
        return false;
    }
    // Asking for RGB makes libpng convert grey, palette and alpha images, and alpha is composited
    // over the background passed to finish_read.
    img.format = PNG_FORMAT_RGB;
    // A white background for transparent pictures, as paper would show.
    png_color background{255, 255, 255};
    const uint64_t size = PNG_IMAGE_SIZE(img);
    // PNG_IMAGE_SIZE is the byte count of the whole RGB buffer, and the 1 GiB cap bounds the
    // allocation below; a failed check must free what begin_read opened.
    if (img.width == 0 || img.height == 0 || size > (uint64_t{1} << 30)) {
        png_image_free(&img);
        err = path + ": picture too large";
        return false;
    }
    out.width = img.width;
    out.height = img.height;
    // The buffer starts white, and a row stride of 0 tells libpng the rows are packed with no
    // padding.
    out.rgb.assign(size, 255);
    if (!png_image_finish_read(&img, &background, out.rgb.data(), 0, nullptr)) {
        err = path + ": " + img.message;
        png_image_free(&img);
        return false;
    }
    return true;
}

uint32_t DotsFor(float points, unsigned dpi)
{
    // The product is rounded to float before the division: 154.35f × 300 gives 46305, and 46305 /
    // 72 = 643.125, truncated to 643 dots.
    const float product = points * static_cast<float>(dpi);
    const double dots = static_cast<double>(product) / 72.0;
    // Negative, NaN (which fails >=) and over-24-bit results give 0, which WriteRaster reports as
    // a page with no dots.
    if (!(dots >= 0.0) || dots > 0xFFFFFF)
        return 0;
    return static_cast<uint32_t>(dots);
}

namespace {

Picture Turn(const Picture& p, bool clockwise)
{
    Picture r;
    // Width and height swap, so the buffer keeps its size.
    r.width = p.height;
    r.height = p.width;
    r.rgb.resize(p.rgb.size());
    for (uint32_t y = 0; y < r.height; ++y) {
        for (uint32_t x = 0; x < r.width; ++x) {
            // Clockwise: new (x, y) comes from old (y, H-1-x); the other way round
            // from old (W-1-y, x).
            const uint32_t sx = clockwise ? y : p.width - 1 - y;
            const uint32_t sy = clockwise ? p.height - 1 - x : x;
            std::memcpy(&r.rgb[(size_t{y} * r.width + x) * 3], &p.rgb[(size_t{sy} * p.width + sx) * 3], 3);
        }
    }
    return r;
}

}  // namespace

Picture PlaceOnPage(const Picture& in, uint32_t w, uint32_t h, Rotate rotate)
{
    Picture page;
    page.width = w;
    page.height = h;
    page.rgb.assign(size_t{w} * h * 3, 255);
    // An empty picture or an empty page leaves the page all white.
    if (in.width == 0 || in.height == 0 || w == 0 || h == 0)
        return page;

    // The printer lays a portrait page down turned a quarter counter-clockwise,
    // so a landscape card picture goes onto the page turned clockwise.
    bool cw = rotate == Rotate::Cw;
    bool ccw = rotate == Rotate::Ccw;
    // Auto turns clockwise only when picture and page differ in orientation: a 1013 × 643 picture
    // on a 643 × 1013 page gives true != false, so cw. Auto never turns counter-clockwise.
    if (rotate == Rotate::Auto)
        cw = (in.width > in.height) != (w > h);
    const Picture turned = (cw || ccw) ? Turn(in, cw) : in;
    const Picture& p = turned;

    // The smaller ratio fits the whole picture: 200 × 100 on a 400 × 400 page gives scale 2, dw
    // 400 and dh 200, and oy = 100 centres it vertically.
    const double scale = std::min(double(w) / p.width, double(h) / p.height);
    // The size is clamped to at least one dot and at most the page, so rounding can neither empty
    // the picture nor overrun the page.
    const uint32_t dw = std::max<uint32_t>(1, std::min<uint32_t>(w, uint32_t(std::lround(p.width * scale))));
    const uint32_t dh = std::max<uint32_t>(1, std::min<uint32_t>(h, uint32_t(std::lround(p.height * scale))));
    const uint32_t ox = (w - dw) / 2;
    const uint32_t oy = (h - dh) / 2;
    // Bilinear sampling keeps text edges readable after scaling.
    for (uint32_t y = 0; y < dh; ++y) {
        // Maps the centre of destination row y back to a source row, and clamping keeps edge rows
        // inside the picture: with 100 source rows and dh 200, row 0 gives -0.25, clamped to 0.
        const double fy = std::clamp((y + 0.5) * p.height / dh - 0.5, 0.0, double(p.height - 1));
        const uint32_t y0 = uint32_t(fy);
        // At the bottom edge y1 stays on the last row, where ty is then 0.
        const uint32_t y1 = std::min(y0 + 1, p.height - 1);
        const double ty = fy - y0;
        for (uint32_t x = 0; x < dw; ++x) {
            const double fx = std::clamp((x + 0.5) * p.width / dw - 0.5, 0.0, double(p.width - 1));
            const uint32_t x0 = uint32_t(fx);
            const uint32_t x1 = std::min(x0 + 1, p.width - 1);
            const double tx = fx - x0;
            uint8_t* d = &page.rgb[(size_t{y + oy} * w + x + ox) * 3];
            for (int c = 0; c < 3; ++c) {
                auto at = [&](uint32_t xx, uint32_t yy) { return double(p.rgb[(size_t{yy} * p.width + xx) * 3 + c]); };
                const double v = (at(x0, y0) * (1 - tx) + at(x1, y0) * tx) * (1 - ty) +
                                 (at(x0, y1) * (1 - tx) + at(x1, y1) * tx) * ty;
                d[c] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
    return page;
}

namespace {

unsigned Channels(unsigned cs)
{
    // Any number other than CMYK and the RGB spaces counts as one channel, which matches
    // ConvertRow's default of a single luminance sample.
    return cs == CUPS_CSPACE_CMYK ? 4 : (cs == CUPS_CSPACE_RGB || cs == CUPS_CSPACE_SRGB ? 3 : 1);
}

void Put(std::vector<uint8_t>& out, uint8_t v, unsigned bits)
{
    out.push_back(v);
    if (bits == 16)
        out.push_back(v);  // v * 257, the same byte twice
}

}  // namespace

void ConvertRow(const uint8_t* rgb, uint32_t width, unsigned cs, unsigned bits, std::vector<uint8_t>& out)
{
    out.clear();
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t r = rgb[x * 3], g = rgb[x * 3 + 1], b = rgb[x * 3 + 2];
        // Integer luma with weights 299, 587 and 114, plus 500 for rounding: white gives (255 ×
        // 1000 + 500) / 1000 = 255.
        const uint8_t lum = uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000);
        switch (cs) {
        case CUPS_CSPACE_RGB:
        case CUPS_CSPACE_SRGB: Put(out, r, bits), Put(out, g, bits), Put(out, b, bits); break;
        case CUPS_CSPACE_CMYK:
            // Plain CMY with an empty K channel: the picture survives a reader
            // that uses only the first three channels.
            Put(out, uint8_t(255 - r), bits), Put(out, uint8_t(255 - g), bits), Put(out, uint8_t(255 - b), bits);
            Put(out, 0, bits);
            break;
        // K is ink, so luminance is inverted and white paper gives 0.
        case CUPS_CSPACE_K: Put(out, uint8_t(255 - lum), bits); break;
        default: Put(out, lum, bits); break;
        }
    }
}

int WriteRaster(int fd, const std::vector<Picture>& pages, const PageSetup& s, std::string& err)
{
    // Put writes only 8- or 16-bit samples, so any other depth is refused before anything is
    // written.
    if (s.bitsPerColor != 8 && s.bitsPerColor != 16) {
        err = "bits per colour must be 8 or 16";
        return 1;
    }
    const uint32_t w = DotsFor(s.widthPt, s.resolution);
    const uint32_t h = DotsFor(s.heightPt, s.resolution);
    if (w == 0 || h == 0) {
        err = "page size gives no dots";
        return 1;
    }
    // The unique_ptr closes the raster stream on every return, including the error returns inside
    // the loop.
    std::unique_ptr<cups_raster_t, decltype(&cupsRasterClose)> ras(
        cupsRasterOpen(fd, s.pwg ? CUPS_RASTER_WRITE_PWG : CUPS_RASTER_WRITE), &cupsRasterClose);
    if (!ras) {
        err = "cupsRasterOpen failed";
        return 1;
    }
    const unsigned ch = Channels(s.colorSpace);
    std::vector<uint8_t> line;
    for (const Picture& pic : pages) {
        cups_page_header2_t hd{};
        std::snprintf(hd.MediaClass, sizeof hd.MediaClass, "%s", "PwgRaster");
        hd.HWResolution[0] = hd.HWResolution[1] = s.resolution;
        hd.PageSize[0] = unsigned(std::lround(s.widthPt));
        hd.PageSize[1] = unsigned(std::lround(s.heightPt));
        hd.cupsPageSize[0] = s.widthPt;
        hd.cupsPageSize[1] = s.heightPt;
        const float* bb = s.bbox;
        const float full[4] = {0, 0, s.widthPt, s.heightPt};
        if (!s.bboxSet)
            bb = full;
        for (int i = 0; i < 4; ++i) {
            hd.cupsImagingBBox[i] = bb[i];
            hd.ImagingBoundingBox[i] = unsigned(std::lround(bb[i]));
        }
        hd.Duplex = s.duplex ? CUPS_TRUE : CUPS_FALSE;
        hd.NumCopies = 1;
        hd.cupsWidth = w;
        // A non-negative override sets the announced line count. Rows beyond the page height are
        // written white, and a smaller count writes fewer rows.
        hd.cupsHeight = s.linesOverride >= 0 ? uint32_t(s.linesOverride) : h;
        hd.cupsBitsPerColor = s.bitsPerColor;
        hd.cupsBitsPerPixel = s.bitsPerColor * ch;
        // Rounded up to whole bytes: 643 dots of 8-bit RGB give (643 × 24 + 7) / 8 = 1929 bytes,
        // or 3858 at 16 bits.
        hd.cupsBytesPerLine = (w * hd.cupsBitsPerPixel + 7) / 8;
        hd.cupsColorOrder = CUPS_ORDER_CHUNKED;
        hd.cupsColorSpace = cups_cspace_t(s.colorSpace);
        hd.cupsNumColors = ch;
        std::snprintf(hd.cupsPageSizeName, sizeof hd.cupsPageSizeName, "%s", s.pageSizeName.c_str());
        if (!cupsRasterWriteHeader2(ras.get(), &hd)) {
            err = "cupsRasterWriteHeader2 failed";
            return 1;
        }
        const Picture page = PlaceOnPage(pic, w, h, s.rotate);
        std::vector<uint8_t> white(size_t{w} * 3, 255);
        for (uint32_t y = 0; y < hd.cupsHeight; ++y) {
            const uint8_t* src = y < h ? &page.rgb[size_t{y} * w * 3] : white.data();
            ConvertRow(src, w, s.colorSpace, s.bitsPerColor, line);
            // Pads or cuts the converted row to exactly the announced bytes per line.
            line.resize(hd.cupsBytesPerLine, 0);
            if (cupsRasterWritePixels(ras.get(), line.data(), unsigned(line.size())) != line.size()) {
                err = "cupsRasterWritePixels failed";
                return 1;
            }
        }
    }
    return 0;
}

}  // namespace rasterwrite

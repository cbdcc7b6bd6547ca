/*
 * Turns the JPEG panels of a decoded card into files and pictures. WriteCardFiles writes
 * card.json, each panel's JPEG and a PNG of it; ComposeSide then layers a side's colour, black and
 * overlay panels into one picture. DecodeJpeg and ReadPng fill an Rgb, a packed
 * three-byte-per-pixel buffer, and refuse sizes over 2^26 pixels. Compare measures how far a
 * printed picture is from an original, scaling the original to the printed size.
 */
#include "Pictures.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <map>

namespace vprinter {

namespace {

// mgr must stay first: libjpeg's err pointer points at it, and OnJpegError casts that pointer back
// to the whole struct.
struct JpegErr {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr cinfo)
{
    // Fills text before jumping, so DecodeJpeg can report the message.
    auto* e = reinterpret_cast<JpegErr*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->text);
    // Jumps back to the setjmp in DecodeRaw, which returns false; libjpeg's standard error_exit
    // would end the program.
    longjmp(e->jump, 1);
}

// Warnings are dropped instead of being printed to stderr.
void IgnoreJpegMessage(j_common_ptr) { }

// Kept free of non-trivial locals: libjpeg leaves it with longjmp.
bool DecodeRaw(jpeg_decompress_struct* ci, JpegErr* je, const uint8_t* data, size_t size, uint8_t* out, size_t outSize,
               uint32_t* w, uint32_t* h, bool headerOnly)
{
    // Each call sets its own jump point, because a jump into a call that has already returned is
    // not allowed. An error in either phase returns false here.
    if (setjmp(je->jump))
        return false;
    // The first call only reads the header and works out the RGB output size, so the caller can
    // check it and size the buffer before decoding.
    if (headerOnly) {
        jpeg_mem_src(ci, data, static_cast<unsigned long>(size));
        jpeg_read_header(ci, TRUE);
        ci->out_color_space = JCS_RGB;
        jpeg_calc_output_dimensions(ci);
        *w = ci->output_width;
        *h = ci->output_height;
        return true;
    }
    jpeg_start_decompress(ci);
    const size_t stride = size_t{ci->output_width} * 3;
    while (ci->output_scanline < ci->output_height) {
        const size_t at = size_t{ci->output_scanline} * stride;
        // Refuses a row that would run past the end of out.
        if (at + stride > outSize)
            return false;
        JSAMPROW row = out + at;
        jpeg_read_scanlines(ci, &row, 1);
    }
    jpeg_finish_decompress(ci);
    return true;
}

}  // namespace

bool DecodeJpeg(std::span<const uint8_t> jpeg, Rgb& out, std::string& err)
{
    if (jpeg.empty()) {
        err = "empty JPEG";
        return false;
    }
    jpeg_decompress_struct ci{};
    JpegErr je{};
    ci.err = jpeg_std_error(&je.mgr);
    je.mgr.error_exit = OnJpegError;
    je.mgr.output_message = IgnoreJpegMessage;
    jpeg_create_decompress(&ci);
    uint32_t w = 0, h = 0;
    // The decompressor persists between the two calls. The second call passes no data because the
    // source set in the first is still attached.
    bool ok = DecodeRaw(&ci, &je, jpeg.data(), jpeg.size(), nullptr, 0, &w, &h, true);
    // A card panel is about 1013 x 643; refuse anything absurd before allocating.
    if (ok && (w == 0 || h == 0 || uint64_t{w} * h > (uint64_t{1} << 26))) {
        std::snprintf(je.text, sizeof je.text, "JPEG size %ux%u refused", w, h);
        ok = false;
    }
    if (ok) {
        out.width = w;
        out.height = h;
        out.px.assign(size_t{w} * h * 3, 255);
        ok = DecodeRaw(&ci, &je, nullptr, 0, out.px.data(), out.px.size(), &w, &h, false);
    }
    if (!ok)
        err = je.text[0] ? je.text : "JPEG decoding failed";
    jpeg_destroy_decompress(&ci);
    return ok;
}

bool WritePng(const std::string& path, const Rgb& img, std::string& err)
{
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    pi.width = img.width;
    pi.height = img.height;
    pi.format = PNG_FORMAT_RGB;
    // The buffer must be exactly width*height*3 bytes. Stride 0 tells libpng the rows are packed.
    if (img.px.size() != size_t{img.width} * img.height * 3 ||
        !png_image_write_to_file(&pi, path.c_str(), 0, img.px.data(), 0, nullptr)) {
        err = path + ": " + (pi.message[0] ? pi.message : "bad picture");
        return false;
    }
    return true;
}

bool ReadPng(const std::string& path, Rgb& img, std::string& err)
{
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) {
        err = path + ": " + pi.message;
        return false;
    }
    pi.format = PNG_FORMAT_RGB;
    // Applies the same 2^26-pixel limit as for JPEG, before allocating.
    if (pi.width == 0 || pi.height == 0 || uint64_t{pi.width} * pi.height > (uint64_t{1} << 26)) {
        png_image_free(&pi);
        err = path + ": picture too large";
        return false;
    }
    img.width = pi.width;
    img.height = pi.height;
    img.px.assign(PNG_IMAGE_SIZE(pi), 255);
    // Transparent pixels are blended onto white, since PNG_FORMAT_RGB has no alpha channel.
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&pi, &white, img.px.data(), 0, nullptr)) {
        err = path + ": " + pi.message;
        png_image_free(&pi);
        return false;
    }
    return true;
}

namespace {

// Nearest-neighbour lookup of (x, y) of a w x h canvas in another picture.
const uint8_t* At(const Rgb& p, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    // Scales a canvas point into p. With p.width 2026 and w 1013, x 10 reads source column 20. The
    // 64-bit product cannot overflow.
    const uint32_t sx = uint32_t(uint64_t{x} * p.width / w);
    const uint32_t sy = uint32_t(uint64_t{y} * p.height / h);
    return &p.px[(size_t{sy} * p.width + sx) * 3];
}

// A pixel is dark when its channel sum is below 384, a mean below 128: (100,100,100) is dark,
// (128,128,128) is not.
bool Dark(const uint8_t* p) { return p[0] + p[1] + p[2] < 3 * 128; }

}  // namespace

Rgb ComposeSide(const Rgb* colour, bool mono, const Rgb* black, const Rgb* overlay)
{
    // The size comes from the first present panel, in the order colour, black, overlay. With none,
    // the canvas is 1013 x 643 and stays white.
    const Rgb* base = colour && colour->width ? colour : black && black->width ? black : overlay;
    Rgb out;
    out.width = base && base->width ? base->width : 1013;
    out.height = base && base->width ? base->height : 643;
    out.px.assign(size_t{out.width} * out.height * 3, 255);
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            uint8_t* d = &out.px[(size_t{y} * out.width + x) * 3];
            if (colour && colour->width) {
                const uint8_t* s = At(*colour, x, y, out.width, out.height);
                if (mono) {
                    // Luma weights with rounding: pure red (255,0,0) gives (76245+500)/1000 = 76.
                    const uint8_t g = uint8_t((s[0] * 299 + s[1] * 587 + s[2] * 114 + 500) / 1000);
                    d[0] = d[1] = d[2] = g;
                } else {
                    d[0] = s[0], d[1] = s[1], d[2] = s[2];
                }
            }
            // Black panel ink replaces whatever the colour panel put there.
            if (black && black->width && Dark(At(*black, x, y, out.width, out.height)))
                d[0] = d[1] = d[2] = 0;
            if (overlay && overlay->width && Dark(At(*overlay, x, y, out.width, out.height))) {
                // A faint blue sheen where the varnish goes.
                static constexpr int tint[3] = {190, 215, 255};
                for (int c = 0; c < 3; ++c)
                    d[c] = uint8_t((d[c] * 85 + tint[c] * 15) / 100);
            }
        }
    }
    return out;
}

Difference Compare(const Rgb& printed, const Rgb& original)
{
    Difference d;
    // An empty picture on either side counts as entirely different.
    if (!printed.width || !printed.height || !original.width || !original.height) {
        d.mean = 255;
        d.farShare = 1;
        return d;
    }
    uint64_t sum = 0, far = 0;
    for (uint32_t y = 0; y < printed.height; ++y) {
        for (uint32_t x = 0; x < printed.width; ++x) {
            const uint8_t* a = &printed.px[(size_t{y} * printed.width + x) * 3];
            const uint8_t* b = At(original, x, y, printed.width, printed.height);
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                const int diff = a[c] > b[c] ? a[c] - b[c] : b[c] - a[c];
                sum += unsigned(diff);
                worst = std::max(worst, diff);
            }
            // A pixel is far when any channel differs by more than 64. (200,100,50) against
            // (100,100,50) differs by 100, so it is far and adds 100 to sum.
            far += worst > 64;
        }
    }
    const double n = double(printed.width) * printed.height;
    // mean is the per-channel difference over all pixels, 0..255; farShare is the fraction of far
    // pixels, 0..1.
    d.mean = double(sum) / (n * 3);
    d.farShare = double(far) / n;
    return d;
}

bool WriteCardFiles(const PtsCard& card, std::span<const uint8_t> frame, const std::string& dir, std::string& err)
{
    bool ok = true;
    // Keeps only the first error in err but goes on, so one bad panel does not stop the other
    // files.
    auto fail = [&](const std::string& e) {
        if (ok)
            err = e;
        ok = false;
    };
    {
        const std::string path = dir + "/card.json";
        FILE* f = std::fopen(path.c_str(), "w");
        const std::string j = PtsCardToJson(card);
        if (!f || std::fwrite(j.data(), 1, j.size(), f) != j.size())
            fail(path + ": cannot write");
        if (f && std::fclose(f) != 0)
            fail(path + ": cannot write");
    }
    std::map<std::pair<int, int>, Rgb> decoded;
    for (const PtsPanel& p : card.panels) {
        // Panels with no data, or running past the end of the frame, are skipped without an error.
        if (p.size == 0 || p.offset + p.size > frame.size())
            continue;
        const std::string base = dir + "/" + SideName(p.side) + "-" + PanelName(p.kind);
        const auto jpeg = frame.subspan(p.offset, p.size);
        FILE* f = std::fopen((base + ".jpg").c_str(), "wb");
        if (!f || std::fwrite(jpeg.data(), 1, jpeg.size(), f) != jpeg.size())
            fail(base + ".jpg: cannot write");
        if (f && std::fclose(f) != 0)
            fail(base + ".jpg: cannot write");
        Rgb img;
        std::string e;
        if (!DecodeJpeg(jpeg, img, e)) {
            fail(base + ".jpg: " + e);
            continue;
        }
        if (!WritePng(base + ".png", img, e))
            fail(e);
        // Keyed by side and kind; a later panel with the same key replaces the earlier one.
        decoded[{int(p.side), int(p.kind)}] = std::move(img);
    }
    // Single-panel ribbons print the "colour" panel with their one panel.
    const bool mono = card.ribbon != 0 && card.ribbon != 0x80;
    for (Side s : {Side::Front, Side::Back}) {
        // The back picture is written only for a two-sided card.
        if (s == Side::Back && !card.twoSided)
            continue;
        auto get = [&](PanelKind k) -> const Rgb* {
            auto it = decoded.find({int(s), int(k)});
            return it == decoded.end() ? nullptr : &it->second;
        };
        // Missing panels are passed as nullptr, so a side with no decoded panel still gets a white
        // picture.
        const Rgb side = ComposeSide(get(PanelKind::Colour), mono, get(PanelKind::Black), get(PanelKind::Overlay));
        std::string e;
        if (!WritePng(dir + "/" + SideName(s) + ".png", side, e))
            fail(e);
    }
    return ok;
}

}  // namespace vprinter

// JPEG and PNG decoding from memory. Both libraries report fatal errors
// through longjmp: every setjmp sits in a small function whose locals are
// plain, and every buffer is owned by the caller, so a jump leaks nothing.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "imaging/Picture.h"

namespace zelvo {

namespace {

bool SizeOk(std::uint64_t w, std::uint64_t h)
{
    return w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide && w * h <= kMaxPicturePixels;
}

// ---- JPEG ----

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool cutShort;
    char text[JMSG_LENGTH_MAX];
};

void JpegFail(j_common_ptr cinfo)
{
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    e->mgr.format_message(cinfo, e->text);
    std::longjmp(e->jump, 1);
}

// Warnings are not printed; a picture cut short is refused rather than
// printed with a grey lower part.
void JpegMessage(j_common_ptr cinfo, int level)
{
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    if (level < 0 && e->mgr.msg_code == JWRN_JPEG_EOF)
        e->cutShort = true;
}

// A progressive JPEG may announce thousands of tiny scans, each a full
// pass over the coefficients; real encoders write about ten.
constexpr long kMaxScans = 500;

void JpegProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > kMaxScans) {
            auto* e = reinterpret_cast<JpegError*>(cinfo->err);
            std::snprintf(e->text, sizeof e->text, "more than %ld scans", kMaxScans);
            std::longjmp(e->jump, 1);
        }
    }
}

struct JpegJob {
    jpeg_decompress_struct cinfo;
    JpegError err;
    jpeg_progress_mgr progress;
    int orientation;
};

// Header, size and markers; false on a library error (text in err).
bool JpegReadHeader(JpegJob& j, const std::uint8_t* data, unsigned long size)
{
    if (setjmp(j.err.jump))
        return false;
    jpeg_mem_src(&j.cinfo, data, size);
    jpeg_save_markers(&j.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&j.cinfo, TRUE);
    // Read now: the saved markers are freed with the image when decoding ends.
    j.orientation = 1;
    for (jpeg_saved_marker_ptr m = j.cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            j.orientation = ExifOrientation({m->data + 6, m->data_length - 6});
            break;
        }
    }
    j.cinfo.out_color_space = JCS_RGB;
    return true;
}

// Pixels into out, which holds width * height * 3 bytes.
bool JpegReadPixels(JpegJob& j, std::uint8_t* out, std::size_t stride)
{
    if (setjmp(j.err.jump))
        return false;
    jpeg_start_decompress(&j.cinfo);
    while (j.cinfo.output_scanline < j.cinfo.output_height) {
        JSAMPROW row = out + j.cinfo.output_scanline * stride;
        jpeg_read_scanlines(&j.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&j.cinfo);
    return true;
}

PictureStatus DecodeJpeg(std::span<const std::uint8_t> bytes, Picture& out, std::string& error)
{
    JpegJob j{};
    j.cinfo.err = jpeg_std_error(&j.err.mgr);
    j.err.mgr.error_exit = JpegFail;
    j.err.mgr.emit_message = JpegMessage;
    jpeg_create_decompress(&j.cinfo);
    j.progress.progress_monitor = JpegProgress;
    j.cinfo.progress = &j.progress;

    struct Destroy {
        jpeg_decompress_struct* c;
        ~Destroy() { jpeg_destroy_decompress(c); }
    } destroy{&j.cinfo};

    if (!JpegReadHeader(j, bytes.data(), bytes.size())) {
        error = std::string("JPEG: ") + j.err.text;
        return kPictureCorrupt;
    }
    if (!SizeOk(j.cinfo.image_width, j.cinfo.image_height)) {
        error = "JPEG: " + std::to_string(j.cinfo.image_width) + " x " + std::to_string(j.cinfo.image_height) +
                " pixels is too large";
        return kPictureTooLarge;
    }
    Picture stored;
    stored.width = static_cast<int>(j.cinfo.image_width);
    stored.height = static_cast<int>(j.cinfo.image_height);
    stored.rgb.resize(stored.Stride() * static_cast<std::size_t>(stored.height));
    if (!JpegReadPixels(j, stored.rgb.data(), stored.Stride())) {
        error = std::string("JPEG: ") + j.err.text;
        return kPictureCorrupt;
    }
    if (j.err.cutShort) {
        error = "JPEG: the picture is cut short";
        return kPictureCorrupt;
    }
    // The output size can differ from the header's only if the library
    // scaled; guard the copy all the same.
    if (j.cinfo.output_width != j.cinfo.image_width || j.cinfo.output_height != j.cinfo.image_height ||
        j.cinfo.output_components != 3) {
        error = "JPEG: unexpected output format";
        return kPictureCorrupt;
    }
    out = j.orientation == 1 ? std::move(stored) : Oriented(stored, j.orientation);
    return kPictureOk;
}

// ---- PNG ----

struct PngReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
    bool overLimit;
    char text[160];
};

void PngRead(png_structp png, png_bytep out, png_size_t n)
{
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (n > r->size - r->at)
        png_error(png, "the picture is cut short");
    std::memcpy(out, r->data + r->at, n);
    r->at += n;
}

void PngFail(png_structp png, png_const_charp message)
{
    auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(r->text, sizeof r->text, "%s", message);
    png_longjmp(png, 1);
}

// libpng warns about each bad header field before it fails with "Invalid
// IHDR data"; keep the fact that a size limit was the cause.
void PngWarn(png_structp png, png_const_charp message)
{
    auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
    if (std::strstr(message, "exceeds"))
        r->overLimit = true;
}

struct PngJob {
    png_structp png;
    png_infop info;
    PngReader reader;
    png_uint_32 width, height;
    bool alpha;
};

bool PngReadHeader(PngJob& j)
{
    if (setjmp(png_jmpbuf(j.png)))
        return false;
    png_set_read_fn(j.png, &j.reader, PngRead);
    png_set_user_limits(j.png, kMaxPictureSide, kMaxPictureSide);
    // Text and other side chunks are not needed; cap what they may take.
    png_set_chunk_malloc_max(j.png, 8u << 20);
    png_read_info(j.png, j.info);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(j.png, j.info, &j.width, &j.height, &depth, &colour, &interlace, nullptr, nullptr);
    // Everything becomes 8-bit RGB, plus alpha when the picture has any,
    // which we lay on white ourselves (libpng's own compose is off by one
    // for 16-bit grey).
    j.alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(j.png, j.info, PNG_INFO_tRNS);
    png_set_expand(j.png);
    png_set_strip_16(j.png);
    png_set_gray_to_rgb(j.png);
    png_set_interlace_handling(j.png);
    png_read_update_info(j.png, j.info);
    if (png_get_rowbytes(j.png, j.info) != static_cast<png_size_t>(j.width) * (j.alpha ? 4 : 3))
        png_error(j.png, "unexpected row format");
    return true;
}

bool PngReadPixels(PngJob& j, png_bytep* rows)
{
    if (setjmp(png_jmpbuf(j.png)))
        return false;
    png_read_image(j.png, rows);
    png_read_end(j.png, nullptr);
    return true;
}

PictureStatus DecodePng(std::span<const std::uint8_t> bytes, Picture& out, std::string& error)
{
    PngJob j{};
    j.reader = {bytes.data(), bytes.size(), 0, false, {}};
    j.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &j.reader, PngFail, PngWarn);
    if (!j.png) {
        error = "PNG: out of memory";
        return kPictureCorrupt;
    }
    j.info = png_create_info_struct(j.png);
    struct Destroy {
        PngJob* j;
        ~Destroy() { png_destroy_read_struct(&j->png, &j->info, nullptr); }
    } destroy{&j};
    if (!j.info) {
        error = "PNG: out of memory";
        return kPictureCorrupt;
    }
    if (!PngReadHeader(j)) {
        // The user limits stop an oversized header before we see its size.
        error = std::string("PNG: ") + (j.reader.overLimit ? "the picture is too large" : j.reader.text);
        return j.reader.overLimit ? kPictureTooLarge : kPictureCorrupt;
    }
    if (!SizeOk(j.width, j.height)) {
        error = "PNG: " + std::to_string(j.width) + " x " + std::to_string(j.height) + " pixels is too large";
        return kPictureTooLarge;
    }
    Picture pic;
    pic.width = static_cast<int>(j.width);
    pic.height = static_cast<int>(j.height);
    pic.rgb.resize(pic.Stride() * j.height);
    // Without alpha the rows land in the picture itself.
    std::vector<std::uint8_t> rgba(j.alpha ? std::size_t{j.width} * 4 * j.height : 0);
    std::vector<png_bytep> rows(j.height);
    for (png_uint_32 y = 0; y < j.height; ++y)
        rows[y] = j.alpha ? rgba.data() + std::size_t{y} * j.width * 4 : pic.At(0, static_cast<int>(y));
    if (!PngReadPixels(j, rows.data())) {
        error = std::string("PNG: ") + j.reader.text;
        return kPictureCorrupt;
    }
    if (j.alpha) {
        const std::uint8_t* s = rgba.data();
        std::uint8_t* d = pic.rgb.data();
        for (std::size_t n = std::size_t{j.width} * j.height; n; --n, s += 4, d += 3) {
            const unsigned a = s[3];
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<std::uint8_t>((s[c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    out = std::move(pic);
    return kPictureOk;
}

// ---- EXIF ----

// Bounds-checked reads of the TIFF structure inside the APP1 segment.
struct Tiff {
    std::span<const std::uint8_t> b;
    bool little;
    bool U16(std::size_t at, unsigned& v) const
    {
        if (at > b.size() || b.size() - at < 2)
            return false;
        v = little ? b[at] | b[at + 1] << 8 : b[at] << 8 | b[at + 1];
        return true;
    }
    bool U32(std::size_t at, std::uint32_t& v) const
    {
        unsigned lo = 0, hi = 0;
        if (!U16(at, little ? lo : hi) || !U16(at + 2, little ? hi : lo))
            return false;
        v = std::uint32_t{hi} << 16 | lo;
        return true;
    }
};

}  // namespace

int ExifOrientation(std::span<const std::uint8_t> app1)
{
    if (app1.size() < 8)
        return 1;
    Tiff t{app1, app1[0] == 'I' && app1[1] == 'I'};
    if (!t.little && !(app1[0] == 'M' && app1[1] == 'M'))
        return 1;
    unsigned magic = 0, count = 0;
    std::uint32_t ifd = 0;
    if (!t.U16(2, magic) || magic != 42 || !t.U32(4, ifd) || !t.U16(ifd, count))
        return 1;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t entry = std::size_t{ifd} + 2 + std::size_t{i} * 12;
        unsigned tag = 0, type = 0, value = 0;
        if (!t.U16(entry, tag) || !t.U16(entry + 2, type))
            return 1;
        if (tag == 0x0112) {
            // SHORT, value held in the entry itself.
            if (type != 3 || !t.U16(entry + 8, value) || value < 1 || value > 8)
                return 1;
            return static_cast<int>(value);
        }
    }
    return 1;
}

Picture Oriented(const Picture& s, int orientation)
{
    if (orientation < 2 || orientation > 8)
        return s;
    const bool swap = orientation >= 5;
    Picture d;
    d.width = swap ? s.height : s.width;
    d.height = swap ? s.width : s.height;
    d.rgb.resize(s.rgb.size());
    const int W = s.width, H = s.height;
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2: sx = W - 1 - x; break;
            case 3:
                sx = W - 1 - x;
                sy = H - 1 - y;
                break;
            case 4: sy = H - 1 - y; break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = H - 1 - x;
                break;
            case 7:
                sx = W - 1 - y;
                sy = H - 1 - x;
                break;
            case 8:
                sx = W - 1 - y;
                sy = x;
                break;
            }
            std::memcpy(d.At(x, y), s.At(sx, sy), 3);
        }
    }
    return d;
}

PictureStatus DecodePicture(std::span<const std::uint8_t> bytes, Picture& out, std::string& error)
{
    out = {};
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        const PictureStatus s = DecodeJpeg(bytes, out, error);
        if (s != kPictureOk)
            out = {};
        return s;
    }
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) {
        const PictureStatus s = DecodePng(bytes, out, error);
        if (s != kPictureOk)
            out = {};
        return s;
    }
    error = "not a JPEG or PNG picture";
    return kPictureUnknownType;
}

}  // namespace zelvo

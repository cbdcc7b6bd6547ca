/*
 * Makes JPEG and PNG files in memory from an RGB picture for tests. WriteJpeg compresses with
 * libjpeg into a buffer that the library allocates, optionally after an APP1 EXIF segment that
 * holds one orientation entry, and copies the result into a vector. WritePng sends libpng's output
 * through a callback that appends to a vector. It converts each pixel to the requested layout:
 * RGB, RGB with alpha, grey, 16-bit grey with alpha, a palette of the picture's colours, or
 * interlaced RGB. Errors are left to the libraries' default handlers.
 */
#include "tests/picture/PictureWrite.h"

#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace zelvo::test {

std::vector<std::uint8_t> WriteJpeg(const Picture& pic, const JpegSpec& spec)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // With mem null, libjpeg allocates the output buffer and sets mem and size when compression
    // finishes.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(pic.width);
    c.image_height = static_cast<JDIMENSION>(pic.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set first.
    jpeg_set_defaults(&c);
    // TRUE limits the quantisation values to the baseline range.
    jpeg_set_quality(&c, spec.quality, TRUE);
    if (spec.progressive)
        jpeg_simple_progression(&c);
    // Markers can only be written after jpeg_start_compress and before the first scanline.
    jpeg_start_compress(&c, TRUE);
    if (spec.exifOrientation) {
        // "Exif\0\0", TIFF header, IFD0 with one entry: orientation.
        const bool be = spec.bigEndianExif;
        // u16 writes the two bytes in the order that the TIFF byte-order mark below announces.
        auto u16 = [be](unsigned v) {
            return be ? std::vector<std::uint8_t>{std::uint8_t(v >> 8), std::uint8_t(v)}
                      : std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8)};
        };
        std::vector<std::uint8_t> app{'E', 'x', 'i', 'f', 0, 0};
        auto add = [&](const std::vector<std::uint8_t>& b) { app.insert(app.end(), b.begin(), b.end()); };
        // "II" marks little-endian and "MM" big-endian, followed by the TIFF magic number 42.
        add(be ? std::vector<std::uint8_t>{'M', 'M'} : std::vector<std::uint8_t>{'I', 'I'});
        add(u16(42));
        // IFD0 begins at offset 8, just past the 8-byte TIFF header.
        add(be ? std::vector<std::uint8_t>{0, 0, 0, 8} : std::vector<std::uint8_t>{8, 0, 0, 0});
        // One entry: tag 0x0112 (orientation), type 3 (SHORT), count 1.
        add(u16(1));
        add(u16(0x0112));
        add(u16(3));
        add(be ? std::vector<std::uint8_t>{0, 0, 0, 1} : std::vector<std::uint8_t>{1, 0, 0, 0});
        // A single SHORT fills the first 2 of the entry's 4 value bytes.
        add(u16(static_cast<unsigned>(spec.exifOrientation)));
        // Two padding bytes finish the value field, then a next-IFD offset of 0 ends the chain.
        add({0, 0, 0, 0, 0, 0});
        jpeg_write_marker(&c, JPEG_APP0 + 1, app.data(), static_cast<unsigned>(app.size()));
    }
    while (c.next_scanline < c.image_height) {
        // Each row is read directly from the picture as width × 3 RGB bytes. The cast only meets
        // libjpeg's non-const row type.
        auto* row = const_cast<JSAMPROW>(pic.At(0, static_cast<int>(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The buffer came from libjpeg's malloc, so it is copied into the vector and then freed with
    // free.
    std::vector<std::uint8_t> out(mem, mem + size);
    std::free(mem);
    return out;
}

namespace {
// libpng write callback: the io pointer is the output vector given in png_set_write_fn below.
void Append(png_structp png, png_bytep data, png_size_t n)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Output goes to memory, so a flush has nothing to do.
void NoFlush(png_structp) { }
}  // namespace

std::vector<std::uint8_t> WritePng(const Picture& pic, PngKind kind)
{
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, Append, NoFlush);
    const auto w = static_cast<png_uint_32>(pic.width), h = static_cast<png_uint_32>(pic.height);
    // bpp is the number of bytes per pixel in each output row. Grey with 16-bit alpha has 2
    // samples of 2 bytes, so 4.
    int type = PNG_COLOR_TYPE_RGB, depth = 8, bpp = 3;
    switch (kind) {
    case PngKind::kRgb:
    case PngKind::kRgbInterlaced: break;
    case PngKind::kRgbAlpha:
        type = PNG_COLOR_TYPE_RGB_ALPHA;
        bpp = 4;
        break;
    case PngKind::kGrey:
        type = PNG_COLOR_TYPE_GRAY;
        bpp = 1;
        break;
    case PngKind::kGreyAlpha16:
        type = PNG_COLOR_TYPE_GRAY_ALPHA;
        depth = 16;
        bpp = 4;
        break;
    case PngKind::kPalette:
        type = PNG_COLOR_TYPE_PALETTE;
        bpp = 1;
        break;
    }
    png_set_IHDR(png, info, w, h, depth, type,
                 kind == PngKind::kRgbInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Palette pictures: the distinct colours of the picture (at most 256).
    std::vector<png_color> palette;
    if (kind == PngKind::kPalette) {
        for (std::size_t i = 0; i < pic.rgb.size(); i += 3) {
            png_color c{pic.rgb[i], pic.rgb[i + 1], pic.rgb[i + 2]};
            bool known = false;
            for (const auto& p : palette)
                known |= p.red == c.red && p.green == c.green && p.blue == c.blue;
            if (!known && palette.size() < 256)
                palette.push_back(c);
        }
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    png_write_info(png, info);
    // Called after png_write_info so that png_write_image makes all seven Adam7 passes from the
    // full rows.
    if (kind == PngKind::kRgbInterlaced)
        png_set_interlace_handling(png);
    std::vector<std::vector<std::uint8_t>> rows(h, std::vector<std::uint8_t>(w * static_cast<png_uint_32>(bpp)));
    for (png_uint_32 y = 0; y < h; ++y) {
        for (png_uint_32 x = 0; x < w; ++x) {
            const std::uint8_t* s = pic.At(static_cast<int>(x), static_cast<int>(y));
            std::uint8_t* d = rows[y].data() + x * static_cast<png_uint_32>(bpp);
            // The grey value is the truncated mean: (10 + 20 + 31) / 3 = 20.
            const std::uint8_t grey = static_cast<std::uint8_t>((s[0] + s[1] + s[2]) / 3);
            const std::uint8_t alpha = s[0] == 0 ? 0 : 255;
            switch (kind) {
            case PngKind::kRgb:
            case PngKind::kRgbInterlaced: std::memcpy(d, s, 3); break;
            case PngKind::kRgbAlpha:
                std::memcpy(d, s, 3);
                d[3] = alpha;
                break;
            case PngKind::kGrey: d[0] = grey; break;
            case PngKind::kGreyAlpha16:
                // PNG stores 16-bit samples big-endian, so grey 20 written to both bytes becomes
                // 0x1414 = 5140. Alpha becomes 0 or 0xFFFF.
                d[0] = d[1] = grey;
                d[2] = d[3] = alpha;
                break;
            case PngKind::kPalette:
                // The palette entries are distinct, so at most one matches. A colour left out of a
                // full palette keeps the row's zero fill, index 0.
                for (std::size_t i = 0; i < palette.size(); ++i)
                    if (palette[i].red == s[0] && palette[i].green == s[1] && palette[i].blue == s[2])
                        d[0] = static_cast<std::uint8_t>(i);
                break;
            }
        }
    }
    std::vector<png_bytep> ptrs;
    for (auto& r : rows)
        ptrs.push_back(r.data());
    png_write_image(png, ptrs.data());
    png_write_end(png, nullptr);
    // png_destroy_write_struct frees both the write struct and the info struct.
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace zelvo::test

/*
 * Decodes a JPEG held in memory with libjpeg into three bytes per pixel, and records the header's
 * density and the sampling factors of the first two components. Fatal library errors do not end
 * the process: Exit long-jumps back to the setjmp in Run, so a broken stream just makes ok false.
 * DecodeJpeg installs that error handler before Run makes any library call, and then destroys the
 * decompressor whichever way Run returned. Empty input returns a Decoded with ok false without
 * calling the library.
 */
#include "tests/imaging/JpegDecode.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace zelvo::test {

namespace {

// pub must be the first member, so that the library's err pointer can be cast back to the whole
// Err to reach jump.
struct Err {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which would end the process.
[[noreturn]] void Exit(j_common_ptr c) { std::longjmp(reinterpret_cast<Err*>(c->err)->jump, 1); }

bool Run(jpeg_decompress_struct* d, Err* e, std::span<const std::uint8_t> bytes, Decoded* out)
{
    if (setjmp(e->jump))
        return false;
    jpeg_create_decompress(d);
    jpeg_mem_src(d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(d, TRUE);
    // RGB output gives three samples per pixel, matching the size that rgb is given below.
    d->out_color_space = JCS_RGB;
    out->densityUnit = d->density_unit;
    out->xDensity = d->X_density;
    out->yDensity = d->Y_density;
    out->hSamp0 = d->comp_info[0].h_samp_factor;
    out->vSamp0 = d->comp_info[0].v_samp_factor;
    out->hSamp1 = d->comp_info[1].h_samp_factor;
    out->vSamp1 = d->comp_info[1].v_samp_factor;
    out->progressive = d->progressive_mode;
    jpeg_start_decompress(d);
    out->width = static_cast<int>(d->output_width);
    out->height = static_cast<int>(d->output_height);
    // For example, a 1013 by 643 card needs 1013 × 643 × 3 = 1,954,077 bytes.
    out->rgb.resize(static_cast<std::size_t>(out->width) * out->height * 3);
    while (d->output_scanline < d->output_height) {
        JSAMPROW row = out->rgb.data() + static_cast<std::size_t>(d->output_scanline) * out->width * 3;
        jpeg_read_scanlines(d, &row, 1);
    }
    jpeg_finish_decompress(d);
    return true;
}

}  // namespace

Decoded DecodeJpeg(std::span<const std::uint8_t> bytes)
{
    Decoded out;
    if (bytes.empty())
        return out;
    jpeg_decompress_struct d{};
    Err e{};
    d.err = jpeg_std_error(&e.pub);
    e.pub.error_exit = Exit;
    out.ok = Run(&d, &e, bytes, &out);
    jpeg_destroy_decompress(&d);
    return out;
}

}  // namespace zelvo::test

#include "JpegEncode.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

namespace zelvo {

namespace {

struct ErrorMgr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void EmitNothing(j_common_ptr, int) { }

// Destination that appends to a vector through a small staging block:
// the vector only ever receives bytes (no zero-filled growth), and a
// vector reused from panel to panel keeps its memory. Growth failures end
// the encoding through the error exit, never with an exception through
// libjpeg.
constexpr std::size_t kChunk = 64 * 1024;

struct VectorDest {
    jpeg_destination_mgr pub;
    std::vector<std::uint8_t>* out;
    std::unique_ptr<JOCTET[]> block;
};

bool Append(std::vector<std::uint8_t>& v, const JOCTET* p, std::size_t n) noexcept
{
    try {
        v.insert(v.end(), p, p + n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void InitDest(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<VectorDest*>(cinfo->dest);
    d->pub.next_output_byte = d->block.get();
    d->pub.free_in_buffer = kChunk;
}

boolean EmptyDest(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<VectorDest*>(cinfo->dest);
    if (!Append(*d->out, d->block.get(), kChunk))
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    d->pub.next_output_byte = d->block.get();
    d->pub.free_in_buffer = kChunk;
    return TRUE;
}

void TermDest(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<VectorDest*>(cinfo->dest);
    if (!Append(*d->out, d->block.get(), kChunk - d->pub.free_in_buffer))
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
}

// Holds setjmp; every object here is trivial so a longjmp skips no
// destructor.
bool Compress(jpeg_compress_struct* cinfo, ErrorMgr* err, jpeg_destination_mgr* dest, const Image* img)
{
    if (setjmp(err->jump))
        return false;
    jpeg_create_compress(cinfo);
    cinfo->dest = dest;
    cinfo->image_width = static_cast<JDIMENSION>(img->width);
    cinfo->image_height = static_cast<JDIMENSION>(img->height);
    cinfo->input_components = 3;
    // Pixels are blue, green, red in memory; the encoder takes them as
    // they are, so the file carries the true red, green and blue.
    cinfo->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    cinfo->comp_info[0].h_samp_factor = 2;
    cinfo->comp_info[0].v_samp_factor = 2;
    cinfo->comp_info[1].h_samp_factor = 1;
    cinfo->comp_info[1].v_samp_factor = 1;
    cinfo->comp_info[2].h_samp_factor = 1;
    cinfo->comp_info[2].v_samp_factor = 1;
    cinfo->progressive_mode = FALSE;
    cinfo->optimize_coding = FALSE;
    jpeg_set_quality(cinfo, img->jpegQuality, FALSE);
    cinfo->density_unit = 1;
    cinfo->X_density = static_cast<UINT16>(img->xdpi);
    cinfo->Y_density = static_cast<UINT16>(img->ydpi);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        // Stored rows run bottom first; the file wants the top row first.
        const int row = img->height - 1 - static_cast<int>(cinfo->next_scanline);
        JSAMPROW line = const_cast<JSAMPROW>(img->Row(row));
        jpeg_write_scanlines(cinfo, &line, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

bool EncodeJpeg(const Image& img, std::vector<std::uint8_t>& out, std::string& error)
{
    out.clear();
    if (!img.IsValid()) {
        error = "empty image";
        return false;
    }
    if (img.xdpi < 0 || img.xdpi > 65535 || img.ydpi < 0 || img.ydpi > 65535) {
        error = "resolution out of range";
        return false;
    }
    jpeg_compress_struct cinfo{};
    ErrorMgr err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitNothing;
    // Room for a noisy photo at the highest quality (which can pass 1.5
    // bytes a pixel) up front, so the output is not copied as it grows;
    // pages of it that stay unused are never touched.
    try {
        out.reserve(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 3);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    VectorDest dest{};
    try {
        dest.block = std::make_unique_for_overwrite<JOCTET[]>(kChunk);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    dest.pub.init_destination = InitDest;
    dest.pub.empty_output_buffer = EmptyDest;
    dest.pub.term_destination = TermDest;
    dest.out = &out;
    const bool ok = Compress(&cinfo, &err, &dest.pub, &img);
    jpeg_destroy_compress(&cinfo);
    if (!ok) {
        error = err.message;
        out.clear();
        return false;
    }
    error.clear();
    return true;
}

}  // namespace zelvo

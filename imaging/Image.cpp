/*
 * Holds images of three bytes per pixel, with rows stored bottom first, and the operations on
 * them. Reads 24-bit uncompressed bitmaps either as a view into the file bytes or as a copied
 * Image, and writes them back. Also covers nearest-neighbour resampling, rotations, the
 * transposing TurnToCard, vertical flips, line drawing, and an allocator that gives blocks of 1
 * MiB or more 2 MiB alignment. Every size passes SizeOk. Reshape catches bad_alloc and leaves a 0
 * x 0 image, which the other functions check through IsValid or a returned bool. Views borrow
 * their pixels, so the bytes behind an ImageView must outlive it.
 */
#include "Image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <sys/mman.h>

namespace zelvo {

namespace {

// Beyond this the pipeline has no business: 64 Mi pixels is a 1200 dpi
// page several times over.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 26;

// Little-endian reads; callers check first that the span is long enough.
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

bool SizeOk(std::int64_t w, std::int64_t h)
{
    // The product is taken in 64 bits. 10000 x 7000 is 70,000,000 pixels, which fails the 2^26 =
    // 67,108,864 limit even where each side is within kMaxSide.
    return w > 0 && h > 0 && w <= Image::kMaxSide && h <= Image::kMaxSide && w * h <= kMaxPixels;
}

// A new image with the geometry and settings of src but size w x h.
Image Like(const Image& src, int w, int h)
{
    Image out;
    out.Reshape(w, h);
    // If the size is refused, out stays 0 x 0 but still takes src's settings.
    out.SettingsFrom(src);
    return out;
}

}  // namespace

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLarge = std::size_t{1} << 20;
}  // namespace

// Requests under 1 MiB go to malloc, with 0 raised to 1 byte so a null return always means
// failure. Larger requests are rounded up to whole 2 MiB pages, because aligned_alloc wants a size
// that is a multiple of the alignment; 3 MiB + 1 byte becomes 4 MiB. Throws bad_alloc on failure.
void* AllocateLarge(std::size_t bytes)
{
    if (bytes < kLarge) {
        if (void* p = std::malloc(bytes ? bytes : 1))
            return p;
        throw std::bad_alloc();
    }
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

// Both allocation paths end in free, so the size is not needed.
void FreeLarge(void* p, std::size_t) noexcept { std::free(p); }

bool Image::Create(int w, int h, std::uint8_t fill)
{
    if (!Reshape(w, h))
        return false;
    // fill goes into every byte, so into each of the three channels of every pixel.
    std::fill(pixels.begin(), pixels.end(), fill);
    return true;
}

bool Image::Reshape(int w, int h)
{
    if (!SizeOk(w, h)) {
        // Any refused size leaves a 0 x 0 image with no pixels and returns false.
        width = height = 0;
        pixels.clear();
        return false;
    }
    try {
        // Three bytes per pixel. Width and height change only after the resize succeeds, so they
        // never describe more than pixels holds.
        pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    } catch (const std::bad_alloc&) {
        width = height = 0;
        pixels.clear();
        return false;
    }
    width = w;
    height = h;
    return true;
}

void Image::Destroy()
{
    width = 0;
    height = 0;
    pixels.clear();
    // Unlike Reshape, which keeps the capacity, this asks for the memory back.
    pixels.shrink_to_fit();
}

namespace {

struct BmpHeader {
    std::int32_t width = 0;
    std::int32_t rawHeight = 0;  // negative: rows run top-down
    // Absolute height, widened to 64 bits so a raw height of INT32_MIN cannot overflow.
    std::int64_t height = 0;
    std::uint32_t offBits = 0;
    std::uint32_t infoSize = 0;
};

constexpr std::size_t kBmpFileHeader = 14;

// The file and info headers of a 24-bit uncompressed bitmap; bytes may end
// after the headers.
bool ReadBmpHeader(std::span<const std::uint8_t> bytes, BmpHeader& out, std::string& error)
{
    // At least the 14-byte file header and a 40-byte info header must be present.
    if (bytes.size() < kBmpFileHeader + 40 || bytes[0] != 'B' || bytes[1] != 'M') {
        error = "not a bitmap";
        return false;
    }
    out.offBits = Le32(bytes, 10);
    out.infoSize = Le32(bytes, 14);
    // infoSize must fit in the bytes after the file header. The subtraction cannot wrap, because
    // the size is at least 54 here.
    if (out.infoSize < 40 || out.infoSize > bytes.size() - kBmpFileHeader) {
        error = "bad info header size";
        return false;
    }
    // A negative width is rejected by SizeOk below.
    out.width = static_cast<std::int32_t>(Le32(bytes, 18));
    out.rawHeight = static_cast<std::int32_t>(Le32(bytes, 22));
    const std::uint16_t planes = Le16(bytes, 26);
    const std::uint16_t bpp = Le16(bytes, 28);
    const std::uint32_t compression = Le32(bytes, 30);
    // Only planes 1, 24 bits per pixel and compression 0 are accepted.
    if (planes != 1 || bpp != 24 || compression != 0) {
        error = "only uncompressed 24-bit bitmaps are read";
        return false;
    }
    out.height = std::abs(static_cast<std::int64_t>(out.rawHeight));
    if (!SizeOk(out.width, out.height)) {
        error = "bad bitmap size";
        return false;
    }
    return true;
}

void TakeBmpSettings(std::span<const std::uint8_t> bytes, Image& settings)
{
    // Converts pixels per metre to dpi, rounded: 11811 gives 299.99, so 300. Zero, and values that
    // turn negative as int32, give kDefaultDpi.
    const auto dpiOf = [](std::uint32_t ppm) {
        const auto p = static_cast<std::int32_t>(ppm);
        return p > 0 ? static_cast<int>(std::floor(p * 254.0 / 10000.0 + 0.5)) : Image::kDefaultDpi;
    };
    settings.xdpi = dpiOf(Le32(bytes, 38));
    settings.ydpi = dpiOf(Le32(bytes, 42));
    settings.lastError.clear();
}

// Stored rows (bottom first) from rows as they lie, first row at first.
void ViewRows(const BmpHeader& b, const std::uint8_t* first, std::int64_t stride, ImageView& view)
{
    view.width = b.width;
    view.height = static_cast<int>(b.height);
    // Example: height 3 with a 12-byte stride puts data at first + 24 with a stride of -12.
    if (b.rawHeight < 0) {
        // Top-down rows: the stored first row is the file's last.
        view.data = first + stride * (b.height - 1);
        view.stride = static_cast<std::ptrdiff_t>(-stride);
    } else {
        view.data = first;
        view.stride = static_cast<std::ptrdiff_t>(stride);
    }
}

}  // namespace

bool ViewBmp(std::span<const std::uint8_t> bytes, ImageView& view, Image& settings, std::string& error)
{
    BmpHeader b;
    if (!ReadBmpHeader(bytes, b, error))
        return false;
    const std::int64_t rowBytes = std::int64_t{b.width} * 3;
    // Rows are padded to a multiple of 4 bytes, so width 5 gives 15 bytes per row and a stride of
    // 16.
    const std::int64_t stride = (rowBytes + 3) & ~std::int64_t{3};
    // The last row may come without its padding; every pixel must be there.
    const std::int64_t need = std::int64_t{b.offBits} + stride * (b.height - 1) + rowBytes;
    // offBits may not point into the headers. The 64-bit arithmetic cannot overflow within
    // SizeOk's limits.
    if (b.offBits < kBmpFileHeader + b.infoSize || need > static_cast<std::int64_t>(bytes.size())) {
        error = "bitmap data cut short";
        return false;
    }
    // No copy is made: view points into bytes, which must outlive it.
    ViewRows(b, bytes.data() + b.offBits, stride, view);
    TakeBmpSettings(bytes, settings);
    return true;
}

// Like ViewBmp, except the header comes alone and the pixels come already laid out in rows. rows
// must match the header's size and have a positive stride of at least one row's bytes. A top-down
// header negates that stride.
bool ViewBmpRows(std::span<const std::uint8_t> header, const ImageView& rows, ImageView& view, Image& settings,
                 std::string& error)
{
    BmpHeader b;
    if (!ReadBmpHeader(header, b, error))
        return false;
    if (rows.width != b.width || rows.height != b.height || !rows.data ||
        rows.stride < static_cast<std::ptrdiff_t>(std::int64_t{b.width} * 3)) {
        error = "bitmap data cut short";
        return false;
    }
    ViewRows(b, rows.data, rows.stride, view);
    TakeBmpSettings(header, settings);
    return true;
}

bool DecodeBmp(std::span<const std::uint8_t> bytes, Image& out, std::string& error)
{
    ImageView view;
    Image settings;
    if (!ViewBmp(bytes, view, settings, error))
        return false;
    // out is untouched if the bitmap is refused; a failed Reshape leaves it 0 x 0.
    if (!out.Reshape(view.width, view.height)) {
        error = "out of memory";
        return false;
    }
    for (int y = 0; y < view.height; ++y)
        std::memcpy(out.Row(y), view.Row(y), out.Stride());
    out.SettingsFrom(settings);
    return true;
}

std::vector<std::uint8_t> EncodeBmp(const Image& img) { return EncodeBmp(img.View(), img); }

std::vector<std::uint8_t> EncodeBmp(const ImageView& img, const Image& settings)
{
    // An empty image gives an empty vector rather than a header-only file.
    if (img.width <= 0 || img.height <= 0)
        return {};
    const std::size_t rowBytes = static_cast<std::size_t>(img.width) * 3;
    const std::size_t stride = (rowBytes + 3) & ~std::size_t{3};
    const std::size_t dataSize = stride * static_cast<std::size_t>(img.height);
    // 54 header bytes (14 + 40), then rows padded to 4 bytes. The vector starts zeroed, so the
    // padding and the compression field stay 0.
    std::vector<std::uint8_t> out(54 + dataSize, 0);
    std::uint8_t* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, static_cast<std::uint32_t>(out.size()));
    Put32(h + 10, 54);
    Put32(h + 14, 40);
    Put32(h + 18, static_cast<std::uint32_t>(img.width));
    // A positive height marks bottom-up rows; row y of img is written as the file's row y.
    Put32(h + 22, static_cast<std::uint32_t>(img.height));
    h[26] = 1;
    h[28] = 24;
    Put32(h + 34, static_cast<std::uint32_t>(dataSize));
    // Converts dpi back to pixels per metre: 300 dpi gives 11811.02, which rounds to 11811.
    Put32(h + 38, static_cast<std::uint32_t>(std::floor(settings.xdpi * 10000.0 / 254.0 + 0.5)));
    Put32(h + 42, static_cast<std::uint32_t>(std::floor(settings.ydpi * 10000.0 / 254.0 + 0.5)));
    for (int y = 0; y < img.height; ++y)
        std::memcpy(out.data() + 54 + static_cast<std::size_t>(y) * stride, img.Row(y), rowBytes);
    return out;
}

Image Resample(const Image& src, int newWidth, int newHeight)
{
    Image out;
    // Settings are taken first. An invalid source gives an image of the new size with no pixels
    // copied in.
    out.SettingsFrom(src);
    if (src.IsValid())
        Resample(src.View(), newWidth, newHeight, out);
    else
        out.Reshape(newWidth, newHeight);
    return out;
}

void Resample(const ImageView& src, int newWidth, int newHeight, Image& out)
{
    // If out cannot take the new size, or src is empty, no pixels are written.
    if (!out.Reshape(newWidth, newHeight) || src.width <= 0 || src.height <= 0)
        return;
    // Nearest neighbour: output column x reads source column x * fx, truncated. Widths 4 to 3 give
    // fx 1.33 and columns 0, 1 and 2. The min keeps float rounding from stepping past the last
    // column.
    const float fx = static_cast<float>(src.width) / static_cast<float>(newWidth);
    const float fy = static_cast<float>(src.height) / static_cast<float>(newHeight);
    std::vector<int> srcX(static_cast<std::size_t>(newWidth));
    for (int x = 0; x < newWidth; ++x)
        srcX[static_cast<std::size_t>(x)] = std::min(src.width - 1, static_cast<int>(static_cast<float>(x) * fx));
    for (int y = 0; y < newHeight; ++y) {
        const int sy = std::min(src.height - 1, static_cast<int>(static_cast<float>(y) * fy));
        const std::uint8_t* s = src.Row(sy);
        std::uint8_t* d = out.Row(y);
        for (int x = 0; x < newWidth; ++x) {
            const std::uint8_t* p = s + static_cast<std::size_t>(srcX[static_cast<std::size_t>(x)]) * 3;
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
            d += 3;
        }
    }
}

namespace {

// A w x h image with the settings of src in which every pixel (x, y) of
// src lands at to(out, x, y).
template <typename To>
Image Turned(const Image& src, int w, int h, To to)
{
    // A refused size returns the 0 x 0 image unfilled.
    Image out = Like(src, w, h);
    if (!out.IsValid())
        return out;
    for (int y = 0; y < src.height; ++y) {
        const std::uint8_t* s = src.Row(y);
        for (int x = 0; x < src.width; ++x, s += 3)
            std::memcpy(to(out, x, y), s, 3);
    }
    return out;
}

}  // namespace

// In stored coordinates (row 0 at the bottom), a clockwise turn as seen
// sends (x, y) to (y, W - 1 - x); a counter-clockwise turn to (H - 1 - y, x).
Image RotateRight(const Image& src)
{
    // Example: a 4 x 2 source sends (0, 0) to (0, 3) of the 2 x 4 result.
    return Turned(src, src.height, src.width,
                  [&src](Image& out, int x, int y) { return out.At(y, src.width - 1 - x); });
}

Image RotateLeft(const Image& src)
{
    return Turned(src, src.height, src.width,
                  [&src](Image& out, int x, int y) { return out.At(src.height - 1 - y, x); });
}

Image Rotate180(const Image& src)
{
    return Turned(src, src.width, src.height,
                  [&src](Image& out, int x, int y) { return out.At(src.width - 1 - x, src.height - 1 - y); });
}

void TurnToCard(const Image& src, Image& out, bool halfPanel)
{
    // Settings are taken even when src is invalid, which leaves out 0 x 0.
    out.SettingsFrom(src);
    if (src.IsValid())
        TurnToCard(src.View(), out, halfPanel);
    else
        out.Reshape(0, 0);
}

// Writes src transposed into out, which is src.height wide and src.width high, swapping the first
// and third byte of each pixel, so (x, y) lands at (y, x). With halfPanel it lands at (h - 1 - y,
// w - 1 - x) instead, the transpose turned half round. In a 3 x 2 source, (2, 0) goes to (0, 2),
// or to (1, 0) with halfPanel.
void TurnToCard(const ImageView& src, Image& out, bool halfPanel)
{
    if (!out.Reshape(src.height, src.width))
        return;
    // Blocks keep both the rows read and the rows written in cache.
    constexpr int kBlock = 32;
    const int w = src.width;
    const int h = src.height;
    const std::ptrdiff_t outStride = static_cast<std::ptrdiff_t>(out.Stride());
    // One source pixel to the right is one output row further; halfPanel steps back one output row
    // instead.
    const std::ptrdiff_t step = halfPanel ? -outStride : outStride;
    for (int y0 = 0; y0 < h; y0 += kBlock) {
        const int y1 = std::min(y0 + kBlock, h);
        for (int x0 = 0; x0 < w; x0 += kBlock) {
            const int x1 = std::min(x0 + kBlock, w);
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* s = src.Row(y) + static_cast<std::size_t>(x0) * 3;
                std::uint8_t* d = halfPanel ? out.At(h - 1 - y, w - 1 - x0) : out.At(y, x0);
                for (int x = x0; x < x1; ++x, s += 3, d += step) {
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                }
            }
        }
    }
}

void FlipVertical(Image& img)
{
    // Rows are swapped in pairs from both ends; the middle row of an odd height stays put.
    for (int top = 0, bottom = img.height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(img.Row(top), img.Row(top) + img.Stride(), img.Row(bottom));
}

void DrawHLine(Image& img, int x0, int x1, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    if (y < 0 || y >= img.height)
        return;
    // Ends may come in either order. After clipping to the image, a line wholly outside leaves x0
    // above x1 and draws nothing; x0 = -5 and x1 = 3 draw 0 to 3.
    if (x0 > x1)
        std::swap(x0, x1);
    x0 = std::max(x0, 0);
    x1 = std::min(x1, img.width - 1);
    for (int x = x0; x <= x1; ++x) {
        std::uint8_t* p = img.At(x, y);
        // Bytes go in b, g, r order.
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
}

}  // namespace zelvo

// The pipeline's own 24-bit image and the pure operations on it: BMP in
// and out of memory, nearest-neighbour resampling, turns, flips and lines.
// Nothing here touches a file, a clock or a device, so a fuzzer can build
// the BMP decoder alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelvo {

// Memory for image-sized buffers: blocks of a megabyte and more are laid on
// 2 MiB boundaries and offered to the kernel as huge pages, so a card-sized
// image costs one page fault instead of hundreds. Throws std::bad_alloc.
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* p, std::size_t bytes) noexcept;

// An allocator whose resize leaves new elements uninitialised: image and
// encoder buffers are written whole right after they grow, and zeroing
// them first would touch every page twice.
template <typename T>
struct UninitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <typename U>
    UninitAllocator(const UninitAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... A>
    void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using Bytes = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

// Rows of 24-bit pixels held elsewhere (a bitmap in memory), bottom row
// first like Image; stride may be negative for top-down rows.
struct ImageView {
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    const std::uint8_t* data = nullptr;
    [[nodiscard]] const std::uint8_t* Row(int y) const { return data + y * stride; }
};

// Rows are stored bottom row first (row 0 is the bottom row as seen) and
// pixels as blue, green, red, like a Windows bitmap. Rows are packed
// (width * 3 bytes, no padding). Resolution and JPEG quality travel with
// the image into the encoder.
struct Image {
    static constexpr int kDefaultDpi = 96;
    static constexpr int kDefaultQuality = 90;
    // Larger sides are refused: no card page comes near, and it keeps
    // every size computation far from overflow.
    static constexpr int kMaxSide = 1 << 15;

    int width = 0;
    int height = 0;
    Bytes pixels;
    int xdpi = kDefaultDpi;
    int ydpi = kDefaultDpi;
    int jpegQuality = kDefaultQuality;
    std::string lastError;

    // width x height, every byte set to fill. False (and an empty image)
    // when the size is out of range. Keeps the pixel buffer's capacity, so
    // images reused from side to side cost no new memory.
    bool Create(int w, int h, std::uint8_t fill = 0xFF);
    // Like Create, for callers that write every pixel: the bytes are left
    // as they happen to be.
    bool Reshape(int w, int h);
    void Destroy();
    // Resolution, quality and error text of src; the pixels are not touched.
    void SettingsFrom(const Image& src)
    {
        xdpi = src.xdpi;
        ydpi = src.ydpi;
        jpegQuality = src.jpegQuality;
        lastError = src.lastError;
    }
    [[nodiscard]] bool IsValid() const { return width > 0 && height > 0; }
    [[nodiscard]] std::size_t Stride() const { return static_cast<std::size_t>(width) * 3; }
    std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * Stride(); }
    [[nodiscard]] const std::uint8_t* Row(int y) const
    {
        return pixels.data() + static_cast<std::size_t>(y) * Stride();
    }
    std::uint8_t* At(int x, int y) { return Row(y) + static_cast<std::size_t>(x) * 3; }
    [[nodiscard]] const std::uint8_t* At(int x, int y) const { return Row(y) + static_cast<std::size_t>(x) * 3; }
    [[nodiscard]] ImageView View() const
    {
        return {width, height, static_cast<std::ptrdiff_t>(Stride()), pixels.data()};
    }
};

// Decodes an uncompressed 24-bit Windows bitmap (bottom-up or top-down)
// into out (reusing its buffer). Every header field is checked against the
// input before a pixel is read; on failure out is left as it was and false
// is returned with a reason in error.
bool DecodeBmp(std::span<const std::uint8_t> bytes, Image& out, std::string& error);
// The same checks, but the pixels stay where they are: view shows the
// rows inside bytes, and the resolution goes to settings (no pixels).
bool ViewBmp(std::span<const std::uint8_t> bytes, ImageView& view, Image& settings, std::string& error);
// The same for a bitmap whose rows lie apart from its headers: rows gives
// them as they lie, first row first (stride at least width * 3, rows
// bottom first unless the header's height is negative).
bool ViewBmpRows(std::span<const std::uint8_t> header, const ImageView& rows, ImageView& view, Image& settings,
                 std::string& error);

// A standard bottom-up 24-bit bitmap with rows padded to 4 bytes.
std::vector<std::uint8_t> EncodeBmp(const Image& img);
std::vector<std::uint8_t> EncodeBmp(const ImageView& view, const Image& settings);

// Nearest neighbour: new (x, y) takes old (x * W/newW, y * H/newH) with
// single-precision scale factors, truncated.
Image Resample(const Image& src, int newWidth, int newHeight);
// Into out, whose buffer and settings are kept.
void Resample(const ImageView& src, int newWidth, int newHeight, Image& out);

// Quarter turns as the picture is seen (top row first), half turn, and the
// exchange of rows top to bottom.
Image RotateRight(const Image& src);
Image RotateLeft(const Image& src);
Image Rotate180(const Image& src);
void FlipVertical(Image& img);

// Horizontal line on stored row y from x0 to x1 inclusive; points outside
// the image are ignored.
void DrawHLine(Image& img, int x0, int x1, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r);

// The card image from a decoded page in one pass: red and blue exchanged,
// turned right (left when halfPanel) as seen, then flipped vertically.
// In stored coordinates that is a transpose (an anti-transpose when
// halfPanel).
void TurnToCard(const Image& src, Image& card, bool halfPanel);
// The same from rows held elsewhere; card's settings are kept.
void TurnToCard(const ImageView& src, Image& card, bool halfPanel);

}  // namespace zelvo

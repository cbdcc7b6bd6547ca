// The pipeline's own 24-bit image and the pure operations on it: BMP in
// and out of memory, nearest-neighbour resampling, turns, flips and lines.
// Nothing here touches a file, a clock or a device, so a fuzzer can build
// the BMP decoder alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zelvo {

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
    std::vector<std::uint8_t> pixels;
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
    [[nodiscard]] const std::uint8_t* At(int x, int y) const
    {
        return Row(y) + static_cast<std::size_t>(x) * 3;
    }
};

// Decodes an uncompressed 24-bit Windows bitmap (bottom-up or top-down)
// into out (reusing its buffer). Every header field is checked against the
// input before a pixel is read; on failure out is left as it was and false
// is returned with a reason in error.
bool DecodeBmp(std::span<const std::uint8_t> bytes, Image& out, std::string& error);

// A standard bottom-up 24-bit bitmap with rows padded to 4 bytes.
std::vector<std::uint8_t> EncodeBmp(const Image& img);

// Nearest neighbour: new (x, y) takes old (x * W/newW, y * H/newH) with
// single-precision scale factors, truncated.
Image Resample(const Image& src, int newWidth, int newHeight);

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

}  // namespace zelvo

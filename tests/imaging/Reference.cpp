/*
 * Reference card geometry and tone operations, each written as a direct loop over pixels.
 * CardFromPage swaps channels 0 and 2, shrinks pages wider than 1000 to exactly 643 by 1013 by
 * nearest-neighbour sampling, then turns the page a quarter turn and flips its rows. After that
 * swap channel 0 holds blue, which is why Saturate and Balance read their channels in the order
 * blue, green, red. Each tone function changes its image in place, and Tone runs them in a fixed
 * order.
 */
#include "tests/imaging/Reference.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/ImageFx.h"

namespace zelvo::ref {

namespace {

// Returns a reference, so the same helper both reads and writes one channel byte.
std::uint8_t& Ch(Image& img, int x, int y, int c) { return img.At(x, y)[c]; }

int Clamp(long v) { return static_cast<int>(std::clamp<long>(v, 0, 255)); }

}  // namespace

Image CardFromPage(const Image& page, bool halfPanel)
{
    Image src = page;
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x)
            std::swap(Ch(src, x, y, 0), Ch(src, x, y, 2));
    // Only wide pages are resampled, always to 643 by 1013 whatever their aspect; for a width of
    // 1286, fx is 2.0 and output column 10 samples source column 20.
    if (src.width > 1000) {
        Image r;
        r.Create(643, 1013);
        const float fx = static_cast<float>(src.width) / 643.0f;
        const float fy = static_cast<float>(src.height) / 1013.0f;
        for (int y = 0; y < 1013; ++y)
            for (int x = 0; x < 643; ++x)
                for (int c = 0; c < 3; ++c)
                    Ch(r, x, y, c) = Ch(src, static_cast<int>(static_cast<float>(x) * fx),
                                        static_cast<int>(static_cast<float>(y) * fy), c);
        src = r;
    }
    // Work as seen (top row first): seen(x, s) is stored row height-1-s.
    const int w = src.width, h = src.height;
    // The turned image swaps the sizes: a 643 by 1013 page becomes 1013 wide and 643 tall, the
    // card shape that the device tests decode.
    Image turned;
    turned.Create(h, w);
    for (int s = 0; s < h; ++s) {
        for (int x = 0; x < w; ++x) {
            // Clockwise: (x, s) goes to column h-1-s, seen row x.
            // Counter-clockwise: to column s, seen row w-1-x.
            const int nx = halfPanel ? s : h - 1 - s;
            const int ns = halfPanel ? w - 1 - x : x;
            for (int c = 0; c < 3; ++c)
                Ch(turned, nx, w - 1 - ns, c) = Ch(src, x, h - 1 - s, c);
        }
    }
    // Writes each row to the mirrored row index, which reverses the vertical order of the turned
    // image.
    Image flipped;
    flipped.Create(turned.width, turned.height);
    for (int y = 0; y < turned.height; ++y)
        for (int x = 0; x < turned.width; ++x)
            for (int c = 0; c < 3; ++c)
                Ch(flipped, x, turned.height - 1 - y, c) = Ch(turned, x, y, c);
    // Carries the page's resolution and JPEG quality onto the result, which is built new rather
    // than copied from the page.
    flipped.xdpi = page.xdpi;
    flipped.ydpi = page.ydpi;
    flipped.jpegQuality = page.jpegQuality;
    return flipped;
}

// Blurs with the three-tap kernel along rows and then along columns, and adds amount times the
// difference from the blur; for example, v 100, blur 90 and amount 2 give 120. An amount of 0
// leaves every byte as it was.
void Unsharp(Image& img, int amount)
{
    const auto k = BlurKernel();
    const auto blur = [&](auto get, int i, int n) {
        if (i >= 1 && i + 1 < n) {
            float sum = 0;
            sum += k[0] * static_cast<float>(get(i - 1));
            sum += k[1] * static_cast<float>(get(i));
            sum += k[2] * static_cast<float>(get(i + 1));
            return Clamp(static_cast<long>(0.5f + sum));
        }
        // At the image's edges only the taps that fall inside are used, divided by the sum of
        // their weights so that the blur keeps its level.
        float sum = 0, scale = 0;
        for (int j = -1; j <= 1; ++j) {
            if (i + j < 0 || i + j >= n)
                continue;
            scale += k[static_cast<std::size_t>(j + 1)];
            sum += static_cast<float>(get(i + j)) * k[static_cast<std::size_t>(j + 1)];
        }
        return Clamp(static_cast<long>(0.5f + sum / scale));
    };
    // The row pass writes to a copy; the column pass reads that copy and reads each original value
    // just before overwriting it.
    Image rows = img;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 3; ++c)
                Ch(rows, x, y, c) =
                    static_cast<std::uint8_t>(blur([&](int i) { return Ch(img, i, y, c); }, x, img.width));
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int b = blur([&](int i) { return Ch(rows, x, i, c); }, y, img.height);
                const int v = Ch(img, x, y, c);
                Ch(img, x, y, c) = static_cast<std::uint8_t>(Clamp(v + static_cast<long>(amount) * (v - b)));
            }
}

// A contrast of 50 gives a factor of 1.0 and a brightness of 50 adds back 128, so the neutral pair
// returns early. With contrast 100, a value of 200 becomes 72 × 1.5 + 128.5 = 236.5, stored as
// 236. Pure white pixels are skipped.
void Light(Image& img, int brightness, int contrast)
{
    if (brightness == 50 && contrast == 50)
        return;
    const float c = static_cast<float>(contrast + 50) / 100.0f;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            std::uint8_t* p = img.At(x, y);
            if (p[0] == 255 && p[1] == 255 && p[2] == 255)
                continue;
            for (int ch = 0; ch < 3; ++ch) {
                const float v = static_cast<float>(p[ch] - 128) * c + static_cast<float>(brightness + 78) + 0.5f;
                p[ch] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
            }
        }
}

void Saturate(Image& img, int delta)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            std::uint8_t* p = img.At(x, y);
            // Passed as red, green, blue from channels 2, 1, 0, and written back in the same
            // reversed order.
            Hsl hsl = RgbToHsl(p[2], p[1], p[0]);
            hsl.s = std::clamp(hsl.s + delta, 0, 255);
            int r, g, b;
            HslToRgb(hsl, r, g, b);
            p[0] = static_cast<std::uint8_t>(Clamp(b));
            p[1] = static_cast<std::uint8_t>(Clamp(g));
            p[2] = static_cast<std::uint8_t>(Clamp(r));
        }
}

void Gamma(Image& img, float gamma)
{
    // The negated test also rejects NaN as well as zero and negative values.
    if (!(gamma > 0))
        return;
    const double inv = 1.0 / static_cast<double>(gamma);
    for (auto& v : img.pixels) {
        // Scales v to the power 1/gamma so that 0 and 255 map to themselves; with gamma 2, a value
        // of 64 gives 8 / (15.97 / 255) = 127.7, stored as 127.
        const double d = std::pow(static_cast<double>(v), inv) / (std::pow(255.0, inv) / 255.0);
        v = static_cast<std::uint8_t>(std::clamp(static_cast<int>(d), 0, 255));
    }
}

void Balance(Image& img, int red, int green, int blue)
{
    // The settings are ordered by channel index: blue, green, red.
    const int settings[3] = {blue, green, red};
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int s = settings[c];
                std::uint8_t& v = Ch(img, x, y, c);
                // Each step away from 50 moves a value by 2.55 levels, truncated; red at 60 turns
                // 100 into 125.
                if (s > 50) {
                    const double d = v + (s - 50) * 2.55;
                    v = d >= 255.0 ? 255 : static_cast<std::uint8_t>(d);
                } else if (s < 50) {
                    const double d = v - (50 - s) * 2.55;
                    v = d <= 0.0 ? 0 : static_cast<std::uint8_t>(d);
                }
            }
}

// Sharpening is clamped to 0 to 15; saturation runs only when non-zero, and gamma only when it is
// positive and not 100 (a factor of 1.0). Light and Balance leave values unchanged at 50.
void Tone(Image& img, const Settings& s)
{
    Unsharp(img, std::clamp(s.sharpening, 0, 15));
    Light(img, s.brightness, s.contrast);
    if (s.saturate != 0)
        ref::Saturate(img, s.saturate);
    if (s.gamma > 0 && s.gamma != 100)
        Gamma(img, static_cast<float>(s.gamma) / 100.0f);
    Balance(img, s.red, s.green, s.blue);
}

}  // namespace zelvo::ref

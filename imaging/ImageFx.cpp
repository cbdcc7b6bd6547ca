/*
 * Implements the pixel operations declared in ImageFx.h, each working in place on an Image. Black
 * extraction, its repair and widening, and high-contrast mono are plain loops. The unsharp mask
 * blurs with a three-tap kernel and sends the long runs of each row to simd::Blur and
 * simd::Sharpen. Brightness and contrast, saturation, gamma and balance tables each fill a
 * ToneStep and pass it to ApplyTone, so simd::ApplyTone does all of them in one pass. FillRemoved
 * and WidenBlack read the k image that SplitBlack writes.
 */
#include "ImageFx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/ImageFxWide.h"

namespace zelvo {

namespace {

constexpr int kHslMax = 255;
constexpr int kRgbMax = 255;
constexpr int kHueUndefined = kHslMax * 2 / 3;  // 170

// Limits to 0..255 before narrowing, so a negative or oversized sum cannot wrap around.
std::uint8_t Clamp8(std::int64_t v) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255)); }

}  // namespace

int SplitBlack(Image& colour, Image& k, bool halfPanel)
{
    // Every byte of k is written here, so k is not filled first.
    if (!k.Reshape(colour.width, colour.height))
        return 0;
    k.SettingsFrom(colour);
    int dots = 0;
    for (int y = 0; y < colour.height; ++y) {
        std::uint8_t* c = colour.Row(y);
        std::uint8_t* kk = k.Row(y);
        for (int x = 0; x < colour.width; ++x, c += 3, kk += 3) {
            // All three channels must be below 64. For example, (10, 20, 70) is not black because
            // its red is 70.
            const bool black = c[0] < 64 && c[1] < 64 && c[2] < 64 && !(halfPanel && x <= 400);
            for (int i = 0; i < 3; ++i) {
                // k takes the pixel before colour overwrites it, so the two steps must stay in
                // this order.
                kk[i] = black ? c[i] : 255;
                c[i] = black ? 255 : c[i];
            }
            dots += black ? 1 : 0;
        }
    }
    return dots;
}

void FillRemoved(Image& colour, const Image& k)
{
    // Border rows and columns are skipped. The left neighbour may already have been filled in this
    // scan, so a whole run of removed pixels takes the colour of the last kept pixel before the
    // run.
    for (int y = 1; y < colour.height - 1; ++y) {
        std::uint8_t* c = colour.Row(y);
        const std::uint8_t* kk = k.Row(y);
        for (int x = 1; x < colour.width - 1; ++x) {
            if (kk[x * 3] != 255)
                std::memcpy(c + x * 3, c + (x - 1) * 3, 3);
        }
    }
}

void WidenBlack(Image& k)
{
    for (int y = 1; y < k.height - 1; ++y) {
        std::uint8_t* kk = k.Row(y);
        // Pixel x is written only after x + 1 is read, and x + 1 is not yet written, so black
        // grows exactly one pixel to the left and does not cascade. The last column is never
        // written.
        for (int x = 0; x < k.width - 2; ++x) {
            if (kk[(x + 1) * 3] == 0)
                kk[x * 3] = kk[x * 3 + 1] = kk[x * 3 + 2] = 0;
        }
    }
}

std::array<float, 3> BlurKernel()
{
    // radius 0.1: standard deviation 0.3, three taps, each the mean of the
    // Gaussian sampled every 0.02 over its interval.
    const float radius = 0.1f;
    // sigma is 0.05 + 0.25 = 0.3. The outer tap sums five samples at 0.52 to 0.60 and divides by
    // 50. The centre tap averages 51 samples from 0.5 to 1.5. The three taps are then scaled to
    // sum to one.
    const float sigma = radius / 2.0f + 0.25f;
    const double twoSigma2 = 2.0 * sigma * sigma;
    float outer = 0;
    for (int j = 1; j <= 5; ++j) {
        const double x = 0.5 + 0.02 * j;
        outer += static_cast<float>(std::exp(-(x * x) / twoSigma2));
    }
    outer /= 50.0f;
    float centre = 0;
    for (int j = 0; j <= 50; ++j) {
        const double x = 0.5 + 0.02 * j;
        centre += static_cast<float>(std::exp(-(x * x) / twoSigma2));
    }
    centre /= 51.0f;
    const float sum = outer + centre + outer;
    return {outer / sum, centre / sum, outer / sum};
}

namespace {

// Blur of sample i of a line of count samples step bytes apart where some
// taps fall outside: those are dropped and the rest rescaled to one.
std::uint8_t EdgeBlur(const std::uint8_t* line, int i, int count, std::size_t step, const std::array<float, 3>& w)
{
    float sum = 0;
    float scale = 0;
    for (int j = -1; j <= 1; ++j) {
        if (i + j < 0 || i + j >= count)
            continue;
        scale += w[static_cast<std::size_t>(j + 1)];
        sum += static_cast<float>(line[static_cast<std::ptrdiff_t>(i + j) * static_cast<std::ptrdiff_t>(step)]) *
               w[static_cast<std::size_t>(j + 1)];
    }
    // Dividing by scale gives the taps that are present a total weight of one. At i = 0 only the
    // centre and right taps count. The 0.5 rounds to nearest.
    return Clamp8(static_cast<std::int64_t>(0.5f + sum / scale));
}

}  // namespace

void UnsharpMask(Image& img, int amount)
{
    std::vector<std::uint8_t> rows;
    UnsharpMask(img, amount, rows);
}

void UnsharpMask(Image& img, int amount, std::vector<std::uint8_t>& rows)
{
    if (!img.IsValid() || amount == 0)
        return;
    const auto w = BlurKernel();
    const int width = img.width;
    const int height = img.height;
    const std::size_t stride = img.Stride();

    // Rows blurred along the row are kept for three rows only: row y is
    // sharpened in place once rows y - 1 to y + 1 are blurred, and row
    // y + 1 is blurred before row y changes, from its own unchanged bytes.
    rows.resize(4 * stride);
    // A ring of three row-blurred lines: row y + 1 goes into the slot of row y - 2, which is no
    // longer read. The fourth stride holds the column blur.
    const auto slot = [&](int y) { return rows.data() + static_cast<std::size_t>(y % 3) * stride; };
    std::uint8_t* blur = rows.data() + 3 * stride;
    const auto alongRow = [&](int y) {
        const std::uint8_t* s = img.Row(y);
        std::uint8_t* d = slot(y);
        // Interior bytes are blurred from the same channel of pixels x - 1, x and x + 1, which lie
        // 3 bytes apart. The loop below then does only columns 0 and width - 1, or every column
        // when width is below 3.
        if (width >= 3)
            simd::Blur(s, s + 3, s + 6, d + 3, stride - 6, w[0], w[1], w[2]);
        for (int x = 0; x < width; ++x) {
            if (x == 1 && width >= 3)
                x = width - 1;
            for (int c = 0; c < 3; ++c)
                d[x * 3 + c] = EdgeBlur(s + c, x, width, 3, w);
        }
    };

    // Row 0 is blurred before the loop, so each pass only needs to blur row y + 1.
    alongRow(0);
    for (int y = 0; y < height; ++y) {
        if (y + 1 < height)
            alongRow(y + 1);
        // Along the column, then the mask.
        if (y >= 1 && y + 1 < height) {
            simd::Blur(slot(y - 1), slot(y), slot(y + 1), blur, stride, w[0], w[1], w[2]);
        } else {
            // First or last row: the taps that exist, as a short column.
            const std::uint8_t* above = y >= 1 ? slot(y - 1) : nullptr;
            const std::uint8_t* below = y + 1 < height ? slot(y + 1) : nullptr;
            const std::uint8_t* cur = slot(y);
            for (std::size_t i = 0; i < stride; ++i) {
                const std::array<std::uint8_t, 3> column{above ? above[i] : std::uint8_t{0}, cur[i],
                                                         below ? below[i] : std::uint8_t{0}};
                // The column starts at its first existing tap. For the top row, {0, cur, below}
                // starts at cur with index 0 and count 2. A one-row image has count 1.
                const int first = above ? 0 : 1;
                const int count = (above ? 1 : 0) + 1 + (below ? 1 : 0);
                blur[i] = EdgeBlur(column.data() + first, above ? 1 : 0, count, 1, w);
            }
        }
        // Row y + 1 was row-blurred above from bytes not yet sharpened, so sharpening row y in
        // place does not reach its neighbours' blur.
        simd::Sharpen(img.Row(y), blur, stride, amount);
    }
}

// Contrast 50 gives scale 1. Contrast 100 gives 1.5, so with brightness 50 entry 200 is 72 * 1.5 +
// 128 + 0.5 = 236.5, which becomes 236.
float LightScale(std::int64_t contrast) { return static_cast<float>(contrast + 50) / 100.0f; }

float LightOffset(std::int64_t brightness) { return static_cast<float>(brightness + 78); }

ByteTable LightTable(std::int64_t brightness, std::int64_t contrast)
{
    ByteTable t{};
    const float c = LightScale(contrast);
    const float b = LightOffset(brightness);
    for (int i = 0; i < 256; ++i) {
        const float v = static_cast<float>(i - 128) * c + b + 0.5f;
        // At or below 0 gives 0, at or above 255 gives 255, and anything between is truncated.
        t[static_cast<std::size_t>(i)] = v <= 0.0f ? 0 : v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
    }
    return t;
}

void ApplyLightTable(Image& img, const ByteTable& t)
{
    // The channel tables keep the constructor's identity, so only the light table changes bytes,
    // and white pixels are left alone.
    ToneStep tone;
    tone.light = true;
    tone.lightTable = t;
    ApplyTone(img, tone);
}

Hsl RgbToHsl(int r, int g, int b)
{
    const int cMax = std::max({r, g, b});
    const int cMin = std::min({r, g, b});
    Hsl out{};
    // Rounded lightness. Pure red (255, 0, 0) gives (255 * 255 + 255) / 510 = 128.
    out.l = ((cMax + cMin) * kHslMax + kRgbMax) / (2 * kRgbMax);
    if (cMax == cMin) {
        out.s = 0;
        out.h = kHueUndefined;
        return out;
    }
    const int range = cMax - cMin;
    // The divisor is the channel sum for dark colours and 510 minus the sum for light ones, with
    // half the divisor added to round. For pure red: (65025 + 127) / 255 = 255.
    if (out.l <= kHslMax / 2)
        out.s = (range * kHslMax + (cMax + cMin) / 2) / (cMax + cMin);
    else
        out.s = (range * kHslMax + (2 * kRgbMax - cMax - cMin) / 2) / (2 * kRgbMax - cMax - cMin);
    // The distance from the largest channel in units of 42 (255 / 6), rounded. For pure red,
    // gDelta and bDelta are both 42 and rDelta is 0, so h = 0.
    const int rDelta = ((cMax - r) * (kHslMax / 6) + range / 2) / range;
    const int gDelta = ((cMax - g) * (kHslMax / 6) + range / 2) / range;
    const int bDelta = ((cMax - b) * (kHslMax / 6) + range / 2) / range;
    if (r == cMax)
        out.h = bDelta - gDelta;
    else if (g == cMax)
        out.h = kHslMax / 3 + rDelta - bDelta;
    else
        out.h = (2 * kHslMax) / 3 + gDelta - rDelta;
    // Hue wraps around into 0..255.
    if (out.h < 0)
        out.h += kHslMax;
    if (out.h > kHslMax)
        out.h -= kHslMax;
    return out;
}

namespace {

// M1 and M2 of the reverse conversion for lightness l and saturation s.
void Magic(int l, int s, int& m1, int& m2)
{
    // m2 is the highest channel value for this lightness and saturation, and m1 = 2l - m2 is the
    // lowest.
    if (l <= kHslMax / 2)
        m2 = (l * (kHslMax + s) + kHslMax / 2) / kHslMax;
    else
        m2 = l + s - (l * s + kHslMax / 2) / kHslMax;
    m1 = 2 * l - m2;
}

int HueToRgb(int n1, int n2, int hue)
{
    if (hue < 0)
        hue += kHslMax;
    if (hue > kHslMax)
        hue -= kHslMax;
    // The channel rises from n1 to n2 over hues 0..41, stays at n2 up to 127, falls back to n1 by
    // 170, then stays at n1.
    if (hue < kHslMax / 6)
        return n1 + ((n2 - n1) * hue + kHslMax / 12) / (kHslMax / 6);
    if (hue < kHslMax / 2)
        return n2;
    if (hue < (kHslMax * 2) / 3)
        return n1 + ((n2 - n1) * ((kHslMax * 2) / 3 - hue) + kHslMax / 12) / (kHslMax / 6);
    return n1;
}

}  // namespace

void HslToRgb(const Hsl& hsl, int& r, int& g, int& b)
{
    if (hsl.s == 0) {
        // With no saturation all channels equal the lightness.
        r = g = b = (hsl.l * kRgbMax) / kHslMax;
        return;
    }
    int m1, m2;
    Magic(hsl.l, hsl.s, m1, m2);
    // Red, green and blue read the hue shifted by +85, 0 and -85, a third of 255 each.
    r = (HueToRgb(m1, m2, hsl.h + kHslMax / 3) * kRgbMax + kHslMax / 2) / kHslMax;
    g = (HueToRgb(m1, m2, hsl.h) * kRgbMax + kHslMax / 2) / kHslMax;
    b = (HueToRgb(m1, m2, hsl.h - kHslMax / 3) * kRgbMax + kHslMax / 2) / kHslMax;
}

void Saturate(Image& img, int delta)
{
    ToneStep tone;
    tone.saturate = delta;
    ApplyTone(img, tone);
}

ToneStep::ToneStep()
{
    // All channel tables start as the identity, so a step changes only the parts the caller sets.
    for (int i = 0; i < 256; ++i)
        blue[static_cast<std::size_t>(i)] = green[static_cast<std::size_t>(i)] = red[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(i);
}

// The pixel count is the byte count divided by 3, and the whole buffer goes to the wide loop.
void ApplyTone(Image& img, const ToneStep& tone) { simd::ApplyTone(img.pixels.data(), img.pixels.size() / 3, tone); }

ByteTable GammaTable(float gamma)
{
    ByteTable t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // A gamma of zero, below zero or NaN fails this test and leaves the identity table.
    if (!(gamma > 0.0f))
        return t;
    const double inv = 1.0 / static_cast<double>(gamma);
    // Dividing by max sends 255 to 255. For gamma 2, max is 15.97 / 255, about 0.0626, and entry
    // 64 is 8 / 0.0626 = 127.7, which becomes 127.
    const double max = std::pow(255.0, inv) / 255.0;
    for (int i = 0; i < 256; ++i) {
        const double v = std::pow(static_cast<double>(i), inv) / max;
        t[static_cast<std::size_t>(i)] = v >= 255.0 ? 255 : v <= 0.0 ? 0 : static_cast<std::uint8_t>(v);
    }
    return t;
}

ByteTable BalanceTable(std::int64_t s)
{
    ByteTable t{};
    for (int v = 0; v < 256; ++v) {
        std::uint8_t out = static_cast<std::uint8_t>(v);
        // A setting of 50 leaves v unchanged. A setting of 60 adds 25.5, so 100 becomes 125.
        if (s > 50) {
            const double d = v + static_cast<double>(s - 50) * 2.55;
            out = d >= 255.0 ? 255 : static_cast<std::uint8_t>(d);
        } else if (s < 50) {
            const double d = v - static_cast<double>(50 - s) * 2.55;
            out = d <= 0.0 ? 0 : static_cast<std::uint8_t>(d);
        }
        t[static_cast<std::size_t>(v)] = out;
    }
    return t;
}

void ApplyTables(Image& img, const ByteTable& blue, const ByteTable& green, const ByteTable& red)
{
    ToneStep tone;
    tone.blue = blue;
    tone.green = green;
    tone.red = red;
    ApplyTone(img, tone);
}

void HighContrastMono(Image& img)
{
    // The carried pixel runs across row ends on purpose: it is never reset.
    std::array<std::uint8_t, 3> q{0, 0, 0};
    const int w = img.width;
    for (int y = 0; y < img.height; ++y) {
        std::uint8_t* row = img.Row(y);
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = row + x * 3;
            // q takes pixel x + 1 only from x = 2 to x = w - 2. At x = 0 and 1 it still holds the
            // pixel carried from the previous row.
            if (x >= 2 && x <= w - 2)
                std::memcpy(q.data(), p + 3, 3);
            // Only the red byte decides. A red pixel next to a zero-red q takes q's blue and green
            // and its red becomes 0.
            if (p[2] != 0 && q[2] == 0) {
                p[0] = q[0];
                p[1] = q[1];
                p[2] = 0;
            } else if (p[2] == 0 && q[2] != 0 && x + 1 < w) {
                std::memcpy(p + 3, q.data(), 3);
            }
        }
    }
    for (std::size_t i = 0; i + 2 < img.pixels.size(); i += 3) {
        std::uint8_t* p = img.pixels.data() + i;
        // A pixel turns black only if every channel is below 240. For example, (239, 250, 10)
        // stays as it is.
        if (p[0] < 240 && p[1] < 240 && p[2] < 240)
            p[0] = p[1] = p[2] = 0;
    }
}

}  // namespace zelvo

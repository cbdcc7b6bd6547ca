#include "ImageFx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zelvo {

namespace {

constexpr int kHslMax = 255;
constexpr int kRgbMax = 255;
constexpr int kHueUndefined = kHslMax * 2 / 3;  // 170

std::uint8_t Clamp8(std::int64_t v)
{
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
}

bool IsWhite(const std::uint8_t* p)
{
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

}  // namespace

int SplitBlack(Image& colour, Image& k, bool halfPanel)
{
    int dots = 0;
    for (int y = 0; y < colour.height; ++y) {
        std::uint8_t* c = colour.Row(y);
        std::uint8_t* kk = k.Row(y);
        for (int x = 0; x < colour.width; ++x, c += 3, kk += 3) {
            const bool black = c[0] < 64 && c[1] < 64 && c[2] < 64 && !(halfPanel && x <= 400);
            std::uint8_t* whiten = black ? c : kk;
            whiten[0] = whiten[1] = whiten[2] = 255;
            dots += black ? 1 : 0;
        }
    }
    return dots;
}

void FillRemoved(Image& colour, const Image& k)
{
    for (int y = 1; y < colour.height - 1; ++y) {
        std::uint8_t* c = colour.Row(y);
        const std::uint8_t* kk = k.Row(y);
        for (int x = 1; x < colour.width - 1; ++x) {
            if (kk[x * 3] != 255)
                std::memcpy(c + x * 3, c + (x - 1) * 3, 3);
        }
    }
}

Image WidenBlack(const Image& k)
{
    Image out = k;
    for (int y = 1; y < k.height - 1; ++y) {
        const std::uint8_t* kk = k.Row(y);
        std::uint8_t* o = out.Row(y);
        for (int x = 0; x < k.width - 2; ++x) {
            if (kk[(x + 1) * 3] == 0)
                o[x * 3] = o[x * 3 + 1] = o[x * 3 + 2] = 0;
        }
    }
    return out;
}

std::array<float, 3> BlurKernel()
{
    // radius 0.1: standard deviation 0.3, three taps, each the mean of the
    // Gaussian sampled every 0.02 over its interval.
    const float radius = 0.1f;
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

// One tap line: count samples `step` bytes apart; taps outside the line are
// dropped and the remaining weights rescaled to one.
void BlurLine(const std::uint8_t* src, std::uint8_t* dst, int count, std::size_t step,
              const std::array<float, 3>& w)
{
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * step;
        if (i >= 1 && i + 1 < count) {
            float sum = 0;
            sum += w[0] * static_cast<float>(src[at - step]);
            sum += w[1] * static_cast<float>(src[at]);
            sum += w[2] * static_cast<float>(src[at + step]);
            dst[at] = Clamp8(static_cast<std::int64_t>(0.5f + sum));
        } else {
            float sum = 0;
            float scale = 0;
            for (int j = -1; j <= 1; ++j) {
                if (i + j < 0 || i + j >= count)
                    continue;
                scale += w[static_cast<std::size_t>(j + 1)];
                sum += static_cast<float>(src[static_cast<std::size_t>(i + j) * step]) *
                       w[static_cast<std::size_t>(j + 1)];
            }
            dst[at] = Clamp8(static_cast<std::int64_t>(0.5f + sum / scale));
        }
    }
}

}  // namespace

void UnsharpMask(Image& img, int amount)
{
    if (!img.IsValid() || amount == 0)
        return;
    const auto w = BlurKernel();
    Image rows = img;
    for (int y = 0; y < img.height; ++y)
        for (int c = 0; c < 3; ++c)
            BlurLine(img.Row(y) + c, rows.Row(y) + c, img.width, 3, w);
    Image blur = rows;
    const std::size_t stride = img.Stride();
    for (std::size_t i = 0; i < stride; ++i)
        BlurLine(rows.pixels.data() + i, blur.pixels.data() + i, img.height, stride, w);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        const int v = img.pixels[i];
        img.pixels[i] = Clamp8(v + static_cast<std::int64_t>(amount) * (v - blur.pixels[i]));
    }
}

ByteTable LightTable(std::int64_t brightness, std::int64_t contrast)
{
    ByteTable t{};
    const float c = static_cast<float>(contrast + 50) / 100.0f;
    const float b = static_cast<float>(brightness + 78);
    for (int i = 0; i < 256; ++i) {
        const float v = static_cast<float>(i - 128) * c + b + 0.5f;
        t[static_cast<std::size_t>(i)] = v <= 0.0f ? 0 : v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
    }
    return t;
}

void ApplyLightTable(Image& img, const ByteTable& t)
{
    std::uint8_t* p = img.pixels.data();
    for (std::size_t i = 0; i + 2 < img.pixels.size(); i += 3) {
        if (IsWhite(p + i))
            continue;
        p[i] = t[p[i]];
        p[i + 1] = t[p[i + 1]];
        p[i + 2] = t[p[i + 2]];
    }
}

Hsl RgbToHsl(int r, int g, int b)
{
    const int cMax = std::max({r, g, b});
    const int cMin = std::min({r, g, b});
    Hsl out{};
    out.l = ((cMax + cMin) * kHslMax + kRgbMax) / (2 * kRgbMax);
    if (cMax == cMin) {
        out.s = 0;
        out.h = kHueUndefined;
        return out;
    }
    const int range = cMax - cMin;
    if (out.l <= kHslMax / 2)
        out.s = (range * kHslMax + (cMax + cMin) / 2) / (cMax + cMin);
    else
        out.s = (range * kHslMax + (2 * kRgbMax - cMax - cMin) / 2) / (2 * kRgbMax - cMax - cMin);
    const int rDelta = ((cMax - r) * (kHslMax / 6) + range / 2) / range;
    const int gDelta = ((cMax - g) * (kHslMax / 6) + range / 2) / range;
    const int bDelta = ((cMax - b) * (kHslMax / 6) + range / 2) / range;
    if (r == cMax)
        out.h = bDelta - gDelta;
    else if (g == cMax)
        out.h = kHslMax / 3 + rDelta - bDelta;
    else
        out.h = (2 * kHslMax) / 3 + gDelta - rDelta;
    if (out.h < 0)
        out.h += kHslMax;
    if (out.h > kHslMax)
        out.h -= kHslMax;
    return out;
}

namespace {

int HueToRgb(int n1, int n2, int hue)
{
    if (hue < 0)
        hue += kHslMax;
    if (hue > kHslMax)
        hue -= kHslMax;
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
        r = g = b = (hsl.l * kRgbMax) / kHslMax;
        return;
    }
    int m2;
    if (hsl.l <= kHslMax / 2)
        m2 = (hsl.l * (kHslMax + hsl.s) + kHslMax / 2) / kHslMax;
    else
        m2 = hsl.l + hsl.s - (hsl.l * hsl.s + kHslMax / 2) / kHslMax;
    const int m1 = 2 * hsl.l - m2;
    r = (HueToRgb(m1, m2, hsl.h + kHslMax / 3) * kRgbMax + kHslMax / 2) / kHslMax;
    g = (HueToRgb(m1, m2, hsl.h) * kRgbMax + kHslMax / 2) / kHslMax;
    b = (HueToRgb(m1, m2, hsl.h - kHslMax / 3) * kRgbMax + kHslMax / 2) / kHslMax;
}

void Saturate(Image& img, int delta)
{
    std::uint8_t* p = img.pixels.data();
    for (std::size_t i = 0; i + 2 < img.pixels.size(); i += 3) {
        Hsl hsl = RgbToHsl(p[i + 2], p[i + 1], p[i]);
        hsl.s = std::clamp(hsl.s + delta, 0, 255);
        int r, g, b;
        HslToRgb(hsl, r, g, b);
        p[i] = Clamp8(b);
        p[i + 1] = Clamp8(g);
        p[i + 2] = Clamp8(r);
    }
}

ByteTable GammaTable(float gamma)
{
    ByteTable t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    if (!(gamma > 0.0f))
        return t;
    const double inv = 1.0 / static_cast<double>(gamma);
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
    std::uint8_t* p = img.pixels.data();
    for (std::size_t i = 0; i + 2 < img.pixels.size(); i += 3) {
        p[i] = blue[p[i]];
        p[i + 1] = green[p[i + 1]];
        p[i + 2] = red[p[i + 2]];
    }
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
            if (x >= 2 && x <= w - 2)
                std::memcpy(q.data(), p + 3, 3);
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
        if (p[0] < 240 && p[1] < 240 && p[2] < 240)
            p[0] = p[1] = p[2] = 0;
    }
}

}  // namespace zelvo

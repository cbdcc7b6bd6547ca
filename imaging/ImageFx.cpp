#include "ImageFx.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "ImageFxWide.h"

namespace zelvo {

namespace {
std::atomic<bool> g_wide{true};
}  // namespace

void UseWideKernels(bool on)
{
    g_wide = on;
}

bool WideKernelsInUse()
{
    return g_wide && wide::Available();
}

namespace {

constexpr int kHslMax = 255;
constexpr int kRgbMax = 255;
constexpr int kHueUndefined = kHslMax * 2 / 3;  // 170

std::uint8_t Clamp8(std::int64_t v)
{
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
}

}  // namespace

int SplitBlack(Image& colour, Image& k, bool halfPanel)
{
    k.Create(colour.width, colour.height, 0xFF);
    k.SettingsFrom(colour);
    int dots = 0;
    for (int y = 0; y < colour.height; ++y) {
        std::uint8_t* c = colour.Row(y);
        std::uint8_t* kk = k.Row(y);
        for (int x = 0; x < colour.width; ++x, c += 3, kk += 3) {
            const bool black = c[0] < 64 && c[1] < 64 && c[2] < 64 && !(halfPanel && x <= 400);
            if (black) {
                kk[0] = c[0];
                kk[1] = c[1];
                kk[2] = c[2];
                c[0] = c[1] = c[2] = 255;
                ++dots;
            }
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

void WidenBlack(Image& k)
{
    for (int y = 1; y < k.height - 1; ++y) {
        std::uint8_t* kk = k.Row(y);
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
    return Clamp8(static_cast<std::int64_t>(0.5f + sum / scale));
}

// Inner taps, one output byte per input byte: a, b, c are the three taps
// of each output. Written as plain array loops with the sum in tap order,
// so the compiler vectorises them and the rounding stays that of the
// one-at-a-time formula.
void InnerBlur(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, const std::uint8_t* __restrict c,
               std::uint8_t* __restrict out, std::size_t n, float w0, float w1, float w2)
{
    const std::size_t done = g_wide ? wide::Blur(a, b, c, out, n, w0, w1, w2) : 0;
    for (std::size_t i = done; i < n; ++i) {
        float sum = w0 * static_cast<float>(a[i]);
        sum += w1 * static_cast<float>(b[i]);
        sum += w2 * static_cast<float>(c[i]);
        const int v = static_cast<int>(0.5f + sum);
        out[i] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
}

// v + amount * (v - blur), limited.
void Sharpen(std::uint8_t* __restrict v, const std::uint8_t* __restrict blur, std::size_t n, int amount)
{
    const std::size_t done = g_wide ? wide::Sharpen(v, blur, n, amount) : 0;
    for (std::size_t i = done; i < n; ++i) {
        const int x = v[i];
        const int r = x + amount * (x - blur[i]);
        v[i] = static_cast<std::uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
    }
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

    // Along rows.
    rows.resize(img.pixels.size());
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = img.Row(y);
        std::uint8_t* d = rows.data() + static_cast<std::size_t>(y) * stride;
        if (width >= 3)
            InnerBlur(s, s + 3, s + 6, d + 3, stride - 6, w[0], w[1], w[2]);
        for (int x = 0; x < width; ++x) {
            if (x == 1 && width >= 3)
                x = width - 1;
            for (int c = 0; c < 3; ++c)
                d[x * 3 + c] = EdgeBlur(s + c, x, width, 3, w);
        }
    }

    // Along columns, one output row at a time, then the mask.
    std::vector<std::uint8_t> blur(stride);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* r = rows.data() + static_cast<std::size_t>(y) * stride;
        if (y >= 1 && y + 1 < height) {
            InnerBlur(r - stride, r, r + stride, blur.data(), stride, w[0], w[1], w[2]);
        } else {
            for (std::size_t i = 0; i < stride; ++i)
                blur[i] = EdgeBlur(rows.data() + i, y, height, stride, w);
        }
        Sharpen(img.Row(y), blur.data(), stride, amount);
    }
}

float LightScale(std::int64_t contrast)
{
    return static_cast<float>(contrast + 50) / 100.0f;
}

float LightOffset(std::int64_t brightness)
{
    return static_cast<float>(brightness + 78);
}

ByteTable LightTable(std::int64_t brightness, std::int64_t contrast)
{
    ByteTable t{};
    const float c = LightScale(contrast);
    const float b = LightOffset(brightness);
    for (int i = 0; i < 256; ++i) {
        const float v = static_cast<float>(i - 128) * c + b + 0.5f;
        t[static_cast<std::size_t>(i)] = v <= 0.0f ? 0 : v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
    }
    return t;
}

void ApplyLightTable(Image& img, const ByteTable& t)
{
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

// M1 and M2 of the reverse conversion for lightness l and saturation s.
void Magic(int l, int s, int& m1, int& m2)
{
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
    int m1, m2;
    Magic(hsl.l, hsl.s, m1, m2);
    r = (HueToRgb(m1, m2, hsl.h + kHslMax / 3) * kRgbMax + kHslMax / 2) / kHslMax;
    g = (HueToRgb(m1, m2, hsl.h) * kRgbMax + kHslMax / 2) / kHslMax;
    b = (HueToRgb(m1, m2, hsl.h - kHslMax / 3) * kRgbMax + kHslMax / 2) / kHslMax;
}

namespace {

// The integer model's divisions, done in single precision: every operand
// is an integer below 2^17 and every divisor at most 510, so n / d rounded
// to float never crosses an integer (that would need d * (n/d + 1) near
// 2^24) and truncation gives the exact integer quotient. In this form the
// saturation loop has no branch and no table, and the compiler vectorises it.
inline float Quot(float n, float d)
{
    return static_cast<float>(static_cast<int>(n / d));
}

// The same for a constant divisor d in {42, 255, 510} with n below 2^17:
// n times the rounded reciprocal is within 3e-4 of n / d, far less than
// the 0.5 / d added, and a fraction never exceeds 1 - 1 / d.
template <int D>
inline float QuotC(float n)
{
    constexpr float kInv = 1.0f / D;
    constexpr float kNudge = 0.5f / D;
    return static_cast<float>(static_cast<int>(n * kInv + kNudge));
}

inline float Rise(float diff, float hue)
{
    const float up = QuotC<42>(diff * hue + 21.0f);
    const float down = QuotC<42>(diff * (170.0f - hue) + 21.0f);
    return hue < 42.0f ? up : hue < 127.0f ? diff : hue < 170.0f ? down : 0.0f;
}

// RgbToHsl, saturation + delta limited to 0..255, HslToRgb; the constants
// are those of HSLMAX = RGBMAX = 255 (HSLMAX / 6 = 42, / 12 = 21, / 3 = 85).
// Brightness and contrast by the table's own float formula, limited
// before truncation.
inline float Light(float v, float scale, float offset)
{
    const float t = (v - 128.0f) * scale + offset + 0.5f;
    return static_cast<float>(static_cast<int>(std::min(255.0f, std::max(0.0f, t))));
}

// Without a brightness or contrast step the caller passes scale 1 and
// offset 128, which map every value to itself.
void SaturateBlock(float* __restrict rr, float* __restrict gg, float* __restrict bb, std::size_t n, float delta,
                   float scale, float offset)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float r0 = rr[i], g0 = gg[i], b0 = bb[i];
        // The table step leaves white pixels alone.
        const float white = r0 + g0 + b0;
        const float lr = Light(r0, scale, offset), lg = Light(g0, scale, offset), lb = Light(b0, scale, offset);
        const float r = white == 765.0f ? r0 : lr;
        const float g = white == 765.0f ? g0 : lg;
        const float b = white == 765.0f ? b0 : lb;
        const float mx = std::max(std::max(r, g), b);
        const float mn = std::min(std::min(r, g), b);
        const float range = mx - mn;
        const float sum = mx + mn;
        const float l = QuotC<510>(sum * 255.0f + 255.0f);
        const bool half = l <= 127.0f;
        const float x = half ? sum : 510.0f - sum;
        const float xs = x < 1.0f ? 1.0f : x;
        float s = Quot(range * 255.0f + Quot(x, 2.0f), xs);
        s = range == 0.0f ? 0.0f : s;
        s = std::min(255.0f, std::max(0.0f, s + delta));
        const float m2Dark = QuotC<255>(l * (255.0f + s) + 127.0f);
        const float m2Light = l + s - QuotC<255>(l * s + 127.0f);
        const float m2 = half ? m2Dark : m2Light;
        const float m1 = 2.0f * l - m2;
        const float diff = m2 - m1;

        // Hue deltas: (cMax - c) * 42 + range / 2 over range is 0 for the
        // largest channel and 42 for the smallest; only the middle one needs
        // the division.
        const float rs = range < 1.0f ? 1.0f : range;
        const float mid = r + g + b - mx - mn;
        const float dMid = Quot((mx - mid) * 42.0f + Quot(range, 2.0f), rs);
        const float rd = r == mx ? 0.0f : r == mn ? 42.0f : dMid;
        const float gd = g == mx ? 0.0f : g == mn ? 42.0f : dMid;
        const float bd = b == mx ? 0.0f : b == mn ? 42.0f : dMid;
        const float hRed = bd - gd;
        const float hGreen = 85.0f + rd - bd;
        const float hBlue = 170.0f + gd - rd;
        float h = r == mx ? hRed : g == mx ? hGreen : hBlue;
        h = h < 0.0f ? h + 255.0f : h;
        h = range == 0.0f ? 170.0f : h;
        float hr = h + 85.0f;
        hr = hr > 255.0f ? hr - 255.0f : hr;
        float hb = h - 85.0f;
        hb = hb < 0.0f ? hb + 255.0f : hb;
        rr[i] = std::min(255.0f, m1 + Rise(diff, hr));
        gg[i] = std::min(255.0f, m1 + Rise(diff, h));
        bb[i] = std::min(255.0f, m1 + Rise(diff, hb));
    }
}

}  // namespace

void Saturate(Image& img, int delta)
{
    ToneStep tone;
    tone.saturate = delta;
    ApplyTone(img, tone);
}

ToneStep::ToneStep()
{
    for (int i = 0; i < 256; ++i)
        blue[static_cast<std::size_t>(i)] = green[static_cast<std::size_t>(i)] = red[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(i);
}

void ApplyTone(Image& img, const ToneStep& tone)
{
    const ByteTable& lt = tone.lightTable;
    std::uint8_t* p = img.pixels.data();
    std::size_t pixels = img.pixels.size() / 3;
    if (g_wide) {
        const std::size_t done = wide::ApplyTone(p, pixels, tone);
        p += done * 3;
        pixels -= done;
    }
    if (tone.saturate == 0) {
        for (std::size_t i = 0; i < pixels; ++i, p += 3) {
            int b = p[0], g = p[1], r = p[2];
            if (tone.light && !(b == 255 && g == 255 && r == 255)) {
                b = lt[static_cast<std::size_t>(b)];
                g = lt[static_cast<std::size_t>(g)];
                r = lt[static_cast<std::size_t>(r)];
            }
            p[0] = tone.blue[static_cast<std::size_t>(b)];
            p[1] = tone.green[static_cast<std::size_t>(g)];
            p[2] = tone.red[static_cast<std::size_t>(r)];
        }
        return;
    }
    // Blocks of pixels as separate channel arrays, so the saturation step
    // runs over plain float arrays.
    constexpr std::size_t kBlock = 512;
    std::array<float, kBlock> rr, gg, bb;
    const float delta = static_cast<float>(tone.saturate);
    for (std::size_t start = 0; start < pixels; start += kBlock) {
        const std::size_t n = std::min(kBlock, pixels - start);
        std::uint8_t* q = p + start * 3;
        for (std::size_t i = 0; i < n; ++i) {
            bb[i] = static_cast<float>(q[i * 3]);
            gg[i] = static_cast<float>(q[i * 3 + 1]);
            rr[i] = static_cast<float>(q[i * 3 + 2]);
        }
        SaturateBlock(rr.data(), gg.data(), bb.data(), n, delta, tone.light ? tone.lightScale : 1.0f,
                      tone.light ? tone.lightOffset : 128.0f);
        for (std::size_t i = 0; i < n; ++i) {
            q[i * 3] = tone.blue[static_cast<std::size_t>(bb[i])];
            q[i * 3 + 1] = tone.green[static_cast<std::size_t>(gg[i])];
            q[i * 3 + 2] = tone.red[static_cast<std::size_t>(rr[i])];
        }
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

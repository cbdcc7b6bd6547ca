// Pixel operations of the colour and tone adjustments, pure and exact:
// the same input always gives the same bytes, so the optimised loops can
// be checked byte by byte against a plain reference.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/Image.h"

namespace zelvo {

using ByteTable = std::array<std::uint8_t, 256>;

// Black extraction, the marking step: k becomes a copy of colour in which
// every pixel that is not black is white. A pixel whose channels are all
// at most 63 is black (columns 0 to 400 never are when halfPanel); it
// turns white in colour. Returns the number of black pixels.
int SplitBlack(Image& colour, Image& k, bool halfPanel);
// Every removed pixel (k blue byte other than 255) of the inner rows and
// columns takes the colour of its left neighbour, scanning left to right.
void FillRemoved(Image& colour, const Image& k);
// Turns black every inner-row pixel of k whose right neighbour had a blue
// byte of 0 (in place: the scan runs left to right and reads only pixels
// it has not written yet).
void WidenBlack(Image& k);

// Unsharp mask with radius 0.1, threshold 0 and the given amount (0..15).
// rows is scratch space, kept by callers that sharpen image after image.
void UnsharpMask(Image& img, int amount, std::vector<std::uint8_t>& rows);
void UnsharpMask(Image& img, int amount);
// The three blur taps (outer, centre, outer) derived from the radius.
std::array<float, 3> BlurKernel();

// Brightness and contrast table; identity for 50 and 50. Entry i is
// (i - 128) * scale + offset + 0.5 in single precision, truncated and
// limited, with the scale and offset below.
ByteTable LightTable(std::int64_t brightness, std::int64_t contrast);
float LightScale(std::int64_t contrast);
float LightOffset(std::int64_t brightness);
// Applies t to every channel of every pixel that is not white.
void ApplyLightTable(Image& img, const ByteTable& t);

// Integer HSL model with all components in 0..255 and undefined hue 170.
struct Hsl {
    int h, s, l;
};
Hsl RgbToHsl(int r, int g, int b);
void HslToRgb(const Hsl& hsl, int& r, int& g, int& b);
// Adds delta to the saturation of every pixel, limited to 0..255.
void Saturate(Image& img, int delta);

// Gamma table: i -> floor(i^(1/g) / (255^(1/g) / 255)), limited.
ByteTable GammaTable(float gamma);
// Colour balance table of one channel for setting s.
ByteTable BalanceTable(std::int64_t s);
// Per-channel tables (blue, green, red bytes).
void ApplyTables(Image& img, const ByteTable& blue, const ByteTable& green, const ByteTable& red);

// The pointwise tone steps in one pass, in their order: the brightness and
// contrast table (white pixels kept), the saturation change, then one
// table per channel (gamma followed by colour balance).
struct ToneStep {
    ToneStep();
    bool light = false;
    ByteTable lightTable{};
    float lightScale = 1.0f, lightOffset = 128.0f;
    int saturate = 0;
    ByteTable blue, green, red;
};
void ApplyTone(Image& img, const ToneStep& tone);

// High-contrast mono (KX_Image_Change mode 0): the edge pass, then every
// pixel with all channels below 240 turns black.
void HighContrastMono(Image& img);

}  // namespace zelvo

// Plain, per-pixel versions of the pipeline's pixel operations, written
// straight from the formulas. The optimised library code must give the
// same bytes.
#pragma once

#include <cstdint>

#include "imaging/Image.h"
#include "imaging/PrintRecord.h"

namespace zelvo::ref {

// The option record's defaults (sharpening as the pipeline takes it).
struct Settings {
    int brightness = kDefaultPrintOption.nBrightness, contrast = kDefaultPrintOption.nContrast,
        red = kDefaultPrintOption.nRed, green = kDefaultPrintOption.nGreen, blue = kDefaultPrintOption.nBlue;
    int sharpening = kDefaultPrintOption.nSharpness, gamma = kDefaultPrintOption.nGamma,
        saturate = kDefaultPrintOption.nSaturate;
};

// Card image from a decoded page: channel exchange, resampling of wide
// pages, turn and flip, exactly as the builder's steps 6 to 8.
Image CardFromPage(const Image& page, bool halfPanel);
void Unsharp(Image& img, int amount);
void Light(Image& img, int brightness, int contrast);
void Saturate(Image& img, int delta);
void Gamma(Image& img, float gamma);
void Balance(Image& img, int red, int green, int blue);
// The tone steps of ImageEffect after black extraction and overlay:
// sharpening, table, saturation, gamma, balance.
void Tone(Image& img, const Settings& s);

}  // namespace zelvo::ref

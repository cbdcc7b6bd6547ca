// Baseline JFIF encoding of a pipeline image with libjpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/Image.h"

namespace zelvo {

// libjpeg defaults, 2x2 luminance and 1x1 chroma sampling, the image's
// quality (without baseline forcing) and its resolution in dots per inch,
// rows top row first. Returns false with libjpeg's message in error.
bool EncodeJpeg(const Image& img, std::vector<std::uint8_t>& out, std::string& error);

}  // namespace zelvo

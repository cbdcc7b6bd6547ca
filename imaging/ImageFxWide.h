// Wide-vector forms of the pixel loops, used when the processor has them.
// Each gives the same bytes as the portable loop it stands in for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/ImageFx.h"

namespace zelvo::wide {

bool Available();
// The blur taps and the mask of the unsharp step over the first whole
// blocks of n bytes; like ApplyTone they return how many bytes they did.
std::size_t Blur(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* out,
                 std::size_t n, float w0, float w1, float w2);
std::size_t Sharpen(std::uint8_t* v, const std::uint8_t* blur, std::size_t n, int amount);
// Applies the tone step to the first whole blocks of count pixels and
// returns how many pixels it did (0 when the processor lacks the vectors);
// the caller does the rest.
std::size_t ApplyTone(std::uint8_t* pixels, std::size_t count, const ToneStep& tone);

}  // namespace zelvo::wide

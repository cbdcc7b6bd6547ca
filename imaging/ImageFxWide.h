// The vector loops of the adjustments: one source, built for every
// instruction set the processor may have and chosen when the program runs.
// Every target gives the same bytes as every other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/ImageFx.h"

namespace zelvo::simd {

// The targets this processor runs, best first, by the names that the
// environment variable ZELVO_SIMD takes: "avx3_dl", "avx3", "avx2", "sse4",
// "neon", "sve", "sve2", "scalar" (the plain C++ build, always present).
std::vector<std::string> Targets();
// Makes every later call use the named target; an empty name returns to
// the best one. False, and nothing changed, when the name is not one of
// Targets().
bool UseTarget(std::string_view name);
std::string CurrentTarget();

// out[i] = min(255, int(0.5 + (w0 * a[i] + w1 * b[i] + w2 * c[i]))), the sum in
// that order in single precision, for n bytes.
void Blur(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* out, std::size_t n,
          float w0, float w1, float w2);
// v[i] = v[i] + amount * (v[i] - blur[i]), limited to 0..255, for n bytes.
void Sharpen(std::uint8_t* v, const std::uint8_t* blur, std::size_t n, int amount);
// The tone step over count pixels (blue, green, red bytes).
void ApplyTone(std::uint8_t* pixels, std::size_t count, const ToneStep& tone);

}  // namespace zelvo::simd

// Test helper: decodes a JPEG held in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zelvo::test {

struct Decoded {
    bool ok = false;
    int width = 0, height = 0;
    int densityUnit = 0, xDensity = 0, yDensity = 0;
    int hSamp0 = 0, vSamp0 = 0, hSamp1 = 0, vSamp1 = 0;
    bool progressive = false;
    std::vector<std::uint8_t> rgb;  // top row first, red green blue

    const std::uint8_t* At(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};

Decoded DecodeJpeg(std::span<const std::uint8_t> bytes);

}  // namespace zelvo::test

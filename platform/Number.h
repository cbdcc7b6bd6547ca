// The one decimal reader of the tool for outside text (printer NAK texts,
// profile values): pure, so the protocol layer can use it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

namespace zelvo::platform {

// Leading white space, an optional sign, then decimal digits up to the
// first other character; no digits read as 0. Saturates at the 32-bit
// limits instead of overflowing.
[[nodiscard]] constexpr int ParseSaturatedInt(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    constexpr std::int64_t cap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), cap);
    if (negative)
        return static_cast<int>(-value);
    return static_cast<int>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace zelvo::platform

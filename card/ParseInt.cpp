/*
 * Reads decimal option text the way atoi does, but saturates at the int32 limits instead of
 * overflowing.
 */
#include "card/ParseInt.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace zelvo {

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

}  // namespace

std::int32_t ParseIntOption(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    // Accumulate past the limits only as far as needed to saturate.
    std::int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        // The cap keeps v within int64 and still lets "-2147483648" reach kMin, so "1e9999999999"
        // reads as 1.
        if (v > kMax + 1)
            v = kMax + 1;
    }
    return static_cast<std::int32_t>(std::clamp(negative ? -v : v, kMin, kMax));
}

}  // namespace zelvo

/*
 * Formats a printf-style message and hands it to the host's log. Text under 512 bytes goes out
 * from a stack buffer. Longer text is formatted a second time into a heap buffer of exactly its
 * size plus the terminator.
 */
#include "imaging/FilterHost.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace zelvo {

void Logf(FilterHost& host, const char* format, ...)
{
    std::array<char, 512> small{};
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(small.data(), small.size(), format, ap);
    va_end(ap);
    if (n < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<std::size_t>(n) < small.size()) {
        va_end(copy);
        host.Log(std::string_view(small.data(), static_cast<std::size_t>(n)));
        return;
    }
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    host.Log(std::string_view(big.data(), static_cast<std::size_t>(n)));
}

}  // namespace zelvo

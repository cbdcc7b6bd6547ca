/*
 * Formats into a string in two passes, one measuring, one writing.
 */
#include "TextFormat.h"

#include <cstdarg>
#include <cstdio>

namespace zelvo::app {

std::string Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list again;
    // A copy is needed because the measuring pass uses up the list.
    va_copy(again, args);
    const int need = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out;
    if (need > 0) {
        // Room for the terminator, trimmed after; zero or a negative length gives an empty string.
        out.resize(static_cast<std::size_t>(need) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, again);
        out.resize(static_cast<std::size_t>(need));
    }
    va_end(again);
    return out;
}

} // namespace zelvo::app

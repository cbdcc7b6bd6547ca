/*
 * Hands a message the scan has already bounded to ippReadIO through a callback; Memory holds the
 * span and the position read so far.
 */
#include "printer-app/IppParse.h"

#include <algorithm>
#include <cstring>

namespace zelvo::app {

namespace {

struct Memory {
    std::span<const std::uint8_t> data;
    std::size_t at;
};

ssize_t ReadMemory(void* source, ipp_uchar_t* buffer, size_t length)
{
    auto& m = *static_cast<Memory*>(source);
    // Reads are clamped to what is left, so at the end of the span 0 comes back instead of a read
    // past it.
    const std::size_t n = std::min(length, m.data.size() - m.at);
    std::memcpy(buffer, m.data.data() + m.at, n);
    m.at += n;
    return static_cast<ssize_t>(n);
}

}  // namespace

ipp_state_t ParseScannedMessage(std::span<const std::uint8_t> message, ipp_t* ipp)
{
    Memory source{message, 0};
    return ippReadIO(&source, ReadMemory, 1, nullptr, ipp);
}

}  // namespace zelvo::app

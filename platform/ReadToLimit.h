// The bounded whole-file read both platforms share: read chunks to the end
// rather than trusting the size the file claims (sysfs reports a page);
// reading beyond the limit, or beyond the opening size when that must hold,
// refuses the file.
#pragma once

#include <array>
#include <cstdint>
#include <new>

#include "platform/Files.h"

namespace zelvo::platform {

// read(buffer, size): bytes read, 0 at the end, negative on an error.
template <class Bytes, class ReadChunk>
bool ReadToLimit(ReadChunk read, Bytes& out, std::uint64_t sizeAtOpen, std::uint64_t maxBytes, SizeChange change)
{
    const std::uint64_t limit = change == SizeChange::Refused ? sizeAtOpen : maxBytes;
    try {
        out.reserve(static_cast<std::size_t>(sizeAtOpen));
        std::array<char, 65536> chunk{};
        for (;;) {
            const long long n = read(chunk.data(), chunk.size());
            if (n < 0 || out.size() + static_cast<std::uint64_t>(n) > limit) {
                out = Bytes{};
                return false;
            }
            if (n == 0)
                break;
            out.insert(out.end(), chunk.data(), chunk.data() + n);
        }
    } catch (const std::bad_alloc&) {
        out = Bytes{};
        return false;
    }
    if (change == SizeChange::Refused && out.size() != sizeAtOpen) {
        out = Bytes{};
        return false;
    }
    return true;
}

}  // namespace zelvo::platform

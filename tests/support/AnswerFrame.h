// The printer's framed answer, for the tests of every layer that reads one
// (the filter's link and job, the tool's protocol, device and control).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// ESC, code, status word, data length (or the length announced), data, CR.
// Sized up front: GCC 12 at -O3 misreads growing inserts into a short
// vector as overruns.
inline Bytes Answer(const std::string& code, std::uint16_t status, const Bytes& data = {},
                    std::optional<std::uint32_t> announced = std::nullopt)
{
    const std::uint32_t n = announced.value_or(static_cast<std::uint32_t>(data.size()));
    Bytes b(code.size() + data.size() + 8, 0);
    auto out = b.begin();
    *out++ = 0x1B;
    out = std::copy(code.begin(), code.end(), out);
    *out++ = static_cast<std::uint8_t>(status >> 8);
    *out++ = static_cast<std::uint8_t>(status & 0xFF);
    for (int shift = 24; shift >= 0; shift -= 8)
        *out++ = static_cast<std::uint8_t>(n >> shift);
    out = std::copy(data.begin(), data.end(), out);
    *out = 0x0D;
    return b;
}

// An acknowledgement (status 00 06) with data.
inline Bytes Ack(const std::string& code, const Bytes& data = {}) { return Answer(code, 0x0006, data); }

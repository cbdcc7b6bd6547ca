/*
 * Writes the header and whole frames laid out in FrameBytes.h into buffers the caller provides.
 * Sizes are not checked, so callers must supply enough room.
 */
#include "imaging/FrameBytes.h"

#include <algorithm>

namespace zelvo::frame {

void PutBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Least significant byte first, unlike PutBe32.
void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

void WriteHeader(std::span<std::uint8_t> out, std::span<const std::uint8_t, 4> code, std::uint32_t payloadLength)
{
    out[0] = kEsc;
    std::copy(code.begin(), code.end(), out.begin() + 1);
    // The length is big-endian at bytes 5 to 8; a 300-byte payload gives 00 00 01 2C.
    PutBe32(out.data() + 5, payloadLength);
}

// Takes a four-letter literal; its terminating NUL is not written.
void WriteHeader(std::span<std::uint8_t> out, const char (&code)[5], std::uint32_t payloadLength)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(code[0]), static_cast<std::uint8_t>(code[1]),
                                   static_cast<std::uint8_t>(code[2]), static_cast<std::uint8_t>(code[3])};
    WriteHeader(out, std::span<const std::uint8_t, 4>(bytes), payloadLength);
}

std::size_t Write(std::span<std::uint8_t> out, std::span<const std::uint8_t, 4> code,
                  std::span<const std::uint8_t> payload)
{
    WriteHeader(out, code, static_cast<std::uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), out.begin() + kHeaderSize);
    out[kHeaderSize + payload.size()] = kCr;
    // The CR follows the payload at kHeaderSize + size, so a 100-byte payload makes a 110-byte
    // frame.
    return payload.size() + kOverhead;
}

}  // namespace zelvo::frame

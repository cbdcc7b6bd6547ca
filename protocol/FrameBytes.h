// The bytes every frame of the tool is made of: control characters and
// big-endian numbers. Frames are built and read with these alone.
#pragma once

#include <cstdint>
#include <span>

namespace zelvo::protocol {

inline constexpr std::uint8_t kSoh = 0x01;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kEsc = 0x1B;

// out must hold 2 (4) bytes.
constexpr void PutBigEndian16(std::span<std::uint8_t> out, std::uint16_t v) noexcept
{
    out[0] = static_cast<std::uint8_t>(v >> 8);
    out[1] = static_cast<std::uint8_t>(v);
}
constexpr void PutBigEndian32(std::span<std::uint8_t> out, std::uint32_t v) noexcept
{
    PutBigEndian16(out, static_cast<std::uint16_t>(v >> 16));
    PutBigEndian16(out.subspan(2), static_cast<std::uint16_t>(v));
}
// in must hold 2 (4) bytes.
[[nodiscard]] constexpr std::uint16_t ReadBigEndian16(std::span<const std::uint8_t> in) noexcept
{
    return static_cast<std::uint16_t>(in[0] << 8 | in[1]);
}
[[nodiscard]] constexpr std::uint32_t ReadBigEndian32(std::span<const std::uint8_t> in) noexcept
{
    return std::uint32_t{ReadBigEndian16(in)} << 16 | ReadBigEndian16(in.subspan(2));
}

}  // namespace zelvo::protocol

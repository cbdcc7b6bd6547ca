// The filter's frame writer and byte helpers: every frame the filter sends
// (the short commands of the printer link and the "$PTS" print data) is
// ESC, a four-letter code, the payload length as a big-endian 32-bit
// number, the payload and CR. Pure: no I/O. Reading answers is not here;
// the printer link keeps its own rules for that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zelvo::frame {

inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kCr = 0x0D;
// ESC, code, length.
inline constexpr std::size_t kHeaderSize = 9;
// Header and the closing CR.
inline constexpr std::size_t kOverhead = kHeaderSize + 1;

void PutBe32(std::uint8_t* p, std::uint32_t v);
void PutLe32(std::uint8_t* p, std::uint32_t v);

// ESC, code and length into out[0, kHeaderSize). out must hold them.
void WriteHeader(std::span<std::uint8_t> out, std::span<const std::uint8_t, 4> code, std::uint32_t payloadLength);
void WriteHeader(std::span<std::uint8_t> out, const char (&code)[5], std::uint32_t payloadLength);

// The whole frame into out, which must hold payload.size() + kOverhead
// bytes. Returns the frame size.
std::size_t Write(std::span<std::uint8_t> out, std::span<const std::uint8_t, 4> code,
                  std::span<const std::uint8_t> payload);

}  // namespace zelvo::frame

// Request frames by command number: ESC, code, 32-bit big-endian payload
// length, payload, CR. Pure: no I/O, so it builds alone for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zelvo::protocol {

// How the value and the data block are laid out behind the code.
enum class PayloadLayout : std::uint8_t {
    None,
    V,  // value & 0xFF
    V0,  // value, 00
    V0000,  // value, 00 00 00 00
    D,  // data
    VD,  // value, data
    V0D,  // value, 00, data
    V7D,  // value, seven 00, data
    V32,  // value, 32-bit big-endian
    V16,  // value bits 15..8, 7..0
    V16_00,  // V16, 00 00
    V16_0000,  // V16, 00 00 00 00
    V00,  // value, 00 00
    V000,  // value, 00 00 00
    V00D,  // value, 00 00, data
    V8,  // value, eight 00
    V8D,  // value, eight 00, data
    V4D,  // value, first four data bytes
};

struct CommandEntry {
    int number;
    std::string_view code;  // four ASCII characters
    PayloadLayout layout;
};

inline constexpr std::size_t kCatalogueSize = 196;

// Numbers of the commands the download tool sends.
inline constexpr int kCmdClearError = 2;  // "!RCE"
inline constexpr int kCmdVersion = 17;  // "!GVT"
inline constexpr int kCmdStatus = 18;  // "!CSS"
inline constexpr int kCmdRibbonMode = 46;  // "!LRM"
inline constexpr int kCmdSerial = 64;  // "!GPS"
inline constexpr int kCmdParameters = 153;  // "$STT"
inline constexpr int kCmdFwFile = 254;  // "!DFW"
inline constexpr int kCmdFwErase = 255;  // "!DFE"
inline constexpr int kCmdFwLoad = 256;  // "!DFD"
inline constexpr int kCmdFwVerify = 257;  // "!DFV"
inline constexpr int kCmdFwReset = 258;  // "!DFR"
inline constexpr int kCmdFwStatus = 259;  // "!DFS"
inline constexpr int kCmdDate = 267;  // "!ICD"
// The one number whose value byte is always sent as zero.
inline constexpr int kCmdZeroValue = 174;  // "$PCP"
// Frame bytes around the payload: ESC, code, length, CR.
inline constexpr std::size_t kFrameOverhead = 10;
// Buffer the callers use for every frame without a data block.
inline constexpr std::size_t kSmallFrameBuffer = 260;

[[nodiscard]] std::span<const CommandEntry> CommandCatalogue() noexcept;
[[nodiscard]] std::optional<CommandEntry> LookupCommand(int number) noexcept;

// Payload length for a number and data size, or nullopt when the number is
// unknown or the payload would not fit the 32-bit length field.
[[nodiscard]] std::optional<std::size_t> PayloadLength(int number, std::size_t dataLength) noexcept;

// Writes the frame and a trailing zero byte (not part of the frame) into
// out; returns the frame length. 0 means nothing to send: an unknown number
// (then out holds ESC, CR, 0 when there is room) or an output buffer too
// small for the frame and its trailing zero.
[[nodiscard]] std::size_t BuildCommand(int number, std::int32_t value, std::span<const std::uint8_t> data,
                                       std::span<std::uint8_t> out) noexcept;

// Same frame as a vector of exactly its bytes; empty when nothing to send.
[[nodiscard]] std::vector<std::uint8_t> BuildCommandFrame(int number, std::int32_t value = 0,
                                                          std::span<const std::uint8_t> data = {});

}  // namespace zelvo::protocol

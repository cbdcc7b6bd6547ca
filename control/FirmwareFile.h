// Reading a firmware image whole before it is sent as one frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

// The "!DFW" length field holds the checksum byte and the image.
inline constexpr std::uint64_t kMaxFirmwareSize = 0xFFFFFFFFull - 1;

// Reads the regular file at path whole into data. False when it cannot be
// opened, is not a regular file, is too large for the frame or for memory,
// or does not read back at the size it had when opened (it changed).
bool ReadFirmwareFile(const std::string& path, std::vector<std::uint8_t>& data,
                      std::uint64_t maxSize = kMaxFirmwareSize);

// Sum of all bytes modulo 256.
std::uint8_t FirmwareChecksum(const std::vector<std::uint8_t>& data);

}  // namespace zelvo

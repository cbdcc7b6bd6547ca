#include "control/FirmwareFile.h"

#include <numeric>

#include "platform/Files.h"

namespace zelvo {

bool ReadFirmwareFile(const std::string& path, std::vector<std::uint8_t>& data, std::uint64_t maxSize)
{
    // A file that changes while it is read is being written: not an image.
    return platform::ReadWholeFile(path, data, maxSize, platform::SizeChange::Refused);
}

std::uint8_t FirmwareChecksum(const std::vector<std::uint8_t>& data)
{
    return static_cast<std::uint8_t>(
        std::accumulate(data.begin(), data.end(), 0u, [](unsigned s, std::uint8_t b) { return (s + b) & 0xFFu; }));
}

}  // namespace zelvo

// The USB transport record and its handle-level operations: discovery of
// the supported printers, open, close and one timed read.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/DeviceFailure.h"
#include "platform/Fd.h"
#include "protocol/Response.h"

namespace zelvo::platform {
class DeviceInstallation;
}

namespace zelvo::device {

using namespace zelvo::protocol;

inline constexpr int kMaxUsbDevices = 10;
inline constexpr int kNoDeviceSelected = 99;
inline constexpr std::size_t kMaxDevicePath = 128;
inline constexpr std::size_t kSerialLength = 8;
inline constexpr std::size_t kDeviceNameSize = 200;
// Idle time after which a write that the printer does not take fails.
inline constexpr std::chrono::milliseconds kWriteIdleLimit{10000};

struct UsbPort {
    // The printer driver admits one open of its node at a time, so the
    // three handles share one descriptor; hDevice valid means "open".
    int hDevice = -1;
    int hWrite = -1;
    int hRead = -1;
    zelvo::platform::UniqueFd fd;

    int selected = kNoDeviceSelected;
    std::string name;  // device string last given to the connection
    int attempts = 3;  // enumerations of a count request
    int openMarker = 0;
    // Why the last open, read or write failed, for the words the user is
    // shown beside the result code.
    zelvo::platform::DeviceFailure failure = zelvo::platform::DeviceFailure::None;
    // The device-installation calls to list printers with in place of the
    // system's listing (tests); nullptr for the system's.
    zelvo::platform::DeviceInstallation* installation = nullptr;
    int count = 0;
    std::array<std::string, kMaxUsbDevices> path;
    std::array<std::string, kMaxUsbDevices> node;  // device node of each path
    std::array<std::string, kMaxUsbDevices> serial;  // at most 8 characters

    [[nodiscard]] bool HandleValid() const noexcept { return hDevice >= 0; }
    // The listed slot whose serial is exactly serial, or with exact false
    // the first that begins with it; kNoDeviceSelected when none.
    [[nodiscard]] int FindSerial(std::string_view wanted, bool exact) const noexcept
    {
        const int slots = std::min(count, kMaxUsbDevices);
        for (int slot = 0; slot < slots; ++slot)
            if (exact ? serial[slot] == wanted : serial[slot].starts_with(wanted))
                return slot;
        return kNoDeviceSelected;
    }
};

// Lists the supported printers (at most 10) with their serial numbers;
// a printer whose path carries no numeric serial is asked with "!GPS".
void EnumerateUsbDevices(UsbPort& port);

// Serial candidate of an interface path: the 8 characters behind a model
// key and its separator in the upper-cased path. False when the path is
// too long or names no supported model.
[[nodiscard]] bool SerialCandidate(const std::string& path, std::string& candidate);

int OpenPort(UsbPort& port);
int ClosePort(UsbPort& port);
// One read of up to 1,024 bytes within wait; 1004 on time-out or error.
int ReadPort(UsbPort& port, std::span<std::uint8_t, kChunkSize> buffer, int& got, std::chrono::milliseconds wait);
// The whole frame through the write handle; written tells how much went.
int WritePort(UsbPort& port, std::span<const std::uint8_t> frame, std::size_t& written);

}  // namespace zelvo::device

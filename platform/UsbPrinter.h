// USB printer-class devices on Linux: discovery from sysfs and timed I/O on
// the device node. Roots come from ZELVO_SYSFS and ZELVO_DEVFS so tests can
// lay out a fake tree whose node is a pseudo-terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/DeviceFailure.h"
#include "platform/Fd.h"

namespace zelvo::platform {

// Interface class of USB printers, as it appears at the end of a path.
inline constexpr const char* kUsbPrinterClassGuid = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

struct UsbPrinterInterface {
    std::string path;  // \\?\usb#vid_vvvv&pid_pppp#SERIAL#{guid}
    std::string node;  // device node to open
};

[[nodiscard]] std::string SysfsRoot();  // $ZELVO_SYSFS or /sys
[[nodiscard]] std::string DevfsRoot();  // $ZELVO_DEVFS or /dev

// Present printer-class interfaces (bInterfaceClass 07), in lpN order;
// at most maxEntries usbmisc entries are examined.
[[nodiscard]] std::vector<UsbPrinterInterface> ListUsbPrinterInterfaces(std::size_t maxEntries = 100);

// Builds the interface path; a missing serial becomes instance, which must
// not start with a digit so that the printer is asked for its serial.
[[nodiscard]] std::string MakeUsbInterfacePath(unsigned vendor, unsigned product, const std::string& serial,
                                               const std::string& instance);

// Opens a node read/write and non-blocking (usblp reads and writes have no
// time limit of their own); a terminal is switched to raw mode first.
// Returns an invalid fd on failure, with why (when given) telling the
// reason as the user is told it.
[[nodiscard]] UniqueFd OpenDeviceNode(const std::string& node, DeviceFailure* why = nullptr);

enum class IoStatus { Ok, Timeout, Error };

// One poll() then read(). Ok with got == 0 is a zero-length packet.
[[nodiscard]] IoStatus ReadTimed(int fd, std::span<std::uint8_t> buffer, std::size_t& got,
                                 std::chrono::milliseconds wait, DeviceFailure* why = nullptr);

// Writes the whole block; gives up when the device takes nothing for
// idleLimit. written tells how much went out.
[[nodiscard]] IoStatus WriteAll(int fd, std::span<const std::uint8_t> bytes, std::size_t& written,
                                std::chrono::milliseconds idleLimit, DeviceFailure* why = nullptr);

}  // namespace zelvo::platform

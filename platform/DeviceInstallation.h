// The device-installation calls that list the USB printer interfaces on
// Windows (SetupDiGetClassDevs and its enumeration), as an interface: the
// Win32 calls sit behind it in the program, a fake in the tests, so the
// enumeration below runs on every system.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/UsbPrinter.h"

namespace zelvo::platform {

class DeviceInstallation {
public:
    virtual ~DeviceInstallation() = default;

    // Each call is Win32's: false on failure, and then LastError() tells
    // why. A call that succeeds leaves LastError() as it was, as Windows
    // leaves the thread's last error.
    // The present interfaces of the USB printer class; false when the set
    // cannot be had. Released by Release().
    [[nodiscard]] virtual bool OpenSet() = 0;
    // Device-information element `index` of the set.
    [[nodiscard]] virtual bool EnumDevice(unsigned long index) = 0;
    // Printer-class interface `member` of the device last enumerated.
    [[nodiscard]] virtual bool EnumInterface(unsigned long member) = 0;
    // Path of the interface last enumerated (UTF-8).
    [[nodiscard]] virtual bool InterfacePath(std::string& path) = 0;
    virtual void Release() = 0;
    [[nodiscard]] virtual unsigned long LastError() const = 0;
};

// The interfaces of at most maxEntries device-information elements, each
// with its path as the node to open. A loop ends only on a call that
// failed: a call that succeeds may leave an old ERROR_NO_MORE_ITEMS
// behind, so that error is never read after a success.
[[nodiscard]] std::vector<UsbPrinterInterface> ListPrinterInterfaces(DeviceInstallation& system,
                                                                     std::size_t maxEntries = 100);

}  // namespace zelvo::platform

#include "platform/DeviceInstallation.h"

namespace zelvo::platform {

std::vector<UsbPrinterInterface> ListPrinterInterfaces(DeviceInstallation& system, std::size_t maxEntries)
{
    std::vector<UsbPrinterInterface> found;
    if (!system.OpenSet())
        return found;
    for (unsigned long index = 0; index < maxEntries; ++index) {
        // Past the last element the call fails with ERROR_NO_MORE_ITEMS;
        // any other failure ends the listing too.
        if (!system.EnumDevice(index))
            break;
        for (unsigned long member = 0;; ++member) {
            if (!system.EnumInterface(member))
                break;
            std::string path;
            // A device removed since the set was taken has no detail left:
            // go on with the next device.
            if (!system.InterfacePath(path))
                break;
            found.push_back({path, path});
        }
    }
    system.Release();
    return found;
}

}  // namespace zelvo::platform

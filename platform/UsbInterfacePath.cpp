/*
 * Builds a device interface path in the Windows form from USB vendor and product ids and a serial
 * or instance name.
 */
#include "platform/UsbPrinter.h"

#include <cstdio>

namespace zelvo::platform {

std::string MakeUsbInterfacePath(unsigned vendor, unsigned product, const std::string& serial,
                                 const std::string& instance)
{
    // The serial is preferred; an empty serial falls back to the instance name.
    std::string id = serial.empty() ? instance : serial;
    // '#' separates the path's fields; control bytes have no place in it.
    for (char& c : id) {
        const auto u = static_cast<unsigned char>(c);
        // '#' and bytes outside 0x21-0x7E become '_': "AB 12#" gives "AB_12_".
        if (c == '#' || u < 0x21 || u > 0x7E)
            c = '_';
    }
    char head[40];
    std::snprintf(head, sizeof head, "\\\\?\\usb#vid_%04x&pid_%04x#", vendor & 0xFFFFu, product & 0xFFFFu);
    return std::string(head) + id + "#" + kUsbPrinterClassGuid;
}

}  // namespace zelvo::platform

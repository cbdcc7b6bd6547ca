// The device schemes the card printer is reached by, socket:// and usb://,
// in place of PAPPL's own: the printer link needs reads with a deadline of
// its own (PAPPL's read waits up to 10 seconds and has no limit to pass),
// and USB printers held by the kernel's usblp driver are reached through
// their /dev/usb/lpN node.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include <pappl/pappl.h>

namespace zelvo::app {

// Registers socket:// and usb://; call once before the system runs.
void RegisterDeviceSchemes();

// True when the URI is served by a scheme of ours (its device reads take a
// deadline through ReadWithin).
bool IsOurScheme(const char* uri);

// One read of our device within limit: the byte count, 0 when nothing came,
// -1 on error or when the printer closed the connection.
long ReadWithin(pappl_device_t* device, std::span<std::uint8_t> buffer, std::chrono::milliseconds limit);

// Whether the printer has closed or lost our device's connection (an
// AppSocket printer hangs up an idle one after some minutes).
bool LinkLost(pappl_device_t* device);

// Connects our device anew to the printer of its URI; false when the
// printer cannot be reached now (the old connection is gone either way).
bool ReopenLink(pappl_device_t* device);

// The usb:// URI of a printer interface path (vid, pid and serial), empty
// when the path is not one.
std::string UsbUriForInterface(const std::string& interfacePath);

}  // namespace zelvo::app

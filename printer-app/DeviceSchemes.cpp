#include "printer-app/DeviceSchemes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cups/cups.h>

#include "platform/UsbPrinter.h"

namespace zelvo::app {

namespace {

using platform::IoStatus;
using platform::UniqueFd;

// A write that makes no progress for this long has lost the printer.
constexpr std::chrono::milliseconds kWriteIdle{60000};
// What PAPPL itself waits when it reads a device.
constexpr std::chrono::milliseconds kDefaultRead{10000};

struct Port {
    UniqueFd fd;
    std::string uri;  // to connect again
    // usblp delivers zero-length packets as reads of 0 bytes; on a socket
    // a read of 0 is the end of the connection.
    bool zeroIsPacket = false;
};

Port* PortOf(pappl_device_t* device) { return static_cast<Port*>(papplDeviceGetData(device)); }

void Close(pappl_device_t* device)
{
    std::unique_ptr<Port> owned(PortOf(device));
    papplDeviceSetData(device, nullptr);
}

ssize_t Write(pappl_device_t* device, const void* buffer, std::size_t bytes)
{
    Port* port = PortOf(device);
    if (!port)
        return -1;
    std::size_t written = 0;
    const IoStatus status =
        platform::WriteAll(port->fd.get(), {static_cast<const std::uint8_t*>(buffer), bytes}, written, kWriteIdle);
    if (status != IoStatus::Ok) {
        papplDeviceError(device, "Unable to write print data: %s",
                         status == IoStatus::Timeout ? "the printer takes no data" : std::strerror(errno));
        return written > 0 ? static_cast<ssize_t>(written) : -1;
    }
    return static_cast<ssize_t>(written);
}

ssize_t Read(pappl_device_t* device, void* buffer, std::size_t bytes)
{
    return ReadWithin(device, {static_cast<std::uint8_t*>(buffer), bytes}, kDefaultRead);
}

// socket://HOST[:PORT], AppSocket port 9100 by default. The connected
// socket, or an empty one after the error went to the device.
UniqueFd ConnectSocket(pappl_device_t* device, const char* uri)
{
    char scheme[32], userpass[256], host[256], resource[256];
    int portNumber = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host, sizeof host,
                        &portNumber, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
        papplDeviceError(device, "Bad device URI \"%s\".", uri);
        return {};
    }
    if (portNumber <= 0)
        portNumber = 9100;
    char service[16];
    std::snprintf(service, sizeof service, "%d", portNumber);
    http_addrlist_t* list = httpAddrGetList(host, AF_UNSPEC, service);
    if (!list) {
        papplDeviceError(device, "Unable to look up \"%s\": %s", host, cupsLastErrorString());
        return {};
    }
    int sock = -1;
    const http_addrlist_t* connected = httpAddrConnect2(list, &sock, 30000, nullptr);
    httpAddrFreeList(list);
    if (!connected || sock < 0) {
        papplDeviceError(device, "Unable to connect to \"%s:%d\": %s", host, portNumber, std::strerror(errno));
        return {};
    }
    UniqueFd fd(sock);
    const int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
    return fd;
}

// A printer that does not take the connection is switched off or away:
// the device opens all the same, so that the job can say so and wait for
// it (connecting again before each command), where PAPPL would only stop
// the printer without a reason.
bool OpenSocket(pappl_device_t* device, const char* uri, const char* /*name*/)
{
    auto port = std::make_unique<Port>();
    port->fd = ConnectSocket(device, uri);
    port->uri = uri;
    papplDeviceSetData(device, port.release());
    return true;
}

struct UsbIdentity {
    std::string vid, pid, serial;
};

// \\?\usb#vid_VVVV&pid_PPPP#SERIAL#{guid}
bool ParseInterfacePath(const std::string& path, UsbIdentity& id)
{
    const auto vid = path.find("vid_");
    const auto pid = path.find("&pid_");
    if (vid == std::string::npos || pid == std::string::npos || pid < vid)
        return false;
    const auto serialStart = path.find('#', pid);
    const auto serialEnd = serialStart == std::string::npos ? serialStart : path.find('#', serialStart + 1);
    if (serialEnd == std::string::npos)
        return false;
    id.vid = path.substr(vid + 4, pid - vid - 4);
    id.pid = path.substr(pid + 5, serialStart - pid - 5);
    id.serial = path.substr(serialStart + 1, serialEnd - serialStart - 1);
    return true;
}

bool ListUsb(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t /*errCb*/, void* /*errData*/)
{
    for (const auto& printer : platform::ListUsbPrinterInterfaces()) {
        const std::string uri = UsbUriForInterface(printer.path);
        if (uri.empty())
            continue;
        const std::string info = "USB card printer (" + printer.node + ")";
        if (cb(info.c_str(), uri.c_str(), "", data))
            return true;
    }
    return false;
}

// usb://vid_VVVV/pid_PPPP?serial=SERIAL: the printer with that identity
// among the kernel's USB printer nodes.
bool OpenUsb(pappl_device_t* device, const char* uri, const char* /*name*/)
{
    for (const auto& printer : platform::ListUsbPrinterInterfaces()) {
        if (UsbUriForInterface(printer.path) != uri)
            continue;
        auto port = std::make_unique<Port>();
        port->fd = platform::OpenDeviceNode(printer.node);
        if (!port->fd) {
            papplDeviceError(device, "Unable to open \"%s\": %s%s", printer.node.c_str(), std::strerror(errno),
                             errno == EACCES ? " (the user must be in group lp)" : "");
            return false;
        }
        port->zeroIsPacket = true;
        papplDeviceSetData(device, port.release());
        return true;
    }
    papplDeviceError(device, "The printer \"%s\" is not connected.", uri);
    return false;
}

}  // namespace

std::string UsbUriForInterface(const std::string& interfacePath)
{
    UsbIdentity id;
    if (!ParseInterfacePath(interfacePath, id))
        return {};
    char uri[1024];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "usb", nullptr, ("vid_" + id.vid).c_str(), 0,
                         "/pid_%s?serial=%s", id.pid.c_str(), id.serial.c_str()) < HTTP_URI_STATUS_OK)
        return {};
    return uri;
}

void RegisterDeviceSchemes()
{
    papplDeviceAddScheme("socket", PAPPL_DEVTYPE_SOCKET, nullptr, OpenSocket, Close, Read, Write, nullptr, nullptr);
    papplDeviceAddScheme("usb", PAPPL_DEVTYPE_USB, ListUsb, OpenUsb, Close, Read, Write, nullptr, nullptr);
}

bool LinkLost(pappl_device_t* device)
{
    Port* port = PortOf(device);
    if (!port || !port->fd)
        return true;
    if (port->zeroIsPacket)
        return false;  // a USB node stays until the printer is unplugged
    pollfd p{port->fd.get(), POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0)
        return false;
    if (p.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL))
        return true;
    // Readable with nothing to read: the printer has hung up. Bytes
    // waiting stay for the link to drop.
    std::uint8_t byte = 0;
    return (p.revents & POLLIN) && ::recv(port->fd.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool ReopenLink(pappl_device_t* device)
{
    Port* port = PortOf(device);
    if (!port || port->zeroIsPacket || port->uri.empty())
        return false;
    port->fd.reset();
    port->fd = ConnectSocket(device, port->uri.c_str());
    return static_cast<bool>(port->fd);
}

bool IsOurScheme(const char* uri)
{
    return uri && (!std::strncmp(uri, "socket://", 9) || !std::strncmp(uri, "usb://", 6));
}

long ReadWithin(pappl_device_t* device, std::span<std::uint8_t> buffer, std::chrono::milliseconds limit)
{
    Port* port = PortOf(device);
    if (!port || buffer.empty())
        return -1;
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        std::size_t got = 0;
        const IoStatus status =
            platform::ReadTimed(port->fd.get(), buffer, got, std::max(left, std::chrono::milliseconds::zero()));
        if (status == IoStatus::Timeout)
            return 0;
        if (status == IoStatus::Error)
            return -1;
        if (got > 0)
            return static_cast<long>(got);
        if (!port->zeroIsPacket)
            return -1;
        if (left.count() <= 0)
            return 0;
    }
}

}  // namespace zelvo::app

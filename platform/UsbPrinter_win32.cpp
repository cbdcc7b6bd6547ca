#include "platform/UsbPrinter.h"

#include <windows.h>
#include <io.h>
#include <fcntl.h>
#include <setupapi.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <string_view>


namespace zelvo::platform {

namespace {

using std::chrono::milliseconds;

// {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}, the USB printer interface class.
const GUID kUsbPrintInterface = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

constexpr DWORD kDetailBufferSize = 4096;
constexpr std::size_t kWritePiece = 65536;

HANDLE HandleOf(int fd)
{
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

DWORD WaitMs(milliseconds left)
{
    return static_cast<DWORD>(std::clamp<milliseconds::rep>(left.count(), 0, INFINITE - 1));
}

// A manual-reset event for one overlapped transfer; unnamed, so that two
// programs never wait on each other's event.
class Event {
public:
    Event() : m_h(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) { }
    ~Event()
    {
        if (m_h != nullptr)
            ::CloseHandle(m_h);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    [[nodiscard]] HANDLE get() const noexcept { return m_h; }

private:
    HANDLE m_h;
};

enum class Transfer { Done, Timeout, Failed };

// Waits for an overlapped transfer until the deadline. On time-out the
// transfer is cancelled and its end awaited, since the buffer and the
// OVERLAPPED must outlive it; what it moved until then is still counted.
Transfer Finish(HANDLE h, OVERLAPPED& ov, DWORD& moved, milliseconds wait)
{
    moved = 0;
    switch (::WaitForSingleObject(ov.hEvent, WaitMs(wait))) {
    case WAIT_OBJECT_0:
        return ::GetOverlappedResult(h, &ov, &moved, FALSE) ? Transfer::Done : Transfer::Failed;
    case WAIT_TIMEOUT:
        ::CancelIo(h);
        if (::GetOverlappedResult(h, &ov, &moved, TRUE))
            return Transfer::Done;
        return ::GetLastError() == ERROR_OPERATION_ABORTED ? Transfer::Timeout : Transfer::Failed;
    default:
        ::CancelIo(h);
        ::GetOverlappedResult(h, &ov, &moved, TRUE);
        return Transfer::Failed;
    }
}

// Starts a transfer; Done when it completed at once, otherwise as Finish.
template <class Start>
Transfer Run(HANDLE h, DWORD& moved, milliseconds wait, Start start)
{
    Event event;
    if (event.get() == nullptr)
        return Transfer::Failed;
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    if (start(&ov)) {
        moved = 0;
        return ::GetOverlappedResult(h, &ov, &moved, TRUE) ? Transfer::Done : Transfer::Failed;
    }
    if (::GetLastError() != ERROR_IO_PENDING)
        return Transfer::Failed;
    return Finish(h, ov, moved, wait);
}

// ZELVO_PIPE_PRINTERS lists stand-in printers served on named pipes:
// "VVVV:PPPP:SERIAL=NAME;..." (hex vendor and product, serial possibly
// empty) becomes the interface path of that printer and \\.\pipe\NAME.
std::vector<UsbPrinterInterface> PipePrinters(std::string_view list, std::size_t maxEntries)
{
    std::vector<UsbPrinterInterface> found;
    std::size_t examined = 0;
    while (!list.empty() && examined++ < maxEntries) {
        const auto end = std::min(list.find(';'), list.size());
        const std::string_view entry = list.substr(0, end);
        list.remove_prefix(std::min(end + 1, list.size()));
        const auto c1 = entry.find(':');
        const auto c2 = entry.find(':', c1 == std::string_view::npos ? c1 : c1 + 1);
        const auto eq = entry.find('=', c2 == std::string_view::npos ? c2 : c2 + 1);
        if (c1 == std::string_view::npos || c2 == std::string_view::npos || eq == std::string_view::npos ||
            eq + 1 == entry.size())
            continue;
        unsigned vendor = 0;
        unsigned product = 0;
        const auto v = std::from_chars(entry.data(), entry.data() + c1, vendor, 16);
        const auto p = std::from_chars(entry.data() + c1 + 1, entry.data() + c2, product, 16);
        if (v.ec != std::errc() || p.ec != std::errc())
            continue;
        const std::string serial(entry.substr(c2 + 1, eq - c2 - 1));
        const std::string name(entry.substr(eq + 1));
        found.push_back({MakeUsbInterfacePath(vendor, product, serial, "pipe_" + name), "\\\\.\\pipe\\" + name});
    }
    return found;
}

}  // namespace

std::vector<UsbPrinterInterface> ListUsbPrinterInterfaces(std::size_t maxEntries)
{
    if (const char* pipes = std::getenv("ZELVO_PIPE_PRINTERS"); pipes != nullptr && *pipes != '\0')
        return PipePrinters(pipes, maxEntries);

    std::vector<UsbPrinterInterface> found;
    const HDEVINFO set =
        ::SetupDiGetClassDevsA(&kUsbPrintInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return found;
    std::array<std::uint8_t, kDetailBufferSize> buffer{};
    for (DWORD index = 0; index < maxEntries; ++index) {
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        if (!::SetupDiEnumDeviceInfo(set, index, &info) || ::GetLastError() == ERROR_NO_MORE_ITEMS)
            break;
        for (DWORD member = 0;; ++member) {
            SP_DEVICE_INTERFACE_DATA iface{};
            iface.cbSize = sizeof iface;
            if (!::SetupDiEnumDeviceInterfaces(set, &info, &kUsbPrintInterface, member, &iface))
                break;
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            if (!::SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, kDetailBufferSize, nullptr, nullptr))
                break;
            // The interface path names the device and is opened as it is.
            found.push_back({detail->DevicePath, detail->DevicePath});
        }
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return found;
}

UniqueFd OpenDeviceNode(const std::string& node)
{
    // One handle, overlapped for reading and writing: a pipe instance takes
    // one client, and every wait below has a deadline of its own.
    const HANDLE h = ::CreateFileA(node.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return UniqueFd();
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        return UniqueFd();
    }
    return UniqueFd(fd);
}

IoStatus ReadTimed(int fd, std::span<std::uint8_t> buffer, std::size_t& got, milliseconds wait)
{
    got = 0;
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE)
        return IoStatus::Error;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    DWORD n = 0;
    const Transfer t = Run(h, n, std::max(wait, milliseconds::zero()),
                           [&](OVERLAPPED* ov) { return ::ReadFile(h, buffer.data(), size, nullptr, ov) != 0; });
    got = n;
    if (t == Transfer::Done || n > 0)
        return IoStatus::Ok;
    // ERROR_BROKEN_PIPE / ERROR_PIPE_NOT_CONNECTED: the peer is gone, as a
    // printer that was unplugged.
    return t == Transfer::Timeout ? IoStatus::Timeout : IoStatus::Error;
}

IoStatus WriteAll(int fd, std::span<const std::uint8_t> bytes, std::size_t& written, milliseconds idleLimit)
{
    written = 0;
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE)
        return IoStatus::Error;
    while (written < bytes.size()) {
        // Pieces, so that the limit counts idle time, not the whole frame.
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, kWritePiece));
        DWORD n = 0;
        const Transfer t = Run(h, n, idleLimit, [&](OVERLAPPED* ov) {
            return ::WriteFile(h, bytes.data() + written, part, nullptr, ov) != 0;
        });
        written += n;
        if (t == Transfer::Failed)
            return IoStatus::Error;
        if (t == Transfer::Timeout || n == 0)
            return IoStatus::Timeout;
    }
    return IoStatus::Ok;
}

}  // namespace zelvo::platform

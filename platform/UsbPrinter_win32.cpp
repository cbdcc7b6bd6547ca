#include "platform/UsbPrinter.h"

#include <windows.h>
#include <io.h>
#include <fcntl.h>
#include <setupapi.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cwchar>
#include <cstdlib>
#include <string_view>

#include "platform/DeviceInstallation.h"
#include "platform/WidePath_win32.h"


namespace zelvo::platform {

namespace {

using std::chrono::milliseconds;

// {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}, the USB printer interface class.
const GUID kUsbPrintInterface = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

constexpr DWORD kDetailBufferSize = 4096;

void Tell(DeviceFailure* why, DeviceFailure failure)
{
    if (why != nullptr)
        *why = failure;
}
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
// error receives the failing call's error.
template <class Start>
Transfer Run(HANDLE h, DWORD& moved, milliseconds wait, DWORD& error, Start start)
{
    error = 0;
    Event event;
    if (event.get() == nullptr) {
        error = ::GetLastError();
        return Transfer::Failed;
    }
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    Transfer t;
    if (start(&ov)) {
        moved = 0;
        t = ::GetOverlappedResult(h, &ov, &moved, TRUE) ? Transfer::Done : Transfer::Failed;
    } else if (::GetLastError() != ERROR_IO_PENDING) {
        t = Transfer::Failed;
    } else {
        t = Finish(h, ov, moved, wait);
    }
    if (t == Transfer::Failed)
        error = ::GetLastError();
    return t;
}

// The device-installation calls of the USB printer interface class.
class SetupDiInstallation : public DeviceInstallation {
public:
    bool OpenSet() override
    {
        m_set = ::SetupDiGetClassDevsW(&kUsbPrintInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        return Result(m_set != INVALID_HANDLE_VALUE);
    }
    bool EnumDevice(unsigned long index) override
    {
        m_info = SP_DEVINFO_DATA{};
        m_info.cbSize = sizeof m_info;
        return Result(::SetupDiEnumDeviceInfo(m_set, index, &m_info) != FALSE);
    }
    bool EnumInterface(unsigned long member) override
    {
        m_iface = SP_DEVICE_INTERFACE_DATA{};
        m_iface.cbSize = sizeof m_iface;
        return Result(::SetupDiEnumDeviceInterfaces(m_set, &m_info, &kUsbPrintInterface, member, &m_iface) != FALSE);
    }
    bool InterfacePath(std::string& path) override
    {
        // DWORD-aligned, as the detail structure must be.
        std::array<DWORD, kDetailBufferSize / sizeof(DWORD)> buffer{};
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!Result(::SetupDiGetDeviceInterfaceDetailW(m_set, &m_iface, detail, kDetailBufferSize, nullptr, nullptr) !=
                    FALSE))
            return false;
        const wchar_t* begin = detail->DevicePath;
        const std::size_t room = (kDetailBufferSize - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) /
                                 sizeof(wchar_t);
        path = WideToUtf8(std::wstring_view(begin, ::wcsnlen(begin, room)));
        return true;
    }
    void Release() override
    {
        if (m_set != INVALID_HANDLE_VALUE)
            ::SetupDiDestroyDeviceInfoList(m_set);
        m_set = INVALID_HANDLE_VALUE;
    }
    unsigned long LastError() const override { return m_error; }

private:
    // Keeps the failing call's error; a success keeps the one before, as
    // the thread's last error does.
    bool Result(bool ok)
    {
        if (!ok)
            m_error = ::GetLastError();
        return ok;
    }

    HDEVINFO m_set = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA m_info{};
    SP_DEVICE_INTERFACE_DATA m_iface{};
    unsigned long m_error = 0;
};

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

    SetupDiInstallation system;
    return ListPrinterInterfaces(system, maxEntries);
}

UniqueFd OpenDeviceNode(const std::string& node, DeviceFailure* why)
{
    Tell(why, DeviceFailure::None);
    // One handle, overlapped for reading and writing: a pipe instance takes
    // one client, and every wait below has a deadline of its own.
    const HANDLE h = ::CreateFileW(WidePath(node).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Tell(why, FailureOfWin32Error(::GetLastError()));
        return UniqueFd();
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        Tell(why, DeviceFailure::Other);
        return UniqueFd();
    }
    return UniqueFd(fd);
}

IoStatus ReadTimed(int fd, std::span<std::uint8_t> buffer, std::size_t& got, milliseconds wait, DeviceFailure* why)
{
    got = 0;
    Tell(why, DeviceFailure::None);
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        Tell(why, DeviceFailure::Other);
        return IoStatus::Error;
    }
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    DWORD n = 0;
    DWORD error = 0;
    const Transfer t = Run(h, n, std::max(wait, milliseconds::zero()), error,
                           [&](OVERLAPPED* ov) { return ::ReadFile(h, buffer.data(), size, nullptr, ov) != 0; });
    got = n;
    if (t == Transfer::Done || n > 0)
        return IoStatus::Ok;
    if (t == Transfer::Timeout) {
        Tell(why, DeviceFailure::TimedOut);
        return IoStatus::Timeout;
    }
    // ERROR_DEVICE_NOT_CONNECTED, ERROR_GEN_FAILURE from the printer
    // driver; ERROR_BROKEN_PIPE from the stand-in: the printer is gone.
    Tell(why, FailureOfWin32Error(error));
    return IoStatus::Error;
}

IoStatus WriteAll(int fd, std::span<const std::uint8_t> bytes, std::size_t& written, milliseconds idleLimit,
                  DeviceFailure* why)
{
    written = 0;
    Tell(why, DeviceFailure::None);
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        Tell(why, DeviceFailure::Other);
        return IoStatus::Error;
    }
    while (written < bytes.size()) {
        // Pieces, so that the limit counts idle time, not the whole frame.
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, kWritePiece));
        DWORD n = 0;
        DWORD error = 0;
        const Transfer t = Run(h, n, idleLimit, error, [&](OVERLAPPED* ov) {
            return ::WriteFile(h, bytes.data() + written, part, nullptr, ov) != 0;
        });
        written += n;
        if (t == Transfer::Failed) {
            Tell(why, FailureOfWin32Error(error));
            return IoStatus::Error;
        }
        if (t == Transfer::Timeout || n == 0) {
            Tell(why, DeviceFailure::TimedOut);
            return IoStatus::Timeout;
        }
    }
    return IoStatus::Ok;
}

}  // namespace zelvo::platform

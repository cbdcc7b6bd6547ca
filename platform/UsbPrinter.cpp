/*
 * Linux access to USB printers through the usblp driver: discovery in sysfs, opening the device
 * node, and timed reads and writes. ListUsbPrinterInterfaces walks class/usbmisc, follows each lpN
 * to its USB interface, keeps printer-class ones and pairs an identifier from MakeUsbInterfacePath
 * with the node under /dev/usb. OpenDeviceNode opens without blocking, so ReadTimed and WriteAll
 * wait with poll() against a monotonic deadline. Each public call resets an optional DeviceFailure
 * and fills it from the result or errno. ZELVO_SYSFS and ZELVO_DEVFS move both roots.
 */
#include "platform/UsbPrinter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <poll.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace zelvo::platform {

namespace {

// A null why is allowed and simply ignored.
void Tell(DeviceFailure* why, DeviceFailure failure)
{
    if (why != nullptr)
        *why = failure;
}

DeviceFailure FailureOfErrno(int error)
{
    switch (error) {
    // usblp admits one open: the print system's backend may hold it.
    case EBUSY: return DeviceFailure::InUse;
    case EACCES:
    case EPERM: return DeviceFailure::AccessDenied;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO: return DeviceFailure::Unplugged;
    case ETIMEDOUT: return DeviceFailure::TimedOut;
    // Any errno not listed maps to Other.
    default: return DeviceFailure::Other;
    }
}

std::string EnvOr(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? std::string(value) : std::string(fallback);
}

using std::chrono::milliseconds;

// Monotonic time at the poll()'s resolution.
milliseconds SteadyMillis() { return std::chrono::duration_cast<milliseconds>(SteadyNow()); }

// What is left of a wait as poll()'s argument: never negative, never
// beyond int.
int PollMs(milliseconds left)
{
    // Clamped both ways: -5 ms gives 0, a wait beyond INT_MAX ms gives INT_MAX.
    return static_cast<int>(std::clamp<milliseconds::rep>(left.count(), 0, std::numeric_limits<int>::max()));
}

// sysfs attributes are at most a page.
constexpr std::uint64_t kAttributeLimit = 4096;

// First line of a sysfs attribute, trailing whitespace removed; empty when
// the attribute is missing.
std::string ReadAttribute(const fs::path& file)
{
    std::string line;
    // A missing or oversized attribute reads as empty, the same as an empty one.
    if (!ReadWholeFile(file.string(), line, kAttributeLimit))
        return {};
    // With no newline, find returns npos and min keeps the whole text.
    line.resize(std::min(line.find('\n'), line.size()));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// One to four hex digits and nothing else.
bool ParseHex16(const std::string& text, unsigned& value)
{
    // More than four characters is refused; empty text fails in from_chars.
    if (text.size() > 4)
        return false;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value, 16);
    // at == end rejects trailing characters, so "12g" fails.
    return error == std::errc() && at == end;
}

// lpN entries sorted by N, so the list order is stable across runs.
std::vector<std::pair<long, std::string>> UsbmiscEntries(const fs::path& dir)
{
    std::vector<std::pair<long, std::string>> entries;
    std::error_code ec;
    // Any iteration error stops the walk quietly; a missing folder gives an empty list.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 3 || name.compare(0, 2, "lp") != 0)
            continue;
        char* tail = nullptr;
        const long n = std::strtol(name.c_str() + 2, &tail, 10);
        // Needs digits to the end and a non-negative number: "lp1x" and "lp-1" are skipped.
        if (tail == nullptr || *tail != '\0' || n < 0)
            continue;
        entries.emplace_back(n, name);
    }
    // Numeric order puts lp2 before lp10, which a name sort would not.
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

std::string SysfsRoot() { return EnvOr("ZELVO_SYSFS", "/sys"); }

std::string DevfsRoot() { return EnvOr("ZELVO_DEVFS", "/dev"); }

std::vector<UsbPrinterInterface> ListUsbPrinterInterfaces(std::size_t maxEntries)
{
    std::vector<UsbPrinterInterface> found;
    const fs::path usbmisc = fs::path(SysfsRoot()) / "class" / "usbmisc";
    const fs::path devUsb = fs::path(DevfsRoot()) / "usb";
    std::size_t examined = 0;
    for (const auto& [number, name] : UsbmiscEntries(usbmisc)) {
        // maxEntries limits entries examined, not printers found: with 2, only lp0 and lp1 are
        // looked at even if neither is a printer.
        if (examined++ >= maxEntries)
            break;
        std::error_code ec;
        // Resolves the link to the interface's sysfs folder; entries whose link cannot be resolved
        // are skipped.
        const fs::path interface = fs::canonical(usbmisc / name / "device", ec);
        if (ec)
            continue;
        // Interface class 07 is the USB printer class.
        if (ReadAttribute(interface / "bInterfaceClass") != "07")
            continue;
        // The interface's parent is the USB device, which holds the vendor, product and serial
        // attributes.
        const fs::path device = interface.parent_path();
        unsigned vendor = 0;
        unsigned product = 0;
        if (!ParseHex16(ReadAttribute(device / "idVendor"), vendor) ||
            !ParseHex16(ReadAttribute(device / "idProduct"), product))
            continue;
        const std::string serial = ReadAttribute(device / "serial");
        // The node is devfs/usb/lpN for the same lpN name.
        found.push_back({MakeUsbInterfacePath(vendor, product, serial, name), (devUsb / name).string()});
    }
    return found;
}

UniqueFd OpenDeviceNode(const std::string& node, DeviceFailure* why)
{
    Tell(why, DeviceFailure::None);
    // O_NONBLOCK keeps open and I/O from blocking, leaving all waiting to poll(); O_NOCTTY keeps a
    // terminal from becoming the controlling terminal.
    UniqueFd fd(::open(node.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        Tell(why, FailureOfErrno(errno));
        return fd;
    }
    // A pseudo-terminal stands in for the printer in tests: no byte of the
    // binary protocol may be translated or swallowed by the line discipline.
    if (::isatty(fd.get()) == 1) {
        termios tio{};
        if (::tcgetattr(fd.get(), &tio) != 0) {
            Tell(why, DeviceFailure::Other);
            // Returning an empty descriptor lets fd close the opened node.
            return UniqueFd();
        }
        ::cfmakeraw(&tio);
        // VMIN 1 and VTIME 0 make a read return as soon as one byte is there.
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        if (::tcsetattr(fd.get(), TCSANOW, &tio) != 0) {
            Tell(why, DeviceFailure::Other);
            return UniqueFd();
        }
        // Bytes left in the line from an earlier session never answer the
        // next command.
        ::tcflush(fd.get(), TCIFLUSH);
    }
    return fd;
}

namespace {

IoStatus ReadOnce(int fd, std::span<std::uint8_t> buffer, std::size_t& got, std::chrono::milliseconds wait)
{
    got = 0;
    if (fd < 0) {
        errno = EBADF;
        return IoStatus::Error;
    }
    // A negative wait counts as zero: a single poll with no delay.
    const auto deadline = SteadyMillis() + std::max(wait, milliseconds::zero());
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The remaining time is recomputed each pass, so EINTR retries do not stretch the wait.
        const int rc = ::poll(&p, 1, PollMs(deadline - SteadyMillis()));
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return IoStatus::Error;
        }
        if (rc == 0)
            return IoStatus::Timeout;
        // POLLNVAL means fd is not an open descriptor.
        if ((p.revents & POLLNVAL) != 0) {
            errno = EBADF;
            return IoStatus::Error;
        }
        // One read returns whatever is available up to the buffer size, not necessarily a full
        // buffer.
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return IoStatus::Ok;
        }
        // usblp gives 0 for a zero-length packet, which is not the end; a
        // terminal that has hung up (the peer closed) also reads 0, but
        // then poll() says so.
        if (n == 0) {
            if ((p.revents & (POLLHUP | POLLERR)) == 0)
                return IoStatus::Ok;
            errno = ENODEV;
            return IoStatus::Error;
        }
        // Readiness without data loops back to poll until the deadline passes.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            if (SteadyMillis() >= deadline)
                return IoStatus::Timeout;
            continue;
        }
        // EIO (terminal hung up), ENODEV (unplugged or taken by the spooler).
        return IoStatus::Error;
    }
}

// idleLimit bounds time without progress, not total time.
IoStatus WriteBlock(int fd, std::span<const std::uint8_t> bytes, std::size_t& written,
                    std::chrono::milliseconds idleLimit)
{
    written = 0;
    if (fd < 0) {
        errno = EBADF;
        return IoStatus::Error;
    }
    auto deadline = SteadyMillis() + idleLimit;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            // Each successful write re-arms the deadline: with 1000 ms and a write every 800 ms,
            // the call never times out.
            deadline = SteadyMillis() + idleLimit;
            continue;
        }
        // A zero-byte write or EINTR, EAGAIN or EWOULDBLOCK falls through to waiting for POLLOUT.
        if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return IoStatus::Error;
        // A negative idleLimit makes the first stalled write time out at once.
        const auto left = deadline - SteadyMillis();
        if (left <= milliseconds::zero())
            return IoStatus::Timeout;
        pollfd p{fd, POLLOUT, 0};
        const int rc = ::poll(&p, 1, PollMs(left));
        // EINTR from poll loops back to retry the write.
        if (rc < 0 && errno != EINTR)
            return IoStatus::Error;
        // Error flags without POLLOUT become ENODEV, which FailureOfErrno reports as Unplugged.
        if (rc > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (p.revents & POLLOUT) == 0) {
            errno = ENODEV;
            return IoStatus::Error;
        }
    }
    return IoStatus::Ok;
}

}  // namespace

IoStatus ReadTimed(int fd, std::span<std::uint8_t> buffer, std::size_t& got, std::chrono::milliseconds wait,
                   DeviceFailure* why)
{
    Tell(why, DeviceFailure::None);
    const IoStatus status = ReadOnce(fd, buffer, got, wait);
    // Timeout becomes TimedOut; Error is mapped from the errno that ReadOnce left.
    if (status == IoStatus::Timeout)
        Tell(why, DeviceFailure::TimedOut);
    else if (status == IoStatus::Error)
        Tell(why, FailureOfErrno(errno));
    return status;
}

IoStatus WriteAll(int fd, std::span<const std::uint8_t> bytes, std::size_t& written,
                  std::chrono::milliseconds idleLimit, DeviceFailure* why)
{
    Tell(why, DeviceFailure::None);
    // On Timeout or Error, written still reports how many bytes went out.
    const IoStatus status = WriteBlock(fd, bytes, written, idleLimit);
    if (status == IoStatus::Timeout)
        Tell(why, DeviceFailure::TimedOut);
    else if (status == IoStatus::Error)
        Tell(why, FailureOfErrno(errno));
    return status;
}

}  // namespace zelvo::platform

/*
 * Finds the supported USB printers among the platform's printer interfaces and fills the port
 * record's slots with each one's path, device node and serial. It also opens, closes, reads and
 * writes the descriptor of the selected slot. Enumeration takes the serial from the interface path
 * when that begins with three digits; otherwise it opens the slot and sends the serial command,
 * which needs OpenPort to accept slots below count. Open, read and write failures are kept in the
 * record's failure field beside the returned code.
 */
#include "device/UsbPort.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>

#include "protocol/Catalogue.h"
#include "platform/DeviceInstallation.h"
#include "platform/UsbPrinter.h"

namespace zelvo::device {

namespace {

// Each key is searched for in the upper-cased path, in this order; the first one found decides the
// candidate.
constexpr std::array<std::string_view, 2> kModelKeys{"VID_066F&PID_5100", "VID_27A2&PID_A000"};
// The serial starts behind the key and one separator character.
constexpr std::size_t kSerialOffset = 18;
constexpr std::chrono::milliseconds kSerialQueryWait{3000};
// The serial sits at the start of a framed answer's data, behind its header.
constexpr std::size_t kAnswerDataOffset = kAnswerHeaderSize;

// Opens the given slot, sends the serial command and waits up to three seconds for one answer. The
// serial is made of the answer's data bytes, stopping at a zero byte, at the end of the bytes
// received, or after 8 characters; five data bytes received give a five-character serial. On any
// failure the slot's serial stays as enumeration cleared it, and on every path the selection
// returns to 0 and the port is closed.
void AskSerial(UsbPort& port, int slot)
{
    port.selected = slot;
    if (OpenPort(port) == 0) {
        const auto frame = BuildCommandFrame(kCmdSerial);
        std::size_t written = 0;
        if (WritePort(port, frame, written) == 0) {
            std::array<std::uint8_t, kChunkSize> answer{};
            int got = 0;
            if (ReadPort(port, answer, got, kSerialQueryWait) == 0 && got > static_cast<int>(kAnswerDataOffset)) {
                const auto end =
                    std::min<std::size_t>(static_cast<std::size_t>(got), kAnswerDataOffset + kSerialLength);
                std::string serial;
                for (std::size_t i = kAnswerDataOffset; i < end && answer[i] != 0; ++i)
                    serial.push_back(static_cast<char>(answer[i]));
                port.serial[slot] = serial;
            }
        }
    }
    port.selected = 0;
    ClosePort(port);
}

}  // namespace

bool SerialCandidate(const std::string& path, std::string& candidate)
{
    if (path.size() > kMaxDevicePath)
        return false;
    std::string upper = path;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const auto key : kModelKeys) {
        const auto at = upper.find(key);
        if (at == std::string::npos)
            continue;
        // Clamping keeps substr from throwing when the key ends the path; the candidate may then
        // be empty or shorter than 8 characters.
        const std::size_t from = std::min(at + kSerialOffset, upper.size());
        candidate = upper.substr(from, kSerialLength);
        return true;
    }
    return false;
}

void EnumerateUsbDevices(UsbPort& port)
{
    port.count = 0;
    for (auto& s : port.serial)
        s.clear();
    const auto devices = port.installation != nullptr ? zelvo::platform::ListPrinterInterfaces(*port.installation)
                                                      : zelvo::platform::ListUsbPrinterInterfaces();
    for (const auto& device : devices) {
        if (port.count >= kMaxUsbDevices)
            break;
        std::string candidate;
        if (!SerialCandidate(device.path, candidate))
            continue;
        const int slot = port.count;
        port.path[slot] = device.path;
        port.node[slot] = device.node;
        // A candidate counts as a serial only when its first three characters are digits; any
        // other is asked of the printer.
        const bool numeric = candidate.size() >= 3 && std::all_of(candidate.begin(), candidate.begin() + 3,
                                                                  [](unsigned char c) { return std::isdigit(c) != 0; });
        // Count is raised before asking, since OpenPort refuses a slot at or beyond count.
        ++port.count;
        if (numeric)
            port.serial[slot] = candidate;
        else
            AskSerial(port, slot);
    }
}

int OpenPort(UsbPort& port)
{
    port.failure = zelvo::platform::DeviceFailure::None;
    if (port.selected < 0 || port.selected >= port.count)
        return kResultDeviceNotFound;
    ClosePort(port);
    // The result code stays that of any failed open; the reason is kept so
    // that the user can be told what to change.
    port.fd = zelvo::platform::OpenDeviceNode(port.node[port.selected], &port.failure);
    if (!port.fd)
        return kResultDeviceNotOpened;
    port.hDevice = port.hWrite = port.hRead = port.fd.get();
    port.openMarker = port.selected + 256;
    return 0;
}

int ClosePort(UsbPort& port)
{
    port.fd.reset();
    port.hDevice = port.hWrite = port.hRead = -1;
    return 0;
}

int ReadPort(UsbPort& port, std::span<std::uint8_t, kChunkSize> buffer, int& got, std::chrono::milliseconds wait)
{
    got = 0;
    std::fill(buffer.begin(), buffer.end(), 0);
    std::size_t n = 0;
    zelvo::platform::DeviceFailure why = zelvo::platform::DeviceFailure::None;
    if (zelvo::platform::ReadTimed(port.hRead, buffer, n, wait, &why) != zelvo::platform::IoStatus::Ok) {
        // A silent printer is no news; a failed transfer is.
        if (why != zelvo::platform::DeviceFailure::TimedOut)
            port.failure = why;
        return kResultIoError;
    }
    got = static_cast<int>(std::min(n, kChunkSize));
    return 0;
}

int WritePort(UsbPort& port, std::span<const std::uint8_t> frame, std::size_t& written)
{
    written = 0;
    zelvo::platform::DeviceFailure why = zelvo::platform::DeviceFailure::None;
    const auto status = zelvo::platform::WriteAll(port.hWrite, frame, written, kWriteIdleLimit, &why);
    if (status == zelvo::platform::IoStatus::Ok)
        return 0;
    port.failure = why;
    return kResultIoError;
}

}  // namespace zelvo::device

/*
 * Drives one printer connection through injected transport and clock functions. OpenDeviceEx
 * chooses a transport and a USB slot; EnsureOpen connects with retries through Reopen, scanning
 * the USB list when nothing is chosen. Exchange claims the connection through m_nOpState, writes a
 * frame and reads the answer via protocol::ReadResponse. After a broken write it falls back to
 * ClearPrinterError, and after a lost answer to RecoverStatus. m_bFresh marks a connection on
 * which no exchange has succeeded yet, and the connection methods store their result in m_nResult
 * as well as returning it.
 */
#include "device/CKXDevice.h"

#include <algorithm>
#include <cctype>

#include "protocol/Catalogue.h"
#include "platform/Clock.h"
#include "platform/Files.h"

namespace zelvo::device {

// Starts set, so exchanges before the first identification make a single attempt and keep their
// own failure.
std::atomic<bool> g_bIdentifyPending{true};

namespace {

using namespace std::chrono_literals;

// Status reads during recovery wait 3 s, then 6 s after an I/O error. Clearing an error on a fresh
// connection waits at least 30 s, and Exchange gives up claiming a busy connection after 30 s.
constexpr std::chrono::microseconds kShortLimit = 3s;
constexpr std::chrono::microseconds kLongLimit = 6s;
constexpr std::chrono::microseconds kFreshClearLimit = 30s;
constexpr std::chrono::microseconds kBusyWaitLimit = 30s;
// Between two looks at a busy connection, and between pumps.
constexpr std::chrono::milliseconds kBusyPoll = 20ms;
constexpr std::chrono::milliseconds kPumpSlice = 1ms;
// Before another open attempt, after a broken write, before a reconnect.
constexpr std::chrono::milliseconds kReopenPause = 500ms;
constexpr std::chrono::milliseconds kBrokenWritePause = 2000ms;
constexpr std::chrono::milliseconds kReconnectPause = 3000ms;

// Only these kinds go through m_transport; for any other kind IsOpen is false and writes and reads
// skip the device.
bool IsUsbKind(int kind) { return kind == kPortUsbPrint || kind == kPortSmartCard || kind == kPortUsbScan; }

bool ContainsNoCase(std::string_view text, std::string_view word)
{
    const auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

// Results after which a status query is worth sending.
bool Reachable(int r)
{
    return r == kResultOk || r == kResultDeviceOk || r == kResultRibbonNearEnd || r == kResultCleanWarning;
}

// Sets the op state for one write or read and puts back what was there,
// so a write or read outside an exchange never leaves the connection busy.
class OpStateScope {
public:
    // exchange saves the previous state and sets the new one in one atomic step, and the
    // destructor restores it on every return path. Example: state 3 inside Exchange becomes 2
    // during a write and 3 again afterwards.
    OpStateScope(std::atomic<int>& state, int value) : m_state(state), m_saved(state.exchange(value)) { }
    ~OpStateScope() { m_state.store(m_saved); }
    OpStateScope(const OpStateScope&) = delete;
    OpStateScope& operator=(const OpStateScope&) = delete;

private:
    std::atomic<int>& m_state;
    int m_saved;
};

}  // namespace

CKXCommand::~CKXCommand() = default;

DeviceClock::DeviceClock() : now(zelvo::platform::SteadyNow), sleep(zelvo::platform::Sleep) { }

CKXDevice::CKXDevice() = default;

CKXDevice::~CKXDevice()
{
    if (m_usb.HandleValid())
        m_transport.close(m_usb);
}

bool CKXDevice::IsOpen() const noexcept { return IsUsbKind(m_nPortKind) && m_usb.HandleValid(); }

void CKXDevice::SetPumpHook(std::function<void()> hook)
{
    m_fnPump = std::move(hook);
    // WaitPumping pumps only on the thread recorded here.
    m_pumpThread = std::this_thread::get_id();
}

void CKXDevice::AppendLog(std::string_view line) const
{
    if (m_fnLogSink)
        m_fnLogSink(line);
}

void CKXDevice::WaitPumping(std::chrono::milliseconds wait)
{
    const auto start = m_clock.now();
    const bool pump = m_fnPump && std::this_thread::get_id() == m_pumpThread;
    // With a fake clock whose sleeps advance it, each 1 ms slice moves time on, so the loop ends;
    // a zero wait returns at once.
    while (m_clock.now() - start < wait) {
        if (pump)
            m_fnPump();
        // Yield between pumps instead of spinning on the core.
        m_clock.sleep(kPumpSlice);
    }
}

int CKXDevice::SelectTransport(std::string_view device, std::uint32_t flags) const
{
    int kind = kPortNone;
    // Flag bits are tested in this order and the first one set wins, whatever the device name
    // says. With none set the name decides, case-insensitively: "com3" gives serial, and COM is
    // checked before USBPRINT. A dot at index 1, 2 or 3 gives network, keeping the second network
    // kind if that one is in use.
    if (flags & 0x1000000)
        kind = kPortNone;
    else if (flags & 0x2000000)
        kind = kPortSerial;
    else if (flags & 0x4000000)
        kind = kPortScanner;
    else if (flags & 0x8000000)
        kind = kPortNetwork;
    else if (flags & 0x100000)
        kind = kPortUsbPrint;
    else if (flags & 0x400000)
        kind = kPortUsbScan;
    else if (flags & 0x200000)
        kind = kPortSmartCard;
    else if (flags & 0x800000)
        kind = kPortNetwork2;
    else if (device.empty())
        kind = kPortNone;
    else if (ContainsNoCase(device, "COM"))
        kind = kPortSerial;
    else if (ContainsNoCase(device, "USBPRINT"))
        kind = kPortUsbPrint;
    else if (ContainsNoCase(device, "USBSCAN"))
        kind = kPortUsbScan;
    else if (ContainsNoCase(device, "SCANNER"))
        kind = kPortScanner;
    else if ((device.size() > 1 && device[1] == '.') || (device.size() > 2 && device[2] == '.') ||
             (device.size() > 3 && device[3] == '.'))
        kind = m_nPortKind == kPortNetwork2 ? kPortNetwork2 : kPortNetwork;
    // A connection that once used the USB printer class stays on it.
    if (m_nPortKind == kPortUsbPrint)
        kind = kPortUsbPrint;
    return kind;
}

int CKXDevice::ListDevices(int* indexOrCount, std::span<char> name, std::uint32_t flags)
{
    if ((flags & kListUsbPrinters) == 0)
        return m_nResult = kResultDeviceNotFound;
    if ((flags & kListName) == 0) {
        // Enumerates up to m_usb.attempts times, at least once, and stops at the first non-empty
        // list.
        for (int i = 0; i < std::max(m_usb.attempts, 1); ++i) {
            m_transport.enumerate(m_usb);
            if (m_usb.count > 0)
                break;
        }
        if (indexOrCount != nullptr)
            *indexOrCount = m_usb.count;
        return m_nResult = m_usb.count > 0 ? 0 : kResultDeviceNotFound;
    }
    // Name mode reads the list from the last enumeration and never enumerates itself.
    if (m_usb.count <= 0)
        return m_nResult = kResultDeviceNotFound;
    if (indexOrCount == nullptr || name.empty())
        return m_nResult = kResultDeviceError;
    const int index = *indexOrCount;
    // An index outside the list leaves name as it was and still returns 0.
    if (index >= 0 && index < m_usb.count) {
        const std::string& serial = m_usb.serial[index];
        // Copies at most kSerialLength bytes and one less than the buffer, so name[n] has room for
        // the terminator.
        const std::size_t n = std::min({serial.size(), kSerialLength, name.size() - 1});
        std::copy_n(serial.begin(), n, name.begin());
        name[n] = '\0';
    }
    if (m_nPortKind == 0)
        m_nPortKind = kPortUsbPrint;
    return m_nResult = 0;
}

int CKXDevice::OpenDeviceEx(std::string_view device, std::uint32_t flags)
{
    m_nFwVersion = -1;
    m_bFresh = false;
    if (IsOpen())
        CloseConnection();
    int kind = SelectTransport(device, flags);
    // The USB list decides whenever USB is asked for, no kind is set yet, or the kind is already
    // USB. With printers listed the kind becomes USB, without them kPortNone; the list is
    // enumerated only when it is empty.
    if (kind == kPortUsbPrint || m_nPortKind == 0 || m_nPortKind == kPortUsbPrint) {
        if (m_usb.count == 0)
            m_transport.enumerate(m_usb);
        kind = m_usb.count > 0 ? kPortUsbPrint : kPortNone;
    }
    m_nPortKind = kind;
    if (m_nPortKind == kPortUsbPrint) {
        // The name is cut to kDeviceNameSize - 1 bytes.
        m_usb.name.assign(device.substr(0, kDeviceNameSize - 1));
        // The slot whose serial is exactly the name; only without one the
        // first that begins with it (ABC1 must not open ABC12345).
        m_usb.selected = m_usb.FindSerial(device, true);
        if (m_usb.selected == kNoDeviceSelected)
            m_usb.selected = m_usb.FindSerial(device, false);
        // When no serial matches, kind 0 makes EnsureOpen scan the list for any printer that
        // opens.
        if (m_usb.selected == kNoDeviceSelected)
            m_nPortKind = 0;
    }
    return m_nResult = EnsureOpen();
}

int CKXDevice::EnsureOpen()
{
    // Exchange claims its own state again right after this call.
    m_nOpState = kOpIdle;
    if (IsOpen())
        return m_nResult = 0;
    // No printer chosen yet: take the first listed one that opens. The
    // guard keeps the nested opens from walking the list again.
    if (m_nPortKind == 0 && !m_bScanning) {
        m_bScanning = true;
        int count = 0;
        if (ListDevices(&count, {}, kListUsbPrinters) == 0) {
            for (int i = 0; i < count; ++i) {
                std::array<char, kSerialLength + 1> name{};
                int index = i;
                ListDevices(&index, name, kListUsbPrinters | kListName);
                // Flags 1 set none of SelectTransport's bits, so the listed serial alone picks the
                // slot. This nested open runs EnsureOpen again, and m_bScanning keeps that call
                // from scanning.
                OpenDeviceEx(name.data(), 1);
                if (IsOpen()) {
                    m_bScanning = false;
                    return m_nResult = 0;
                }
            }
        }
        m_bScanning = false;
    }
    int r = kResultDeviceNotFound;
    // Makes up to m_nRetry reopens with 500 ms between them and none after the last, so 3 retries
    // pause at most 1 s. A retry count of 0 or less reports not-found without trying.
    for (int i = 0; i < m_nRetry; ++i) {
        r = Reopen();
        if (r == 0)
            break;
        if (m_nRetry > 1 && i + 1 < m_nRetry)
            m_clock.sleep(kReopenPause);
    }
    return m_nResult = r;
}

int CKXDevice::Reopen()
{
    m_nOpState = kOpIdle;
    if (IsOpen())
        CloseConnection();
    int r = kResultDeviceNotFound;
    if (IsUsbKind(m_nPortKind)) {
        r = m_transport.open(m_usb);
        // On success the identify hook runs before the connection is marked fresh.
        if (r == 0) {
            if (m_fnIdentify)
                m_fnIdentify();
            m_bFresh = true;
            return m_nResult = 0;
        }
        // For the USB print kind with a nonzero openMarker, the transport's own error is returned
        // without closing.
        if (m_nPortKind == kPortUsbPrint && m_usb.openMarker != 0) {
            m_bFresh = true;
            return m_nResult = r;
        }
    }
    // Failing paths end fresh too, so a later ClearPrinterError uses the fresh-connection limit.
    CloseConnection();
    m_bFresh = true;
    return m_nResult = kResultDeviceNotFound;
}

int CKXDevice::CloseConnection()
{
    // Always returns 0 and marks the connection fresh, even when nothing was open.
    m_bFresh = true;
    if (IsOpen())
        m_transport.close(m_usb);
    return m_nResult = 0;
}

int CKXDevice::WriteFrame(std::span<const std::uint8_t> frame, std::size_t& written)
{
    written = 0;
    // Frames under three bytes are refused before the state, the last code or the dump are
    // touched.
    if (frame.size() < 3)
        return m_nResult = kResultInvalidCommand;
    OpStateScope state(m_nOpState, kOpWriting);
    // The code note and the dump come before the transport check, so non-USB kinds still record
    // the frame yet report success with nothing written.
    NoteLastCode(frame);
    if (m_bDumpTx)
        platform::AppendToFile(m_strDumpTxPath, frame);
    if (!IsUsbKind(m_nPortKind))
        return m_nResult = 0;
    const int r = m_transport.write(m_usb, frame, written);
    // A short write or any transport error becomes an I/O error, while written still tells how
    // much went out.
    written = std::min(written, frame.size());
    return m_nResult = (r == 0 && written == frame.size()) ? 0 : kResultIoError;
}

int CKXDevice::ReadChunk(std::span<std::uint8_t, kChunkSize> buffer, int& got, std::chrono::milliseconds wait)
{
    OpStateScope state(m_nOpState, kOpReading);
    got = 0;
    int r = 0;
    if (IsUsbKind(m_nPortKind)) {
        r = m_transport.read(m_usb, buffer, got, wait);
        // The clamp keeps the dump span below within buffer.
        got = std::clamp(got, 0, static_cast<int>(kChunkSize));
    }
    if (m_bDumpRx && got > 0)
        platform::AppendToFile(m_strDumpRxPath, std::span(buffer).first(static_cast<std::size_t>(got)));
    return m_nResult = r;
}

int CKXDevice::ReadResponse(int answerKind, std::chrono::microseconds timeLimit, int dataExpected)
{
    ChunkSource source{[this](std::span<std::uint8_t, kChunkSize> buffer, int& got, std::chrono::milliseconds wait) {
                           return ReadChunk(buffer, got, wait);
                       },
                       m_clock.now, m_clock.sleep};
    // *this is the record that protocol::ReadResponse fills.
    return protocol::ReadResponse(*this, source, answerKind, timeLimit, dataExpected != 0);
}

int CKXDevice::Exchange(std::span<const std::uint8_t> frame, int answerKind, std::chrono::microseconds timeLimit,
                        int dataExpected)
{
    if (frame.size() < 3)
        return m_nResult = kResultInvalidCommand;

    // One exchange at a time: claim the connection or wait for it.
    const auto start = m_clock.now();
    // On failure compare_exchange_strong writes the current state into idle, so idle is reset each
    // round. Each round pumps for 20 ms, and after 30 s the exchange returns a timeout without
    // sending.
    for (int idle = kOpIdle; !m_nOpState.compare_exchange_strong(idle, kOpExchanging); idle = kOpIdle) {
        WaitPumping(kBusyPoll);
        if (m_clock.now() - start > kBusyWaitLimit)
            return m_nResult = kResultTimeout;
    }

    // At least one attempt: zero attempts would report success unsent.
    const int attempts = g_bIdentifyPending ? 1 : std::max(m_nRetry, 1);
    bool recovering = false;
    std::size_t written = 0;
    int r = 0;
    for (int i = 0; i < attempts; ++i) {
        r = EnsureOpen();
        // EnsureOpen left the state idle, so it is claimed again to keep other callers waiting.
        m_nOpState = kOpExchanging;
        if (r == 0 && recovering)
            r = ClearPrinterError(timeLimit);
        // A ribbon-near-end result counts as success here, so the frame is still sent.
        if (r == kResultRibbonNearEnd)
            r = 0;
        recovering = false;
        written = 0;
        if (r == 0)
            r = WriteFrame(frame, written);
        // Nothing went out, so the printer holds no partial command and the loop stops without
        // retrying.
        if (r == kResultIoError && written == 0)
            break;
        if (r == kResultIoError) {
            // Part of the frame went out: the printer holds a broken
            // command, so reconnect and clear its error first.
            CloseConnection();
            r = 0;
            recovering = true;
            if (i + 1 < attempts) {
                WaitPumping(kBrokenWritePause);
                continue;
            }
        }
        if (r == 0)
            r = ReadResponse(answerKind, timeLimit, dataExpected);
        break;
    }

    int result = r;
    // If the frame did not fully go out the failure stays an I/O error; otherwise RecoverStatus
    // replaces the lost answer with a status query.
    if (IsConnectionFailure(r))
        result = written != frame.size() ? kResultIoError : RecoverStatus(r);
    // Recovery reads and writes inside may have moved the state.
    m_nOpState = kOpIdle;
    // The first exchange that succeeds ends the fresh period.
    if (m_bFresh && result == 0)
        m_bFresh = false;
    return m_nResult = result;
}

int CKXDevice::ClearPrinterError(std::chrono::microseconds timeLimit)
{
    const auto css = BuildCommandFrame(kCmdStatus);
    const auto rce = BuildCommandFrame(kCmdClearError);
    int r = 0;
    // Makes at most two passes, and a successful status query means there is nothing to clear.
    // Otherwise the clear command is sent and its answer read. A timeout or invalid-command answer
    // reconnects and uses up a pass; any other answer ends the loop as the result.
    for (int passes = 2; passes > 0 && r == 0;) {
        // The nested exchange must not wait for the one that runs it.
        m_nOpState = kOpIdle;
        const int status = Exchange(css, 0, kStatusLimit, 1);
        m_nOpState = kOpExchanging;
        if (status == 0)
            break;
        std::size_t written = 0;
        r = WriteFrame(rce, written);
        if (r != 0)
            break;
        // On a fresh connection with a caller limit under 30 s the read waits 30 s; otherwise it
        // waits 3 s.
        const auto limit = (m_bFresh && timeLimit < kFreshClearLimit) ? kFreshClearLimit : kShortLimit;
        const int answer = ReadResponse(0, limit, 0);
        if (answer == kResultCommandTimeout || answer == kResultInvalidCommand || answer == kResultTimeout) {
            r = EnsureOpen();
            m_nOpState = kOpExchanging;
            --passes;
        } else {
            r = answer;
            break;
        }
        // On a fresh connection a failed reconnect stops at once; a good one ends the fresh state
        // before the next pass.
        if (m_bFresh) {
            if (r != 0)
                break;
            m_bFresh = false;
        }
    }
    return r;
}

int CKXDevice::RecoverStatus(int result)
{
    // Only timeouts and I/O errors are recovered, and none while identification is pending; any
    // other result comes back unchanged.
    if ((result != kResultTimeout && result != kResultIoError) || g_bIdentifyPending)
        return m_nResult = result;
    const auto css = BuildCommandFrame(kCmdStatus);
    std::size_t written = 0;
    int r = WriteFrame(css, written);
    // WriteFrame returns 0 when the status query went out, and Reachable accepts 0.
    if (Reachable(r)) {
        // The printer's status replaces the lost answer.
        r = ReadResponse(0, kShortLimit, 1);
        if (r == kResultIoError)
            r = ReadResponse(0, kLongLimit, 1);
        return m_nResult = r;
    }
    // Otherwise makes up to two reconnects, each after closing and a 3 s pumped wait, and returns
    // the last result. Two failed reconnects take at least 6 s.
    for (int pass = 0; pass < 2; ++pass) {
        CloseConnection();
        WaitPumping(kReconnectPause);
        r = EnsureOpen();
        if (Reachable(r)) {
            r = WriteFrame(css, written);
            if (r == 0)
                r = ReadResponse(0, kShortLimit, 1);
        }
        if (Reachable(r))
            break;
    }
    return m_nResult = r;
}

}  // namespace zelvo::device

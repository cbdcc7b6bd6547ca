// The download tool's connection to one printer: transport choice, the
// USB list, writes, timed reads, exchanges with retries, reconnection and
// status recovery, dump files.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "protocol/Response.h"
#include "device/UsbPort.h"

namespace zelvo::device {

// Time limit of a status query ("!CSS"), for the connection and the control layer.
inline constexpr std::chrono::microseconds kStatusLimit = std::chrono::seconds(5);

// The next connection must identify the printer; while set, exchanges make
// one attempt and do not recover lost answers.
extern std::atomic<bool> g_bIdentifyPending;

// Transport kinds.
inline constexpr int kPortNone = 1;
inline constexpr int kPortSerial = 2;
inline constexpr int kPortScanner = 4;
inline constexpr int kPortNetwork = 8;
inline constexpr int kPortUsbPrint = 16;
inline constexpr int kPortSmartCard = 32;
inline constexpr int kPortUsbScan = 64;
inline constexpr int kPortNetwork2 = 128;

// ListDevices flags.
inline constexpr std::uint32_t kListUsbPrinters = 0x100000;
inline constexpr std::uint32_t kListName = 0x000001;

// Op states.
inline constexpr int kOpIdle = 0;
inline constexpr int kOpReading = 1;
inline constexpr int kOpWriting = 2;
inline constexpr int kOpExchanging = 3;

class CKXCommand : public ResponseRecord {
public:
    virtual ~CKXCommand();
};

// Handle-level operations; tests replace them with a scripted device.
struct DeviceTransport {
    std::function<void(UsbPort&)> enumerate = EnumerateUsbDevices;
    std::function<int(UsbPort&)> open = OpenPort;
    std::function<int(UsbPort&)> close = ClosePort;
    std::function<int(UsbPort&, std::span<const std::uint8_t>, std::size_t&)> write = WritePort;
    std::function<int(UsbPort&, std::span<std::uint8_t, kChunkSize>, int&, std::chrono::milliseconds)> read = ReadPort;
};

// Time sources; tests inject a fake clock whose sleeps advance it.
struct DeviceClock {
    std::function<std::chrono::microseconds()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    DeviceClock();
};

class CKXDevice : public CKXCommand {
public:
    CKXDevice();
    ~CKXDevice() override;
    CKXDevice(const CKXDevice&) = delete;
    CKXDevice& operator=(const CKXDevice&) = delete;

    [[nodiscard]] int SelectTransport(std::string_view device, std::uint32_t flags) const;
    // Transport part of the open: finds the printer by serial number and
    // connects. The control object adds its open sequence on top.
    int OpenDeviceEx(std::string_view device, std::uint32_t flags);
    // Count mode (0x100000) and name mode (0x100001); an empty name span
    // stands for a missing buffer.
    int ListDevices(int* indexOrCount, std::span<char> name, std::uint32_t flags);
    int EnsureOpen();
    int Reopen();
    int CloseConnection();
    [[nodiscard]] bool IsOpen() const noexcept;

    int WriteFrame(std::span<const std::uint8_t> frame, std::size_t& written);
    int ReadChunk(std::span<std::uint8_t, kChunkSize> buffer, int& got, std::chrono::milliseconds wait);
    // One answer through ReadChunk and the connection's clock.
    int ReadResponse(int answerKind, std::chrono::microseconds timeLimit, int dataExpected);
    int Exchange(std::span<const std::uint8_t> frame, int answerKind, std::chrono::microseconds timeLimit,
                 int dataExpected);
    int RecoverStatus(int result);
    // Waits; on the thread that set the pump hook, keeps its windows
    // responsive meanwhile.
    void WaitPumping(std::chrono::milliseconds wait);

    // The dialog sets this on its own thread; other threads just wait.
    void SetPumpHook(std::function<void()> hook);
    void AppendLog(std::string_view line) const;

    int m_nPortKind = 0;
    int m_nRetry = 3;
    int m_nFwVersion = -1;
    bool m_bFresh = false;
    std::atomic<int> m_nOpState{kOpIdle};
    int m_nRibbonKind = 0;
    std::array<char, 260> m_szMonitorProfile{};
    std::array<char, 300> m_szPrinterProfile{};
    UsbPort m_usb;

    bool m_bDumpRx = false;
    bool m_bDumpTx = false;
    std::string m_strDumpRxPath = "MX4100RX.DMP";
    std::string m_strDumpTxPath = "MX4100TX.DMP";

    // Seams filled by the layers above and by tests.
    std::function<void()> m_fnIdentify;  // run after every reopen
    std::function<void(std::string_view)> m_fnLogSink;  // the dialog's log view
    DeviceTransport m_transport;
    DeviceClock m_clock;

private:
    // Clears the printer's error state after a broken write.
    int ClearPrinterError(std::chrono::microseconds timeLimit);

    std::function<void()> m_fnPump;
    std::thread::id m_pumpThread;
    bool m_bScanning = false;  // guards the reconnect's walk over the list
};

}  // namespace zelvo::device

// The download tool's control object: configuration and log set-up,
// identification of a newly connected printer, the open sequence, the
// version query, result reports and the firmware download operations.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "device/CKXDevice.h"
#include "control/CKXMessage.h"
#include "platform/Clock.h"
#include "control/LogFile.h"
#include "control/OpenSequence.h"

class CKXCtrl : public zelvo::device::CKXDevice {
public:
    struct Options {
        // Folder of "MX4100.INI"; empty: the usual configuration folder.
        std::string configFolder;
        // Language of the built-in texts; 0: from the locale.
        std::uint16_t langId = 0;
        // Folder of the message files; empty: the current directory.
        std::string messageFolder;
        // Local date and time for "!ICD" and the log files.
        std::function<zelvo::platform::LocalTime()> localClock = zelvo::platform::NowLocal;
    };

    // Serial texts from "!GPS" keep at most this many characters.
    static constexpr std::size_t kMaxSerialText = 31;
    // Flags the dialog opens with: USB printer class, by serial number.
    static constexpr std::uint32_t kOpenFlags = zelvo::device::kListUsbPrinters | zelvo::device::kListName;

    CKXCtrl();
    explicit CKXCtrl(Options options);
    ~CKXCtrl() override;

    // Transport part, then the open sequence ("$STT", ribbon mode, date).
    // The result is the transport's; the sequence's answers do not change
    // it.
    int OpenDeviceEx(std::string_view device, std::uint32_t flags);
    // Closes the connection; the next open chooses the transport afresh.
    int CloseDevice();
    // "!GVT": text (eight hex digits) and the two numbers; each output may
    // be null. Fills m_nFwVersion when the answer carries a version.
    int GetVersion(std::string* text, int* first = nullptr, int* second = nullptr);
    // Runs only while g_bIdentifyPending is set.
    void Identify();
    int SetPrinterDate(std::uint8_t yearHigh, std::uint8_t yearLow, std::uint8_t month, std::uint8_t day);
    // The "$STT" payload for the current version; returns its size.
    int BuildSttTable(std::span<std::uint8_t, zelvo::kSttTableSize> out);

    // Firmware download steps. Each is one exchange with the open printer
    // and leaves its result in m_nResult.
    int DownloadFWFile(const std::string& path);
    int DownloadFWErase();
    int DownloadFWDataLoad();
    int DownloadFWVerify();
    int DownloadFWReset();
    // step and status are written only on success; kResultOtherAnswer when
    // the answer echoes another command.
    int DownloadFWStatus(int& step, int& status);

    // Message of m_nResult into text, logged as an "[iError]" line.
    void iError(std::span<char> text);
    // Logs the outcome of operation name; 0 for success (and 98), else the
    // display code of m_nResult.
    int ReportResult(std::string_view name, int result);

    // Where report lines go (the dialog's log view).
    void SetLogSink(zelvo::LogSink sink) { m_fnLogSink = std::move(sink); }

    const CKXMessage& Message() const { return m_message; }
    const std::string& IniPath() const { return m_strIniPath; }
    const std::string& SerialText() const { return m_strSerial; }
    const CKXLogFile& LogFile() const { return m_log; }

private:
    int FirmwareCommand(int number);
    void QueryRibbonMode();
    int VersionForOpen();

    std::string m_strIniPath;
    CKXMessage m_message;
    CKXLogFile m_log;
    std::string m_strSerial;
    std::function<zelvo::platform::LocalTime()> m_fnLocalClock;
};

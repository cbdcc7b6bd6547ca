#include "control/CKXCtrl.h"

#include <array>
#include <new>
#include <vector>

#include "control/FirmwareFile.h"
#include "control/IniFile.h"
#include "platform/Files.h"
#include "control/TextCodec.h"
#include "platform/Folders.h"
#include "protocol/Catalogue.h"
#include "protocol/FrameBytes.h"

using namespace zelvo::protocol;
using namespace zelvo::device;

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::microseconds kOpenLimit = 3s;
constexpr std::chrono::microseconds kVersionLimit = 6s;
constexpr std::chrono::microseconds kFwStepLimit = 2s;
constexpr std::chrono::microseconds kFwFileLimit = 32s;

// A path that does not fit its field would name another file: keep none.
template <std::size_t N>
void StorePath(std::array<char, N>& field, const std::string& path)
{
    field.fill('\0');
    if (path.size() < N)
        path.copy(field.data(), path.size());
}

}  // namespace

CKXCtrl::CKXCtrl() : CKXCtrl(Options{}) { }

CKXCtrl::CKXCtrl(Options options)
    : m_message(options.langId != 0 ? options.langId : CKXMessage::LanguageFromEnvironment(), options.messageFolder),
      m_log(options.localClock), m_fnLocalClock(std::move(options.localClock))
{
    const std::string folder = options.configFolder.empty() ? zelvo::ConfigFolder() : options.configFolder;
    m_strIniPath = folder + zelvo::platform::kPathSeparator + "MX4100.INI";

    // With logging on, the dumps go to the DMP folder; otherwise they keep
    // their bare names and land in the current directory.
    const int logKey = zelvo::GetProfileInt(zelvo::platform::PathFromUtf8(m_strIniPath), "MX4100", "LOG", 0);
    if (logKey != 0) {
        const std::string dumpFolder = m_log.Setup(logKey, folder);
        if (!dumpFolder.empty()) {
            m_strDumpRxPath = dumpFolder + zelvo::platform::kPathSeparator + "MX4100RX.DMP";
            m_strDumpTxPath = dumpFolder + zelvo::platform::kPathSeparator + "MX4100TX.DMP";
        }
    }
    m_bDumpRx = zelvo::GetProfileInt(zelvo::platform::PathFromUtf8(m_strIniPath), "MX4100", "LOG_COMM_RX", 0) != 0;
    m_bDumpTx = zelvo::GetProfileInt(zelvo::platform::PathFromUtf8(m_strIniPath), "MX4100", "LOG_COMM_TX", 0) != 0;

    m_fnIdentify = [this] { Identify(); };
}

CKXCtrl::~CKXCtrl()
{
    // The base closes too, but by then Identify would reach a half-destroyed
    // object; close while the whole object still stands.
    m_fnIdentify = nullptr;
    if (IsOpen())
        CloseConnection();
}

int CKXCtrl::OpenDeviceEx(std::string_view device, std::uint32_t flags)
{
    const int result = CKXDevice::OpenDeviceEx(device, flags);
    if (result != 0)
        return result;

    Identify();

    std::array<std::uint8_t, zelvo::kSttTableSize> table{};
    BuildSttTable(table);
    Exchange(BuildCommandFrame(kCmdParameters, 0, table), 0, kOpenLimit, 0);

    if (m_nFwVersion >= 226)
        QueryRibbonMode();

    if (zelvo::DateWantedOnOpen(VersionForOpen())) {
        const zelvo::platform::LocalTime now = m_fnLocalClock();
        std::array<std::uint8_t, 2> year{};
        PutBigEndian16(year, static_cast<std::uint16_t>(now.year));
        SetPrinterDate(year[0], year[1], static_cast<std::uint8_t>(now.month), static_cast<std::uint8_t>(now.day));
    }
    m_nResult = result;
    return result;
}

int CKXCtrl::CloseDevice()
{
    CloseConnection();
    m_nPortKind = 0;
    m_nResult = 0;
    return 0;
}

int CKXCtrl::VersionForOpen()
{
    if (m_nFwVersion < 100)
        GetVersion(nullptr);
    return m_nFwVersion;
}

int CKXCtrl::GetVersion(std::string* text, int* first, int* second)
{
    if (text != nullptr)
        text->clear();
    if (first != nullptr)
        *first = 0;
    if (second != nullptr)
        *second = 0;

    const int result = Exchange(BuildCommandFrame(kCmdVersion), 0, kVersionLimit, 1);
    if (result != 0)
        return result;
    const zelvo::VersionAnswer answer = zelvo::ParseVersionAnswer(AnswerData());
    if (answer.text.empty())
        return result;
    m_nFwVersion = answer.version;
    if (text != nullptr)
        *text = answer.text;
    if (first != nullptr)
        *first = answer.first;
    if (second != nullptr)
        *second = answer.second;
    return result;
}

void CKXCtrl::Identify()
{
    if (!g_bIdentifyPending.exchange(false))
        return;

    m_strSerial.clear();
    std::string version;
    int result = Exchange(BuildCommandFrame(kCmdSerial), 0, kOpenLimit, 1);
    if (result == 0) {
        // The serial number is text up to the first zero byte.
        for (std::uint8_t b : AnswerData()) {
            if (b == 0 || m_strSerial.size() == kMaxSerialText)
                break;
            m_strSerial.push_back(static_cast<char>(b));
        }
        result = Exchange(BuildCommandFrame(kCmdStatus), 0, kStatusLimit, 1);
        if (result != 0) {
            result = Exchange(BuildCommandFrame(kCmdClearError), 0, kOpenLimit, 0);
            // No error to clear, or a printer without the command.
            if (result == kResultInvalidCommand || result == kResultTimeout) {
                result = 0;
                m_nResult = 0;
            }
        }
        if (result == 0)
            GetVersion(&version);
    }
    // Until both are known, the next connection identifies again.
    if (m_strSerial.empty() || version.empty())
        g_bIdentifyPending = true;

    if (m_nFwVersion >= 226)
        QueryRibbonMode();
}

void CKXCtrl::QueryRibbonMode()
{
    const int result = Exchange(BuildCommandFrame(kCmdRibbonMode), 0, kOpenLimit, 0);
    if (result == 0 && m_nRcvLen > 0)
        m_nRibbonKind = m_abData[0];

    const std::string folder = zelvo::ProfileFolder();
    const std::string prefix = folder.empty() ? std::string() : folder + zelvo::platform::kPathSeparator;
    StorePath(m_szMonitorProfile, prefix + zelvo::kMonitorProfileName);
    StorePath(m_szPrinterProfile,
              prefix + zelvo::PrinterProfileName(zelvo::PrinterProfileIndex(m_nRibbonKind, m_nFwVersion)));
}

int CKXCtrl::SetPrinterDate(std::uint8_t yearHigh, std::uint8_t yearLow, std::uint8_t month, std::uint8_t day)
{
    if (zelvo::DateAcceptedByPrinter(m_nFwVersion)) {
        const std::array<std::uint8_t, 4> date = {yearHigh, yearLow, month, day};
        // Answer kind 267: a bare ACK completes the exchange.
        Exchange(BuildCommandFrame(kCmdDate, 0, date), kCmdDate, kOpenLimit, 0);
    }
    m_nResult = 0;
    return 0;
}

int CKXCtrl::BuildSttTable(std::span<std::uint8_t, zelvo::kSttTableSize> out)
{
    zelvo::BuildSttPayload(VersionForOpen(), out);
    return static_cast<int>(zelvo::kSttTableSize);
}

int CKXCtrl::DownloadFWFile(const std::string& path)
{
    // Nothing goes out unless the whole image is in hand.
    std::vector<std::uint8_t> frame;
    {
        std::vector<std::uint8_t> image;
        if (zelvo::ReadFirmwareFile(path, image)) {
            try {
                frame = BuildCommandFrame(kCmdFwFile, zelvo::FirmwareChecksum(image), image);
            } catch (const std::bad_alloc&) {
                frame.clear();
            }
        }
    }
    if (frame.empty()) {
        m_nResult = kResultInvalidParameter;
        return kResultInvalidParameter;
    }
    return Exchange(frame, 0, kFwFileLimit, 0);
}

int CKXCtrl::FirmwareCommand(int number)
{
    // "!DFR" carries a zero byte; the builder adds it from the value.
    return Exchange(BuildCommandFrame(number, 0), 0, kFwStepLimit, 0);
}

int CKXCtrl::DownloadFWErase() { return FirmwareCommand(kCmdFwErase); }
int CKXCtrl::DownloadFWDataLoad() { return FirmwareCommand(kCmdFwLoad); }
int CKXCtrl::DownloadFWVerify() { return FirmwareCommand(kCmdFwVerify); }
int CKXCtrl::DownloadFWReset() { return FirmwareCommand(kCmdFwReset); }

int CKXCtrl::DownloadFWStatus(int& step, int& status)
{
    // The answer reader has already turned a failing status word into the
    // result.
    // A lost answer is replaced by the "!CSS" one, whose data are no step
    // and percentage: only an answer echoing "!DFS" counts. The cleared
    // header keeps an unframed answer from passing for an earlier frame.
    m_abHeader.fill(0);
    const int result = Exchange(BuildCommandFrame(kCmdFwStatus), 0, kFwStepLimit, 1);
    if (result != 0)
        return result;
    const std::string_view echo(reinterpret_cast<const char*>(m_abHeader.data()) + 1, 4);
    if (echo != LookupCommand(kCmdFwStatus)->code) {
        m_nResult = kResultOtherAnswer;
        return kResultOtherAnswer;
    }
    const std::span<const std::uint8_t> data = AnswerData();
    step = data.size() >= 1 ? static_cast<std::int8_t>(data[0]) : 0;
    status = data.size() >= 2 ? static_cast<std::int8_t>(data[1]) : 0;
    return 0;
}

void CKXCtrl::iError(std::span<char> text) { zelvo::ReportError(m_message, m_nResult, text, m_fnLogSink); }

int CKXCtrl::ReportResult(std::string_view name, int result)
{
    return zelvo::ReportOutcome(m_message, name, result, m_nResult, m_nFwVersion, m_fnLogSink);
}

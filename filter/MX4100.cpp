#include "filter/MX4100.h"

#include "imaging/FilterHost.h"

using zelvo::Logf;

CKXDevice g_Dev;

namespace {

zelvo::FilterHost& H() { return *g_Dev.Host(); }
zelvo::FilterHost& H(CKXDevice& dev) { return *dev.Host(); }

// Start line, operation, end line with its result.
template <typename Op>
int Framed(zelvo::FilterHost& h, const char* name, Op op)
{
    Logf(h, "[S] %s\r\n", name);
    const int r = op();
    Logf(h, "[E] %s : %d\r\n", name, r);
    return r;
}

template <typename Op>
int Framed(const char* name, Op op)
{
    return Framed(H(), name, op);
}

std::uint8_t Low(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

int SetVersion(int version) { return SetVersion(g_Dev, version); }

int SetVersion(CKXDevice& dev, int version)
{
    Logf(H(dev), "SetVersion g_Dev._nFwVersion(%d) , nVersion(%d): ", dev.m_nFwVersion, version);
    dev.m_nFwVersion = version;
    return 0;
}

int SetPOption(PrintOption record) { return SetPOption(g_Dev, record); }

int SetPOption(CKXDevice& dev, PrintOption record)
{
    dev.poption = record;
    const std::pair<const char*, std::int32_t> fields[] = {
        {"nColorType", record.nColorType},   {"nRibbon", record.nRibbon},     {"nType", record.nType},
        {"nBrightness", record.nBrightness}, {"nContrast", record.nContrast}, {"nRed", record.nRed},
        {"nGreen", record.nGreen},           {"nBlue", record.nBlue},         {"nSharpness", record.nSharpness},
        {"nGamma", record.nGamma},           {"nBlackUse", record.nBlackUse}, {"nSaturate", record.nSaturate},
        {"nFOverlay", record.nFOverlay},     {"nBOverlay", record.nBOverlay}, {"nCheck", record.nCheck},
        {"nBlackOn", record.nBlackOn},       {"nCardMono", record.nCardMono}, {"nCardHigh", record.nCardHigh},
    };
    for (const auto& [name, value] : fields)
        Logf(H(dev), "g_Dev.poption.%s : %d\r\n", name, value);
    return 0;
}

int ClearErrorStatus() { return ClearErrorStatus(g_Dev); }

int ClearErrorStatus(CKXDevice& dev)
{
    return Framed(H(dev), "ClearErrorStatus", [&] { return dev.KXCL_ClearErrorStatus(); });
}

int BuzzerControl(int a, int b, int c)
{
    return Framed("BuzzerControl", [&] { return g_Dev.KXCL_BuzzerControl(a, b, c); });
}

int GetPrinterVersion(std::span<std::uint8_t> out) { return GetPrinterVersion(g_Dev, out); }

int GetPrinterVersion(CKXDevice& dev, std::span<std::uint8_t> out)
{
    return Framed(H(dev), "GetPrinterVersion", [&] { return dev.KXCL_GetPrinterVersion(out); });
}

int CardInsert()
{
    return Framed("CardInsert", [] { return g_Dev.KXCL_CardInsert(); });
}
// These commands are not offered by the printers this filter drives.
int CardEject()
{
    return Framed("CardEject", [] { return 0; });
}
int CardReject()
{
    return Framed("CardReject", [] { return 0; });
}
int RibbonSync()
{
    return Framed("RibbonSync", [] { return 0; });
}
int CleaningPrinter()
{
    return Framed("CleaningPrinter", [] { return 0; });
}
int SelfPrinting()
{
    return Framed("SelfPrinting", [] { return g_Dev.KXCL_SelfPrinting(); });
}

int OneCmdPrintingEx(int nType, int nColorType, std::span<const std::uint8_t> data, int size, int width, int height)
{
    return OneCmdPrintingEx(g_Dev, nType, nColorType, data, size, width, height);
}

int OneCmdPrintingEx(CKXDevice& dev, int nType, int nColorType, std::span<const std::uint8_t> data, int size, int width,
                     int height)
{
    auto& h = H(dev);
    Logf(h, "[S] OneCmdPrintingEx (%d)\r\n", nType);
    Logf(h, "[S] OneCmdPrintingEx : nType [%d] : g_Dev.poption.nRibbon [%d]\r\n", nType, dev.poption.nRibbon);
    int r = 0;
    switch (nType) {
    case 0: r = dev.KXCL_CMD(data, size); break;
    case 1: r = dev.KXCL_PTSEx(0, data, size, width, height); break;
    case 2: r = dev.KXCL_PTSjpg(data, size, width, height); break;
    case 3: r = dev.KXCL_PTSEx(nColorType, data, size, width, height); break;
    case 256: r = dev.KXCL_PTSEx(nColorType + 256, data, size, width, height); break;
    default: r = 0; break;
    }
    Logf(h, "[E] OneCmdPrintingEx : %d\r\n", r);
    return r;
}

int OneCmdPrinting(int nType, std::span<const std::uint8_t> data, int size)
{
    return Framed("OneCmdPrinting", [&] {
        switch (nType) {
        case 1: return g_Dev.KXCL_PTS(data, size);
        case 0: return g_Dev.KXCL_CMD(data, size);
        default: return 0;
        }
    });
}

int CheckFeederSensor(std::span<std::uint8_t> out)
{
    return Framed("CheckFeederSensor", [&] { return g_Dev.KXCL_CheckFeederSensor(out); });
}

int CheckPrinterStatus() { return CheckPrinterStatus(g_Dev); }

int CheckPrinterStatus(CKXDevice& dev)
{
    return Framed(H(dev), "CheckPrinterStatus", [&] { return dev.KXCL_CheckPrinterStatus(); });
}

int RibbonSensorValue(std::span<std::uint8_t> out)
{
    return Framed("RibbonSensorValue", [&] { return g_Dev.KXCL_RibbonSensorValue(out); });
}

int GetOptionInformationValue(std::span<std::uint8_t> out)
{
    return Framed("GetOptionInformationValue", [&] { return g_Dev.KXCL_GetOptionInformationValue(out); });
}

int GetPrinterParameterValue(int index, int& value)
{
    Logf(H(), "[S] GetPrinterParameterValue [%d]\r\n", index);
    const int r = g_Dev.KXCL_GetPrinterParameterValue(index, value);
    Logf(H(), "[E] GetPrinterParameterValue [%d = %d] : %d\r\n", index, value, r);
    return r;
}

int GetPrintCount(int& count)
{
    return Framed("GetPrintCount", [&] { return g_Dev.KXCL_GetPrintCount(count); });
}

int CheckRibbonSensor(std::span<std::uint8_t> out) { return CheckRibbonSensor(g_Dev, out); }

int CheckRibbonSensor(CKXDevice& dev, std::span<std::uint8_t> out)
{
    return Framed(H(dev), "CheckRibbon", [&] { return dev.KXCL_CheckRibbonSensor(out); });
}

int CheckRibbonCount(int& count)
{
    return Framed("CheckRibbonCount", [&] { return g_Dev.KXCL_CheckRibbonCount(count); });
}

int ClearImageBuffer(int a, int b)
{
    return Framed("ClearImageBuffer", [&] { return g_Dev.KXCL_ClearImageBuffer(Low(a), Low(b)); });
}

int CancelPrintJob(int job) { return CancelPrintJob(g_Dev, job); }

int CancelPrintJob(CKXDevice& dev, int job)
{
    return Framed(H(dev), "CancelPrintJob", [&] { return dev.KXCL_CancelPrintJob(Low(job)); });
}

int PrintJobStatus(std::span<std::uint8_t> out) { return PrintJobStatus(g_Dev, out); }

int PrintJobStatus(CKXDevice& dev, std::span<std::uint8_t> out)
{
    return Framed(H(dev), "PrintJobStatus", [&] { return dev.KXCL_PrintJobStatus(out); });
}

int MS_SetEncoderCoercivity(int coercivity)
{
    Logf(H(), "[S] MS_SetEncoderCoercivity : 0x%X\r\n", coercivity);
    const int r = g_Dev.KXCL_MS_SetEncoderCoercivity(Low(coercivity));
    Logf(H(), "[E] MS_SetEncoderCoercivity : %d\r\n", r);
    return r;
}

namespace {
template <typename Op>
int Track(const char* name, int track, Op op)
{
    Logf(H(), "[S] %s : Track(0x%X)\r\n", name, track);
    const int r = op();
    Logf(H(), "[E] %s : %d\r\n", name, r);
    return r;
}
}  // namespace

int MS_SetTrackBuffer(int track, std::span<const std::uint8_t> data, int length)
{
    return Track("MS_SetTrackBuffer", track, [&] { return g_Dev.KXCL_MS_SetTrackBuffer(track, data, length); });
}

int MS_WriteTrackData(int track, std::span<std::uint8_t> out)
{
    return Track("MS_WriteTrackData", track, [&] { return g_Dev.KXCL_MS_WriteTrackData(track, out); });
}

int MS_ReadTrackData(int track, std::span<std::uint8_t> out, int& outLength)
{
    return Track("MS_ReadTrackData", track, [&] { return g_Dev.KXCL_MS_ReadTrackData(track, out, outLength); });
}

int MS_EraseTrackData(int track, std::span<std::uint8_t> out)
{
    return Track("MS_EraseTrackData", track, [&] { return g_Dev.KXCL_MS_EraseTrackData(track, out); });
}

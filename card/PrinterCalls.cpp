/*
 * Wraps CKXDevice operations as free functions. Most of them log a start line, run one device call
 * (or return a constant 0), log an end line with the result, and return that result unchanged.
 * Framed and Track produce these frames. SetVersion and SetPOption only write device fields and
 * log them. OneCmdPrintingEx and OneCmdPrinting route a type number to the matching print path on
 * the device.
 */
#include "card/PrinterCalls.h"

#include "imaging/PrinterChannel.h"

using zelvo::Logf;

namespace {

// Every wrapper logs through the channel returned by Host(), which is dereferenced directly, so
// the device needs its channel before any call here.
zelvo::PrinterChannel& H(CKXDevice& dev) { return *dev.Host(); }

// Start line, operation, end line with its result.
template <typename Op>
int Framed(zelvo::PrinterChannel& h, const char* name, Op op)
{
    Logf(h, "[S] %s\r\n", name);
    const int r = op();
    Logf(h, "[E] %s : %d\r\n", name, r);
    return r;
}

// Keeps only the low byte: 0x1FF gives 0xFF, and -1 also gives 0xFF.
std::uint8_t Low(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

int SetVersion(CKXDevice& dev, int version)
{
    // The old version is logged before it is overwritten. Only the field changes and nothing goes
    // to the printer.
    Logf(H(dev), "SetVersion g_Dev._nFwVersion(%d) , nVersion(%d): ", dev.m_nFwVersion, version);
    dev.m_nFwVersion = version;
    return 0;
}

int SetPOption(CKXDevice& dev, PrintOption record)
{
    // The whole record is copied first, then each field named in kPrintOptionFields is logged with
    // its new value.
    dev.poption = record;
    for (const auto& [name, member] : kPrintOptionFields)
        Logf(H(dev), "g_Dev.poption.%s : %d\r\n", name, record.*member);
    return 0;
}

int ClearErrorStatus(CKXDevice& dev)
{
    return Framed(H(dev), "ClearErrorStatus", [&] { return dev.KXCL_ClearErrorStatus(); });
}

int BuzzerControl(CKXDevice& dev, int a, int b, int c)
{
    return Framed(H(dev), "BuzzerControl", [&] { return dev.KXCL_BuzzerControl(a, b, c); });
}

int GetPrinterVersion(CKXDevice& dev, std::span<std::uint8_t> out)
{
    return Framed(H(dev), "GetPrinterVersion", [&] { return dev.KXCL_GetPrinterVersion(out); });
}

int CardInsert(CKXDevice& dev)
{
    return Framed(H(dev), "CardInsert", [&] { return dev.KXCL_CardInsert(); });
}
// These commands are not offered by the printers these programs drive.
int CardEject(CKXDevice& dev)
{
    return Framed(H(dev), "CardEject", [] { return 0; });
}
int CardReject(CKXDevice& dev)
{
    return Framed(H(dev), "CardReject", [] { return 0; });
}
int RibbonSync(CKXDevice& dev)
{
    return Framed(H(dev), "RibbonSync", [] { return 0; });
}
int CleaningPrinter(CKXDevice& dev)
{
    return Framed(H(dev), "CleaningPrinter", [] { return 0; });
}
int SelfPrinting(CKXDevice& dev)
{
    return Framed(H(dev), "SelfPrinting", [&] { return dev.KXCL_SelfPrinting(); });
}

int OneCmdPrintingEx(CKXDevice& dev, int nType, int nColorType, std::span<const std::uint8_t> data, int size, int width,
                     int height)
{
    auto& h = H(dev);
    // This is framed by hand so that the start lines can carry nType and the current ribbon code.
    Logf(h, "[S] OneCmdPrintingEx (%d)\r\n", nType);
    Logf(h, "[S] OneCmdPrintingEx : nType [%d] : g_Dev.poption.nRibbon [%d]\r\n", nType, dev.poption.nRibbon);
    int r = 0;
    // Type 1 prints RGB with colour type 0. Type 3 passes nColorType as given. Type 256 adds
    // 0x100, which KXCL_PTSEx reads as the CMYK flag, with the side kept in the low byte:
    // nColorType 1 becomes 257, meaning CMYK, side 1. Unknown types send nothing and return 0.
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

int OneCmdPrinting(CKXDevice& dev, int nType, std::span<const std::uint8_t> data, int size)
{
    return Framed(H(dev), "OneCmdPrinting", [&] {
        switch (nType) {
        // Type 1 sends an already-encoded JPEG through KXCL_PTS, and type 0 sends a raw command.
        // Any other type returns 0 without a device call.
        case 1: return dev.KXCL_PTS(data, size);
        case 0: return dev.KXCL_CMD(data, size);
        default: return 0;
        }
    });
}

int CheckFeederSensor(CKXDevice& dev, std::span<std::uint8_t> out)
{
    return Framed(H(dev), "CheckFeederSensor", [&] { return dev.KXCL_CheckFeederSensor(out); });
}

int CheckPrinterStatus(CKXDevice& dev)
{
    return Framed(H(dev), "CheckPrinterStatus", [&] { return dev.KXCL_CheckPrinterStatus(); });
}

int RibbonSensorValue(CKXDevice& dev, std::span<std::uint8_t> out)
{
    return Framed(H(dev), "RibbonSensorValue", [&] { return dev.KXCL_RibbonSensorValue(out); });
}

int GetOptionInformationValue(CKXDevice& dev, std::span<std::uint8_t> out)
{
    return Framed(H(dev), "GetOptionInformationValue", [&] { return dev.KXCL_GetOptionInformationValue(out); });
}

int GetPrinterParameterValue(CKXDevice& dev, int index, int& value)
{
    // Framed by hand so the end line shows both the index and the value read back.
    Logf(H(dev), "[S] GetPrinterParameterValue [%d]\r\n", index);
    const int r = dev.KXCL_GetPrinterParameterValue(index, value);
    Logf(H(dev), "[E] GetPrinterParameterValue [%d = %d] : %d\r\n", index, value, r);
    return r;
}

int GetPrintCount(CKXDevice& dev, int& count)
{
    return Framed(H(dev), "GetPrintCount", [&] { return dev.KXCL_GetPrintCount(count); });
}

int CheckRibbonSensor(CKXDevice& dev, std::span<std::uint8_t> out)
{
    return Framed(H(dev), "CheckRibbon", [&] { return dev.KXCL_CheckRibbonSensor(out); });
}

int CheckRibbonCount(CKXDevice& dev, int& count)
{
    return Framed(H(dev), "CheckRibbonCount", [&] { return dev.KXCL_CheckRibbonCount(count); });
}

int ClearImageBuffer(CKXDevice& dev, int a, int b)
{
    // Both arguments are narrowed to their low byte before they reach the device.
    return Framed(H(dev), "ClearImageBuffer", [&] { return dev.KXCL_ClearImageBuffer(Low(a), Low(b)); });
}

int CancelPrintJob(CKXDevice& dev, int job)
{
    return Framed(H(dev), "CancelPrintJob", [&] { return dev.KXCL_CancelPrintJob(Low(job)); });
}

int PrintJobStatus(CKXDevice& dev, std::span<std::uint8_t> out)
{
    return Framed(H(dev), "PrintJobStatus", [&] { return dev.KXCL_PrintJobStatus(out); });
}

int MS_SetEncoderCoercivity(CKXDevice& dev, int coercivity)
{
    // The full value is logged in hex before Low drops everything above the low byte.
    Logf(H(dev), "[S] MS_SetEncoderCoercivity : 0x%X\r\n", coercivity);
    const int r = dev.KXCL_MS_SetEncoderCoercivity(Low(coercivity));
    Logf(H(dev), "[E] MS_SetEncoderCoercivity : %d\r\n", r);
    return r;
}

namespace {
template <typename Op>
int Track(CKXDevice& dev, const char* name, int track, Op op)
{
    // Like Framed, but the start line also shows the track in hex. The track itself reaches the
    // device call without narrowing.
    Logf(H(dev), "[S] %s : Track(0x%X)\r\n", name, track);
    const int r = op();
    Logf(H(dev), "[E] %s : %d\r\n", name, r);
    return r;
}
}  // namespace

int MS_SetTrackBuffer(CKXDevice& dev, int track, std::span<const std::uint8_t> data, int length)
{
    return Track(dev, "MS_SetTrackBuffer", track, [&] { return dev.KXCL_MS_SetTrackBuffer(track, data, length); });
}

int MS_WriteTrackData(CKXDevice& dev, int track, std::span<std::uint8_t> out)
{
    return Track(dev, "MS_WriteTrackData", track, [&] { return dev.KXCL_MS_WriteTrackData(track, out); });
}

int MS_ReadTrackData(CKXDevice& dev, int track, std::span<std::uint8_t> out, int& outLength)
{
    return Track(dev, "MS_ReadTrackData", track, [&] { return dev.KXCL_MS_ReadTrackData(track, out, outLength); });
}

int MS_EraseTrackData(CKXDevice& dev, int track, std::span<std::uint8_t> out)
{
    return Track(dev, "MS_EraseTrackData", track, [&] { return dev.KXCL_MS_EraseTrackData(track, out); });
}

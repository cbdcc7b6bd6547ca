// The filter's answer scan, fed from memory: byte 0 picks what reads the
// answer (the scan alone, or one of the link's commands, which hand the
// data on to their caller); the rest is what the back channel returns.
#include <array>
#include <cstdint>
#include <vector>

#include "fuzz/FakePrinter.h"
#include "fuzz/FuzzInput.h"
#include "filter/MX4100.h"

namespace {

zfuzz::FakePrinter g_printer;

// Out buffers as small as the callers' own, in exact-size heap blocks.
zfuzz::HeapCopy Out(std::size_t n) { return zfuzz::HeapCopy(std::vector<std::uint8_t>(n, 0xAA)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_Dev.SetHost(&g_printer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zfuzz::Reader in({data, size});
    const std::uint8_t op = in.Byte();
    const zfuzz::HeapCopy answer(in.Rest());
    g_printer.scripted = answer.span();
    g_Dev.nRcvlen = 0;

    int value = 0;
    switch (op % 12) {
    case 0: {
        int frameLength = 0;
        g_Dev.RecveData(answer.span(), frameLength);
        break;
    }
    case 1: {
        auto out = Out(100);
        GetPrinterVersion(out.span());
        break;
    }
    case 2: {
        auto out = Out(64);
        PrintJobStatus(out.span());
        break;
    }
    case 3: {
        auto out = Out(2);
        CheckRibbonSensor(out.span());
        break;
    }
    case 4: {
        auto out = Out(32);
        CheckFeederSensor(out.span());
        break;
    }
    case 5: GetPrinterParameterValue(op >> 4, value); break;
    case 6: GetPrintCount(value); break;
    case 7: CheckRibbonCount(value); break;
    case 8: {
        auto out = Out(256);
        int length = 0;
        MS_ReadTrackData(1, out.span(), length);
        zfuzz::Check(length >= 0 && length <= 256, "track length outside the caller's buffer");
        break;
    }
    case 9: {
        auto out = Out(5);
        MS_EraseTrackData(2, out.span());
        break;
    }
    case 10: {
        const std::uint8_t raw[] = {0x1B, '!', 'C', 'S', 'S', 0, 0, 0, 0, 0x0D};
        OneCmdPrinting(0, raw, sizeof raw);
        break;
    }
    default: CheckPrinterStatus(); break;
    }
    zfuzz::Check(g_Dev.nRcvlen >= 0 && static_cast<std::size_t>(g_Dev.nRcvlen) <= g_Dev.m_RcvData.size(),
                 "nRcvlen outside the receive area");
    g_printer.scripted = {};
    return 0;
}

// IPP requests as any client may send them, through the bounds the printer
// application checks before libcups parses a request: what the scan lets
// through is parsed by libcups' own reader, from memory, as the app does.
#include <cstring>
#include <vector>

#include <cups/cups.h>

#include "fuzz/FuzzInput.h"
#include "printer-app/IppParse.h"
#include "printer-app/IppScan.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zfuzz::HeapCopy input({data, size});
    const auto bytes = input.span();
    std::size_t at = 0;
    auto source = [&](std::uint8_t* to, std::size_t n) {
        if (n > bytes.size() - at)
            return false;
        std::memcpy(to, bytes.data() + at, n);
        at += n;
        return true;
    };
    std::vector<std::uint8_t> message;
    const auto scan = zelvo::app::ScanIppMessage(source, zelvo::app::kRequestLimits, message);
    // Never a byte past what the message holds.
    if (message.size() != at)
        __builtin_trap();
    if (scan != zelvo::app::IppScan::Complete)
        return 0;
    ipp_t* ipp = ippNew();
    (void)zelvo::app::ParseScannedMessage(message, ipp);
    ippDelete(ipp);
    return 0;
}

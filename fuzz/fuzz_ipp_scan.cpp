// IPP requests as any client may send them, through the bounds the printer
// application checks before libcups parses a request: what the scan lets
// through is parsed by libcups' own reader, from memory, as the app does.
#include <cstring>
#include <vector>

#include <cups/cups.h>

#include "fuzz/FuzzInput.h"
#include "printer-app/IppScan.h"

namespace {

struct Memory {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

ssize_t ReadMemory(void* source, ipp_uchar_t* buffer, size_t length)
{
    auto& m = *static_cast<Memory*>(source);
    const std::size_t n = std::min(length, m.size - m.at);
    std::memcpy(buffer, m.data + m.at, n);
    m.at += n;
    return static_cast<ssize_t>(n);
}

}  // namespace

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
    Memory memory{message.data(), message.size(), 0};
    ipp_t* ipp = ippNew();
    (void)ippReadIO(&memory, ReadMemory, 1, nullptr, ipp);
    ippDelete(ipp);
    return 0;
}

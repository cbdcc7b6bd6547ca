// The profile reader behind "MX4100.INI", fed from memory: the tool's own
// keys are looked up and read as integers, as the control object does.
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "control/IniFile.h"

namespace {

struct Lookup {
    std::string_view section;
    std::string_view key;
};
constexpr Lookup kLookups[] = {
    {"MX4100", "LOG"}, {"MX4100", "LOG_COMM_RX"}, {"MX4100", "LOG_COMM_TX"}, {"STATUS", "1004"}, {"", ""},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zfuzz::HeapCopy text({data, size});
    for (const auto& l : kLookups) {
        const auto value = zelvo::FindProfileValue(text.text(), l.section, l.key);
        if (!value)
            continue;
        zfuzz::Check(value->size() <= zelvo::kIniMaxLine, "value longer than a line");
        const zfuzz::HeapCopy v({reinterpret_cast<const std::uint8_t*>(value->data()), value->size()});
        (void)zelvo::ParseProfileInt(v.text());
    }
    (void)zelvo::ParseProfileInt(text.text());
    return 0;
}

// The printer application's card options: vendor attribute values as any
// IPP client may send them, turned into the filter's job options and read
// by the filter's option reader. Input: name=value pairs separated by
// zero bytes.
#include <algorithm>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "printer-app/CardOptions.h"
#include "fuzz/FakePrinter.h"
#include "fuzz/FuzzInput.h"
#include "filter/PrintOption.h"

namespace {

// One fake printer serves every input; with neither a responder nor scripted bytes set, each read
// from it returns zero bytes.
zfuzz::FakePrinter g_printer;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zfuzz::HeapCopy input({data, size});
    const std::string_view text = input.text();
    std::vector<std::pair<std::string, std::string>> vendor;
    // Splits at each zero byte: "a=1\0b" gives ("a","1") and ("b",""); a trailing zero adds no
    // item, but two zeros in a row add an empty pair.
    for (std::size_t start = 0; start < text.size();) {
        // With no further zero byte, find gives npos and the item runs to the end of the input.
        const std::size_t end = std::min(text.find('\0', start), text.size());
        const std::string_view item = text.substr(start, end - start);
        const std::size_t eq = item.find('=');
        vendor.emplace_back(std::string(item.substr(0, eq)),
                            eq == std::string_view::npos ? std::string() : std::string(item.substr(eq + 1)));
        start = end + 1;
    }

    // Notes from the conversion are gathered here but never checked.
    std::vector<std::string> notes;
    const auto options = zelvo::app::JobOptionsFromVendor(vendor, notes);
    const auto table = zelvo::app::CardOptions();
    // Whatever the vendor pairs hold, the result must have exactly one entry per table row.
    if (options.size() != table.size())
        zfuzz::Violation("every card option is passed on, once");
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& o = table[i];
        const std::string& name = options[i].first;
        const std::string& value = options[i].second;
        if (name != o.ppd)
            zfuzz::Violation("options keep the table's order and PPD names");
        if (o.Integer()) {
            int n = 0;
            const auto [at, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // from_chars must use up the whole value, so "12x" or " 5" fail, and the range from
            // lower to upper is inclusive.
            if (ec != std::errc() || at != value.data() + value.size() || n < o.lower || n > o.upper)
                zfuzz::Violation("an integer option stays within the offered range");
        } else if (std::none_of(o.choices.begin(), o.choices.end(), [&](const auto& c) { return value == c.ppd; })) {
            zfuzz::Violation("a keyword option is one of the PPD's choices");
        }
    }

    int num = 0;
    cups_option_t* list = nullptr;
    // The checked options go to the filter's option reader as a libcups option list, freed once
    // the record is built.
    for (const auto& [name, value] : options)
        num = cupsAddOption(name.c_str(), value.c_str(), num, &list);
    const PrintOption record = zelvo::BuildPrintOption(num, list, 0, g_printer);
    cupsFreeOptions(num, list);
    if (record.nBrightness < 0 || record.nBrightness > 100 || record.nSharpness < 0 || record.nSharpness > 15)
        zfuzz::Violation("the record holds only offered values");
    return 0;
}

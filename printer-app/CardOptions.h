// The card settings of the PPD as IPP vendor attributes: their names,
// values, defaults and labels, and their translation into the job options
// the filter's option reader takes. Pure: no PAPPL, no I/O, so a fuzzer can
// feed it from memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zelvo::app {

// Words shown to people, in the languages the PPD carries (UTF-8).
struct CardLabel {
    const char* en;
    const char* ko;
};

struct CardChoice {
    const char* keyword;  // IPP keyword
    const char* ppd;  // the PPD's choice
    CardLabel label;
};

struct CardOption {
    const char* attribute;  // IPP attribute name
    const char* ppd;  // the PPD's option keyword
    CardLabel label;
    // Integer options: range and default; keyword options: choices and the
    // default's keyword.
    bool integer;
    int lower, upper, defaultValue;
    std::span<const CardChoice> choices;
    const char* defaultKeyword;
};

// Every card option, in the PPD's order.
std::span<const CardOption> CardOptions();

// One job option for the filter's option reader: PPD keyword and value.
using JobOption = std::pair<std::string, std::string>;

// Turns the job's vendor attribute values (name, text as IPP gives them)
// into the PPD's options. A value outside the offered range or keywords,
// and an unknown attribute, is dropped with a line in notes, so the
// option's default applies; a missing option takes the PPD default.
std::vector<JobOption> JobOptionsFromVendor(std::span<const std::pair<std::string, std::string>> vendor,
                                            std::vector<std::string>& notes);

}  // namespace zelvo::app

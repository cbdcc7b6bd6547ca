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

// The card's quality follows IPP's print-quality, the one quality control
// every client and the web page know: it is never offered on its own.
inline constexpr const char* kCardQualityAttribute = "card-high";
// print-quality (3 draft, 4 normal, 5 high) as the card-high keyword.
const char* CardQualityFor(int printQuality);

// The card options a job prints with: the values the job names, else the
// printer's defaults (NAME-default, as the web page and
// Set-Printer-Attributes keep them), and the card's quality from the job's
// print-quality. Names in neither stay out: the table's default applies.
std::vector<std::pair<std::string, std::string>> VendorWithDefaults(
    std::span<const std::pair<std::string, std::string>> job,
    std::span<const std::pair<std::string, std::string>> printerDefaults, int printQuality);

}  // namespace zelvo::app

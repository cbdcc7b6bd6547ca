// The card options as IPP vendor attributes: the values a job gives them,
// checked against the card facts table (card/CardFacts.h) and put in the
// PPD's words the card layer's option reader takes. Pure: no PAPPL, no
// I/O, so a fuzzer can feed it from memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "card/CardFacts.h"

namespace zelvo::app {

using zelvo::CardOption;
using zelvo::CardOptions;
using zelvo::OptionChoice;

// One job option for the card layer's option reader: PPD keyword and value.
using JobOption = std::pair<std::string, std::string>;

// Turns the job's vendor attribute values (name, text as IPP gives them)
// into the PPD's options. A value outside the offered range or keywords,
// and an unknown attribute, is dropped with a line in notes, so the
// option's default applies; a missing option takes the PPD default.
// ribbons, when not empty, are the card-ribbon keywords the printer's model
// offers (its default first): another is refused.
std::vector<JobOption> JobOptionsFromVendor(std::span<const std::pair<std::string, std::string>> vendor,
                                            std::vector<std::string>& notes, std::span<const std::string> ribbons = {});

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

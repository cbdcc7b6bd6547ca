/*
 * Checks a job's vendor card options against the card facts table and turns them into PPD keyword
 * and value pairs. JobOptionsFromVendor walks the table once, so its result holds one pair per
 * table option, in table order. It adds a note for each refused value and for each unknown name.
 * VendorWithDefaults builds that input by layering the job's values over the printer's defaults,
 * with the card quality always taken from print-quality.
 */
#include "printer-app/CardOptions.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace zelvo::app {

namespace {

// A whole decimal number, optional sign, nothing else.
bool ParseInt(std::string_view text, int& value)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    // A leading '+' is skipped before this call: "+12" gives 12. "12x" fails because at stops
    // before the end, and "+" alone fails on the empty range.
    const auto [at, error] = std::from_chars(first, last, value);
    return first != last && error == std::errc() && at == last;
}

// A model offers only its ribbons; every other choice is always offered.
bool Offered(std::span<const std::string> ribbons, const CardOption& option, const OptionChoice& choice)
{
    // An empty ribbon list means the model sets no limit, so every ribbon choice passes.
    return ribbons.empty() || option.kind != zelvo::OptionKind::Ribbon ||
           std::find(ribbons.begin(), ribbons.end(), choice.keyword) != ribbons.end();
}

const char* DefaultKeyword(std::span<const std::string> ribbons, const CardOption& option)
{
    // The model's first ribbon is its default, as long as the option table knows that keyword;
    // otherwise the table's own default stands.
    if (option.kind == zelvo::OptionKind::Ribbon && !ribbons.empty())
        if (const OptionChoice* c = FindChoice(option, ribbons.front()))
            return c->keyword;
    return option.defaultKeyword;
}

}  // namespace

std::vector<JobOption> JobOptionsFromVendor(std::span<const std::pair<std::string, std::string>> vendor,
                                            std::vector<std::string>& notes, std::span<const std::string> ribbons)
{
    std::vector<JobOption> out;
    for (const auto& o : CardOptions()) {
        // Starts from the default, so a missing or refused value leaves the option at it; an
        // integer option keeps its number as text.
        std::string value = o.Integer() ? std::to_string(o.defaultValue) : FindChoice(o, DefaultKeyword(ribbons, o))->ppd;
        const auto given =
            std::find_if(vendor.begin(), vendor.end(), [&](const auto& v) { return v.first == o.attribute; });
        if (given != vendor.end()) {
            int number = 0;
            // An integer must parse whole and lie within lower..upper inclusive: with a range of
            // 1..10, "0" is refused and noted. With duplicate names, only the first one given is
            // used.
            if (o.Integer() && ParseInt(given->second, number) && number >= o.lower && number <= o.upper)
                value = std::to_string(number);
            else if (const OptionChoice* c = o.Integer() ? nullptr : FindChoice(o, given->second);
                     c && Offered(ribbons, o, *c))
                value = c->ppd;
            else
                notes.push_back(std::string(o.attribute) + ": value not offered, the default applies");
        }
        out.emplace_back(o.ppd, std::move(value));
    }
    // A second pass notes the names that no table option carries; they yield no pair.
    for (const auto& given : vendor) {
        const std::string& name = given.first;
        if (std::none_of(CardOptions().begin(), CardOptions().end(),
                         [&](const CardOption& o) { return name == o.attribute; }))
            notes.push_back(name + ": not a card option");
    }
    return out;
}

// Any value from 5 up gives high; 4, 3 and anything lower give normal.
const char* CardQualityFor(int printQuality) { return printQuality >= 5 ? "high" : "normal"; }

std::vector<std::pair<std::string, std::string>> VendorWithDefaults(
    std::span<const std::pair<std::string, std::string>> job,
    std::span<const std::pair<std::string, std::string>> printerDefaults, int printQuality)
{
    std::vector<std::pair<std::string, std::string>> out;
    const auto named = [](auto list, const char* name) {
        return std::find_if(list.begin(), list.end(), [&](const auto& v) { return v.first == name; });
    };
    for (const auto& o : CardOptions()) {
        // The quality entry comes only from print-quality: a card-high value named by the job or
        // the printer is passed over.
        if (!std::strcmp(o.attribute, kCardQualityAttribute)) {
            out.emplace_back(o.attribute, CardQualityFor(printQuality));
        } else if (const auto j = named(job, o.attribute); j != job.end()) {
            out.push_back(*j);
        } else if (const auto d = named(printerDefaults, o.attribute); d != printerDefaults.end()) {
            out.push_back(*d);
        }
    }
    // Names the table does not know stay, to be noted by the reader.
    for (const auto& given : job)
        if (std::none_of(CardOptions().begin(), CardOptions().end(),
                         [&](const CardOption& o) { return given.first == o.attribute; }))
            out.push_back(given);
    return out;
}

}  // namespace zelvo::app

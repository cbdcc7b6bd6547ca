/*
 * Turns a CUPS job's option list into the filter's inputs. BuildPrintOption gives ReadPrintOption
 * a lookup that finds each card option by its PPD keyword. ApplyDumpHeaderOptions copies three IPP
 * options into a raster page header. An option absent from the job leaves its header field
 * untouched, while a present but unsupported value is logged and the field is cleared.
 */
#include "filter/PrintOption.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace zelvo {

namespace {

// Null-tolerant string equality, so an absent value never matches a word.
bool Is(const char* value, const char* word) { return value && std::strcmp(value, word) == 0; }

}  // namespace

PrintOption BuildPrintOption(int num_options, cups_option_t* options, std::int32_t sensedRibbon, PrinterChannel& host)
{
    // The card facts name the options by their PPD keywords.
    return ReadPrintOption([&](const CardOption& o) { return cupsGetOption(o.ppd, num_options, options); },
                           sensedRibbon, host);
}

void ApplyDumpHeaderOptions(int num_options, cups_option_t* options, cups_page_header2_t& header, PrinterChannel& host)
{
    auto get = [&](const char* name) { return cupsGetOption(name, num_options, options); };
    struct Keyword {
        const char* ipp;
        const char* header;
    };
    // An IPP keyword into its header field; an unknown word empties the field.
    const auto keyword = [&](const char* option, std::span<const Keyword> words, char(&field)[64]) {
        const char* v = get(option);
        if (!v)
            return;
        // Linear, exact and case-sensitive match: "text-and-graphics" gives "TextAndGraphics", but
        // "Text" is unsupported.
        const auto k = std::find_if(words.begin(), words.end(), [&](const Keyword& w) { return Is(v, w.ipp); });
        if (k != words.end()) {
            // strncpy leaves the field unterminated when the word fills it, so the last of the 64
            // bytes is forced to zero.
            std::strncpy(field, k->header, sizeof field - 1);
            field[sizeof field - 1] = '\0';
        } else {
            Logf(host, "DEBUG: Unsupported %s value.\n", option);
            field[0] = '\0';
        }
    };

    static constexpr Keyword kOptimize[] = {{"automatic", "Automatic"},
                                            {"graphics", "Graphics"},
                                            {"photo", "Photo"},
                                            {"text", "Text"},
                                            {"text-and-graphics", "TextAndGraphics"}};
    keyword("print-content-optimize", kOptimize, header.OutputType);
    if (const char* v = get("print-quality")) {
        const std::int32_t q = ParseIntOption(v);
        // Only levels 3 to 5 reach cupsInteger[8]; for example, print-quality=4 stores 4, and
        // print-quality=7 is logged and stores 0.
        if (q >= 3 && q <= 5) {
            header.cupsInteger[8] = static_cast<unsigned>(q);
        } else {
            Logf(host, "DEBUG: Unsupported print-quality %d.\n", q);
            header.cupsInteger[8] = 0;
        }
    }
    static constexpr Keyword kIntent[] = {{"absolute", "Absolute"},        {"automatic", "Automatic"},
                                          {"perceptual", "Perceptual"},    {"relative", "Relative"},
                                          {"relative-bpc", "RelativeBpc"}, {"saturation", "Saturation"}};
    // Like print-content-optimize, an absent print-rendering-intent leaves cupsRenderingIntent as
    // the input header had it.
    keyword("print-rendering-intent", kIntent, header.cupsRenderingIntent);
}

}  // namespace zelvo

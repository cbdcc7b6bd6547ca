#include "filter/PrintOption.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <span>

#include "imaging/OverlayAreas.h"

namespace zelvo {

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

std::int32_t Clamp32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kMin, kMax)); }

bool Is(const char* value, const char* word) { return value && std::strcmp(value, word) == 0; }

void ResolveRibbon(const char* value, std::int32_t sensed, PrintOption& po, PrinterChannel& host)
{
    auto same = [&](int shown) { Logf(host, "DEBUG: CardRibbon (%s) color(%d)\n", value, shown); };
    auto different = [&] { Logf(host, "DEBUG: CardRibbon (%s) different color(%d)\n", value, sensed); };

    if (Is(value, "K")) {
        const Ribbon& r = RibbonOf(sensed);
        if (sensed == kRibbonBlack) {
            same(kRibbonBlack);
            po.nRibbon = kRibbonBlack;
        } else if ((r.onePanel && !r.erase && sensed != kRibbonRewrite) || r.halfPanel) {
            different();
            Logf(host, "DEBUG: (%s) color(%d)\n", value, sensed);
            po.nRibbon = sensed;
        } else {
            different();
            po.nRibbon = kRibbonBlack;
        }
    } else if (Is(value, "RW")) {
        sensed == kRibbonRewrite ? same(kRibbonRewrite) : different();
        po.nRibbon = kRibbonRewrite;
    } else if (Is(value, "RE")) {
        sensed == kRibbonErase ? same(kRibbonErase) : different();
        po.nRibbon = kRibbonErase;
    } else if (Is(value, "HalfYMCKO")) {
        if (sensed == kRibbonHalf) {
            same(kRibbonHalf);
            po.nRibbon = kRibbonHalf;
        } else {
            different();
            po.nRibbon = kRibbonYmcko;
        }
    } else if (Is(value, "YMCKO")) {
        sensed == kRibbonYmcko ? same(kRibbonYmcko) : different();
        po.nRibbon = sensed;
    } else {
        po.nRibbon = sensed;
    }
}

}  // namespace

PrintOption BuildPrintOption(int num_options, cups_option_t* options, std::int32_t sensedRibbon, PrinterChannel& host)
{
    // Every field an option does not set keeps its default.
    PrintOption po = kDefaultPrintOption;
    auto get = [&](const char* name) { return cupsGetOption(name, num_options, options); };

    if (const char* v = get("CardRibbon")) {
        Logf(host, "DEBUG: cupsGetOption CardRibbon (%s)\n", v);
        ResolveRibbon(v, sensedRibbon, po, host);
    } else {
        po.nRibbon = 0;
        host.Log("DEBUG: cupsGetOption CardRibbon NULL");
    }

    // The 20250417 line repeats the last number logged by these steps.
    std::int32_t lastLogged = 0;
    struct Numeric {
        const char* name;
        std::int32_t PrintOption::*field;
        std::int64_t add;
    };
    static constexpr Numeric kNumeric[] = {
        {"CardBrightness", &PrintOption::nBrightness, 0},
        {"CardContrast", &PrintOption::nContrast, 0},
        {"CardRed", &PrintOption::nRed, 0},
        {"CardGreen", &PrintOption::nGreen, 0},
        {"CardBlue", &PrintOption::nBlue, 0},
        {"CardSharpening", &PrintOption::nSharpness, 3},
        {"CardGamma", &PrintOption::nGamma, 0},
    };
    const auto number = [&](const Numeric& n) {
        if (const char* v = get(n.name)) {
            po.*n.field = Clamp32(std::int64_t{ParseIntOption(v)} + n.add);
            Logf(host, "DEBUG: cupsGetOption %s (%s)(%d)\n", n.name, v, po.*n.field);
            lastLogged = po.*n.field;
        }
    };
    for (const auto& n : kNumeric)
        number(n);

    if (const char* v = get("CardBlackExtraction")) {
        po.nBlackUse = Is(v, "NotUse") ? 0 : 1;
        Logf(host, "DEBUG: cupsGetOption CardBlackExtraction (%s)(%d)\n", v, po.nBlackUse);
        lastLogged = po.nBlackUse;
    } else {
        host.Log("DEBUG: cupsGetOption CardBlackExtraction - Option Not Found((null))\n");
    }

    if (const char* v = get("CardBlackCheck")) {
        po.nCheck = Is(v, "Check") ? 1 : 0;
        Logf(host, "DEBUG: cupsGetOption CardBlackCheck (%s)(%d)\n", v, po.nCheck);
        Logf(host, "DEBUG: cupsGetOption 20250417 (%s)(%d)\n", v, po.nCheck);
    } else {
        Logf(host, "DEBUG: cupsGetOption 20250417 ((null))(%d)\n", lastLogged);
    }

    number({"CardSaturate", &PrintOption::nSaturate, 0});

    if (const char* v = get("CardFOverlay")) {
        po.nFOverlay = OverlayCodeForKeyword(v);
        Logf(host, "DEBUG: cupsGetOption CardFOverlay (%s)(%d)\n", v, po.nFOverlay);
    }
    if (const char* v = get("CardBOverlay")) {
        po.nBOverlay = OverlayCodeForKeyword(v);
        Logf(host, "DEBUG: cupsGetOption CardBOverlay (%s)(%d)\n", v, po.nBOverlay);
    }

    number({"CardBlackValue", &PrintOption::nBlackOn, 0});

    if (const char* v = get("CardMono")) {
        po.nCardMono = Is(v, "High") ? 99 : 0;
        Logf(host, "DEBUG: cupsGetOption CardMono (%s)(%d)\n", v, po.nCardMono);
    }
    if (const char* v = get("CardHigh")) {
        po.nCardHigh = Is(v, "Normal") ? 0 : 16;
        Logf(host, "DEBUG: cupsGetOption CardHigh (%s)(%d)\n", v, po.nCardHigh);
    }
    return po;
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
        const auto k = std::find_if(words.begin(), words.end(), [&](const Keyword& w) { return Is(v, w.ipp); });
        if (k != words.end()) {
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
    keyword("print-rendering-intent", kIntent, header.cupsRenderingIntent);
}

}  // namespace zelvo

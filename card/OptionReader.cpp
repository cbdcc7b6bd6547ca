/*
 * Builds the print option record from a job's option values. Each card option from the facts table
 * is read in its readOrder and its text becomes a number, a choice code or a resolved ribbon code,
 * which is stored through the option's member pointer into a copy of the default record.
 * ParseIntOption reads numbers with saturation, and ResolveRibbon weighs the requested ribbon
 * against the one the printer senses. Every option read is logged to the printer channel.
 */
#include "card/OptionReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/Ribbons.h"

namespace zelvo {

namespace {

// The int32 limits are held as 64-bit values so that sums and negations that pass them can be
// compared before narrowing.
constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

// Saturates instead of wrapping: 2147483647 + 5 gives 2147483647, and -2147483649 gives
// -2147483648.
std::int32_t Clamp32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kMin, kMax)); }

}  // namespace

// A null pointer and a text without digits both give 0. For example, "  -12abc" gives -12 because
// reading stops at the first non-digit.
std::int32_t ParseIntOption(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    // Accumulate past the limits only as far as needed to saturate.
    std::int64_t v = 0;
    // Capping at kMax + 1 stops long digit strings from overflowing int64 and still maps
    // "-2147483648" exactly: v becomes 2147483648, and its negation is kMin. "99999999999"
    // saturates to kMax.
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > kMax + 1)
            v = kMax + 1;
    }
    return Clamp32(negative ? -v : v);
}

std::int32_t ResolveRibbon(const char* text, std::int32_t requested, std::int32_t sensed, PrinterChannel& host)
{
    auto same = [&](int shown) { Logf(host, "DEBUG: CardRibbon (%s) color(%d)\n", text, shown); };
    auto different = [&] { Logf(host, "DEBUG: CardRibbon (%s) different color(%d)\n", text, sensed); };

    // The requested code picks the rule. The sensed code is what the printer reports, and it is
    // returned whenever the request does not override it.
    switch (requested) {
    case kRibbonBlack: {
        // A one-panel or half-panel ribbon in the printer prints a black
        // card as it is; a colour or rewritable one gets the black code.
        const Ribbon& r = RibbonOf(sensed);
        if (sensed == kRibbonBlack) {
            same(kRibbonBlack);
            return kRibbonBlack;
        }
        // A one-panel ribbon that does not erase and is not the rewrite ribbon, or any half-panel
        // ribbon, prints the black card as loaded, so its sensed code is kept.
        if ((r.onePanel && !r.erase && sensed != kRibbonRewrite) || r.halfPanel) {
            different();
            Logf(host, "DEBUG: (%s) color(%d)\n", text, sensed);
            return sensed;
        }
        different();
        return kRibbonBlack;
    }
    // For rewrite and erase, the requested code always wins. The sensed code only decides which of
    // the two lines is logged.
    case kRibbonRewrite:
    case kRibbonErase:
        sensed == requested ? same(requested) : different();
        return requested;
    // A half-panel request on any other sensed ribbon falls back to the YMCKO code, not to the
    // sensed one.
    case kRibbonHalf:
        if (sensed == kRibbonHalf) {
            same(kRibbonHalf);
            return kRibbonHalf;
        }
        different();
        return kRibbonYmcko;
    case kRibbonYmcko:
        sensed == kRibbonYmcko ? same(kRibbonYmcko) : different();
        return sensed;
    // This also covers -1, a word that is not a PPD choice. The sensed ribbon is used and nothing
    // is logged.
    default:
        return sensed;
    }
}

PrintOption ReadPrintOption(const OptionValue& valueOf, std::int32_t sensedRibbon, PrinterChannel& host)
{
    // Every field an option does not set keeps its default.
    PrintOption po = kDefaultPrintOption;
    std::vector<const CardOption*> order;
    for (const auto& o : CardOptions())
        order.push_back(&o);
    // The stable sort keeps table order among options with equal readOrder, so the read order and
    // the log order are the same on every run.
    std::stable_sort(order.begin(), order.end(),
                     [](const CardOption* a, const CardOption* b) { return a->readOrder < b->readOrder; });

    // The 20250417 line repeats the last number logged by the steps before it.
    std::int32_t lastLogged = 0;
    for (const CardOption* o : order) {
        const char* v = valueOf(*o);
        std::int32_t& field = po.*(o->field);
        // An absent option keeps its default unless it is NullWhenAbsent, which forces the field
        // to 0. Options of other log kinds are skipped without a line.
        if (!v) {
            if (o->log == OptionLog::NullWhenAbsent) {
                field = 0;
                Logf(host, "DEBUG: cupsGetOption %s NULL", o->ppd);
            } else if (o->log == OptionLog::NotFoundWhenAbsent) {
                Logf(host, "DEBUG: cupsGetOption %s - Option Not Found((null))\n", o->ppd);
            } else if (o->log == OptionLog::DateLine) {
                Logf(host, "DEBUG: cupsGetOption 20250417 ((null))(%d)\n", lastLogged);
            }
            continue;
        }
        switch (o->kind) {
        case OptionKind::Ribbon: {
            Logf(host, "DEBUG: cupsGetOption %s (%s)\n", o->ppd, v);
            const OptionChoice* c = FindPpdChoice(*o, v);
            field = ResolveRibbon(v, c ? c->value : -1, sensedRibbon, host);
            // Skipping the value log also leaves lastLogged untouched.
            continue;  // its numbers are no option's value
        }
        case OptionKind::Number:
            // The offset is added in 64 bits and then clamped, so "2147483647" with add 1 stays at
            // 2147483647.
            field = Clamp32(std::int64_t{ParseIntOption(v)} + o->add);
            break;
        case OptionKind::Choice: {
            const OptionChoice* c = FindPpdChoice(*o, v);
            // A word that matches no PPD choice stores the option's otherValue.
            field = c ? c->value : o->otherValue;
            break;
        }
        }
        Logf(host, "DEBUG: cupsGetOption %s (%s)(%d)\n", o->ppd, v, field);
        if (o->log == OptionLog::DateLine)
            Logf(host, "DEBUG: cupsGetOption 20250417 (%s)(%d)\n", v, field);
        lastLogged = field;
    }
    return po;
}

}  // namespace zelvo

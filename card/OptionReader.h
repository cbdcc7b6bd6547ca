// The print option record from the job's card options, through the card
// facts table: the one reader both front ends use. The CUPS filter looks
// values up among its job's options by PPD keyword; the printer
// application hands over the values it took from IPP attributes.
#pragma once

#include <cstdint>
#include <functional>

#include "card/CardFacts.h"
#include "imaging/PrinterChannel.h"
#include "imaging/PrintRecord.h"

namespace zelvo {

// Decimal text to integer the way atoi reads it (blanks, one sign, digits
// up to the first non-digit), saturating at the 32-bit limits.
std::int32_t ParseIntOption(const char* text);

// The value a job gives an option, in the PPD's words (a choice, or a
// number as text); nullptr when the job does not name it.
using OptionValue = std::function<const char*(const CardOption&)>;

// Builds the record from the job's options and the sensed ribbon code,
// logging each option as it is read.
PrintOption ReadPrintOption(const OptionValue& valueOf, std::int32_t sensedRibbon, PrinterChannel& host);

// The ribbon a card prints with: the ribbon asked for (text as the job
// names it; requested its code, or -1 for a word that is no choice)
// against the one the printer senses.
std::int32_t ResolveRibbon(const char* text, std::int32_t requested, std::int32_t sensed, PrinterChannel& host);

}  // namespace zelvo

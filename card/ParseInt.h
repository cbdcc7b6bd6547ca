// Numbers in option texts and printer answers, read as atoi reads them.
#pragma once

#include <cstdint>

namespace zelvo {

// Decimal text to integer the way atoi reads it (blanks, one sign, digits
// up to the first non-digit), saturating at the 32-bit limits.
std::int32_t ParseIntOption(const char* text);

}  // namespace zelvo

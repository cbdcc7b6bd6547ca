// The text of a result code, in English or Korean, from ResultTexts.inc.
// Header only: the download tool and the card layer each compile the table
// into their own code, so neither links the other.
#pragma once

#include <algorithm>
#include <iterator>
#include <string_view>

namespace zelvo::protocol {

struct ResultText {
    int code;
    const char* en;
    const char* ko;  // nullptr: the English text on Korean systems too
};

inline constexpr ResultText kResultTexts[] = {
#include "protocol/ResultTexts.inc"
};

constexpr bool ResultTextsSorted()
{
    for (std::size_t i = 1; i < std::size(kResultTexts); ++i)
        if (kResultTexts[i - 1].code >= kResultTexts[i].code)
            return false;
    return true;
}
static_assert(ResultTextsSorted(), "result texts must stay sorted for the lookup");

// "Unknown Error" (or its Korean) for a code the table does not have.
inline std::string_view ResultTextOf(int code, bool korean)
{
    const auto* it = std::lower_bound(std::begin(kResultTexts), std::end(kResultTexts), code,
                                      [](const ResultText& t, int c) { return t.code < c; });
    if (it == std::end(kResultTexts) || it->code != code)
        return korean ? "알 수 없는 오류 발생" : "Unknown Error";
    return (korean && it->ko != nullptr) ? it->ko : it->en;
}

}  // namespace zelvo::protocol

// Built-in result texts. Korean texts are UTF-8; a null Korean text means
// the English one is used on Korean systems too.
#include <algorithm>
#include <array>

#include "control/CKXMessage.h"

namespace {

struct ResultText {
    int code;
    const char* en;
    const char* ko;
};

// Sorted by code.
constexpr ResultText kTexts[] = {
#include "protocol/ResultTexts.inc"
};

constexpr bool SortedByCode()
{
    for (std::size_t i = 1; i < std::size(kTexts); ++i) {
        if (kTexts[i - 1].code >= kTexts[i].code)
            return false;
    }
    return true;
}
static_assert(SortedByCode(), "result texts must stay sorted for the lookup");

}  // namespace

std::string_view CKXMessage::BuiltinText(int code, bool korean)
{
    const auto* it = std::lower_bound(std::begin(kTexts), std::end(kTexts), code,
                                      [](const ResultText& t, int c) { return t.code < c; });
    if (it == std::end(kTexts) || it->code != code) {
        return korean ? "알 수 없는 오류 발생" : "Unknown Error";
    }
    return (korean && it->ko != nullptr) ? it->ko : it->en;
}

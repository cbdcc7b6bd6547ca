// The print option record: the job's print settings as 18 integers, and
// the record of a job that sets none of them. The filter fills it from the
// job's options (filter/PrintOption.h); the pipeline takes it with
// CKXCtrl_Print::TakeOptions. Pure data.
#pragma once

#include <cstdint>
#include <iterator>

struct PrintOption {
    std::int32_t nColorType = 0;
    std::int32_t nRibbon = 0;
    std::int32_t nType = 0;
    std::int32_t nBrightness = 0;
    std::int32_t nContrast = 0;
    std::int32_t nRed = 0;
    std::int32_t nGreen = 0;
    std::int32_t nBlue = 0;
    std::int32_t nSharpness = 0;
    std::int32_t nGamma = 0;
    std::int32_t nBlackUse = 0;
    std::int32_t nSaturate = 0;
    std::int32_t nFOverlay = 0;
    std::int32_t nBOverlay = 0;
    std::int32_t nCheck = 0;
    std::int32_t nBlackOn = 0;
    std::int32_t nCardMono = 0;
    std::int32_t nCardHigh = 0;
};
static_assert(sizeof(PrintOption) == 18 * 4);

// Every field by name, in the record's order: the log of a record set for
// a job lists them all.
struct PrintOptionField {
    const char* name;
    std::int32_t PrintOption::*member;
};
inline constexpr PrintOptionField kPrintOptionFields[] = {
    {"nColorType", &PrintOption::nColorType},   {"nRibbon", &PrintOption::nRibbon},
    {"nType", &PrintOption::nType},             {"nBrightness", &PrintOption::nBrightness},
    {"nContrast", &PrintOption::nContrast},     {"nRed", &PrintOption::nRed},
    {"nGreen", &PrintOption::nGreen},           {"nBlue", &PrintOption::nBlue},
    {"nSharpness", &PrintOption::nSharpness},   {"nGamma", &PrintOption::nGamma},
    {"nBlackUse", &PrintOption::nBlackUse},     {"nSaturate", &PrintOption::nSaturate},
    {"nFOverlay", &PrintOption::nFOverlay},     {"nBOverlay", &PrintOption::nBOverlay},
    {"nCheck", &PrintOption::nCheck},           {"nBlackOn", &PrintOption::nBlackOn},
    {"nCardMono", &PrintOption::nCardMono},     {"nCardHigh", &PrintOption::nCardHigh},
};
static_assert(std::size(kPrintOptionFields) * 4 == sizeof(PrintOption));

namespace zelvo {

// What a job without any of the card options prints with.
inline constexpr PrintOption kDefaultPrintOption = [] {
    PrintOption po{};
    po.nBrightness = 45;
    po.nContrast = 41;
    po.nRed = po.nGreen = po.nBlue = 47;
    po.nSharpness = 8;
    po.nGamma = 93;
    po.nBlackUse = 0;
    po.nSaturate = 1;
    po.nFOverlay = po.nBOverlay = 0;  // the full overlay
    po.nCheck = 0;
    po.nBlackOn = 10;
    po.nCardMono = 0;
    po.nCardHigh = 16;
    return po;
}();

}  // namespace zelvo

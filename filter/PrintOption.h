// The print option record: the job's print settings as 18 integers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cups/cups.h>
#include <cups/raster.h>

#include "FilterHost.h"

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

namespace zelvo {

// Starting ribbon code from the ribbon sensor's byte.
std::int32_t RibbonFromSensor(std::uint8_t sensed);

// Decimal text to integer the way atoi reads it (blanks, one sign, digits
// up to the first non-digit), saturating at the 32-bit limits.
std::int32_t ParseIntOption(const char* text);

// Builds the record from the job's options and the sensed ribbon code,
// logging each option as it is read.
PrintOption BuildPrintOption(int num_options, cups_option_t* options, std::int32_t sensedRibbon,
                             FilterHost& host);

// The three IPP options that fill the dump header of each page.
void ApplyDumpHeaderOptions(int num_options, cups_option_t* options, cups_page_header2_t& header,
                            FilterHost& host);

}  // namespace zelvo

// The print option record (imaging/PrintRecord.h) from a CUPS job's options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cups/cups.h>
#include <cups/raster.h>

#include "card/OptionReader.h"
#include "imaging/PrinterChannel.h"
#include "imaging/PrintRecord.h"
#include "imaging/Ribbons.h"

namespace zelvo {

// Builds the record from the job's CUPS options and the sensed ribbon
// code, logging each option as it is read (card/OptionReader.h).
PrintOption BuildPrintOption(int num_options, cups_option_t* options, std::int32_t sensedRibbon, PrinterChannel& host);

// The three IPP options that fill the dump header of each page.
void ApplyDumpHeaderOptions(int num_options, cups_option_t* options, cups_page_header2_t& header, PrinterChannel& host);

}  // namespace zelvo

// The test page: a sample card (colour bars, a grey ramp, a black frame)
// as a JPEG picture, printed through the picture filter like every
// picture job (PAPPL 1.3.1 takes PWG raster only as it streams in).
#pragma once

#include <cstddef>
#include <string>

#include <pappl/pappl.h>

namespace zelvo::app {

// Writes the sample card (one card side at 300 dpi) to path; false when
// the file could not be written.
bool WriteTestCard(const std::string& path);

// PAPPL's test page callback: the sample card's file, made on first use.
const char* TestPage(pappl_printer_t* printer, char* buffer, std::size_t size);

}  // namespace zelvo::app

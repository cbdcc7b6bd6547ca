// Words of the web interface beyond PAPPL's own: the card size as people
// know it, and Korean for the PAPPL texts on the pages the app serves
// (libpappl 1.3.1 ships no Korean). Texts libpappl 1.3.1 writes without
// looking them up (the printing defaults' labels such as "2-Sided
// Printing:", "Optimize For:", their choices, the printer's state line)
// stay English.
#pragma once

#include <string_view>

#include <pappl/pappl.h>

namespace zelvo::app {

// The strings in PAPPL's ".strings" format, per language ("en", "ko").
std::string_view WebStrings(std::string_view language);

// Adds them to the system.
void AddWebStrings(pappl_system_t* system);

}  // namespace zelvo::app

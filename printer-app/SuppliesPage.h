// The printer's Supplies page, in place of libpappl's: libpappl 1.3.1 draws
// an empty bar for a level nobody knows and shows the supply's description
// as it is ("YMCKO ribbon, count 180"), in English on every page. Here the
// ribbon is named in the page's language, an unknown level says so, and
// the printer's ribbon count is shown for what it is.
#pragma once

#include <pappl/pappl.h>

namespace zelvo::app {

// Adds the page for a printer being made. libpappl adds its own at the same
// path afterwards; the first one added answers.
void AddSuppliesPage(pappl_printer_t* printer);

}  // namespace zelvo::app

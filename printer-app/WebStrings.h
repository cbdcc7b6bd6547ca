// The card size as people know it, in English and Korean: PAPPL would show
// 2.1437 x 3.37717". (PAPPL's own texts in Korean: PapplKorean; texts
// libpappl 1.3.1 writes without looking them up, such as the printing
// defaults' "2-Sided Printing:" and "Optimize For:", stay English.)
#pragma once

#include <string_view>

#include <pappl/pappl.h>

namespace zelvo::app {

// The strings in PAPPL's ".strings" format, per language ("en", "ko").
std::string_view WebStrings(std::string_view language);

// Adds them to the system.
void AddWebStrings(pappl_system_t* system);

}  // namespace zelvo::app

// Words of the web interface, from the strings files in printer-app/strings
// (built in with pappl-makeresheader): the card options' labels under
// their PAPPL keys ("attr" names an option, "attr.keyword" one of its
// choices; card/CardFacts.h holds the keys), the app's own texts, and
// Korean for PAPPL's own pages, which it ships without.
#pragma once

#include <pappl/pappl.h>

#include <string_view>

namespace zelvo::app {

// The strings files as built in, by file name: "en.strings" (the card
// options), "en-web.strings" (the app's pages), "ko.strings" (both in
// Korean), "pappl-ko.strings" (PAPPL's own texts); empty for another name.
std::string_view CardStringsFile(std::string_view name);

// Registers the words in English and Korean, and the card options' English
// for the other languages PAPPL speaks, so no page shows an attribute's name.
void AddCardStrings(pappl_system_t* system);

}  // namespace zelvo::app

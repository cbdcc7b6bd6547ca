// Words of the web interface: the card options' labels from their table,
// as PAPPL strings ("attr" names an option, "attr.keyword" one of its
// choices), and Korean for PAPPL's own pages, which it ships without.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace zelvo::app {

enum class CardLanguage { English, Korean };

// The strings file ("key" = "text";, UTF-8) of every card option and
// choice; a number's label carries its range, "Brightness (0–100)".
std::string CardStrings(CardLanguage language);

// PAPPL's own texts in Korean, for the pages the app serves.
extern const char kPapplKorean[];

// Registers the card words in English and Korean, and in English for the
// other languages PAPPL speaks, so no page shows an attribute's name.
void AddCardStrings(pappl_system_t* system);

}  // namespace zelvo::app

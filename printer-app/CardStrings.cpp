#include "printer-app/CardStrings.h"

#include <string>

// pappl-makeresheader's output: one "NAME_strings" text per file.
#include "printer-app/CardStringsData.h"

namespace zelvo::app {

std::string_view CardStringsFile(std::string_view name)
{
    if (name == "en.strings")
        return en_strings;
    if (name == "en-web.strings")
        return en_web_strings;
    if (name == "ko.strings")
        return ko_strings;
    if (name == "pappl-ko.strings")
        return pappl_ko_strings;
    return {};
}

void AddCardStrings(pappl_system_t* system)
{
    // PAPPL keeps pointers to the data for the system's lifetime: the
    // texts are static.
    papplSystemAddStringsData(system, "/strings/card-en.strings", "en", en_strings);
    papplSystemAddStringsData(system, "/strings/card-ko.strings", "ko", ko_strings);
    papplSystemAddStringsData(system, "/strings/pappl-ko.strings", "ko", pappl_ko_strings);
    // The PPD has no other language; its English stands in beside PAPPL's
    // own translations, as CUPS falls back to a PPD's base language.
    static constexpr const char* kOthers[] = {"de", "es", "fr", "it", "ja", "nb-NO", "pl", "tr"};
    for (const char* language : kOthers) {
        const std::string path = std::string("/strings/card-") + language + ".strings";
        papplSystemAddStringsData(system, path.c_str(), language, en_strings);
    }
    // The app's own pages in English (the card size's name: PAPPL would
    // show 2.1437 x 3.37717"); their Korean is in ko.strings.
    papplSystemAddStringsData(system, "/zelvo-en.strings", "en", en_web_strings);
}

}  // namespace zelvo::app

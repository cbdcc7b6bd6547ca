#include "printer-app/CardStrings.h"

#include <set>

#include "imaging/Ribbons.h"
#include "printer-app/CardOptions.h"

namespace zelvo::app {

namespace {

const char* Text(const CardLabel& label, CardLanguage language)
{
    return language == CardLanguage::Korean ? label.ko : label.en;
}

// A quoted strings-file token: PAPPL's reader takes \" and \\ escapes.
void Quote(std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

void Pair(std::string& out, const std::string& key, const std::string& text)
{
    Quote(out, key);
    out += " = ";
    Quote(out, text);
    out += ";\n";
}

// Korean writes a range with a tilde; English uses an en dash unless a
// minus sign would stand next to it.
std::string Range(const CardOption& o, CardLanguage language)
{
    const std::string lower = std::to_string(o.lower), upper = std::to_string(o.upper);
    if (language == CardLanguage::Korean)
        return lower + "~" + upper;
    return o.lower < 0 ? lower + " to " + upper : lower + "\u2013" + upper;
}

}  // namespace

std::string CardStrings(CardLanguage language)
{
    std::string out;
    for (const auto& o : CardOptions()) {
        std::string label = Text(o.label, language);
        if (o.integer)
            label += " (" + Range(o, language) + ")";
        Pair(out, o.attribute, label);
        for (const auto& c : o.choices)
            Pair(out, std::string(o.attribute) + "." + c.keyword, Text(c.label, language));
    }
    // The ribbons by name, as the Supplies page shows them.
    if (language == CardLanguage::Korean) {
        Pair(out, "Ribbon", "리본");
        std::set<std::string> named;
        for (int code = -1; code < 256; ++code) {
            const Ribbon& r = RibbonOf(code);
            if (named.insert(r.name).second)
                Pair(out, r.name, r.nameKo);
        }
    }
    return out;
}

void AddCardStrings(pappl_system_t* system)
{
    // PAPPL keeps pointers to the data for the system's lifetime.
    static const std::string english = CardStrings(CardLanguage::English);
    static const std::string korean = CardStrings(CardLanguage::Korean);
    papplSystemAddStringsData(system, "/strings/card-en.strings", "en", english.c_str());
    papplSystemAddStringsData(system, "/strings/card-ko.strings", "ko", korean.c_str());
    papplSystemAddStringsData(system, "/strings/pappl-ko.strings", "ko", kPapplKorean);
    // The PPD has no other language; its English stands in beside PAPPL's
    // own translations, as CUPS falls back to a PPD's base language.
    static constexpr const char* kOthers[] = {"de", "es", "fr", "it", "ja", "nb-NO", "pl", "tr"};
    for (const char* language : kOthers) {
        const std::string path = std::string("/strings/card-") + language + ".strings";
        papplSystemAddStringsData(system, path.c_str(), language, english.c_str());
    }
}

}  // namespace zelvo::app

/*
 * Parses the text of a profile file one line at a time. NextLine splits off and caps each line,
 * Trim and EqualNoCase compare section and key names, and FindProfileValue tracks whether the
 * wanted section is open. GetProfileInt chains ReadSmallFile, FindProfileValue and
 * ParseProfileInt, and returns the default at any failed step.
 */
#include "control/IniFile.h"

#include "control/TextCodec.h"
#include "platform/Files.h"
#include "platform/Number.h"

namespace zelvo {
namespace {

// Line ends are not blanks here because NextLine has already removed them.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Only ASCII letters fold, so non-ASCII bytes in names must match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// Splits off the next line (any of LF, CR LF, CR ends it), cut to the
// line limit.
std::string_view NextLine(std::string_view& text)
{
    std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
        text = {};
    } else {
        // CR LF is consumed as one line end, so "a\r\nb" yields "a" and then "b" with no empty
        // line between them.
        std::size_t skip = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        text.remove_prefix(end + skip);
    }
    // Utf8FitLength keeps the cut from splitting a multi-byte character.
    if (line.size() > kIniMaxLine)
        line = line.substr(0, Utf8FitLength(line, kIniMaxLine));
    return line;
}

}  // namespace

std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section, std::string_view key)
{
    // A UTF-8 byte-order mark would otherwise glue itself to the first name.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);

    bool inSection = false;
    bool sectionSeen = false;
    while (!text.empty()) {
        std::string_view line = Trim(NextLine(text));
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // Only the first section of that name counts.
            if (inSection)
                return std::nullopt;
            std::string_view name = line.substr(1);
            // A header without ']' takes the rest of the line as its name.
            name = Trim(name.substr(0, name.find(']')));
            inSection = !sectionSeen && EqualNoCase(name, Trim(section));
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        // The first matching key returns at once, so later duplicates in the section are never
        // seen.
        if (!EqualNoCase(Trim(line.substr(0, eq)), Trim(key)))
            continue;
        std::string_view value = Trim(line.substr(eq + 1));
        // Quotes are removed only when both ends carry the same kind: 'x' becomes x, but "x' is
        // kept as it is.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return std::string(value);
    }
    return std::nullopt;
}

int ParseProfileInt(std::string_view value) { return platform::ParseSaturatedInt(value); }

bool ReadSmallFile(const std::filesystem::path& path, std::string& out, std::size_t maxBytes)
{
    return platform::ReadWholeFile(platform::Utf8FromPath(path), out, maxBytes);
}

int GetProfileInt(const std::filesystem::path& path, std::string_view section, std::string_view key, int def)
{
    std::string text;
    if (!ReadSmallFile(path, text))
        return def;
    std::optional<std::string> value = FindProfileValue(text, section, key);
    // An empty value gives def rather than the 0 that parsing would produce.
    if (!value || value->empty())
        return def;
    return ParseProfileInt(*value);
}

}  // namespace zelvo

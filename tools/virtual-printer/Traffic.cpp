/*
 * Turns the recorded entries into a JSON array and writes it to disk. ToJson builds the text,
 * passing each string field through JsonQuote. Save writes that text to the path plus ".tmp" and
 * renames it over the path only when both the write and the close succeeded.
 */
#include "Traffic.h"

#include <cstdio>

namespace vprinter {

std::string JsonQuote(const std::string& s)
{
    std::string o = "\"";
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\') {
            o += '\\';
            o += char(ch);
        } else if (ch < 0x20 || ch >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", ch);
            o += b;
        } else {
            o += char(ch);
        }
    }
    return o + "\"";
}

std::string Traffic::ToJson() const
{
    std::string j = "[";
    for (size_t i = 0; i < entries_.size(); ++i) {
        const auto& e = entries_[i];
        j += i ? ",\n  {" : "\n  {";
        j += "\"t_ms\": " + std::to_string(e.tMs);
        j += ", \"endpoint\": " + JsonQuote(e.endpoint);
        j += ", \"code\": " + JsonQuote(e.code);
        j += ", \"length\": " + std::to_string(e.length);
        j += ", \"cr\": " + std::string(e.crOk ? "true" : "false");
        j += ", \"answer\": " + JsonQuote(e.answer);
        j += ", \"faults\": [";
        for (size_t k = 0; k < e.faults.size(); ++k)
            j += (k ? ", " : "") + JsonQuote(e.faults[k]);
        j += "]";
        if (!e.card.empty())
            j += ", \"card\": " + JsonQuote(e.card);
        j += ", \"payload\": " + JsonQuote(e.payload) + "}";
    }
    // An empty list gives "[]" and a newline; otherwise each entry is on its own line and the
    // closing bracket is on the next.
    return j + (entries_.empty() ? "]\n" : "\n]\n");
}

bool Traffic::Save(const std::string& path) const
{
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return false;
    const std::string j = ToJson();
    const bool ok = std::fwrite(j.data(), 1, j.size(), f) == j.size();
    if (std::fclose(f) != 0 || !ok)
        return false;
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace vprinter

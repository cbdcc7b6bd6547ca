/*
 * Windows language lookup and code page 949 to UTF-8 conversion through UTF-16, each step first
 * asking for the needed size and then converting.
 */
#include "platform/Language.h"

#include <windows.h>

#include <vector>

namespace zelvo::platform {

std::uint16_t DefaultLanguageId() { return ::GetSystemDefaultLangID(); }

bool Cp949ToUtf8(std::string_view s, std::string& out)
{
    out.clear();
    // Empty input is a successful empty result.
    if (s.empty())
        return true;
    // The cap keeps the length within int for the conversion calls.
    if (s.size() > 0x3FFFFFFF)
        return false;
    const int inLength = static_cast<int>(s.size());
    // Undecodable bytes become U+FFFD here; '?' as on the other systems.
    const int wide = ::MultiByteToWideChar(949, 0, s.data(), inLength, nullptr, 0);
    if (wide <= 0)
        return false;
    std::vector<wchar_t> text(static_cast<std::size_t>(wide));
    ::MultiByteToWideChar(949, 0, s.data(), inLength, text.data(), wide);
    // Every U+FFFD becomes '?'.
    for (wchar_t& c : text)
        if (c == 0xFFFD)
            c = L'?';
    // Sizes the UTF-8 result first, then converts into it.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return false;
    out.resize(static_cast<std::size_t>(bytes));
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, out.data(), bytes, nullptr, nullptr);
    return true;
}

}  // namespace zelvo::platform

// The edge between our UTF-8 texts and Windows' UTF-16 calls. Every file
// the tool opens on Windows goes through WidePath, so that any letter of
// a user's or folder's name works and long paths open too.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::platform {

[[nodiscard]] std::wstring Utf8ToWide(std::string_view text);
[[nodiscard]] std::string WideToUtf8(std::wstring_view text);

// Windows' own words for a Win32 error, in the user's language, as UTF-8
// (the narrow FormatMessage would give the ANSI code page), without the
// line end.
[[nodiscard]] std::string SystemErrorText(unsigned long error);

// A path for the wide file calls. Paths that reach the old 260-character
// limit (248 for folders) get the "\\?\" form, which takes them whole but
// no longer resolves '/', "." or "..": such a path is made absolute first.
// Device and pipe names ("\\?\...", "\\.\...") pass unchanged.
[[nodiscard]] std::wstring WidePath(std::string_view utf8);
// The same for a path already in UTF-16.
[[nodiscard]] std::wstring LongPathForm(std::wstring path);

}  // namespace zelvo::platform

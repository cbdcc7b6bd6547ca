/*
 * Converts text between UTF-8 and UTF-16 with two calls to each Win32 converter, one to size the
 * result and one to fill it. It also turns Win32 error codes into trimmed system text and rewrites
 * paths that reach the plain-path limit into the "\\?\" form. WidePath chains the two steps: UTF-8
 * in, then LongPathForm on the wide result.
 */
#include "platform/WidePath_win32.h"

#include <windows.h>

#include <algorithm>

namespace zelvo::platform {

namespace {

// CreateDirectory leaves room for an 8.3 file name below the folder.
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;

bool StartsWith(std::wstring_view text, std::wstring_view head) { return text.substr(0, head.size()) == head; }

}  // namespace

std::wstring Utf8ToWide(std::string_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFFFFFF));
    // The length is clamped to the largest int the converter takes. This first call has no buffer
    // and returns the number of UTF-16 units needed; 0 yields an empty string.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
    return out;
}

std::string WideToUtf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFFFFFF));
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::string SystemErrorText(unsigned long error)
{
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring words = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    // FORMAT_MESSAGE_ALLOCATE_BUFFER made the system allocate the text, so it is released with
    // LocalFree.
    if (text != nullptr)
        ::LocalFree(text);
    // Drops the line end and the full stop: "Access is denied.\r\n" becomes "Access is denied".
    while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ' ||
                              words.back() == L'.'))
        words.pop_back();
    // A code with no system text gives, for example, "error 1234".
    if (words.empty())
        return "error " + std::to_string(error);
    return WideToUtf8(words);
}

std::wstring LongPathForm(std::wstring path)
{
    // With the limit at 248, a 100-character path passes unchanged, while a 250-character one is
    // resolved and prefixed.
    if (path.size() < kPlainPathLimit || StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\"))
        return path;
    // The "\\?\" form is taken literally: resolve relative parts, '/' and
    // "." first.
    const DWORD need = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need > 0) {
        std::wstring full(need, L'\0');
        const DWORD got = ::GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
        // On success the second call returns the length without the terminator, which is below
        // need; otherwise the path is kept as given.
        if (got > 0 && got < need) {
            full.resize(got);
            path = std::move(full);
        }
    }
    std::replace(path.begin(), path.end(), L'/', L'\\');
    // A UNC path "\\server\share\f" becomes "\\?\UNC\server\share\f", with its two leading
    // backslashes dropped.
    if (StartsWith(path, L"\\\\"))
        return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

std::wstring WidePath(std::string_view utf8) { return LongPathForm(Utf8ToWide(utf8)); }

}  // namespace zelvo::platform

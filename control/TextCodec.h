// Byte-level helpers for the UTF-8 texts the tool keeps: validity, cuts
// that never split a character, and the Korean code page of older files.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelvo {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);

// Length of the longest prefix of s that fits maxBytes and does not end
// inside a multi-byte character.
std::size_t Utf8FitLength(std::string_view s, std::size_t maxBytes);

// Code page 949 to UTF-8. Bytes that do not decode become '?'. Nothing
// when the converter is unavailable.
std::optional<std::string> Cp949ToUtf8(std::string_view s);

// Copies s into a zero-terminated buffer, cut on a character boundary to
// fit; returns the bytes copied (0 for an empty buffer).
std::size_t CopyText(std::string_view s, std::span<char> out);

// printf-style formatting into a string of any length.
std::string StrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zelvo

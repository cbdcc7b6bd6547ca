// The system's default language as a Windows language identifier.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo::platform {

inline constexpr std::uint16_t kLangEnglishUs = 0x0409;
inline constexpr std::uint16_t kLangKorean = 0x0412;

// Windows: the system default language. Elsewhere: LC_ALL, else
// LC_MESSAGES, else LANG; a value starting with "ko" is Korean, anything
// else English.
[[nodiscard]] std::uint16_t DefaultLanguageId();

// Code page 949 (the Korean ANSI code page) to UTF-8; bytes that do not
// decode become '?'. False when no converter is available.
[[nodiscard]] bool Cp949ToUtf8(std::string_view in, std::string& out);

}  // namespace zelvo::platform

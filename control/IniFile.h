// A small reader of initialisation ("profile") files with the semantics the
// tool's configuration and message files were written for: section and key
// names compare without regard to case, values lose surrounding blanks and
// one pair of matching quotes, and integers stop at the first non-digit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// Longer lines are cut here; the rest of such a line is ignored.
inline constexpr std::size_t kIniMaxLine = 4096;
// Profile files are small; anything larger is treated as unreadable.
inline constexpr std::size_t kIniMaxFile = 1024 * 1024;

// The value of key in section, or nothing when either is absent. The first
// section and the first key of that name win.
std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section, std::string_view key);

// Optional sign, then decimal digits up to the first other character; no
// digits read as 0, values beyond the int range saturate.
int ParseProfileInt(std::string_view value);

// Reads a regular file of at most maxBytes whole. False when it is missing,
// not a regular file, too large or cannot be read.
bool ReadSmallFile(const std::filesystem::path& path, std::string& out, std::size_t maxBytes = kIniMaxFile);

// Integer key of a profile file; def when the file, the key or its value is
// missing.
int GetProfileInt(const std::filesystem::path& path, std::string_view section, std::string_view key, int def);

}  // namespace zelvo

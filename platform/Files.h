// Whole-file reading and appending, shared by the log and dump files, the
// profile and message files, the firmware image and sysfs attributes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Fd.h"

namespace zelvo::platform {

// Our paths are UTF-8 text. std::filesystem reads a plain string in the
// ANSI code page on Windows, which loses every letter outside it; these
// convert through UTF-8 on every system.
[[nodiscard]] inline std::filesystem::path PathFromUtf8(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
[[nodiscard]] inline std::string Utf8FromPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// What is at a path, checked before it is read: the type first (opening a
// FIFO or a device to test it could block), then whether it opens for
// reading. size is that of a regular file; why is the system's reason
// when it is missing or unreadable.
enum class FileState { Regular, Missing, NotRegular, Unreadable };
[[nodiscard]] FileState ProbeFile(const std::string& path, std::uint64_t& size, std::string& why);

enum class CreateDisposition { OpenExisting, OpenAlways };

// Opens or creates a file for reading and writing (0644 before the umask).
[[nodiscard]] UniqueFd MyCreateFile(const std::string& path, CreateDisposition disposition);
// Appends a block, creating the file when missing; a file without the
// owner's write bit is made writable first.
bool AppendToFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Whether a file that changes size while it is read still counts.
enum class SizeChange { Allowed, Refused };

// Reads the regular file at path whole, to its end. False (and out empty)
// when it cannot be opened, is not a regular file, holds more than
// maxBytes, does not fit in memory, cannot be read or, with
// SizeChange::Refused, does not read back at the size it had when opened.
bool ReadWholeFile(const std::string& path, std::string& out, std::uint64_t maxBytes,
                   SizeChange change = SizeChange::Allowed);
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::uint64_t maxBytes,
                   SizeChange change = SizeChange::Allowed);

}  // namespace zelvo::platform

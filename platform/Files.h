// Whole-file reading and appending, shared by the log and dump files, the
// profile and message files, the firmware image and sysfs attributes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/Fd.h"

namespace zelvo::platform {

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

// Folders and file names of the download tool: the configuration folder,
// the program's own folder, and the folder routines of the log files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zelvo::platform {

// Joins folder names: '\' on Windows, '/' elsewhere. Both are accepted
// where a path is split.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif
[[nodiscard]] constexpr bool IsPathSeparator(char c) noexcept
{
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// Where "MX4100.INI" lives: $ZELVO_CONFIG_DIR when set; otherwise
// $XDG_CONFIG_HOME/zelvo or ~/.config/zelvo, on Windows
// %LOCALAPPDATA%\Zelvo.
[[nodiscard]] std::string ConfigFolder();

// Folder of the first of modules (file names) loaded into the process, else
// the folder of the program file; empty when neither can be told.
[[nodiscard]] std::string ModuleOrProgramFolder(std::span<const char* const> modules);

[[nodiscard]] bool IsFolder(const std::string& path);
[[nodiscard]] bool PathExists(const std::string& path);
// Size of a regular file; false when it cannot be told.
[[nodiscard]] bool FileSizeOf(const std::string& path, std::uint64_t& size);

// Creates one folder (0755 before the umask; on Windows with the log
// files' access-control descriptor). An existing folder counts as created.
bool MakeFolder(const std::string& path);
// Removes an empty folder; false otherwise.
bool RemoveFolder(const std::string& path);
// Every entry of a folder, "." and ".." included, in the order the system
// gives; empty when it cannot be read.
[[nodiscard]] std::vector<std::string> ListFolder(const std::string& path);
// Copies a file to a new name, never overwriting one.
bool CopyNoOverwrite(const std::string& from, const std::string& to);
// Deletes a file; one that is already gone counts as deleted. Clears the
// error state afterwards.
void DeleteFileQuietly(const std::string& path);

}  // namespace zelvo::platform

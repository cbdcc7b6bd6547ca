// Diagnostic log files (one folder per month, one file per day, rotated at
// 2 MiB) and their folder routines; opening and appending are platform/'s.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Files.h"

inline constexpr std::uint64_t kLogRotateSize = 2097152;
inline constexpr std::size_t kLogTextLimit = 4095;

// Creates a folder and its missing parents (0755 before the umask);
// true when the folder exists afterwards.
bool CreateFolderTree(const std::string& path);
// Deletes a file; one that is already gone counts as deleted.
void DeleteFileQuietly(const std::string& path);
// Moves a day file of 2 MiB or more to "<name>.NNN", the first free NNN.
void RotateLogFile(const std::string& path);

class CKXLogFile {
public:
    using LocalClock = std::function<zelvo::platform::LocalTime()>;

    explicit CKXLogFile(LocalClock clock = zelvo::platform::NowLocal);
    virtual ~CKXLogFile();

    // "LOG" key: 0 off; 2, 3, 4 kept; any other value 1.
    [[nodiscard]] static int LevelFromKey(int value) noexcept;

    // Set-up when logging is on: creates "MX4100/DMP" and "MX4100/LOG"
    // below configFolder, writes the two path lines and deletes the
    // aged-out month. Returns the dump folder; empty when the level is 0
    // (nothing is created then).
    std::string Setup(int level, const std::string& configFolder);

    void WriteLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WriteLogText(std::string_view text);
    // Deletes the month folder that has aged out; false when not found.
    bool DeleteLogFile();

    [[nodiscard]] std::string MonthFolder(int year, int month) const;
    [[nodiscard]] std::string DayFile(const zelvo::platform::LocalTime& t) const;

    int m_nLogLevel = 0;
    int m_nMonthsKept = 2;
    std::string m_pLogPath;
    std::string m_pLogFile;

private:
    LocalClock m_clock;
};

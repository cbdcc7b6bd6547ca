/*
 * Keeps dated log files under configFolder/MX4100/LOG, one folder per month and one file per day.
 * Setup must run first because it sets the level and the path. It then creates the folders and
 * clears the folder of two months back. WriteLog formats the text, and WriteLogText stamps it with
 * the clock's time, makes sure the month folder exists, rotates a large day file and appends the
 * line. Level 0 turns every call into a no-op.
 */
#include "control/LogFile.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>

#include "platform/Folders.h"

using zelvo::platform::AppendToFile;
using zelvo::platform::CopyNoOverwrite;
using zelvo::platform::IsFolder;
using zelvo::platform::kPathSeparator;
using zelvo::platform::LocalTime;
using zelvo::platform::PathExists;

// Creates the parent folders first, recursively. A failed parent is not checked here; MakeFolder
// then fails for the child instead. The final IsFolder check confirms the folder was really made.
bool CreateFolderTree(const std::string& path)
{
    std::string folder = path;
    if (folder.size() > 1 && zelvo::platform::IsPathSeparator(folder.back()))
        folder.pop_back();
    if (folder.empty())
        return false;
    if (IsFolder(folder))
        return true;
    const auto slash = std::find_if(folder.rbegin(), folder.rend(), zelvo::platform::IsPathSeparator);
    // The "> 1" test stops recursion at the root: for "/a" the separator is at index 0, so only
    // "/a" itself is created.
    if (slash != folder.rend() && slash.base() - folder.begin() > 1)
        CreateFolderTree(std::string(folder.begin(), slash.base() - 1));
    if (!zelvo::platform::MakeFolder(folder))
        return false;
    return IsFolder(folder);
}

void DeleteFileQuietly(const std::string& path) { zelvo::platform::DeleteFileQuietly(path); }

void RotateLogFile(const std::string& path)
{
    // Only an existing file of at least kLogRotateSize bytes is rotated.
    std::uint64_t size = 0;
    if (!zelvo::platform::MyCreateFile(path, zelvo::platform::CreateDisposition::OpenExisting) ||
        !zelvo::platform::FileSizeOf(path, size) || size < kLogRotateSize)
        return;
    // The numbered suffix replaces everything from the last '.', e.g. "MX4100_05.log" becomes
    // "MX4100_05.000".
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos)
        return;
    // The first free suffix from 000 to 999 is used. If all are taken, or the copy fails, the file
    // stays in place and keeps growing.
    for (int n = 0; n <= 999; ++n) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", n);
        const std::string candidate = path.substr(0, dot) + suffix;
        if (PathExists(candidate))
            continue;
        if (CopyNoOverwrite(path, candidate))
            DeleteFileQuietly(path);
        return;
    }
}

CKXLogFile::CKXLogFile(LocalClock clock) : m_clock(std::move(clock)) { }

CKXLogFile::~CKXLogFile() = default;

int CKXLogFile::LevelFromKey(int value) noexcept
{
    // Level 0 stays off and 2 to 4 are kept; every other value, including negatives and values
    // above 4, becomes 1.
    if (value == 0)
        return 0;
    if (value >= 2 && value <= 4)
        return value;
    return 1;
}

std::string CKXLogFile::Setup(int level, const std::string& configFolder)
{
    m_nLogLevel = LevelFromKey(level);
    if (m_nLogLevel == 0)
        return {};
    const std::string dump = configFolder + kPathSeparator + "MX4100" + kPathSeparator + "DMP";
    CreateFolderTree(dump);
    m_pLogPath = configFolder + kPathSeparator + "MX4100" + kPathSeparator + "LOG";
    CreateFolderTree(m_pLogPath);
    m_pLogFile = "MX4100";
    // These lines already reach the log because the level was set above.
    WriteLog("m_pLogPath = [%s]", m_pLogPath.c_str());
    WriteLog("m_pLogFile = [%s]", m_pLogFile.c_str());
    DeleteLogFile();
    return dump;
}

std::string CKXLogFile::MonthFolder(int year, int month) const
{
    char tail[32];
    // A four-digit year followed by a two-digit month, so the month folders sort by name.
    std::snprintf(tail, sizeof tail, "%c%04d%02d", kPathSeparator, year, month);
    return m_pLogPath + tail;
}

std::string CKXLogFile::DayFile(const LocalTime& t) const
{
    char day[8];
    std::snprintf(day, sizeof day, "%02d", t.day);
    return MonthFolder(t.year, t.month) + kPathSeparator + m_pLogFile + "_" + day + ".log";
}

void CKXLogFile::WriteLog(const char* format, ...)
{
    if (m_nLogLevel == 0 || format == nullptr)
        return;
    std::array<char, kLogTextLimit + 1> text{};
    va_list args;
    va_start(args, format);
    // vsnprintf returns the full length it would have written, which can exceed the buffer; the
    // min below clamps it to what was stored.
    const int n = std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    if (n <= 0)
        return;
    WriteLogText(std::string_view(text.data(), std::min<std::size_t>(n, kLogTextLimit)));
}

void CKXLogFile::WriteLogText(std::string_view text)
{
    if (m_nLogLevel == 0 || text.empty())
        return;
    text = text.substr(0, kLogTextLimit);
    const LocalTime t = m_clock();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d]-[%02d:%02d:%02d.%03d] :    ", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    std::string line = stamp;
    line.append(text);
    line.append("\r\n");
    // The month folder is checked on every write because the date can change between calls.
    CreateFolderTree(MonthFolder(t.year, t.month));
    const std::string day = DayFile(t);
    // Rotation happens before the append, so the new line starts the fresh file.
    RotateLogFile(day);
    AppendToFile(day, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
}

bool CKXLogFile::DeleteLogFile()
{
    if (m_nLogLevel == 0)
        return true;
    WriteLog("DeleteLogFile - nMonth = %d", m_nMonthsKept);
    const LocalTime t = m_clock();
    int year = t.year;
    int month = t.month;
    // The target is two months back: January (1) becomes November (11) of the year before,
    // February becomes December, and March becomes January.
    if (month <= 2) {
        year -= 1;
        month += 10;
    } else {
        month -= 2;
    }
    const std::string folder = MonthFolder(year, month);
    if (!IsFolder(folder)) {
        WriteLog("DeleteLogFile - %s NOT FOUND", folder.c_str());
        return false;
    }
    WriteLog("DeleteLogFile - Path = %s", (folder + kPathSeparator + "*").c_str());
    const std::vector<std::string> names = zelvo::platform::ListFolder(folder);
    for (const std::string& name : names) {
        WriteLog("DeleteLogFile - [FOUND] %s", (folder + kPathSeparator + name).c_str());
        // "." and ".." are logged but skipped when deleting.
        if (name != "." && name != "..")
            DeleteFileQuietly(folder + kPathSeparator + name);
    }
    if (names.empty())
        WriteLog("DeleteLogFile - File Not Found");
    // The result of the removal is not checked, so true means only that the folder existed.
    zelvo::platform::RemoveFolder(folder);
    return true;
}

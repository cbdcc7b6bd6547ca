#include "control/LogFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using zelvo::platform::AppendToFile;
using zelvo::platform::CreateDisposition;
using zelvo::platform::LocalTime;
using zelvo::platform::MyCreateFile;
using zelvo::platform::UniqueFd;
using zelvo::platform::WriteWhole;

namespace {

bool IsFolder(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

// Copies without overwriting; a hard link does that in one step, a copy
// with O_EXCL covers file systems without links.
bool CopyNoOverwrite(const std::string& from, const std::string& to)
{
    if (::link(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return false;
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out)
        return false;
    std::array<std::uint8_t, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::unlink(to.c_str());
            return false;
        }
        if (n == 0)
            return true;
        if (!WriteWhole(out.get(), std::span(buffer).first(static_cast<std::size_t>(n)))) {
            ::unlink(to.c_str());
            return false;
        }
    }
}

}  // namespace

bool CreateFolderTree(const std::string& path)
{
    std::string folder = path;
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty())
        return false;
    if (IsFolder(folder))
        return true;
    const auto slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        CreateFolderTree(folder.substr(0, slash));
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    return IsFolder(folder);
}

void DeleteFileQuietly(const std::string& path)
{
    ::unlink(path.c_str());
    errno = 0;
}

void RotateLogFile(const std::string& path)
{
    {
        UniqueFd fd = MyCreateFile(path, CreateDisposition::OpenExisting);
        if (!fd)
            return;
        struct stat st { };
        if (::fstat(fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) < kLogRotateSize)
            return;
    }
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos)
        return;
    for (int n = 0; n <= 999; ++n) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", n);
        const std::string candidate = path.substr(0, dot) + suffix;
        if (Exists(candidate))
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
    const std::string dump = configFolder + "/MX4100/DMP";
    CreateFolderTree(dump);
    m_pLogPath = configFolder + "/MX4100/LOG";
    CreateFolderTree(m_pLogPath);
    m_pLogFile = "MX4100";
    WriteLog("m_pLogPath = [%s]", m_pLogPath.c_str());
    WriteLog("m_pLogFile = [%s]", m_pLogFile.c_str());
    DeleteLogFile();
    return dump;
}

std::string CKXLogFile::MonthFolder(int year, int month) const
{
    char tail[32];
    std::snprintf(tail, sizeof tail, "/%04d%02d", year, month);
    return m_pLogPath + tail;
}

std::string CKXLogFile::DayFile(const LocalTime& t) const
{
    char day[8];
    std::snprintf(day, sizeof day, "%02d", t.day);
    return MonthFolder(t.year, t.month) + "/" + m_pLogFile + "_" + day + ".log";
}

void CKXLogFile::WriteLog(const char* format, ...)
{
    if (m_nLogLevel == 0 || format == nullptr)
        return;
    std::array<char, kLogTextLimit + 1> text{};
    va_list args;
    va_start(args, format);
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
    CreateFolderTree(MonthFolder(t.year, t.month));
    const std::string day = DayFile(t);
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
    WriteLog("DeleteLogFile - Path = %s", (folder + "/*").c_str());
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    bool any = false;
    if (dir) {
        while (const dirent* entry = ::readdir(dir.get())) {
            any = true;
            const std::string name = entry->d_name;
            WriteLog("DeleteLogFile - [FOUND] %s", (folder + "/" + name).c_str());
            if (name != "." && name != "..")
                DeleteFileQuietly(folder + "/" + name);
        }
    }
    if (!any)
        WriteLog("DeleteLogFile - File Not Found");
    ::rmdir(folder.c_str());
    return true;
}

#include "card/DeviceLock.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Fd.h"

#ifndef ZELVO_LOCK_DIR_DEFAULT
#define ZELVO_LOCK_DIR_DEFAULT "/run/lock/zelvo"
#endif

namespace zelvo {

namespace {

// How often a waiting job looks again; the holder's change of hands shows
// in the message within this.
constexpr std::chrono::milliseconds kLockPoll{1000};

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The one printer a device URI names, as a key.
std::string DeviceKey(std::string_view uri)
{
    const std::size_t sep = uri.find("://");
    if (sep == std::string_view::npos)
        return std::string(uri);
    const std::string scheme = Lower(uri.substr(0, sep));
    std::string_view rest = uri.substr(sep + 3);
    if (scheme == "usb") {
        // The two front ends name a USB printer differently; its serial
        // number is the printer.
        const std::size_t q = rest.find('?');
        if (q != std::string_view::npos) {
            std::string_view query = rest.substr(q + 1);
            while (!query.empty()) {
                const std::string_view part = query.substr(0, query.find('&'));
                if (part.starts_with("serial=") && part.size() > 7)
                    return "usb-serial:" + std::string(part.substr(7));
                query.remove_prefix(std::min(query.size(), part.size() + 1));
            }
        }
        return scheme + "://" + std::string(rest);
    }
    if (scheme != "socket")
        return scheme + "://" + std::string(rest);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority, port = "9100";
    const std::size_t bracket = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        if (colon + 1 < authority.size())
            port = authority.substr(colon + 1);
    }
    return "socket://" + Lower(host) + ":" + std::string(port);
}

// One line's value, control characters left out (the lock file is read
// back line by line).
std::string Clean(std::string_view text)
{
    std::string out;
    for (const char c : text.substr(0, 200))
        if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    return out;
}

bool WriteAt0(int fd, const std::string& text)
{
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return ::ftruncate(fd, 0) == 0 && platform::WriteWholeAt(fd, bytes, 0);
}

std::optional<LockHolder> ReadHolder(int fd)
{
    std::array<char, 512> buf{};
    const ssize_t n = ::pread(fd, buf.data(), buf.size(), 0);
    if (n <= 0)
        return std::nullopt;
    return ParseHolder(std::string_view(buf.data(), static_cast<std::size_t>(n)));
}

// The folder, made when missing (a build from source has no package to
// make it): group lp so that the filters (user lp) and the application
// (root) share it.
bool UsableDir(const std::string& dir, PrinterChannel& host)
{
    if (::mkdir(dir.c_str(), 02775) == 0) {
        ::chmod(dir.c_str(), 02775);
        if (::geteuid() == 0)
            if (const group* lp = ::getgrnam("lp"))
                if (::chown(dir.c_str(), static_cast<uid_t>(-1), lp->gr_gid) != 0)
                    Logf(host, "DEBUG: %s: group lp not set: %s\n", dir.c_str(), std::strerror(errno));
    } else if (errno != EEXIST) {
        Logf(host, "DEBUG: No printer lock: %s: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st { };
    // Anyone could have made it in a folder open to all (/run/lock).
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IWOTH)) {
        Logf(host, "DEBUG: No printer lock: %s is not a folder closed to others.\n", dir.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string LockDir()
{
    const char* dir = std::getenv("ZELVO_LOCK_DIR");
    return dir && *dir ? dir : ZELVO_LOCK_DIR_DEFAULT;
}

std::string DeviceLockName(std::string_view deviceUri)
{
    // FNV-1a: stable across builds and hosts' byte orders.
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : DeviceKey(deviceUri)) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char name[40];
    std::snprintf(name, sizeof name, "card-%016llx.lock", static_cast<unsigned long long>(h));
    return name;
}

std::string HolderText(const LockHolder& holder)
{
    return "job=" + Clean(holder.job) + "\nqueue=" + Clean(holder.queue) + "\n";
}

std::optional<LockHolder> ParseHolder(std::string_view text)
{
    LockHolder h;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // A line cut short is a holder still writing: not read.
        if (end == std::string_view::npos)
            break;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.starts_with("job="))
            h.job = line.substr(4);
        else if (line.starts_with("queue="))
            h.queue = line.substr(6);
    }
    if (h.job.empty())
        return std::nullopt;
    return h;
}

std::string WaitingText(const std::optional<LockHolder>& holder, bool korean)
{
    if (!holder)
        return korean ? "이 프린터의 다른 작업이 끝나기를 기다리는 중" : "Waiting for another job on this printer";
    if (korean)
        return "대기열 " + holder->queue + "의 작업 " + holder->job + "이(가) 끝나기를 기다리는 중";
    return "Waiting for job " + holder->job + " on queue " + holder->queue;
}

DeviceLock::Result DeviceLock::Take(const std::string& dir, std::string_view deviceUri, const LockHolder& me,
                                    PrinterChannel& host, JobReport& report, bool korean)
{
    Release();
    if (dir.empty() || deviceUri.empty() || !UsableDir(dir, host))
        return Result::Unavailable;
    const std::string path = dir + "/" + DeviceLockName(deviceUri);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660);
    // A file the other front end made without our group: it still locks,
    // only the holder's name is not ours to write.
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st { };
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Logf(host, "DEBUG: No printer lock: %s: %s\n", path.c_str(), fd < 0 ? std::strerror(errno) : "not a file");
        if (fd >= 0)
            ::close(fd);
        return Result::Unavailable;
    }
    // The other front end (root or lp) writes the holder into it too.
    if (st.st_uid == ::geteuid())
        ::fchmod(fd, 0660);
    std::string said;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            Logf(host, "DEBUG: No printer lock: %s: %s\n", path.c_str(), std::strerror(errno));
            ::close(fd);
            return Result::Unavailable;
        }
        const std::string text = WaitingText(ReadHolder(fd), korean);
        if (text != said) {
            report.Info(text);
            said = text;
        }
        if (host.Canceled()) {
            ::close(fd);
            return Result::Canceled;
        }
        host.Sleep(kLockPoll);
    }
    m_fd = fd;
    if (!WriteAt0(fd, HolderText(me)))
        Logf(host, "DEBUG: %s: the holder could not be written: %s\n", path.c_str(), std::strerror(errno));
    Logf(host, "DEBUG: Printer lock %s held.\n", path.c_str());
    return Result::Held;
}

void DeviceLock::Release()
{
    if (m_fd < 0)
        return;
    // The holder's name goes first: a waiter reads no stale one.
    WriteAt0(m_fd, "");
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace zelvo

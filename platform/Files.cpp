/*
 * Probes, creates, appends to and reads whole files with POSIX calls, holding each descriptor in a
 * UniqueFd so every return closes it. ReadWhole vets the descriptor it opened, then passes a read
 * callback and the size at open to ReadToLimit. AppendToFile opens through MyCreateFile, which
 * reports a failed open through DebugOutput.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/Clock.h"
#include "platform/ReadToLimit.h"

namespace zelvo::platform {

namespace {

template <class Bytes>
bool ReadWhole(const std::string& path, Bytes& out, std::uint64_t maxBytes, SizeChange change)
{
    out.clear();
    // O_NONBLOCK keeps a FIFO under the name from hanging the open; it is
    // refused below as not a regular file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return false;
    struct stat st { };
    // fstat runs on the opened descriptor, so the checks apply to the file actually opened, not to
    // whatever the name points to later.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return false;
    const auto sizeAtOpen = static_cast<std::uint64_t>(st.st_size);
    // Example: maxBytes 1024 against a 2000-byte file returns false before any read.
    if (sizeAtOpen > maxBytes)
        return false;
    return ReadToLimit(
        [&](char* buffer, std::size_t size) -> long long {
            for (;;) {
                // Interrupted reads are retried; any other result, including 0 at the end of the
                // file, goes back to ReadToLimit.
                const ssize_t n = ::read(fd.get(), buffer, size);
                if (n >= 0 || errno != EINTR)
                    return n;
            }
        },
        out, sizeAtOpen, maxBytes, change);
}

}  // namespace

FileState ProbeFile(const std::string& path, std::uint64_t& size, std::string& why)
{
    size = 0;
    why.clear();
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return FileState::Missing;
    }
    // NotRegular leaves why empty, and such a path is never opened.
    if (!S_ISREG(st.st_mode))
        return FileState::NotRegular;
    // This open only tests readability, and the descriptor is closed on return.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        why = std::strerror(errno);
        return FileState::Unreadable;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return FileState::Regular;
}

UniqueFd MyCreateFile(const std::string& path, CreateDisposition disposition)
{
    int flags = O_RDWR | O_CLOEXEC;
    // OpenExisting adds no O_CREAT, so a missing file fails to open.
    if (disposition == CreateDisposition::OpenAlways)
        flags |= O_CREAT;
    UniqueFd fd(::open(path.c_str(), flags, 0644));
    if (!fd) {
        // errno is saved before snprintf and the string building can change it.
        const int error = errno;
        char line[64];
        std::snprintf(line, sizeof line, "MyCreateFile - dwRet = %d, ", error);
        DebugOutput(std::string(line) + path + "\r\n");
    }
    return fd;
}

bool AppendToFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    struct stat st { };
    // Only a regular file lacking the owner's write bit is touched. Its other mode bits are kept,
    // and a chmod failure surfaces as the open failing.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
        ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
    UniqueFd fd = MyCreateFile(path, CreateDisposition::OpenAlways);
    if (!fd)
        return false;
    // The file is positioned at its current end once, so the block lands after the existing
    // content.
    if (::lseek(fd.get(), 0, SEEK_END) < 0)
        return false;
    return WriteWhole(fd.get(), bytes);
}

bool ReadWholeFile(const std::string& path, std::string& out, std::uint64_t maxBytes, SizeChange change)
{
    return ReadWhole(path, out, maxBytes, change);
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::uint64_t maxBytes, SizeChange change)
{
    return ReadWhole(path, out, maxBytes, change);
}

}  // namespace zelvo::platform

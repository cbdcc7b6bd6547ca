/*
 * Opens, probes, appends to and reads whole files on Windows through wide-character paths. A
 * handle from CreateFileW either lives in a HandleCloser for one call or becomes a CRT descriptor
 * through AdoptHandle, after which UniqueFd owns it. AppendToFile opens through MyCreateFile. Both
 * ReadWholeFile overloads share ReadWhole, which accepts only a disk file no larger than maxBytes
 * and then passes a ReadFile lambda to ReadToLimit. ProbeFile sorts a path into Missing,
 * NotRegular, Unreadable or Regular.
 */
#include "platform/Files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>

#include "platform/Acl_win32.h"
#include "platform/Clock.h"
#include "platform/ReadToLimit.h"
#include "platform/WidePath_win32.h"

namespace zelvo::platform {

namespace {

// A CRT descriptor that owns the handle, so UniqueFd closes it.
UniqueFd AdoptHandle(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE)
        return UniqueFd();
    // On success the descriptor owns the handle, so closing the descriptor closes the handle as
    // well.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    // On failure the handle still belongs to this function and is closed here so it does not leak.
    if (fd < 0) {
        ::CloseHandle(handle);
        return UniqueFd();
    }
    return UniqueFd(fd);
}

// Closes h on every return path of the function that holds it; INVALID_HANDLE_VALUE is left alone.
struct HandleCloser {
    HANDLE h;
    ~HandleCloser()
    {
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
};

template <class Bytes>
bool ReadWhole(const std::string& path, Bytes& out, std::uint64_t maxBytes, SizeChange change)
{
    // Cleared first, so every false return from the checks below leaves out empty.
    out.clear();
    // Sharing write access lets the read open a file that another holder is writing, so its size
    // can change while it is read; ReadToLimit is told how to treat that.
    const HANDLE h = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const HandleCloser closer{h};
    // Only regular disk files: not a folder, a pipe or a device.
    if (::GetFileType(h) != FILE_TYPE_DISK)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    // Joins the two 32-bit halves: high 1 and low 0 give 4294967296.
    const std::uint64_t sizeAtOpen = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    // A file larger than maxBytes is refused before any read or allocation.
    if (sizeAtOpen > maxBytes)
        return false;
    return ReadToLimit(
        [&](char* buffer, std::size_t size) -> long long {
            DWORD n = 0;
            // A failed ReadFile maps to -1 and success to the count read, with 0 at end of file;
            // chunks come from ReadToLimit at 65536 bytes, so the DWORD cast keeps the size.
            return ::ReadFile(h, buffer, static_cast<DWORD>(size), &n, nullptr) ? static_cast<long long>(n) : -1;
        },
        out, sizeAtOpen, maxBytes, change);
}

}  // namespace

FileState ProbeFile(const std::string& path, std::uint64_t& size, std::string& why)
{
    // Reset first, so NotRegular returns leave size 0 and why empty.
    size = 0;
    why.clear();
    // The system's words for an error, in the system's language.
    const auto reason = [](DWORD error) { return SystemErrorText(error); };
    const std::wstring wide = WidePath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Every failure of the attribute query reports Missing, with the system's reason in why.
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        why = reason(::GetLastError());
        return FileState::Missing;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileState::NotRegular;
    // Attributes alone do not reveal pipes or devices, so the file is opened to test both
    // readability and its type.
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = reason(::GetLastError());
        return FileState::Unreadable;
    }
    const HandleCloser closer{h};
    // Only disk files: not a pipe, a console or a device.
    if (::GetFileType(h) != FILE_TYPE_DISK)
        return FileState::NotRegular;
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(h, &length)) {
        why = reason(::GetLastError());
        return FileState::Unreadable;
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    return FileState::Regular;
}

// OpenAlways creates a missing file; any other disposition opens only an existing one, for reading
// and writing with shared read and write.
UniqueFd MyCreateFile(const std::string& path, CreateDisposition disposition)
{
    const DWORD how = disposition == CreateDisposition::OpenAlways ? OPEN_ALWAYS : OPEN_EXISTING;
    const std::wstring wide = WidePath(path);
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             how, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The retry passes LogFilesSecurity's attributes; security must outlive this call and goes out
    // of scope with the block.
    if (h == INVALID_HANDLE_VALUE) {
        // Second try with the log files' own descriptor.
        LogFilesSecurity security;
        h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          security.attributes(), how, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // Logs the error code and path through DebugOutput; afterwards the thread's last error is
    // cleared whether or not the open worked.
    if (h == INVALID_HANDLE_VALUE) {
        char line[64];
        std::snprintf(line, sizeof line, "MyCreateFile - dwRet = %lu, ", ::GetLastError());
        DebugOutput(std::string(line) + path + "\r\n");
    }
    ::SetLastError(0);
    return AdoptHandle(h);
}

bool AppendToFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const std::wstring wide = WidePath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // A read-only file loses that attribute so the read-write open can succeed; the attribute is
    // not put back.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        ::SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    UniqueFd fd = MyCreateFile(path, CreateDisposition::OpenAlways);
    if (!fd)
        return false;
    // The descriptor keeps owning the handle and closes it on every return.
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd.get()));
    LARGE_INTEGER zero{};
    // Moves to the end once; each write then advances the file pointer.
    if (!::SetFilePointerEx(h, zero, nullptr, FILE_END))
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        // Parts of at most 2^30 bytes keep the count within a DWORD: 3 GiB goes out as three 1 GiB
        // writes when each completes.
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        // A write of zero bytes counts as failure so the loop cannot spin; an early return leaves
        // a partial append in place.
        if (!::WriteFile(h, bytes.data() + done, part, &n, nullptr) || n == 0)
            return false;
        done += n;
    }
    return true;
}

// Text and byte-vector overloads share the ReadWhole template.
bool ReadWholeFile(const std::string& path, std::string& out, std::uint64_t maxBytes, SizeChange change)
{
    return ReadWhole(path, out, maxBytes, change);
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::uint64_t maxBytes, SizeChange change)
{
    return ReadWhole(path, out, maxBytes, change);
}

}  // namespace zelvo::platform

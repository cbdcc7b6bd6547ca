// The POSIX calls that the shared unit tests use, on the Windows C runtime.
// Force-included into the cross-built tests only.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

inline char* mkdtemp(char* pattern)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        char copy[1024];
        if (strlen(pattern) >= sizeof copy)
            return nullptr;
        strcpy(copy, pattern);
        if (_mktemp_s(copy, strlen(copy) + 1) != 0)
            return nullptr;
        if (_mkdir(copy) == 0) {
            strcpy(pattern, copy);
            return pattern;
        }
    }
    return nullptr;
}

inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && getenv(name) != nullptr)
        return 0;
    return _putenv_s(name, value);
}

// An empty value removes the variable on Windows.
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

inline int truncate(const wchar_t* path, long long size)
{
    const HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER at{};
    at.QuadPart = size;
    const bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    return ok ? 0 : -1;
}
#endif

// The POSIX calls that the shared unit tests use, on the Windows C runtime.
// Force-included into the cross-built tests only.
#pragma once

#ifdef _WIN32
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
    const int fd = _wopen(path, _O_RDWR | _O_BINARY);
    if (fd < 0)
        return -1;
    const int rc = _chsize_s(fd, size) == 0 ? 0 : -1;
    _close(fd);
    return rc;
}
#endif

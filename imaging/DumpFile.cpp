/*
 * Opens diagnostic dump files without following a final symbolic link. It keeps a file only if
 * fstat shows a regular file with one link, owned by the effective user. Truncation waits until
 * those checks pass, so a refused file keeps its contents. It also picks the dump folder.
 */
#include "imaging/DumpFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo {

int OpenDumpFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    // The errno from ftruncate is saved across close, which may change it.
    if (::ftruncate(fd, 0) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

std::string DefaultDumpDir()
{
#ifdef __APPLE__
    return "/Users/Shared/";
#else
    std::string dir;
    if (const char* d = std::getenv("ZELVO_DUMP_DIR"); d && *d)
        dir = d;
    else if (const char* t = std::getenv("TMPDIR"); t && *t)
        dir = t;
    else
        dir = "/tmp";
    if (dir.back() != '/')
        dir += '/';
    return dir;
#endif
}

}  // namespace zelvo

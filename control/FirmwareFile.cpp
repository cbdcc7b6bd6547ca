#include "control/FirmwareFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <numeric>

#include "platform/Fd.h"

namespace zelvo {

bool ReadFirmwareFile(const std::string& path, std::vector<std::uint8_t>& data, std::uint64_t maxSize) {
    data.clear();
    // O_NONBLOCK keeps a FIFO under the name from hanging the open; it is
    // refused below as not a regular file.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxSize) return false;

    try {
        data.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        data = {};
        return false;
    }

    std::size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {  // read error, or the file shrank
            data = {};
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    // A file that grew while it was read is being written: not an image.
    std::uint8_t extra = 0;
    ssize_t n;
    do {
        n = ::read(fd.get(), &extra, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 0) {
        data = {};
        return false;
    }
    return true;
}

std::uint8_t FirmwareChecksum(const std::vector<std::uint8_t>& data) {
    return static_cast<std::uint8_t>(std::accumulate(data.begin(), data.end(), 0u,
                                                     [](unsigned s, std::uint8_t b) { return (s + b) & 0xFFu; }));
}

}  // namespace zelvo

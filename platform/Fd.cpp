/*
 * Closes owned descriptors and writes whole buffers. WriteWhole and WriteWholeAt share one loop
 * that resumes from the first unsent byte.
 */
#include "platform/Fd.h"

#include <cerrno>
#include <unistd.h>

namespace zelvo::platform {

void UniqueFd::reset(int fd) noexcept
{
    // A negative value means nothing is held, so reset() only forgets.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

namespace {

// Calls write(from, count, done) until every byte went, retrying
// interrupted writes; false when one fails or takes nothing.
template <class Write>
bool WriteAll(std::span<const std::uint8_t> bytes, Write write) noexcept
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = write(bytes.data() + done, bytes.size() - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, which ensures the loop ends.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteWhole(int fd, std::span<const std::uint8_t> bytes) noexcept
{
    return WriteAll(bytes, [fd](const std::uint8_t* from, std::size_t count, std::size_t) {
        return ::write(fd, from, count);
    });
}

#ifndef _WIN32
bool WriteWholeAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) noexcept
{
    return WriteAll(bytes, [fd, offset](const std::uint8_t* from, std::size_t count, std::size_t done) {
        // Adding done makes a partial pwrite resume at the next byte, e.g. offset 100, done 40
        // continues at 140.
        return ::pwrite(fd, from, count, static_cast<off_t>(offset + done));
    });
}
#endif

}  // namespace zelvo::platform

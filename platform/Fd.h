// An owned file descriptor: closed exactly once, never copied.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

namespace zelvo::platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) { }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const noexcept { return m_fd; }
    [[nodiscard]] bool valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return valid(); }
    int release() noexcept { return std::exchange(m_fd, -1); }
    void reset(int fd = -1) noexcept;

private:
    int m_fd = -1;
};

// Writes all bytes to a blocking descriptor, retrying interrupted writes;
// false when a write fails or takes nothing.
bool WriteWhole(int fd, std::span<const std::uint8_t> bytes) noexcept;
#ifndef _WIN32
// The same at a place in a file (pwrite), leaving the file offset alone.
bool WriteWholeAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) noexcept;
#endif

}  // namespace zelvo::platform

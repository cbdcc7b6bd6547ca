#include "filter/StdioHost.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "imaging/DumpFile.h"

namespace zelvo {

StdioHost::StdioHost(int backChannelFd) : m_fd(backChannelFd)
{
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
}

// A SIGTERM held back is the job's cancel; cupsd follows it with SIGKILL
// should the filter not end in time.
bool StdioHost::Canceled()
{
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGTERM) == 1;
}

bool StdioHost::Write(std::span<const std::uint8_t> bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

void StdioHost::Flush() { std::fflush(stdout); }

// libcups' back-channel read does not keep its time limit (it falls back to
// a blocking read), so wait here with poll() against our own deadline and
// read only when data is there. A closed channel or end of file is no answer.
long StdioHost::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            return 0;
        if (p.revents & POLLIN) {
            const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return n > 0 ? static_cast<long>(n) : -1;
        }
        return -1;  // POLLHUP, POLLERR or POLLNVAL without data
    }
}

void StdioHost::Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

namespace {

// One write per batch of whole lines, so lines of other processes sharing
// the pipe stay apart.
void WriteErr(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void StdioHost::Log(std::string_view text) { WriteErr(m_lines.Add(text)); }

void StdioHost::Finish()
{
    WriteErr(m_lines.Finish());
    std::fflush(stdout);
}

std::time_t StdioHost::Now() { return std::time(nullptr); }

std::string StdioHost::DumpDir() { return DefaultDumpDir(); }

}  // namespace zelvo

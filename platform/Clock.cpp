#include "platform/Clock.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <unistd.h>

#include "platform/Fd.h"

namespace zelvo::platform {

std::chrono::microseconds SteadyNow() noexcept
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch());
}

void Sleep(std::chrono::milliseconds wait) noexcept
{
    if (wait > std::chrono::milliseconds::zero())
        std::this_thread::sleep_for(wait);
}

LocalTime NowLocal() noexcept
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    ::localtime_r(&ts.tv_sec, &parts);
    return LocalTime{parts.tm_year + 1900,
                     parts.tm_mon + 1,
                     parts.tm_mday,
                     parts.tm_hour,
                     parts.tm_min,
                     parts.tm_sec,
                     static_cast<int>(ts.tv_nsec / 1000000)};
}

void DebugOutput(std::string_view text) noexcept
{
    // Like a debugger channel: silent unless someone listens, so the
    // command line's output stays clean.
    const char* on = std::getenv("ZELVO_DEBUG");
    if (on == nullptr || *on == '\0')
        return;
    // Best effort: a failed diagnostic write has nowhere else to go.
    (void)WriteWhole(STDERR_FILENO, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace zelvo::platform

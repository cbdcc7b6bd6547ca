// Time sources of the download tool. The device layer takes them as
// injectable functions so tests can run a fake clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace zelvo::platform {

// Monotonic time since an arbitrary start (stands in for the performance
// counter and the tick count).
[[nodiscard]] std::chrono::microseconds SteadyNow() noexcept;
void Sleep(std::chrono::milliseconds wait) noexcept;

// Local wall-clock time, split the way the log files print it.
struct LocalTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;  // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};
[[nodiscard]] LocalTime NowLocal() noexcept;

// Diagnostics for the developer only: standard error when ZELVO_DEBUG is
// set, otherwise dropped.
void DebugOutput(std::string_view text) noexcept;

}  // namespace zelvo::platform

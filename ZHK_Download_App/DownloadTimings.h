// The firmware download's pace, in one place: how long the worker waits
// and how often it asks, and how often the window shows the answer.
#pragma once

#include <chrono>

namespace zelvo::app {

// From the file step to the first status query.
inline constexpr std::chrono::milliseconds kFirstStatusWait{500};
// Between two status queries of a phase.
inline constexpr std::chrono::milliseconds kPollInterval{1000};
// A phase that never reaches 100 would keep the worker polling for ever.
inline constexpr int kMaxPollsPerPhase = 600;
// A phase whose progress queries get no "!DFS" answer for this long (only
// the status recovery answers) has lost its printer.
inline constexpr std::chrono::milliseconds kSilenceLimit{60000};
// The printer restarts after "!DFR" meanwhile; the wait is counted down in
// steps of kRestartTick.
inline constexpr std::chrono::milliseconds kRestartWait{10000};
inline constexpr std::chrono::milliseconds kRestartTick{1000};
// Period of the progress timer (1009).
inline constexpr std::chrono::milliseconds kTimerTick{300};

}  // namespace zelvo::app

// zelvo-download: the dialog's handlers without a window.
//   zelvo-download list
//   zelvo-download version [--serial SN]
//   zelvo-download flash FILE [--serial SN]
#pragma once

#include "ZHK_Download_App/DownloadControl.h"
#include "ZHK_Download_App/DownloadTimings.h"
#include "ZHK_Download_App/DownloadView.h"

#include <chrono>
#include <iosfwd>
#include <span>
#include <string>

namespace zelvo::app {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoPrinter = 3;

struct CommandLineIo {
    std::ostream& out;             // log lines
    std::ostream& err;             // usage and the progress bar
    bool errIsTerminal = false;    // the bar is drawn only on a terminal
    std::chrono::milliseconds tick = kTimerTick;   // the progress timer's period
};

// args excludes the program name. Returns the exit status.
[[nodiscard]] int RunCommandLine(std::span<const std::string> args, IDownloadControl& ctrl,
                                 const DialogServices& services, const CommandLineIo& io);

} // namespace zelvo::app

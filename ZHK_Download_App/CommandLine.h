// zelvo-download: the dialog's handlers without a window.
//   zelvo-download list [--json]
//   zelvo-download version [--serial SN] [--json]
//   zelvo-download flash FILE [--serial SN] [--yes] [--force]
//   zelvo-download --help | -h | --version
#pragma once

#include "ZHK_Download_App/DialogTexts.h"
#include "ZHK_Download_App/DownloadControl.h"
#include "ZHK_Download_App/DownloadTimings.h"
#include "ZHK_Download_App/DownloadView.h"

#include <chrono>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

namespace zelvo::app {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoPrinter = 3;
inline constexpr int kExitDeclined = 4;

struct CommandLineIo {
    std::ostream& out;  // log lines; the JSON document with --json
    std::ostream& err;  // usage, reasons, prompt, progress bar; log lines with --json
    bool errIsTerminal = false;  // the bar is drawn only on a terminal
    std::chrono::milliseconds tick = kTimerTick;  // the progress timer's period
    std::istream* in = nullptr;  // the answer to the confirmation
    bool inIsTerminal = false;  // a person is there to confirm
};

// Why FILE cannot be flashed, checked before any printer is opened:
// unreadable, not a regular file, empty, or (without force) not named
// *.rbn. nullopt when it may be sent.
[[nodiscard]] std::optional<std::string> FirmwareFileProblem(const std::string& path, bool force,
                                                             const DialogTexts& texts = TextsFor(0x0409));

// args excludes the program name. Returns the exit status.
[[nodiscard]] int RunCommandLine(std::span<const std::string> args, IDownloadControl& ctrl,
                                 const DialogServices& services, const CommandLineIo& io);

}  // namespace zelvo::app

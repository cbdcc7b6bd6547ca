// One printer's lock on this host. Jobs for one printer (one device URI)
// from several CUPS queues and from the printer application read the same
// card counter: while one job has cards in the printer, another that
// counts meanwhile takes them for its own. A job holds the printer's lock
// from the printer check to its last card accounted for; the kernel drops
// it when the process ends, killed or not.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "card/JobSteps.h"
#include "imaging/PrinterChannel.h"

namespace zelvo {

// Who holds a printer: written into its lock file, so that a job that
// waits can say for whom.
struct LockHolder {
    std::string job;
    std::string queue;
};

// The lock folder: $ZELVO_LOCK_DIR, else the one the packages make.
std::string LockDir();

// Pure: the lock file's name for a device URI. Spellings of one printer
// that the print systems write alike (scheme and host case, the socket
// port 9100 left out, a socket URI's options, a USB printer's serial
// number) give one name; the URI itself never shows (it may carry a
// password).
std::string DeviceLockName(std::string_view deviceUri);
// Pure: the lock file's text for a holder, and the holder read back
// (nothing when the text names no job).
std::string HolderText(const LockHolder& holder);
std::optional<LockHolder> ParseHolder(std::string_view text);
// Pure: the message of a job that waits.
std::string WaitingText(const std::optional<LockHolder>& holder, bool korean);

class DeviceLock {
public:
    enum class Result { Held, Unavailable, Canceled };

    DeviceLock() = default;
    ~DeviceLock() { Release(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Takes the lock of deviceUri in dir, waiting while another job holds
    // it (the job's message says which) until host says the job was
    // canceled. Unavailable: no lock folder or file to be had; the job
    // goes on without (its log says why).
    Result Take(const std::string& dir, std::string_view deviceUri, const LockHolder& me, PrinterChannel& host,
                JobReport& report, bool korean);
    void Release();
    [[nodiscard]] bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace zelvo

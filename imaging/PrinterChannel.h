// The link's contact with the outside world: the printer stream, the
// answers that come back, pauses, the log, the clock and the folder for
// diagnostic dumps. The pipeline and the printer link reach the outside
// only through this, so the CUPS filter, the printer application and the
// tests each give it their own channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace zelvo {

class PrinterChannel {
public:
    virtual ~PrinterChannel() = default;

    // Writes the bytes to the printer stream; false when the stream failed.
    virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
    virtual void Flush() = 0;
    // One read of the back channel: the number of bytes read, 0 when nothing
    // arrived within the limit, -1 on error or when the channel is closed.
    virtual long Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
    // The pause between a command and the read of its answer. A host whose
    // reads wait for a whole answer frame within their own limit needs none.
    virtual void Settle(std::chrono::milliseconds duration) { Sleep(duration); }
    // Between two end-of-job queries: zero for the fixed pace (a settle
    // after the last card, then kEndOfJobPoll). Otherwise the printer is
    // asked this often from the last card on, and the job ends as soon as
    // the printer is idle and its counter shows every card out.
    virtual std::chrono::milliseconds QuickEndOfJobPoll() const { return std::chrono::milliseconds::zero(); }
    virtual void Log(std::string_view text) = 0;
    virtual std::time_t Now() = 0;
    // Folder for the diagnostic dumps, with a trailing '/'.
    virtual std::string DumpDir() = 0;
    // Whether the job was canceled, so that waits end.
    virtual bool Canceled() { return false; }
};

// Reads one printer answer that may arrive in pieces (USB packets, TCP
// segments): reads until the answer frame is complete, the buffer is full
// or the limit has passed. Bytes read so far, 0 when none came, -1 when the
// channel failed before any byte.
// With code (the four letters of the command sent), a whole answer that
// echoes another command is a late answer to an earlier one: it is dropped
// and the read goes on, so it is never taken for this command's answer.
// An echo ending in "XXX" answers any command.
long ReadAnswer(PrinterChannel& host, std::span<std::uint8_t> buffer, std::chrono::milliseconds limit,
                std::span<const std::uint8_t> code = {});

// Whether bytes hold a whole answer frame: ESC (after any fillers), code,
// status, big-endian length L, L data bytes, CR.
[[nodiscard]] bool AnswerComplete(std::span<const std::uint8_t> bytes);

// printf-style line to the host's log.
void Logf(PrinterChannel& host, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zelvo

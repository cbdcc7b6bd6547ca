// The real host of the filter under CUPS: frames go to standard output,
// answers come from the back channel on descriptor 3, the log is
// standard error.
#pragma once

#include "imaging/PrinterChannel.h"
#include "filter/StatusLines.h"

namespace zelvo {

class StdioHost final : public PrinterChannel {
public:
    // Holds SIGTERM back: cupsd cancels, holds or stops a job with it, and
    // the printer must then drop the cards it still has of the job.
    explicit StdioHost(int backChannelFd = 3);
    ~StdioHost() override { Finish(); }
    StdioHost(const StdioHost&) = delete;
    StdioHost& operator=(const StdioHost&) = delete;

    bool Write(std::span<const std::uint8_t> bytes) override;
    void Flush() override;
    long Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override;
    void Sleep(std::chrono::milliseconds duration) override;
    void Log(std::string_view text) override;
    std::time_t Now() override;
    std::string DumpDir() override;
    bool Canceled() override;
    // Ends a partial log line and flushes both streams; before every exit.
    void Finish();

private:
    int m_fd;
    StatusLines m_lines;
};

}  // namespace zelvo

// Standard output and error of the command line on Windows. Our texts are
// UTF-8; a console shows them through WriteConsoleW, whatever its code
// page (which is left as it is for the programs that run after us), and a
// file or pipe receives the UTF-8 bytes unchanged.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>

namespace zelvo::platform {

class ConsoleStream : public std::ostream {
public:
    // handle: a console screen buffer, a file or a pipe (Win32 HANDLE).
    explicit ConsoleStream(void* handle);
    ~ConsoleStream() override;
    ConsoleStream(const ConsoleStream&) = delete;
    ConsoleStream& operator=(const ConsoleStream&) = delete;

    // True when the handle is a console (the terminal of the Linux side).
    [[nodiscard]] bool IsConsole() const noexcept;

private:
    std::unique_ptr<std::streambuf> m_buffer;
};

// The process's standard output (1) or error (2), as a Win32 HANDLE.
[[nodiscard]] void* StandardHandle(int which);

}  // namespace zelvo::platform

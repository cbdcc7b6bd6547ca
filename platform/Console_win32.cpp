/*
 * Wraps a Win32 handle in an ostream whose buffer gathers text in a string and writes it only on
 * sync. A console gets it as UTF-16 through WriteConsoleW, and anything else gets the raw bytes.
 * ConsoleStream builds its ostream base with no buffer, installs the owned ConsoleBuffer
 * afterwards and flushes when destroyed. WholeSequences holds back a trailing incomplete UTF-8
 * sequence, so a character split across two flushes is converted whole.
 */
#include "platform/Console_win32.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/WidePath_win32.h"

namespace zelvo::platform {

namespace {

// Length of the longest prefix of text that ends on a whole UTF-8
// sequence; the rest waits for the next bytes.
std::size_t WholeSequences(const std::string& text)
{
    std::size_t end = text.size();
    // A sequence is at most 4 bytes: look back over at most 3.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back) {
        const auto c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;  // a continuation byte
        // Example: for text ending E2 82, back 1 sees a continuation byte and back 2 sees lead E2,
        // which needs 3 bytes. Since 3 > 2, end drops those two bytes. For a complete E2 82 AC,
        // the check is need 3 against back 3, so end stays at size.
        const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (need > back)
            end = text.size() - back;
        break;
    }
    return end;
}

class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE handle) : m_handle(handle)
    {
        DWORD mode = 0;
        // Only a real console passes GetConsoleMode; files and pipes fail it and take the byte
        // path.
        m_console = handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
        // The progress bar moves with terminal sequences; consoles that
        // know them (Windows 10 and later) are asked to read them.
        if (m_console)
            ::SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    ~ConsoleBuffer() override { sync(); }

    [[nodiscard]] bool IsConsole() const noexcept { return m_console; }

protected:
    int_type overflow(int_type c) override
    {
        // An eof argument is a flush request, not a character.
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        m_pending.push_back(traits_type::to_char_type(c));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        // Nothing reaches the handle here; every write waits for sync.
        m_pending.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override
    {
        if (m_pending.empty())
            return 0;
        bool ok = true;
        if (m_console) {
            const std::size_t whole = WholeSequences(m_pending);
            const std::wstring wide = Utf8ToWide(std::string_view(m_pending).substr(0, whole));
            ok = Put(wide.data(), wide.size(), true);
            // The held-back tail stays in m_pending for the next sync. The sent part is removed
            // whether or not the write succeeded.
            m_pending.erase(0, whole);
        } else {
            ok = Put(m_pending.data(), m_pending.size(), false);
            m_pending.clear();
        }
        return ok ? 0 : -1;
    }

private:
    template <class Char>
    bool Put(const Char* data, std::size_t count, bool console)
    {
        while (count > 0) {
            // Each call sends at most 16384 units, which keeps the count within a DWORD.
            const DWORD part = static_cast<DWORD>(std::min<std::size_t>(count, 16384));
            DWORD done = 0;
            const BOOL ok = console ? ::WriteConsoleW(m_handle, data, part, &done, nullptr)
                                    : ::WriteFile(m_handle, data, part * sizeof(Char), &done, nullptr);
            // A write that reports zero units counts as a failure, so the loop cannot spin.
            if (!ok || done == 0)
                return false;
            // WriteFile counts bytes; this converts them back to Char units.
            if (!console)
                done /= sizeof(Char);
            data += done;
            count -= done;
        }
        return true;
    }

    HANDLE m_handle;
    bool m_console = false;
    std::string m_pending;
};

}  // namespace

ConsoleStream::ConsoleStream(void* handle)
    : std::ostream(nullptr), m_buffer(std::make_unique<ConsoleBuffer>(static_cast<HANDLE>(handle)))
{
    // The ostream base is built before m_buffer exists, so the buffer can only be attached here.
    rdbuf(m_buffer.get());
}

ConsoleStream::~ConsoleStream() { flush(); }

// The static_cast holds because m_buffer is only ever a ConsoleBuffer.
bool ConsoleStream::IsConsole() const noexcept { return static_cast<const ConsoleBuffer&>(*m_buffer).IsConsole(); }

void* StandardHandle(int which)
{
    // Any value other than 2 selects standard output.
    return ::GetStdHandle(which == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

}  // namespace zelvo::platform

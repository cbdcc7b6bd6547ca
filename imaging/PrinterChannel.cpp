/*
 * Collects printer answers that arrive in pieces and writes formatted log lines to the host.
 * ReadAnswer calls host.Read until a whole frame is buffered, the buffer is full or the time is
 * up. WholeFrame locates each frame. EchoMatches decides whether a whole frame is a stale answer
 * to be cut out, which lets reading continue for the real one. Logf formats into a stack buffer
 * and falls back to a heap buffer for long lines.
 */
#include "imaging/PrinterChannel.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace zelvo {

namespace {

// Where the first answer frame in bytes begins (its ESC) and how long it is;
// nothing until it is whole.
std::optional<std::pair<std::size_t, std::size_t>> WholeFrame(std::span<const std::uint8_t> bytes)
{
    // When there is no ESC, start equals the size and the subspan is empty, so the result is "not
    // yet whole". Bytes before the ESC are kept and counted in start.
    const auto esc = std::find(bytes.begin(), bytes.end(), std::uint8_t{0x1B});
    const auto start = static_cast<std::size_t>(esc - bytes.begin());
    const auto a = bytes.subspan(start);
    if (a.size() < 11)
        return std::nullopt;
    const auto L = static_cast<std::int32_t>((std::uint32_t{a[7]} << 24) | (std::uint32_t{a[8]} << 16) |
                                             (std::uint32_t{a[9]} << 8) | a[10]);
    // ESC, the four code bytes, two status bytes, four length bytes and the closing CR make 12
    // bytes around the data. With L = 5 the frame is 17 bytes. A negative L counts as 0.
    const std::uint64_t whole = 12 + static_cast<std::uint64_t>(std::max(L, 0));
    if (a.size() < whole)
        return std::nullopt;
    return std::pair{start, static_cast<std::size_t>(whole)};
}

bool EchoMatches(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> code)
{
    // The echo is the four code bytes right after the ESC. The range form of std::equal also
    // requires code to be four bytes long.
    const auto echo = frame.subspan(1, 4);
    if (std::equal(echo.begin(), echo.end(), code.begin(), code.end()))
        return true;
    // A wildcard echo only compares the last three bytes against "XXX", so its first letter may be
    // anything.
    static constexpr std::uint8_t kAny[] = {'X', 'X', 'X'};
    return std::equal(echo.begin() + 1, echo.end(), std::begin(kAny), std::end(kAny));
}

}  // namespace

bool AnswerComplete(std::span<const std::uint8_t> bytes) { return WholeFrame(bytes).has_value(); }

long ReadAnswer(PrinterChannel& host, std::span<std::uint8_t> buffer, std::chrono::milliseconds limit,
                std::span<const std::uint8_t> code)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + limit;
    std::size_t got = 0;
    bool dropped = false;
    while (got < buffer.size()) {
        // The first read gets the whole limit. Later reads, and any read after a dropped frame,
        // only get what remains before the deadline.
        const auto left = got == 0 && !dropped
                              ? limit
                              : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        const long n = host.Read(buffer.subspan(got), std::max(left, std::chrono::milliseconds(0)));
        if (n < 0)
            return got > 0 ? static_cast<long>(got) : -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(std::min<long>(n, static_cast<long>(buffer.size() - got)));
        // Late answers to earlier commands go; what follows them stays.
        std::optional<std::pair<std::size_t, std::size_t>> frame;
        // This only runs when a four-byte code was given. Each whole frame with a foreign echo is
        // removed, together with any filler bytes before it, by shifting the remaining bytes to
        // the front. The loop repeats in case several stale frames are queued.
        while (code.size() == 4 && (frame = WholeFrame(buffer.first(got))) &&
               !EchoMatches(buffer.subspan(frame->first, frame->second), code)) {
            const std::size_t end = frame->first + frame->second;
            Logf(host, "DEBUG: A late answer to \"%.4s\" dropped.\n",
                 reinterpret_cast<const char*>(buffer.data() + frame->first + 1));
            std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(end), buffer.begin() + static_cast<std::ptrdiff_t>(got),
                      buffer.begin());
            got -= end;
            dropped = true;
        }
        // Even after an expired deadline, one last read is made before the loop stops.
        if (AnswerComplete(buffer.first(got)) || left.count() <= 0)
            break;
    }
    return static_cast<long>(got);
}

void Logf(PrinterChannel& host, const char* format, ...)
{
    std::array<char, 512> small{};
    va_list ap;
    va_start(ap, format);
    // The first vsnprintf consumes ap, so a copy is kept for a second formatting pass.
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(small.data(), small.size(), format, ap);
    va_end(ap);
    if (n < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<std::size_t>(n) < small.size()) {
        va_end(copy);
        host.Log(std::string_view(small.data(), static_cast<std::size_t>(n)));
        return;
    }
    // n excludes the terminating NUL, so n + 1 bytes hold the full line.
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    host.Log(std::string_view(big.data(), static_cast<std::size_t>(n)));
}

}  // namespace zelvo

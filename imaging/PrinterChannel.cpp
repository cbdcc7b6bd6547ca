#include "imaging/PrinterChannel.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace zelvo {

bool AnswerComplete(std::span<const std::uint8_t> bytes)
{
    const auto esc = std::find(bytes.begin(), bytes.end(), std::uint8_t{0x1B});
    const auto a = bytes.subspan(static_cast<std::size_t>(esc - bytes.begin()));
    if (a.size() < 11)
        return false;
    const auto L = static_cast<std::int32_t>((std::uint32_t{a[7]} << 24) | (std::uint32_t{a[8]} << 16) |
                                             (std::uint32_t{a[9]} << 8) | a[10]);
    const std::uint64_t whole = 12 + static_cast<std::uint64_t>(std::max(L, 0));
    return a.size() >= whole;
}

long ReadAnswer(PrinterChannel& host, std::span<std::uint8_t> buffer, std::chrono::milliseconds limit)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + limit;
    std::size_t got = 0;
    while (got < buffer.size()) {
        const auto left =
            got == 0 ? limit : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        const long n = host.Read(buffer.subspan(got), std::max(left, std::chrono::milliseconds(0)));
        if (n < 0)
            return got > 0 ? static_cast<long>(got) : -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(std::min<long>(n, static_cast<long>(buffer.size() - got)));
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
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    host.Log(std::string_view(big.data(), static_cast<std::size_t>(n)));
}

}  // namespace zelvo

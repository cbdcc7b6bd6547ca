/*
 * UTF-8 helpers working on raw bytes: a strict validity check, a byte limit that backs off to a
 * character start, a zero-terminated copy built on that limit, a code page 949 conversion left to
 * platform/, and printf formatting sized in two passes.
 */
#include "control/TextCodec.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/Language.h"

namespace zelvo {

bool IsValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        // Lead bytes 0x80..0xC1 and 0xF5..0xFF reach the final else. Continuation bytes cannot
        // start a character, and 0xC0 or 0xC1 could only begin overlong forms.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0)
                lo = 0xA0;  // overlong
            if (b == 0xED)
                hi = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0)
                lo = 0x90;  // overlong
            if (b == 0xF4)
                hi = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (s.size() - i < len)
            return false;
        auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (b1 < lo || b1 > hi)
            return false;
        for (std::size_t k = 2; k < len; ++k) {
            auto bk = static_cast<unsigned char>(s[i + k]);
            if (bk < 0x80 || bk > 0xBF)
                return false;
        }
        i += len;
    }
    return true;
}

std::size_t Utf8FitLength(std::string_view s, std::size_t maxBytes)
{
    if (s.size() <= maxBytes)
        return s.size();
    // s[maxBytes] exists because s is longer than maxBytes. Example: "aé" is 61 C3 A9; with
    // maxBytes 2, s[2] is the continuation A9, so n backs up to 1 and the é is dropped whole.
    std::size_t n = maxBytes;
    // Back up over continuation bytes to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

std::optional<std::string> Cp949ToUtf8(std::string_view s)
{
    std::string out;
    if (!platform::Cp949ToUtf8(s, out))
        return std::nullopt;
    return out;
}

std::size_t CopyText(std::string_view s, std::span<char> out)
{
    if (out.empty())
        return 0;
    // One byte stays free for the terminator, so out[n] is always inside the buffer.
    std::size_t n = Utf8FitLength(s, out.size() - 1);
    std::memcpy(out.data(), s.data(), n);
    out[n] = '\0';
    return n;
}

std::string StrPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The sizing pass consumes its list, so it runs on a copy and the second pass still has args.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    // An empty result or a format error (negative n) gives an empty string; the extra byte takes
    // vsnprintf's terminator and is cut off afterwards.
    if (n > 0) {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}

}  // namespace zelvo

/*
 * POSIX language detection from the locale environment and conversion of code page 949 text to
 * UTF-8 through iconv.
 */
#include "platform/Language.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace zelvo::platform {

std::uint16_t DefaultLanguageId()
{
    const char* value = nullptr;
    // The first set and non-empty variable wins: an empty LC_ALL falls through to LC_MESSAGES.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            break;
        value = nullptr;
    }
    // value[1] is read only after value[0] is 'k', so it is within the string; "ko_KR.UTF-8" is
    // Korean, "C" or "KO" is English.
    if (value != nullptr && value[0] == 'k' && value[1] == 'o')
        return kLangKorean;
    return kLangEnglishUs;
}

bool Cp949ToUtf8(std::string_view s, std::string& out)
{
    out.clear();
    iconv_t cd = ::iconv_open("UTF-8", "CP949");
    // iconv_open reports failure as (iconv_t)-1.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    struct Closer {
        iconv_t cd;
        ~Closer() { ::iconv_close(cd); }
    } closer{cd};

    out.reserve(s.size() * 3 / 2 + 16);
    std::array<char, 4096> buf{};
    char* in = const_cast<char*>(s.data());
    std::size_t inLeft = s.size();
    while (inLeft > 0) {
        char* o = buf.data();
        std::size_t oLeft = buf.size();
        // iconv advances in, inLeft, o and oLeft; the bytes converted so far are appended before
        // rc is checked.
        std::size_t rc = ::iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf.data(), buf.size() - oLeft);
        if (rc != static_cast<std::size_t>(-1))
            continue;
        // E2BIG means only that the buffer filled; the loop continues with a fresh buffer.
        if (errno == E2BIG)
            continue;
        // EILSEQ or a truncated sequence at the end: mark it and go on.
        out.push_back('?');
        // Skips one input byte and retries, so a bad byte costs one '?'.
        ++in;
        --inLeft;
    }
    return true;
}

}  // namespace zelvo::platform

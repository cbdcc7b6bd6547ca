// The message-file reader, fed from memory: the input is the English
// message file (and, when byte 0 is odd, also the Korean one) in a private
// folder, and result texts are looked up as the tool does. The text
// helpers it relies on also run on an exact-size copy of the input.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "control/CKXMessage.h"
#include "fuzz/FuzzInput.h"
#include "control/TextCodec.h"

namespace {

std::filesystem::path g_dir;

void Put(const char* name, std::string_view bytes)
{
    const std::string path = (g_dir / name).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        zfuzz::Violation("cannot write the message file");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char tmpl[] = "/tmp/fuzz-messages-XXXXXX";
    if (!::mkdtemp(tmpl))
        zfuzz::Violation("mkdtemp");
    g_dir = tmpl;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zfuzz::HeapCopy text({data, size});
    const bool korean = size > 0 && (data[0] & 1);
    Put("qelmsg0409.msg", text.text());
    if (korean)
        Put("qelmsg0412.msg", text.text());
    else
        std::filesystem::remove(g_dir / "qelmsg0412.msg");

    const CKXMessage messages(korean ? CKXMessage::kLangKorean : CKXMessage::kLangEnglish, g_dir);
    for (const int code : {0, 4, 5, 9, 251, 1004, 13872, -1}) {
        std::array<char, CKXMessage::kTextSize> out{};
        const int n = messages.GetResultMessage(code, out);
        zfuzz::Check(n >= 0 && static_cast<std::size_t>(n) < out.size() && out[static_cast<std::size_t>(n)] == 0,
                     "message text not terminated inside its buffer");
        zfuzz::Check(zelvo::IsValidUtf8(std::string_view(out.data(), static_cast<std::size_t>(n))),
                     "message text cut inside a character");
        // A caller with a tiny buffer still gets a terminated text.
        std::array<char, 3> tiny{};
        const int m = messages.GetResultMessage(code, tiny);
        zfuzz::Check(m >= 0 && m < 3 && tiny[static_cast<std::size_t>(m)] == 0, "tiny buffer overrun");
    }

    if (!zelvo::IsValidUtf8(text.text())) {
        if (const auto converted = zelvo::Cp949ToUtf8(text.text()))
            zfuzz::Check(zelvo::IsValidUtf8(*converted), "code page 949 conversion gave invalid UTF-8");
    } else {
        const std::size_t fit = zelvo::Utf8FitLength(text.text(), size / 2);
        zfuzz::Check(fit <= size / 2 && zelvo::IsValidUtf8(text.text().substr(0, fit)), "cut inside a character");
    }
    return 0;
}

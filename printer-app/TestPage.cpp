#include "printer-app/TestPage.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "imaging/Image.h"
#include "imaging/JpegEncode.h"
#include "printer-app/StateFolder.h"

namespace zelvo::app {

using zelvo::Image;

namespace {

constexpr unsigned kWidth = 643, kHeight = 1013;  // the card at 300 dpi, portrait

struct Rgb {
    std::uint8_t r, g, b;
};

Rgb DotAt(unsigned x, unsigned y)
{
    // A black frame the width of a few dots shows where the card's edges print.
    if (x < 12 || y < 12 || x >= kWidth - 12 || y >= kHeight - 12)
        return {0, 0, 0};
    static constexpr Rgb kBars[] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0},
                                    {255, 0, 0},   {0, 160, 0},   {0, 0, 255}};
    const unsigned band = (y - 12) * 3 / (kHeight - 24);
    if (band == 0)
        return kBars[(x - 12) * 6 / (kWidth - 24)];
    if (band == 1) {
        const auto v = static_cast<std::uint8_t>(255 - (x - 12) * 255 / (kWidth - 25));
        return {v, v, v};
    }
    // Fine lines: the print head's sharpness and the black panel.
    return ((x / 8) % 2 == 0) == ((y / 8) % 2 == 0) ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
}

}  // namespace

bool WriteTestCard(const std::string& path)
{
    Image card;
    if (!card.Create(kWidth, kHeight))
        return false;
    card.xdpi = card.ydpi = 300;
    card.jpegQuality = 95;
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            const Rgb c = DotAt(x, y);
            // The image keeps its rows bottom first, blue first.
            std::uint8_t* dot = card.At(static_cast<int>(x), static_cast<int>(kHeight - 1 - y));
            dot[0] = c.b;
            dot[1] = c.g;
            dot[2] = c.r;
        }
    std::vector<std::uint8_t> jpeg;
    std::string error;
    if (!EncodeJpeg(card, jpeg, error))
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, jpeg.data(), jpeg.size()) == static_cast<ssize_t>(jpeg.size());
    return ::close(fd) == 0 && written;
}

const char* TestPage(pappl_printer_t* printer, char* buffer, std::size_t size)
{
    const passwd* pw = ::getpwuid(::getuid());
    const std::string dir = StateFolderFor(std::getenv("HOME"), ::getuid(), pw ? pw->pw_dir : nullptr);
    // Made anew each time: PAPPL may remove a job's file when the job goes.
    const std::string path = dir + "/testpage-" + std::to_string(::getpid()) + ".jpg";
    if (dir.empty() || !WriteTestCard(path) || path.size() >= size) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Unable to write the test card '%s'.", path.c_str());
        return nullptr;
    }
    std::snprintf(buffer, size, "%s", path.c_str());
    return buffer;
}

}  // namespace zelvo::app

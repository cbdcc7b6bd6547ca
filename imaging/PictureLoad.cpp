/*
 * Reads a picture file from a descriptor into memory under a size cap, and turns picture bytes
 * into a page-sized picture. ReadPictureFile collects the bytes, and PictureOnPage decodes them,
 * picks the turn and places them.
 */
#include "imaging/PictureLoad.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zelvo {

bool ReadPictureFile(int fd, std::vector<std::uint8_t>& bytes, std::string& why)
{
    bytes.clear();
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read cut short by a signal is retried rather than reported as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::string("cannot read the picture: ") + std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        // The cap is checked before appending, so bytes never grows past it. The message shows it
        // in MiB: 64 << 20 shifted right by 20 gives 64.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxPictureFileBytes) {
            why = "the picture file is larger than " + std::to_string(kMaxPictureFileBytes >> 20) + " MiB";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

bool PictureOnPage(std::span<const std::uint8_t> bytes, int pageWidth, int pageHeight, int orientationRequested,
                   PictureScaling scaling, Picture& page, std::string& why)
{
    Picture picture;
    if (DecodePicture(bytes, picture, why) != kPictureOk)
        return false;
    // The picture is decoded first, so an undecodable picture reports its own reason even when the
    // page is also empty.
    if (pageWidth <= 0 || pageHeight <= 0) {
        why = "the page has no printable area";
        return false;
    }
    const PictureTurn turn = TurnFor(orientationRequested, picture.width, picture.height, pageWidth, pageHeight);
    page = PlacePicture(picture, pageWidth, pageHeight, turn, scaling);
    return true;
}

}  // namespace zelvo

// The one picture loader of the card path: a JPEG or PNG file read whole
// within one size limit, decoded and placed on the card page. The picture
// filter and the printer application both load designs through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/Picture.h"

namespace zelvo {

// Largest picture file read: far above any card design.
inline constexpr std::size_t kMaxPictureFileBytes = std::size_t{64} << 20;

// Reads the picture file on fd (not taken over) to its end. False, with
// the reason in why, when it cannot be read or is larger than the limit.
bool ReadPictureFile(int fd, std::vector<std::uint8_t>& bytes, std::string& why);

// Decodes the picture and places it on a white page of pageWidth x
// pageHeight dots, turned as orientation-requested asks (or as its shape
// says) and scaled. False, with the reason in why, when it does not decode
// or the page has no dots.
bool PictureOnPage(std::span<const std::uint8_t> bytes, int pageWidth, int pageHeight, int orientationRequested,
                   PictureScaling scaling, Picture& page, std::string& why);

}  // namespace zelvo

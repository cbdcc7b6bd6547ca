// JPEG and PNG documents become cards through the picture front end the
// filter uses: decoded (EXIF orientation applied), placed on the card page
// so landscape designs print upright, and sent as card sides through the
// printer's link.
#pragma once

#include <pappl/pappl.h>

namespace zelvo::app {

// Largest picture file taken; a card design is far smaller.
inline constexpr long kMaxPictureFile = 64L << 20;

void AddPictureFilters(pappl_system_t* system);

}  // namespace zelvo::app

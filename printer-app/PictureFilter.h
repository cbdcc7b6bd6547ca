// JPEG and PNG documents become cards through the picture front end the
// filter uses: decoded (EXIF orientation applied), placed on the card page
// so landscape designs print upright, and sent as card sides through the
// printer's link.
#pragma once

#include <pappl/pappl.h>

namespace zelvo::app {

void AddPictureFilters(pappl_system_t* system);

}  // namespace zelvo::app

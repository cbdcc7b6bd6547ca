// Print data: raster page to bitmap, bitmap to panels, panels to "$PTS".
#include "CKXDevice.h"

int CKXDevice::KXCL_PTSEx(int, std::span<const std::uint8_t>, int, int, int) { return 0; }
int CKXDevice::KXCL_PTSjpg(std::span<const std::uint8_t>, int, int, int) { return 0; }
int CKXDevice::KXCL_PTS(std::span<const std::uint8_t>, int) { return 0; }
int CKXDevice::MakeBmpHeader(std::span<std::uint8_t, 54>, int, int, int) { return 0; }

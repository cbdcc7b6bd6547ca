// The overlay areas: which option keyword selects which area code, and
// which rectangles of the overlay panel each code prints. The option
// parser (filter/PrintOption.cpp) and the pipeline
// (CKXCtrl_Print::KX_Image_VarnishSendEx) both read this one table; to
// change a window, change it here. Pure data.
#pragma once

#include <cstdint>
#include <span>

namespace zelvo {

// The card image as sent: landscape, 300 dpi.
inline constexpr int kCardWidth = 1013;
inline constexpr int kCardHeight = 643;

// left, top, right, bottom in the canvas as seen.
struct Area {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct OverlayArea {
    std::int32_t code;
    // The option value that selects the code; nullptr when none does.
    const char* keyword;
    // False: no overlay panel at all.
    bool printed;
    // The caller gives the black and white areas (code 1).
    bool callerAreas;
    // Varnished, and left out of it.
    Area black;
    Area white;
    // A second window left out, drawn with the first.
    Area extraWhite;
};

inline constexpr std::int32_t kOverlayFull = 0;
inline constexpr std::int32_t kOverlayNone = 256;

// Every known code; other codes print no overlay.
std::span<const OverlayArea> OverlayAreas();
// The entry of code, or nullptr.
const OverlayArea* FindOverlay(std::int32_t code);
// The code an option value selects; unknown words print the full overlay.
std::int32_t OverlayCodeForKeyword(const char* keyword);

}  // namespace zelvo

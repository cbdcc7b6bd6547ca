/*
 * A fixed table of seven overlay entries, with lookups by code and by keyword that scan it in
 * table order and return the first match.
 */
#include "imaging/OverlayAreas.h"

#include <array>
#include <cstring>

namespace zelvo {

namespace {

constexpr Area kFull{0, 0, kCardWidth, kCardHeight};
constexpr Area kMagneticStripe{0, 66, kCardWidth, 214};
constexpr Area kIsoWindow{106, 212, 260, 354};
constexpr Area kNarrowStripe{0, 70, kCardWidth, 144};

// Code 1 carries no rectangles because the caller supplies them; code 5 leaves out two windows;
// kOverlayNone is the only entry with printed false.
constexpr std::array<OverlayArea, 7> kOverlayAreas{{
    // code, keyword, printed, caller's areas, black, white, extra white
    {kOverlayFull, nullptr, true, false, kFull, {}, {}},
    {1, nullptr, true, true, {}, {}, {}},
    {2, "MS", true, false, kFull, kMagneticStripe, {}},
    {3, "ISO", true, false, kFull, kIsoWindow, {}},
    {4, nullptr, true, false, kFull, kNarrowStripe, {}},
    {5, nullptr, true, false, kFull, kIsoWindow, kNarrowStripe},
    {kOverlayNone, "None", false, false, {}, {}, {}},
}};

}  // namespace

std::span<const OverlayArea> OverlayAreas() { return kOverlayAreas; }

const OverlayArea* FindOverlay(std::int32_t code)
{
    for (const auto& o : kOverlayAreas)
        if (o.code == code)
            return &o;
    return nullptr;
}

std::int32_t OverlayCodeForKeyword(const char* keyword)
{
    // A null keyword, or one matching no entry, gives kOverlayFull; strcmp is case-sensitive, so
    // "ms" yields 0, not 2.
    if (keyword)
        for (const auto& o : kOverlayAreas)
            if (o.keyword && std::strcmp(o.keyword, keyword) == 0)
                return o.code;
    return kOverlayFull;
}

}  // namespace zelvo

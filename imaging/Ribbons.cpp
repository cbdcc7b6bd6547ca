/*
 * Keeps one constant table of ribbon entries and answers lookups into it. RibbonOf searches the
 * table for a code and falls back to a shared entry for unknown codes. RibbonFromSensor turns a
 * sensor byte into a code, which RibbonOf can then resolve.
 */
#include "imaging/Ribbons.h"

#include <algorithm>

namespace zelvo {

namespace {

constexpr const char* kColour = "#FFFF00#FF00FF#00FFFF#000000";
constexpr const char* kBlackInk = "#000000";

// Each code appears once. Rewrite and erase share frame ribbon byte 4 with the black entry and
// differ only in frameMode.
constexpr Ribbon kRibbons[] = {
    {kRibbonYmcko, "YMCKO ribbon", kColour, false, false, false, 0x00, 0},
    {kRibbonHalf, "Half-panel YMCKO ribbon", kColour, false, true, false, 0x80, 0},
    {kRibbonBlack, "Black ribbon", kBlackInk, true, false, false, 4, 0},
    {6, "Single-panel ribbon", kBlackInk, true, false, false, 6, 0},
    {11, "Single-panel ribbon", kBlackInk, true, false, false, 11, 0},
    {12, "Single-panel ribbon", kBlackInk, true, false, false, 12, 0},
    {13, "Single-panel ribbon", kBlackInk, true, false, false, 13, 0},
    {14, "Single-panel ribbon", kBlackInk, true, false, false, 14, 0},
    {15, "Single-panel ribbon", kBlackInk, true, false, false, 15, 0},
    {kRibbonRewrite, "Rewritable card", kBlackInk, true, false, false, 4, 2},
    {kRibbonErase, "Rewrite erase", kBlackInk, true, false, true, 4, 3},
};

// Codes the table does not list: printed as YMCKO, named as the filter
// always has named them.
constexpr Ribbon kOther{-1, "Single-panel ribbon", kBlackInk, false, false, false, 0x00, 0};

struct Sensed {
    std::uint8_t sensor;
    std::int32_t code;
};
constexpr Sensed kSensor[] = {
    {51, kRibbonHalf}, {53, kRibbonBlack}, {54, 6},  {56, kRibbonBlack}, {59, 11},
    {60, 12},          {61, 13},           {62, 14}, {63, 15},           {64, kRibbonBlack},
};

}  // namespace

std::span<const Ribbon> Ribbons() { return kRibbons; }

const Ribbon& RibbonOf(std::int32_t code)
{
    // This is a linear search, and the first match wins.
    const auto* r = std::find_if(std::begin(kRibbons), std::end(kRibbons), [&](const Ribbon& e) { return e.code == code; });
    // An unlisted code such as 7 gets kOther, whose frame bytes (0x00, 0) match the YMCKO entry.
    // The returned reference points into static storage, so it stays valid.
    return r != std::end(kRibbons) ? *r : kOther;
}

std::int32_t RibbonFromSensor(std::uint8_t sensed)
{
    // Several sensor bytes (53, 56, 64) all map to kRibbonBlack.
    for (const auto& s : kSensor)
        if (s.sensor == sensed)
            return s.code;
    // A byte missing from kSensor, for example 52, reads as YMCKO.
    return kRibbonYmcko;
}

}  // namespace zelvo

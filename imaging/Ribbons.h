// Every ribbon the printers know, in one table: the option reader, the
// pipeline, the frame builder and both print systems' reports read it.
#pragma once

#include <cstdint>
#include <span>

namespace zelvo {

struct Ribbon {
    std::int32_t code;  // nRibbon of the option record
    // As the print systems show it; its Korean is the printer
    // application's (printer-app/strings/ko.strings, keyed by this name).
    const char* name;
    const char* markerColors;  // CUPS marker-colors
    bool onePanel;  // no colour panels: the card takes the one-panel path
    bool halfPanel;  // the colour panel covers half the card
    bool erase;  // rewritable card erase
    std::uint8_t frameRibbon;  // ribbon byte of the "$PTS" header
    std::uint8_t frameMode;  // print mode byte of the "$PTS" header
};

// Ribbon codes with a meaning of their own.
inline constexpr std::int32_t kRibbonYmcko = 0;
inline constexpr std::int32_t kRibbonBlack = 4;
inline constexpr std::int32_t kRibbonHalf = 128;
inline constexpr std::int32_t kRibbonRewrite = 170;
inline constexpr std::int32_t kRibbonErase = 171;

std::span<const Ribbon> Ribbons();
// The entry of a code; codes outside the table read as YMCKO for the
// frame and as a one-panel ribbon for names, as the printers treat them.
const Ribbon& RibbonOf(std::int32_t code);
// The ribbon code of the printer's ribbon sensor byte ("!CRS").
std::int32_t RibbonFromSensor(std::uint8_t sensed);

}  // namespace zelvo

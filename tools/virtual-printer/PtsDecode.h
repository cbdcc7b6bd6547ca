// Decoding of the print-data frame "$PTS" as the printer receives it.
// Pure: bytes in, structure out; no I/O, so a fuzzer can build it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vprinter {

enum class Side { Front, Back };
enum class PanelKind { Colour, Black, Overlay };

struct PtsBlock {
    uint8_t letter = 0;
    size_t offset = 0;  // offset of the letter (its ESC is one before)
    std::vector<uint8_t> bytes;  // the block, letter included
};

struct PtsPanel {
    Side side = Side::Front;
    PanelKind kind = PanelKind::Colour;
    uint8_t code = 0;
    uint32_t size = 0;
    size_t offset = 0;  // where its JPEG starts in the frame
};

struct PtsCard {
    bool ok = false;
    uint32_t nLength = 0;
    size_t frameLength = 0;
    uint8_t sopP1 = 0;
    uint8_t ribbon = 0;
    uint8_t cardHigh = 0;
    uint8_t sideMode = 0;
    uint8_t overlayFlags = 0;
    bool twoSided = false;
    std::vector<PtsBlock> blocks;
    std::vector<PtsPanel> panels;  // in data order
    std::vector<std::string> errors;
    std::vector<std::string> notes;
};

inline constexpr size_t kPtsDataOffset = 509;
inline constexpr size_t kPtsParamOffset = 9;

// Checks the whole frame: ESC "$PTS", nLength, the parameter blocks and
// their order, the panel sizes against nLength, data at 509 and the CR.
[[nodiscard]] PtsCard DecodePts(std::span<const uint8_t> frame);

[[nodiscard]] const char* SideName(Side s);
[[nodiscard]] const char* PanelName(PanelKind k);
[[nodiscard]] std::string PtsCardToJson(const PtsCard& card);

}  // namespace vprinter

// The "$PTS" print-data frame of one card, built from memory: the 138-byte
// parameter block, the panel JPEGs in frame order and the side. Pure: no
// I/O, no log; the pipeline (CKXCtrl_Print::KX_PTSCmdExecute) encodes the
// panels, logs, sends the frame and reads the answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelvo::pts {

// The parameter block: sub-blocks at fixed places, each led by its letter
// (its ESC prefix is written only into the frame).
inline constexpr std::size_t kPtsCmdSize = 138;
inline constexpr std::size_t kSOP = 0, kSOPLen = 3;
inline constexpr std::size_t kSPT = 3, kSPTLen = 7;
inline constexpr std::size_t kDataMode = 10, kDataModeLen = 5;
inline constexpr std::size_t kCBlock = 15, kCBlockLen = 3;
inline constexpr std::size_t kOBlock1 = 18, kOBlockLen = 8;
inline constexpr std::size_t kTCB1 = 26, kTCBLen = 13;
inline constexpr std::size_t kTCB1_K = 39;
inline constexpr std::size_t kTCB1_O = 52;
inline constexpr std::size_t kOBlock2 = 78;
inline constexpr std::size_t kTCB2 = 86;
inline constexpr std::size_t kTCB2_K = 99;
inline constexpr std::size_t kTCB2_O = 112;
static_assert(kTCB2_O + 2 * kTCBLen == kPtsCmdSize);

// Frame layout: the parameter area spans offsets 9 to 508, JPEG data
// starts at 509.
inline constexpr std::size_t kFrameHeader = 9;
inline constexpr std::size_t kParamArea = 500;
inline constexpr std::size_t kFrameDataStart = kFrameHeader + kParamArea;

using ParamBlock = std::array<std::uint8_t, kPtsCmdSize>;

// The panels in frame order.
enum Panel : std::size_t {
    kFrontColourPanel,
    kFrontBlackPanel,
    kFrontOverlayPanel,
    kBackColourPanel,
    kBackBlackPanel,
    kBackOverlayPanel,
    kPanelCount
};
using Panels = std::array<std::span<const std::uint8_t>, kPanelCount>;

// The block of a fresh card: ribbon, card height code, monochrome flag and
// the front colour JPEG's size (negative counts as 0).
void MakeHeader(ParamBlock& cmd, int ribbon, int cardHigh, bool mono, int frontColourSize);

struct Built {
    // False when the frame would pass 2 GiB; nothing else is set then.
    bool ok = false;
    // The length field: parameter area and data.
    std::uint64_t nLength = 0;
    // Bytes of ESC-led blocks in the parameter area.
    std::size_t blockBytes = 0;
    // Black panels present: 1 front, 2 back.
    int blacks = 0;
    // Bytes to send (the buffer holds one more, a 0).
    std::size_t length = 0;
    // Which panels' data went into the frame.
    std::array<bool, kPanelCount> appended{};
};

// The frame's start: header and parameter area. The panels follow it in
// frame order, then one CR.
using Head = std::array<std::uint8_t, kFrameDataStart>;

// Completes the panel blocks of cmd from the panels' sizes and writes the
// frame's start into head, so the frame can go out in pieces without a
// copy of the panels.
Built BuildHead(ParamBlock& cmd, const Panels& panels, bool twoSided, Head& head);

// The frame as the pieces it goes out in: head, the panels that carry data
// in frame order, and the closing CR. They are views into head, the panels
// and a constant, kept in storage.
using Pieces = std::array<std::span<const std::uint8_t>, kPanelCount + 2>;
std::span<const std::span<const std::uint8_t>> FramePieces(const Head& head, const Panels& panels, Pieces& storage);
// The pieces joined into frame (resized to them and one 0 after them).
void JoinPieces(std::span<const std::span<const std::uint8_t>> pieces, std::vector<std::uint8_t>& frame);

// Completes the panel blocks of cmd from the panels' sizes (a block whose
// panel is empty is dropped) and builds the frame into frame (resized to
// the frame and one 0). One-sided cards carry no back blocks.
Built Build(ParamBlock& cmd, const Panels& panels, bool twoSided, std::vector<std::uint8_t>& frame);

}  // namespace zelvo::pts

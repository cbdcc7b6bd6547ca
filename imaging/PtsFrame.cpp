/*
 * Builds one card's "$PTS" frame from a parameter block and the panel JPEGs. MakeHeader fills the
 * block for a fresh card. BuildHead writes the real panel sizes into it and drops optional blocks
 * without data. It then packs the blocks that remain, each led by ESC, into the head's parameter
 * area. FramePieces lists the head, the non-empty panels and a closing CR without copying them.
 * JoinPieces, or Build, concatenates these into one buffer. BuildHead decides which blocks are
 * present from their lead bytes, so the block must be filled before it runs.
 */
#include "imaging/PtsFrame.h"

#include <algorithm>
#include <cstdint>

#include "imaging/FrameBytes.h"
#include "imaging/Ribbons.h"

namespace zelvo::pts {

using frame::kCr;
using frame::kEsc;
using frame::PutBe32;

void MakeHeader(ParamBlock& cmd, int ribbonCode, int cardHigh, bool mono, int frontColourSize)
{
    cmd.fill(0);
    std::uint8_t* b = cmd.data();

    b[kSOP] = 'P';
    const Ribbon& r = RibbonOf(ribbonCode);
    b[kSOP + 1] = r.frameMode;
    b[kSPT] = 'R';
    b[kSPT + 1] = r.frameRibbon;
    b[kSPT + 2] = 0x01;
    // Only the low byte of cardHigh is kept: 16 gives 0x10, and 300 gives 0x2C.
    b[kSPT + 4] = static_cast<std::uint8_t>(cardHigh & 0xFF);

    b[kDataMode] = 'F';
    b[kDataMode + 2] = 1;

    b[kCBlock] = 0x43;
    b[kCBlock + 1] = 0xFF;

    b[kOBlock1] = 'O';

    b[kTCB1] = 'T';
    b[kTCB1 + 1] = mono ? 0x20 : 0x00;
    // The size goes big-endian at byte 9 of the 13-byte colour block. A negative size is written
    // as 0.
    PutBe32(b + kTCB1 + 9, static_cast<std::uint32_t>(std::max(frontColourSize, 0)));
}

Built BuildHead(ParamBlock& block, const Panels& panels, bool twoSided, Head& head)
{
    Built built;
    std::uint8_t* cmd = block.data();
    const auto size32 = [&](Panel p) { return static_cast<std::uint32_t>(panels[p].size()); };

    // The colour blocks; the back's goes out even when its JPEG is empty.
    if (twoSided)
        PutBe32(cmd + kTCB2 + 9, size32(kBackColourPanel));
    // This replaces the size MakeHeader stored with the actual length of the front colour panel.
    PutBe32(cmd + kTCB1 + 9, size32(kFrontColourPanel));
    struct Optional {
        std::size_t block;
        Panel panel;
        std::uint8_t code, p3;
    };
    constexpr std::array<Optional, 4> kOptional{{
        {kTCB1_K, kFrontBlackPanel, 0x0B, 0},
        {kTCB1_O, kFrontOverlayPanel, 0x10, 1},
        {kTCB2_K, kBackBlackPanel, 0x8B, 0},
        {kTCB2_O, kBackOverlayPanel, 0x90, 2},
    }};
    for (const auto& o : kOptional) {
        // An optional block is kept only when its lead byte is already set and its panel has data.
        // Otherwise its lead byte is cleared so the packing loop skips it. Overlays also set bits
        // in data-mode byte 3: 1 for the front, 2 for the back.
        if (cmd[o.block] != 0 && !panels[o.panel].empty()) {
            cmd[o.block + 1] = o.code;
            PutBe32(cmd + o.block + 9, size32(o.panel));
            cmd[kDataMode + 3] |= o.p3;
        } else {
            cmd[o.block] = 0;
        }
    }

    std::uint64_t dataBytes = 0;
    for (const auto& p : panels)
        dataBytes += p.size();
    const std::uint64_t nLength = kParamArea + dataBytes;
    const std::uint64_t frameLength = nLength + frame::kOverhead;
    // When the frame is too long, ok stays false and head is left unwritten.
    if (frameLength > INT32_MAX)
        return built;
    built.ok = true;
    built.nLength = nLength;

    // Header and parameter area; every byte of head is written.
    std::uint8_t* f = head.data();
    // The blocks are packed tightly from the start of the 500-byte area, so the bytes after them
    // must be zero. All 12 blocks with their ESC bytes take 124 bytes.
    std::fill_n(f + kFrameHeader, kParamArea, std::uint8_t{0});
    frame::WriteHeader(head, "$PTS", static_cast<std::uint32_t>(nLength));
    struct Block {
        std::size_t at, len;
    };
    constexpr std::array<Block, 12> kBlocks{{
        {kSOP, kSOPLen},
        {kSPT, kSPTLen},
        {kDataMode, kDataModeLen},
        {kCBlock, kCBlockLen},
        {kOBlock1, kOBlockLen},
        {kTCB1, kTCBLen},
        {kTCB1_K, kTCBLen},
        {kTCB1_O, kTCBLen},
        {kOBlock2, kOBlockLen},
        {kTCB2, kTCBLen},
        {kTCB2_K, kTCBLen},
        {kTCB2_O, kTCBLen},
    }};
    std::size_t k = 0;
    for (const auto& b : kBlocks) {
        // Absent blocks are skipped. On a one-sided card every block from kOBlock2 on is skipped
        // as well, even when set.
        if (cmd[b.at] == 0 || (!twoSided && b.at >= kOBlock2))
            continue;
        f[kFrameHeader + k] = kEsc;
        std::copy_n(cmd + b.at, b.len, f + kFrameHeader + k + 1);
        k += 1 + b.len;
    }
    built.blockBytes = k;
    // The back's black bit counts only on a two-sided card.
    if (twoSided)
        built.blacks = (cmd[kTCB1_K] != 0 ? 1 : 0) | (cmd[kTCB2_K] != 0 ? 2 : 0);
    else
        built.blacks = cmd[kTCB1_K] != 0 ? 1 : 0;
    for (std::size_t i = 0; i < kPanelCount; ++i)
        built.appended[i] = !panels[i].empty();
    built.length = static_cast<std::size_t>(frameLength);
    return built;
}

std::span<const std::span<const std::uint8_t>> FramePieces(const Head& head, const Panels& panels, Pieces& storage)
{
    // kEnd is static, so the span stored for it stays valid after the call returns. At most 1 + 6
    // + 1 pieces fill storage.
    static constexpr std::uint8_t kEnd[] = {kCr};
    std::size_t count = 0;
    storage[count++] = head;
    for (const auto& panel : panels)
        if (!panel.empty())
            storage[count++] = panel;
    storage[count++] = kEnd;
    return std::span(storage).first(count);
}

void JoinPieces(std::span<const std::span<const std::uint8_t>> pieces, std::vector<std::uint8_t>& frame)
{
    // Every byte is written, so a reused buffer is not cleared first.
    std::size_t total = 0;
    for (const auto piece : pieces)
        total += piece.size();
    // The extra byte holds the trailing 0, which is not counted as part of the frame.
    frame.resize(total + 1);
    std::size_t at = 0;
    for (const auto piece : pieces) {
        std::copy(piece.begin(), piece.end(), frame.begin() + static_cast<std::ptrdiff_t>(at));
        at += piece.size();
    }
    frame[at] = 0x00;  // after the frame, not sent
}

Built Build(ParamBlock& block, const Panels& panels, bool twoSided, std::vector<std::uint8_t>& frame)
{
    Head head;
    const Built built = BuildHead(block, panels, twoSided, head);
    // When the frame is too long, frame is left untouched.
    if (!built.ok)
        return built;
    Pieces storage;
    JoinPieces(FramePieces(head, panels, storage), frame);
    return built;
}

}  // namespace zelvo::pts

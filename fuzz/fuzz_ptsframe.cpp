// The pure "$PTS" frame builder, fed from memory: a parameter block (made
// by MakeHeader from the input's choices, or taken raw), six panels of any
// size and the side. Whatever the block holds, the frame must be laid out
// as the header says, with every panel's bytes where they belong.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "imaging/FrameBytes.h"
#include "imaging/PtsFrame.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace pts = zelvo::pts;
    zfuzz::Reader in({data, size});
    const std::uint8_t flags = in.Byte();
    const bool twoSided = (flags & 1) != 0;
    pts::ParamBlock block{};
    if (flags & 2) {
        const auto raw = in.Take(block.size());
        std::copy(raw.begin(), raw.end(), block.begin());
    } else {
        const int ribbon = in.Byte();
        const int high = in.Byte();
        pts::MakeHeader(block,
                        ribbon == 200   ? 170
                        : ribbon == 201 ? 171
                                        : ribbon,
                        high, (flags & 4) != 0, static_cast<std::int8_t>(in.Byte()));
        // Letters of the optional blocks, as the pipeline sets them.
        for (std::size_t at : {pts::kTCB1_K, pts::kTCB1_O, pts::kTCB2_K, pts::kTCB2_O})
            if (in.Byte() & 1)
                block[at] = 'T';
    }
    std::vector<zfuzz::HeapCopy> copies;
    copies.reserve(pts::kPanelCount);
    pts::Panels panels;
    std::size_t dataBytes = 0;
    for (std::size_t i = 0; i < pts::kPanelCount; ++i) {
        const std::size_t low = in.Byte();
        const std::size_t want = low | (std::size_t{in.Byte()} << 8);
        copies.emplace_back(in.Take(want));
        panels[i] = copies.back().span();
        dataBytes += panels[i].size();
    }

    std::vector<std::uint8_t> frame(3, 0xAA);
    const pts::Built built = pts::Build(block, panels, twoSided, frame);
    zfuzz::Check(built.ok, "a small card was refused");
    zfuzz::Check(built.nLength == pts::kParamArea + dataBytes, "length field counts other bytes");
    zfuzz::Check(built.length == built.nLength + zelvo::frame::kOverhead, "frame size");
    zfuzz::Check(frame.size() == built.length + 1 && frame.back() == 0, "buffer size or its closing zero");
    zfuzz::Check(frame[0] == zelvo::frame::kEsc && std::equal(frame.begin() + 1, frame.begin() + 5, "$PTS"),
                 "frame header");
    const std::uint32_t field =
        (std::uint32_t{frame[5]} << 24) | (std::uint32_t{frame[6]} << 16) | (std::uint32_t{frame[7]} << 8) | frame[8];
    zfuzz::Check(field == built.nLength, "length field");
    zfuzz::Check(frame[built.length - 1] == zelvo::frame::kCr, "closing CR");
    zfuzz::Check(built.blockBytes <= pts::kParamArea, "blocks overflow the parameter area");
    zfuzz::Check(built.blacks >= 0 && built.blacks <= 3, "black panel flags");
    std::size_t at = pts::kFrameDataStart;
    for (std::size_t i = 0; i < pts::kPanelCount; ++i) {
        zfuzz::Check(built.appended[i] == !panels[i].empty(), "appended flag");
        zfuzz::Check(std::equal(panels[i].begin(), panels[i].end(), frame.begin() + static_cast<std::ptrdiff_t>(at)),
                     "panel bytes out of place");
        at += panels[i].size();
    }
    return 0;
}

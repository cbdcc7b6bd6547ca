// The virtual printer's "$PTS" decoder, fed from memory: whatever the
// frame, the decoder reports and never reads outside it.
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "tools/virtual-printer/PtsDecode.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zfuzz::HeapCopy frame({data, size});
    const vprinter::PtsCard card = vprinter::DecodePts(frame.span());
    zfuzz::Check(card.ok || !card.errors.empty(), "refused frame without a reason");
    // A panel that does not fit keeps size 0: pictures are cut only from inside the frame.
    for (const auto& p : card.panels)
        zfuzz::Check(p.size == 0 || (p.offset < size && p.size < size - p.offset), "panel outside the frame");
    for (const auto& b : card.blocks)
        zfuzz::Check(b.offset < size && b.bytes.size() <= size - b.offset, "block outside the frame");
    (void)vprinter::PtsCardToJson(card);
    return 0;
}

// The picture front end of the image filter: JPEG or PNG bytes from memory,
// then placement on a small card page in every turn and scaling.
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "imaging/Picture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zfuzz::HeapCopy file({data, size});
    zelvo::Picture pic;
    std::string error;
    if (zelvo::DecodePicture(file.span(), pic, error) != zelvo::kPictureOk) {
        zfuzz::Check(pic.width == 0 && pic.rgb.empty() && !error.empty(), "refused picture left pixels or no reason");
        return 0;
    }
    zfuzz::Check(pic.width > 0 && pic.height > 0, "accepted picture has no size");
    zfuzz::Check(pic.rgb.size() == pic.Stride() * static_cast<std::size_t>(pic.height), "pixel buffer size");
    // Keep the fuzzer fast: place only small pictures.
    if (static_cast<std::uint64_t>(pic.width) * static_cast<std::uint64_t>(pic.height) > 1u << 16)
        return 0;
    const auto turn = zelvo::TurnFor(0, pic.width, pic.height, 32, 51);
    for (auto scaling : {zelvo::PictureScaling::kFill, zelvo::PictureScaling::kFit, zelvo::PictureScaling::kNone}) {
        const zelvo::Picture page = zelvo::PlacePicture(pic, 32, 51, turn, scaling);
        zfuzz::Check(page.width == 32 && page.height == 51 && page.rgb.size() == 32u * 51u * 3u, "page size");
    }
    return 0;
}

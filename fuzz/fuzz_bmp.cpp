// The image layer's BMP decoder, fed from memory. A decoded picture must
// survive a trip through the encoder unchanged, and the pure operations
// that follow in the pipeline must take whatever the decoder accepts.
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "imaging/Image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zfuzz::HeapCopy bmp({data, size});
    zelvo::Image img;
    std::string error;
    if (!zelvo::DecodeBmp(bmp.span(), img, error)) {
        zfuzz::Check(!img.IsValid() && !error.empty(), "refused bitmap left an image or no reason");
        return 0;
    }
    zfuzz::Check(img.IsValid(), "accepted bitmap gave no image");
    zfuzz::Check(img.pixels.size() == img.Stride() * static_cast<std::size_t>(img.height), "pixel buffer size");

    const auto encoded = zelvo::EncodeBmp(img);
    const zfuzz::HeapCopy again(encoded);
    zelvo::Image back;
    zfuzz::Check(zelvo::DecodeBmp(again.span(), back, error), "own encoding refused");
    zfuzz::Check(back.width == img.width && back.height == img.height && back.pixels == img.pixels,
                 "round trip changed the picture");

    zelvo::Image turned = zelvo::RotateRight(img);
    zfuzz::Check(turned.width == img.height && turned.height == img.width, "quarter turn size");
    zelvo::Image small = zelvo::Resample(turned, 7, 5);
    zelvo::FlipVertical(small);
    zelvo::DrawHLine(small, -3, 100, 2, 1, 2, 3);
    return 0;
}

// The picture filter's front end: a camera-sized JPEG decoded and placed on
// the card page at 300 and 600 dpi, and a card-sized PNG placed dot for dot.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "imaging/Picture.h"
#include "tests/picture/PictureWrite.h"

namespace {

// Fills the picture with a fixed byte pattern, (i*7) xor (i>>9), so the JPEG encoder has texture
// to compress and every run sees the same data. The loop covers Stride() times height bytes, so it
// fills any row padding as well.
zelvo::Picture Pattern(int w, int h)
{
    zelvo::Picture p;
    p.width = w;
    p.height = h;
    p.rgb.resize(p.Stride() * static_cast<std::size_t>(h));
    for (std::size_t i = 0; i < p.rgb.size(); ++i)
        p.rgb[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
    return p;
}

std::vector<std::uint8_t> Jpeg(const zelvo::Picture& p, bool progressive)
{
    return zelvo::test::WriteJpeg(p, {.progressive = progressive, .quality = 90});
}

void BM_CameraJpegOnCard(benchmark::State& state)
{
    // range(1) chooses progressive or baseline coding. The file is encoded once, before the timed
    // loop, so each iteration measures only decoding and placing.
    const auto file = Jpeg(Pattern(4000, 3000), state.range(1) != 0);
    // range(0) is the dpi. 300 gives scale 1, a 643 x 1013 page, and 600 gives scale 2, a 1286 x
    // 2026 page.
    const int scale = static_cast<int>(state.range(0)) / 300;
    for (auto _ : state) {
        zelvo::Picture pic;
        std::string error;
        // A failed decode is reported, but this iteration still goes on to place whatever pic
        // holds.
        if (zelvo::DecodePicture(file, pic, error) != zelvo::kPictureOk)
            state.SkipWithError(error.c_str());
        const auto turn = zelvo::TurnFor(0, pic.width, pic.height, 643 * scale, 1013 * scale);
        benchmark::DoNotOptimize(
            zelvo::PlacePicture(pic, 643 * scale, 1013 * scale, turn, zelvo::PictureScaling::kFill));
    }
}
// The arguments are {dpi, progressive}: baseline coding at 300 and 600 dpi, and progressive coding
// at 300 dpi only.
BENCHMARK(BM_CameraJpegOnCard)->Args({300, 0})->Args({600, 0})->Args({300, 1})->Unit(benchmark::kMillisecond);

void BM_CardSizedDesignOnCard(benchmark::State& state)
{
    // Turned clockwise, the 1013 x 643 design exactly covers the 643 x 1013 page, so this case
    // measures placement with no resampling.
    const zelvo::Picture design = Pattern(1013, 643);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            zelvo::PlacePicture(design, 643, 1013, zelvo::PictureTurn::kClockwise, zelvo::PictureScaling::kFill));
}
BENCHMARK(BM_CardSizedDesignOnCard)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

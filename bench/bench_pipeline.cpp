// One card side through the whole pipeline against the floor set by the
// JPEG encoder alone for the same three panels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <time.h>
#include <vector>

#include "imaging/CKXCtrl_Print.h"
#include "imaging/PrinterChannel.h"
#include "imaging/ImageFx.h"
#include "imaging/ImageFxWide.h"
#include "imaging/Image.h"
#include "imaging/JpegEncode.h"

namespace {

// Accepts every write and only counts its bytes. It answers no read and never sleeps, so the
// timings hold only the pipeline's own work.
class QuietHost final : public zelvo::PrinterChannel {
public:
    std::size_t bytes = 0;
    bool Write(std::span<const std::uint8_t> b) override
    {
        bytes += b.size();
        return true;
    }
    void Flush() override { }
    long Read(std::span<std::uint8_t>, std::chrono::milliseconds) override { return 0; }
    void Sleep(std::chrono::milliseconds) override { }
    void Log(std::string_view) override { }
    std::time_t Now() override { return 0; }
    std::string DumpDir() override { return "/nonexistent/"; }
};

// The card page in dots, portrait: 643 wide and 1013 high.
constexpr int kW = 643;
constexpr int kH = 1013;

// A photo-like page: smooth shading, a face-like blob, text-like dark
// strokes (for black extraction) and sensor noise.
std::vector<std::uint8_t> PageBmp()
{
    zelvo::Image page;
    page.Create(kW, kH);
    // The fixed seed makes the page, and so the work done on it, the same in every run.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 4.0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The blob is centred at (320, 350) with radii of 180 x 220 dots. At the centre blob
            // is 1, so r starts from 210 before its sine term is added.
            const double dx = (x - 320.0) / 180.0, dy = (y - 350.0) / 220.0;
            const double blob = std::exp(-(dx * dx + dy * dy));
            double r = 90 + 120 * blob + 40 * std::sin(x / 60.0);
            double g = 110 + 80 * blob + 30 * std::cos(y / 80.0);
            double b = 150 - 60 * blob + 20 * std::sin((x + y) / 90.0);
            // Below row 800, every third 6-dot column band in every other 9-row band is set near
            // black (15). These are the strokes that black extraction picks up.
            if (y > 800 && (x / 6) % 3 == 0 && (y / 9) % 2 == 0)
                r = g = b = 15;
            std::uint8_t* p = page.At(x, y);
            // The clamp comes before the cast, so noise pushing a value past 0 or 255 saturates
            // instead of wrapping.
            p[0] = static_cast<std::uint8_t>(std::clamp(r + noise(rng), 0.0, 255.0));
            p[1] = static_cast<std::uint8_t>(std::clamp(g + noise(rng), 0.0, 255.0));
            p[2] = static_cast<std::uint8_t>(std::clamp(b + noise(rng), 0.0, 255.0));
        }
    return zelvo::EncodeBmp(page);
}

void Defaults(CKXCtrl_Print& p)
{
    p.TakeOptions(zelvo::kDefaultPrintOption);
    // The default options are taken first. Setting black use afterwards makes this setting
    // override whatever the defaults hold.
    p.m_nBlackUse = 1;  // black extraction on
}

const std::vector<std::uint8_t>& Bmp()
{
    // Built once on the first call and shared by every benchmark, so generating the page is never
    // part of a timing.
    static const auto bmp = PageBmp();
    return bmp;
}

// Bitmap to sent frame: decode, resample check, turn, adjustments, black
// and overlay panels, three JPEGs, frame. The caller's JPEG and frame
// buffers live across sides, as the pipeline's own do.
std::size_t CardSide(CKXCtrl_Print& pipe, QuietHost& host)
{
    // Static, so their capacity carries over from side to side like the pipeline's own buffers.
    // Only the first call pays for growing them.
    static std::vector<std::uint8_t> jpeg;
    static std::vector<std::uint8_t> frame;
    const auto& bmp = Bmp();
    const int n = pipe.MakeImageBuf(0x00, bmp, static_cast<int>(bmp.size()), kW, kH, jpeg);
    int length = 0;
    pipe.KX_PTSCmdExecute(0x00, frame, length, jpeg, n);
    // The byte count is reset so it does not grow across iterations. The frame length is returned
    // so the work stays observable.
    host.bytes = 0;
    return static_cast<std::size_t>(length);
}

struct Panels {
    zelvo::Image colour, black, overlay;
};

const Panels& FinishedPanels()
{
    // Built once from the same bitmap and options, but with 0x10 as MakeImageBuf's first argument
    // where CardSide passes 0x00. The three panel images are then copied out of the pipeline's
    // members.
    static const Panels panels = [] {
        QuietHost host;
        CKXCtrl_Print pipe;
        pipe.SetHost(&host);
        Defaults(pipe);
        std::vector<std::uint8_t> jpeg;
        const auto& bmp = Bmp();
        pipe.MakeImageBuf(0x10, bmp, static_cast<int>(bmp.size()), kW, kH, jpeg);
        return Panels{pipe.m_srcImg, pipe.m_srcImgK, pipe.m_srcImgO};
    }();
    return panels;
}

std::size_t JpegFloor()
{
    const auto& p = FinishedPanels();
    // Static, so the output buffer keeps its capacity across calls, as CardSide's buffers do. Both
    // sides of the ratio then reuse memory alike.
    static std::vector<std::uint8_t> out;
    std::string error;
    std::size_t total = 0;
    // Each panel is encoded into the same buffer, which ends up holding only the last one. The
    // summed sizes are returned so the encoding cannot be optimised away.
    for (const auto* img : {&p.colour, &p.black, &p.overlay}) {
        zelvo::EncodeJpeg(*img, out, error);
        total += out.size();
    }
    return total;
}

void BM_CardSidePipeline(benchmark::State& state)
{
    QuietHost host;
    CKXCtrl_Print pipe;
    pipe.SetHost(&host);
    Defaults(pipe);
    for (auto _ : state)
        benchmark::DoNotOptimize(CardSide(pipe, host));
}
BENCHMARK(BM_CardSidePipeline)->Unit(benchmark::kMillisecond);

void BM_JpegFloorThreePanels(benchmark::State& state)
{
    // The panels are built before timing starts, so the first iteration does not pay for them.
    FinishedPanels();
    for (auto _ : state)
        benchmark::DoNotOptimize(JpegFloor());
}
BENCHMARK(BM_JpegFloorThreePanels)->Unit(benchmark::kMillisecond);

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Median of the thread's CPU time: on a busy machine wall time measures the
// neighbours as much as the code.
template <typename F>
double MedianMs(F&& f, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const double t0 = ThreadCpuMs();
        benchmark::DoNotOptimize(f());
        ms.push_back(ThreadCpuMs() - t0);
    }
    std::sort(ms.begin(), ms.end());
    // With 21 runs this is ms[10], the 11th smallest. With an even count it takes the upper of the
    // two middle values.
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // After the library's own runs, a second pass compares pipeline and floor for each SIMD
    // target, using a fresh pipeline set up like the benchmarks'.
    QuietHost host;
    CKXCtrl_Print pipe;
    pipe.SetHost(&host);
    Defaults(pipe);
    // The panels are built ahead of time so that neither the first floor timing nor any target's
    // timing includes building them.
    FinishedPanels();
    const auto report = [&](const std::string& target) {
        const double pipeline = MedianMs([&] { return CardSide(pipe, host); }, 21);
        const double floor = MedianMs(JpegFloor, 21);
        std::printf("%s: card side pipeline %.2f ms, JPEG floor %.2f ms (CPU time, median of 21), ratio %.2f "
                    "(target <= 2.00)\n",
                    target.c_str(), pipeline, floor, pipeline / floor);
    };
    // Each target this processor runs is forced in turn, so the ratio is reported once per
    // instruction set.
    for (const auto& target : zelvo::simd::Targets()) {
        zelvo::simd::UseTarget(target);
        report(target);
    }
    zelvo::simd::UseTarget("");
    return 0;
}

// The optimised pixel code against the plain reference, byte by byte.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <hwy/targets.h>

#include <random>
#include <tuple>

#include "imaging/ImageFx.h"
#include "imaging/ImageFxWide.h"
#include "tests/imaging/PipelineFixture.h"
#include "tests/imaging/Reference.h"

using zelvo::Image;

namespace {

// Smooth areas, edges, near-white, near-black and noise: the cases where
// rounding and clamping differ.
Image PhotoLike(int w, int h, unsigned seed)
{
    // A fixed seed gives the same picture on every run. The ±12 noise pushes values past 0 and
    // 255, so the clamps below take effect.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    Image img;
    img.Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.At(x, y);
            // Blue rises across the width and green down the height, and red wraps modulo 256
            // along the diagonal. Example: w = 97, x = 96 gives b = 24480 / 97 = 252.
            int b = (x * 255) / w, g = (y * 255) / h, r = ((x + y) * 3) % 256;
            if ((x / 37 + y / 23) % 5 == 0)
                b = g = r = 255;
            // Checked after the white tiles, so the dark tiles (value 20) win where both apply.
            if ((x / 51 + y / 41) % 7 == 0)
                b = g = r = 20;
            // Bytes are stored blue, green, red; the saturation failure message below prints them
            // in that order.
            p[0] = static_cast<std::uint8_t>(std::clamp(b + noise(rng), 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(g + noise(rng), 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(r + noise(rng), 0, 255));
        }
    return img;
}

// Index of the first differing byte, or -1; keeps failure output short.
long FirstDiff(const Image& a, const Image& b)
{
    // A size mismatch returns 0, so it still fails the comparison with -1.
    if (a.pixels.size() != b.pixels.size())
        return 0;
    const auto m = std::mismatch(a.pixels.begin(), a.pixels.end(), b.pixels.begin());
    // The result is a byte index, not a pixel index; divide by 3 to get the pixel.
    return m.first == a.pixels.end() ? -1 : static_cast<long>(m.first - a.pixels.begin());
}

// Each test runs once per instruction set this processor has, the vector
// loops forced to it.
template <typename Base>
class OnTarget : public Base, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the target is forced. A target that cannot be selected
        // fails the test at once.
        Base::SetUp();
        ASSERT_TRUE(zelvo::simd::UseTarget(GetParam()));
    }
    void TearDown() override
    {
        // Selecting "" returns to the first listed target, so later tests do not inherit the one
        // forced here.
        zelvo::simd::UseTarget("");
        Base::TearDown();
    }
};

using Reference = OnTarget<::testing::Test>;

// Each instance is named after its target.
std::string TargetName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Simd, Reference, ::testing::ValuesIn(zelvo::simd::Targets()), TargetName);

TEST(SimdTargets, ForcedTargetIsTheOneInUse)
{
    const auto targets = zelvo::simd::Targets();
    // The list must not be empty and must end with "scalar".
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.back(), "scalar");
    for (const auto& t : targets) {
        ASSERT_TRUE(zelvo::simd::UseTarget(t));
        EXPECT_EQ(zelvo::simd::CurrentTarget(), t);
    }
    // An unknown name is refused and leaves the last choice, targets.back(), in use.
    EXPECT_FALSE(zelvo::simd::UseTarget("no-such-target"));
    EXPECT_EQ(zelvo::simd::CurrentTarget(), targets.back());
    ASSERT_TRUE(zelvo::simd::UseTarget(""));
    // An empty name selects the first target in the list.
    EXPECT_EQ(zelvo::simd::CurrentTarget(), targets.front());
}

#if defined(__x86_64__)
// On x86-64 the targets come from our own processor check instead of
// Highway's library; both must name the same ones.
TEST(SimdTargets, ProcessorCheckAgreesWithHighwaysLibrary)
{
    // RTLD_LOCAL keeps the loaded library's symbols from being used to resolve later loads.
    void* lib = dlopen("libhwy.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        GTEST_SKIP() << "libhwy.so.1 is not installed";
    using Supported = std::int64_t (*)();
    // dlsym takes the raw symbol name, so the function is looked up by its mangled name.
    const auto theirs = reinterpret_cast<Supported>(dlsym(lib, "_ZN3hwy16SupportedTargetsEv"));
    ASSERT_NE(theirs, nullptr);
    // Both sides are target bitmasks, printed in hex on failure.
    EXPECT_EQ(hwy::SupportedTargets(), theirs()) << std::hex << hwy::SupportedTargets() << " " << theirs();
    dlclose(lib);
    ASSERT_TRUE(zelvo::simd::UseTarget(""));
}
#endif

TEST_P(Reference, UnsharpMatchesForEveryLevel)
{
    {
        const Image src = PhotoLike(97, 61, 1);
        for (int level : {1, 8, 15}) {
            Image a = src, b = src;
            zelvo::UnsharpMask(a, level);
            zelvo::ref::Unsharp(b, level);
            ASSERT_EQ(FirstDiff(a, b), -1) << "level " << level;
        }
        // These tiny sizes put every pixel on a border.
        for (auto [w, h] : {std::pair{1, 1}, {2, 1}, {1, 3}, {2, 2}, {3, 2}}) {
            Image a = PhotoLike(w, h, 2), b = a;
            zelvo::UnsharpMask(a, 8);
            zelvo::ref::Unsharp(b, 8);
            ASSERT_EQ(FirstDiff(a, b), -1) << w << "x" << h;
        }
    }
}

TEST_P(Reference, BlurAndSharpenMatchTheFormulasForEveryInput)
{
    // Every (a, b, c) of the blur's three taps, and every (value, blur)
    // pair for each sharpening level.
    const auto w = zelvo::BlurKernel();
    // 256³ entries cover every (a, b, c) triple: a is the low byte of i, b the middle byte and c
    // the high byte. Example: i = 0x030201 gives a = 1, b = 2, c = 3.
    constexpr std::size_t kAll = 256 * 256 * 256;
    std::vector<std::uint8_t> a(kAll), b(kAll), c(kAll), out(kAll);
    for (std::size_t i = 0; i < kAll; ++i) {
        a[i] = static_cast<std::uint8_t>(i);
        b[i] = static_cast<std::uint8_t>(i >> 8);
        c[i] = static_cast<std::uint8_t>(i >> 16);
    }
    zelvo::simd::Blur(a.data(), b.data(), c.data(), out.data(), kAll, w[0], w[1], w[2]);
    for (std::size_t i = 0; i < kAll; ++i) {
        // The sum is built in the same order in float and rounded by adding 0.5 and truncating, so
        // 127.5 becomes 128. Only the upper end is capped.
        float sum = w[0] * static_cast<float>(a[i]);
        sum += w[1] * static_cast<float>(b[i]);
        sum += w[2] * static_cast<float>(c[i]);
        const int v = std::min(255, static_cast<int>(0.5f + sum));
        ASSERT_EQ(out[i], v) << int(a[i]) << "," << int(b[i]) << "," << int(c[i]);
    }
    constexpr std::size_t kPairs = 256 * 256;
    // 0 must leave values unchanged. 127, 128 and -3 check amounts beyond the listed levels.
    for (int amount : {0, 1, 8, 15, 127, 128, -3}) {
        // The first 65536 bytes of a, with b's first 65536 as the blur, pair every value (i & 255)
        // with every blur (i >> 8).
        std::vector<std::uint8_t> v(a.begin(), a.begin() + kPairs);
        zelvo::simd::Sharpen(v.data(), b.data(), kPairs, amount);
        for (std::size_t i = 0; i < kPairs; ++i) {
            // The bytes promote to int, so the difference can be negative. Example: amount 8,
            // value 100, blur 110 gives 100 - 80 = 20.
            const int r = std::clamp(a[i] + amount * (a[i] - b[i]), 0, 255);
            ASSERT_EQ(v[i], r) << "amount " << amount << " value " << int(a[i]) << " blur " << int(b[i]);
        }
    }
}

TEST_P(Reference, SaturationMatchesOverEveryColour)
{
    // All 2^24 colours in a 4096 x 4096 image would be slow under the
    // sanitizer; every 3rd value of each channel covers all branches.
    Image img;
    // Each row holds one red value, and column g × 86 + b holds one green and blue pair. The step
    // is 3, so the values run 0, 3, …, 255 and include both ends.
    img.Create(86 * 86, 86);
    for (int r = 0; r < 86; ++r)
        for (int g = 0; g < 86; ++g)
            for (int b = 0; b < 86; ++b) {
                std::uint8_t* p = img.At(g * 86 + b, r);
                p[0] = static_cast<std::uint8_t>(b * 3);
                p[1] = static_cast<std::uint8_t>(g * 3);
                p[2] = static_cast<std::uint8_t>(r * 3);
            }
    {
        for (int delta : {1, -1, 40, -255, 255}) {
            Image a = img, b = img;
            zelvo::Saturate(a, delta);
            zelvo::ref::Saturate(b, delta);
            const long at = FirstDiff(a, b);
            // The message is only built on failure. It reports where the differing pixel starts
            // and its original blue, green and red bytes.
            ASSERT_EQ(at, -1) << "delta " << delta << " pixel " << (at < 0 ? 0 : at / 3 * 3) << " bgr "
                              << int(img.pixels[static_cast<std::size_t>(at / 3 * 3)]) << ","
                              << int(img.pixels[static_cast<std::size_t>(at / 3 * 3 + 1)]) << ","
                              << int(img.pixels[static_cast<std::size_t>(at / 3 * 3 + 2)]);
        }
    }
}

TEST_P(Reference, FusedToneStepMatchesTheStepsInTurn)
{
    // 161 x 90 leaves a tail of pixels beside the wide blocks.
    const Image src = PhotoLike(161, 90, 6);
    {
        // Includes 50/50, where the light step is off; huge brightness and contrast that must
        // clamp; and saturation 0.
        for (auto [bright, contrast, sat] : {std::tuple{45, 41, 1},
                                             {50, 50, 3},
                                             {100, 0, -20},
                                             {-400, 900, 255},
                                             {0, 100, 1},
                                             {1000000, -1000000, 1},
                                             {45, 41, 0}}) {
            zelvo::ToneStep tone;
            // With light off, the reference still calls ref::Light(…, 50, 50), so that call must
            // leave pixels unchanged for the results to match.
            tone.light = bright != 50 || contrast != 50;
            tone.lightTable = zelvo::LightTable(bright, contrast);
            tone.lightScale = zelvo::LightScale(contrast);
            tone.lightOffset = zelvo::LightOffset(bright);
            tone.saturate = sat;
            tone.blue = zelvo::GammaTable(0.93f);
            Image a = src, b = src;
            zelvo::ApplyTone(a, tone);
            // The reference runs light, saturation and the blue gamma one after another; the fused
            // ApplyTone must give the same bytes.
            zelvo::ref::Light(b, bright, contrast);
            if (sat != 0)  // no saturation step at all for 0
                zelvo::ref::Saturate(b, sat);
            // The gamma 1.0 tables leave green and red as they are, so only blue is changed.
            zelvo::ApplyTables(b, zelvo::GammaTable(0.93f), zelvo::GammaTable(1.0f), zelvo::GammaTable(1.0f));
            ASSERT_EQ(FirstDiff(a, b), -1) << bright << "/" << contrast << "/" << sat;
        }
    }
}

TEST_P(Reference, TablesMatchThePerPixelFormulas)
{
    const Image src = PhotoLike(64, 48, 3);
    for (auto [bright, contrast] : {std::pair{45, 41}, {50, 50}, {0, 100}, {100, 0}}) {
        Image a = src, b = src;
        zelvo::ApplyLightTable(a, zelvo::LightTable(bright, contrast));
        zelvo::ref::Light(b, bright, contrast);
        ASSERT_EQ(FirstDiff(a, b), -1) << bright << "/" << contrast;
    }
    // These become gamma 0.93, 0.01 and 2.5.
    for (int gamma : {93, 1, 250}) {
        Image a = src, b = src;
        const auto t = zelvo::GammaTable(static_cast<float>(gamma) / 100.0f);
        zelvo::ApplyTables(a, t, t, t);
        zelvo::ref::Gamma(b, static_cast<float>(gamma) / 100.0f);
        ASSERT_EQ(FirstDiff(a, b), -1) << "gamma " << gamma;
    }
    Image a = src, b = src;
    // ApplyTables takes its tables in the reverse order of ref::Balance's three values, so 47 and
    // 3 swap places between the two calls.
    zelvo::ApplyTables(a, zelvo::BalanceTable(47), zelvo::BalanceTable(80), zelvo::BalanceTable(3));
    zelvo::ref::Balance(b, 3, 80, 47);
    ASSERT_EQ(FirstDiff(a, b), -1);
}

namespace {

using ReferencePipeline = OnTarget<zelvo::test::PipelineTest>;

}  // namespace

INSTANTIATE_TEST_SUITE_P(Simd, ReferencePipeline, ::testing::ValuesIn(zelvo::simd::Targets()), TargetName);

TEST_P(ReferencePipeline, CardImageMatchesThePlainStepsForBothTurns)
{
    zelvo::test::Neutral(pipe);
    // The second size is exactly twice the first; 300 × 200 is unrelated to both.
    for (auto [w, h] : {std::pair{643, 1013}, {1286, 2026}, {300, 200}}) {
        zelvo::test::Page page(w, h);
        const Image src = PhotoLike(w, h, 4);
        page.rgb.assign(src.pixels.begin(), src.pixels.end());
        Image decoded;
        std::string error;
        // The page is decoded the same way to give the reference its input.
        ASSERT_TRUE(zelvo::DecodeBmp(page.Bmp(), decoded, error));
        for (int ribbon : {0, 128}) {
            pipe.m_nRibbon = ribbon;
            std::vector<std::uint8_t> jpeg;
            Build(0x10, page, jpeg);
            const Image expect = zelvo::ref::CardFromPage(decoded, ribbon == 128);
            // The width is checked first, so a size mismatch fails clearly before the byte
            // compare.
            ASSERT_EQ(pipe.m_srcImg.width, expect.width);
            ASSERT_EQ(FirstDiff(pipe.m_srcImg, expect), -1) << w << "x" << h << " ribbon " << ribbon;
        }
    }
}

TEST_P(ReferencePipeline, ImageEffectMatchesThePlainStepsOneByOne)
{
    const Image src = PhotoLike(1013, 643, 5);
    for (int blackUse : {0, 1}) {
        // Defaults are reapplied on each turn, so both turns start from the same settings.
        zelvo::test::Defaults(pipe);
        pipe.m_nBlackUse = blackUse;
        pipe.m_nColorType = 0x10;
        Image fast = src;
        pipe.ImageEffect(fast);

        Image plain = src;
        if (blackUse) {
            Image k = plain;
            // The removed black is only filled back in when SplitBlack reports a positive result.
            if (zelvo::SplitBlack(plain, k, false) > 0)
                zelvo::FillRemoved(plain, k);
        }
        zelvo::ref::Tone(plain, zelvo::ref::Settings{});
        ASSERT_EQ(FirstDiff(fast, plain), -1) << "black extraction " << blackUse;
    }
    // The single operations, called on their own, agree too.
    Image one = src, plain = src;
    zelvo::test::Defaults(pipe);
    // With Defaults, these single steps must equal light 45/41, saturation 1, gamma 0.93 and
    // balance 47 on every channel, in that order.
    pipe.MakeLightSaturate(0, one);
    pipe.MakeGamma(0, one);
    pipe.MakeRedGreenBlue(0, one);
    zelvo::ref::Light(plain, 45, 41);
    zelvo::ref::Saturate(plain, 1);
    zelvo::ref::Gamma(plain, 0.93f);
    zelvo::ref::Balance(plain, 47, 47, 47);
    ASSERT_EQ(FirstDiff(one, plain), -1);
}

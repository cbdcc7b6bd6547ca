// The optimised pixel code against the plain reference, byte by byte.
#include <gtest/gtest.h>

#include <random>

#include "ImageFx.h"
#include "Reference.h"

using zelvo::Image;

namespace {

// Smooth areas, edges, near-white, near-black and noise: the cases where
// rounding and clamping differ.
Image PhotoLike(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    Image img;
    img.Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.At(x, y);
            int b = (x * 255) / w, g = (y * 255) / h, r = ((x + y) * 3) % 256;
            if ((x / 37 + y / 23) % 5 == 0)
                b = g = r = 255;
            if ((x / 51 + y / 41) % 7 == 0)
                b = g = r = 20;
            p[0] = static_cast<std::uint8_t>(std::clamp(b + noise(rng), 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(g + noise(rng), 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(r + noise(rng), 0, 255));
        }
    return img;
}

}  // namespace

TEST(Reference, UnsharpMatchesForEveryLevel)
{
    const Image src = PhotoLike(97, 61, 1);
    for (int level : {1, 8, 15}) {
        Image a = src, b = src;
        zelvo::UnsharpMask(a, level);
        zelvo::ref::Unsharp(b, level);
        ASSERT_EQ(a.pixels, b.pixels) << "level " << level;
    }
    for (auto [w, h] : {std::pair{1, 1}, {2, 1}, {1, 3}, {2, 2}, {3, 2}}) {
        Image a = PhotoLike(w, h, 2), b = a;
        zelvo::UnsharpMask(a, 8);
        zelvo::ref::Unsharp(b, 8);
        ASSERT_EQ(a.pixels, b.pixels) << w << "x" << h;
    }
}

TEST(Reference, SaturationMatchesOverEveryColour)
{
    // All 2^24 colours in a 4096 x 4096 image would be slow under the
    // sanitizer; every 3rd value of each channel covers all branches.
    Image img;
    img.Create(86 * 86, 86);
    for (int r = 0; r < 86; ++r)
        for (int g = 0; g < 86; ++g)
            for (int b = 0; b < 86; ++b) {
                std::uint8_t* p = img.At(g * 86 + b, r);
                p[0] = static_cast<std::uint8_t>(b * 3);
                p[1] = static_cast<std::uint8_t>(g * 3);
                p[2] = static_cast<std::uint8_t>(r * 3);
            }
    for (int delta : {1, -1, 40, -255, 255}) {
        Image a = img, b = img;
        zelvo::Saturate(a, delta);
        zelvo::ref::Saturate(b, delta);
        ASSERT_EQ(a.pixels, b.pixels) << "delta " << delta;
    }
}

TEST(Reference, TablesMatchThePerPixelFormulas)
{
    const Image src = PhotoLike(64, 48, 3);
    for (auto [bright, contrast] : {std::pair{45, 41}, {50, 50}, {0, 100}, {100, 0}}) {
        Image a = src, b = src;
        zelvo::ApplyLightTable(a, zelvo::LightTable(bright, contrast));
        zelvo::ref::Light(b, bright, contrast);
        ASSERT_EQ(a.pixels, b.pixels) << bright << "/" << contrast;
    }
    for (int gamma : {93, 1, 250}) {
        Image a = src, b = src;
        const auto t = zelvo::GammaTable(static_cast<float>(gamma) / 100.0f);
        zelvo::ApplyTables(a, t, t, t);
        zelvo::ref::Gamma(b, static_cast<float>(gamma) / 100.0f);
        ASSERT_EQ(a.pixels, b.pixels) << "gamma " << gamma;
    }
    Image a = src, b = src;
    zelvo::ApplyTables(a, zelvo::BalanceTable(47), zelvo::BalanceTable(80), zelvo::BalanceTable(3));
    zelvo::ref::Balance(b, 3, 80, 47);
    ASSERT_EQ(a.pixels, b.pixels);
}

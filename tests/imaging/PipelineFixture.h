// Shared set-up for the pipeline tests: a pipeline on a fake host, pages
// built the way the filter builds its bitmap, and settings presets.
#pragma once

#include <gtest/gtest.h>

#include "imaging/CKXCtrl_Print.h"
#include "tests/support/FakeHost.h"
#include "imaging/Image.h"

namespace zelvo::test {

// A raster page: line 0 first, three bytes per pixel (red, green, blue).
struct Page {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    Page(int w, int h, std::uint8_t fill = 200)
        : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3, fill) { }
    std::uint8_t* At(int x, int line) { return rgb.data() + (static_cast<std::size_t>(line) * width + x) * 3; }
    void Set(int x, int line, std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        std::uint8_t* p = At(x, line);
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
    // The bitmap the filter sends to the builder: raster line i is stored
    // row i, raster bytes kept in order.
    std::vector<std::uint8_t> Bmp() const
    {
        Image img;
        img.Create(width, height);
        img.pixels.assign(rgb.begin(), rgb.end());
        img.xdpi = img.ydpi = 96;
        return EncodeBmp(img);
    }
};

inline void Neutral(CKXCtrl_Print& p)
{
    p.m_nRibbon = 0;
    p.m_nBrightness = 50;
    p.m_nContrast = 50;
    p.m_nRed = p.m_nGreen = p.m_nBlue = 50;
    p.m_iSharpening = 0;
    p.m_Gamma = 100;
    p.m_nBlackUse = 0;
    p.m_nSaturate = 0;
    p.m_nFOverlay = p.m_nBOverlay = 256;
    p.m_nCheck = 0;
    p.m_nCardMono = 0;
    p.m_nCardHigh = 16;
}

inline void Defaults(CKXCtrl_Print& p) { p.TakeOptions(zelvo::kDefaultPrintOption); }

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override { pipe.SetHost(&host); }

    int Build(int side, const Page& page, std::vector<std::uint8_t>& jpeg)
    {
        const auto bmp = page.Bmp();
        return pipe.MakeImageBuf(side, bmp, static_cast<int>(bmp.size()), page.width, page.height, jpeg);
    }

    FakeHost host;
    CKXCtrl_Print pipe;
};

}  // namespace zelvo::test

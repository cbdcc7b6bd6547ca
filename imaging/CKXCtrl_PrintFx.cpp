// Colour and tone adjustments: black panel, sharpening, overlay panel,
// brightness, contrast, saturation, gamma and colour balance.
#include <algorithm>

#include "CKXCtrl_Print.h"
#include "ImageFx.h"

using zelvo::Image;
using zelvo::Logf;

namespace {

constexpr int kCanvasWidth = 1013;
constexpr int kCanvasHeight = 643;

}  // namespace

int CKXCtrl_Print::MakeColorK(int, Image& img)
{
    if (m_nBlackUse == 0)
        return 0;
    Image k = img;
    DumpImage("MakeColorK", 1000, k);
    const int dots = zelvo::SplitBlack(img, k, m_nRibbon == 128);
    Logf(H(), "[->2]\nBlack Panel - dot count = %d, m_nLogImage = %d", dots, m_nLogImage);
    DumpImage("MakeColorK", 1001, k);
    if (dots == 0)
        return 1;

    // Removed pixels take the colour to their left, so the colour panel
    // has no white holes under the black one.
    zelvo::FillRemoved(img, k);
    k = zelvo::WidenBlack(k);
    if (DumpsOn()) {
        DumpImage("MakeColorK2", 1002, k);
        Logf(H(), "[->][page %d  %d %s]\n", m_nPage, 1002, m_strTestTag.c_str());
    }
    if (m_nColorType == kSingle || m_nColorType == kFront) {
        m_srcImgK = std::move(k);
        nFileSize[kFrontBlack] = kPanelMade;
    } else {
        m_srcImgK2 = std::move(k);
        nFileSize[kBackBlack] = kPanelMade;
    }
    Logf(H(), "[->2]\nMakeColorK: m_nColorType %d (%d,%d)", m_nColorType, nFileSize[kFrontBlack],
         nFileSize[kBackBlack]);
    DumpImage("MakeColorK", 1002, m_nColorType == kSingle || m_nColorType == kFront ? m_srcImgK : m_srcImgK2);
    return 1;
}

int CKXCtrl_Print::MakeShapening(int, Image& img)
{
    const int level = std::clamp(m_iSharpening, 0, 15);
    Logf(H(), "[->][nVal %d  m_iSharpening %d radius %f]\n", level, m_iSharpening, 0.1);
    DumpImage("MakeShapening", 2000, img);
    zelvo::UnsharpMask(img, level);
    DumpImage("MakeShapening", 2001, img);
    return 1;
}

int CKXCtrl_Print::MakeOverlay(int flag, Image&)
{
    if (flag != 0)
        return 1;
    Logf(H(), "[->][m_nColorType %d  %d %d]\n", m_nColorType, m_nFOverlay, m_nBOverlay);
    KX_Image_VarnishSendEx((m_nColorType & kBack) ? m_nBOverlay : m_nFOverlay, Area{}, Area{});
    return 1;
}

int CKXCtrl_Print::KX_Image_VarnishSendEx(int type, const Area& callerBlack, const Area& callerWhite)
{
    constexpr int kDone = 21;
    if (static_cast<unsigned>(type) > 5)
        return kDone;
    constexpr Area kFull{0, 0, kCanvasWidth, kCanvasHeight};
    constexpr Area kIsoWindow{106, 212, 260, 354};
    Area black = kFull;
    Area white{};
    switch (type) {
    case 1:
        black = callerBlack;
        white = callerWhite;
        break;
    case 2:
        white = {0, 66, kCanvasWidth, 214};
        break;
    case 3:
    case 5:
        white = kIsoWindow;
        break;
    case 4:
        white = {0, 70, kCanvasWidth, 144};
        break;
    default:
        break;
    }
    if (black.left < 0 || black.top < 0 || white.left < 0 || white.top < 0 || black.right > kCanvasWidth ||
        white.right > kCanvasWidth || black.bottom > kCanvasHeight || white.bottom > kCanvasHeight)
        return kDone;
    Logf(H(), "[->2]\nVarnish Area: nType = %d, Black=[%d, %d, %d, %d], White=[%d, %d, %d, %d]", type, black.left,
         black.top, black.right, black.bottom, white.left, white.top, white.right, white.bottom);

    // Areas are painted on stored rows, then the canvas is turned half
    // round; that is where the printer expects the windows.
    Image canvas;
    canvas.Create(kCanvasWidth, kCanvasHeight, 0xFF);
    if (black.right > 0 && black.bottom > 0 && black.top < black.bottom)
        for (int y = black.top; y < black.bottom; ++y)
            zelvo::DrawHLine(canvas, black.left, black.right, y, 0, 0, 0);
    if (white.bottom > 0 && white.right > 0) {
        if (white.top < white.bottom)
            for (int y = white.top; y < white.bottom; ++y)
                zelvo::DrawHLine(canvas, white.left, white.right, y, 255, 255, 255);
        if (type == 5)
            for (int y = 70; y < 144; ++y)
                zelvo::DrawHLine(canvas, 0, kCanvasWidth, y, 255, 255, 255);
    }
    canvas = zelvo::Rotate180(canvas);

    const bool front = m_nColorType == kSingle || m_nColorType == kFront;
    Image& slot = front ? m_srcImgO : m_srcImgO2;
    slot = std::move(canvas);
    nFileSize[front ? kFrontOverlay : kBackOverlay] = kPanelMade;
    Logf(H(), "[->2]\nVarnish Area: m_nColorType %d (%d,%d) [%d]", m_nColorType, nFileSize[kFrontOverlay],
         nFileSize[kBackOverlay], slot.width);
    return kDone;
}

int CKXCtrl_Print::MakeLightSaturate(int flag, Image& img)
{
    if (flag != 0)
        return 1;
    Logf(H(), "[->][MakeLightSaturate %d m_nBrightness %d m_nContrast %d m_nSaturate %d]\n", m_nColorType,
         m_nBrightness, m_nContrast, m_nSaturate);
    if (m_nContrast != 50 || m_nBrightness != 50)
        zelvo::ApplyLightTable(img, zelvo::LightTable(m_nBrightness, m_nContrast));
    if (m_nSaturate != 0)
        zelvo::Saturate(img, std::clamp(m_nSaturate, -255, 255));
    return 1;
}

int CKXCtrl_Print::KX_GammaAdjust(int offset, float* gamma)
{
    std::int64_t c = std::int64_t{m_Gamma} + offset;
    if (c < 0) {
        H().Log("[->2]\n(-) => nGam100");
        c = 100;
    }
    if (offset <= 0 && c == 100) {
        H().Log("[->2]\nnGam100");
        *gamma = 0;
        return 0;
    }
    *gamma = static_cast<float>(c) / 100.0f;
    Logf(H(), "[->2]\nm_Gamma[%d](%d)+[%d] Gamma(%f)[%d]", m_Gamma, offset, 100, static_cast<double>(*gamma),
         static_cast<int>(std::min<std::int64_t>(c, INT32_MAX)));
    return 1;
}

int CKXCtrl_Print::MakeGamma(int flag, Image& img)
{
    if (flag != 0)
        return 1;
    float gamma = 1.0f;
    if (KX_GammaAdjust(0, &gamma) == 1) {
        const auto t = zelvo::GammaTable(gamma);
        zelvo::ApplyTables(img, t, t, t);
    } else {
        Logf(H(), "[->3]\nNo Gamma(%f)", static_cast<double>(gamma));
    }
    return 1;
}

int CKXCtrl_Print::MakeRedGreenBlue(int flag, Image& img)
{
    if (flag != 0)
        return 1;
    Logf(H(), "[->2]\nRGB [Red %d, Green %d Blue %d] GetPixelColor", m_nRed, m_nGreen, m_nBlue);
    zelvo::ApplyTables(img, zelvo::BalanceTable(m_nBlue), zelvo::BalanceTable(m_nGreen),
                       zelvo::BalanceTable(m_nRed));
    return 1;
}

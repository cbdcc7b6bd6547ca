// Colour and tone adjustments: black panel, sharpening, overlay panel,
// brightness, contrast, saturation, gamma and colour balance.
#include <algorithm>

#include "imaging/CKXCtrl_Print.h"
#include "imaging/ImageFx.h"

using zelvo::Image;
using zelvo::Logf;

int CKXCtrl_Print::MakeColorK(int, Image& img)
{
    if (m_nBlackUse == 0)
        return 0;
    // K starts as a copy of the colour image (that is what the first dump
    // shows); SplitBlack writes it whole.
    DumpImage("MakeColorK", 1000, img);
    Image& k = m_imgScratch;
    const int dots = zelvo::SplitBlack(img, k, zelvo::RibbonOf(m_nRibbon).halfPanel);
    Logf(H(), "[->2]\nBlack Panel - dot count = %d, m_nLogImage = %d", dots, m_nLogImage);
    DumpImage("MakeColorK", 1001, k);
    if (dots == 0)
        return 1;

    // Removed pixels take the colour to their left, so the colour panel
    // has no white holes under the black one.
    zelvo::FillRemoved(img, k);
    zelvo::WidenBlack(k);
    if (DumpsOn()) {
        DumpImage("MakeColorK2", 1002, k);
        Logf(H(), "[->][page %d  %d %s]\n", m_nPage, 1002, m_strTestTag.c_str());
    }
    const bool front = m_nColorType == kSingle || m_nColorType == kFront;
    Image& slot = front ? m_srcImgK : m_srcImgK2;
    std::swap(slot, k);
    nFileSize[front ? kFrontBlack : kBackBlack] = kPanelMade;
    Logf(H(), "[->2]\nMakeColorK: m_nColorType %d (%d,%d)", m_nColorType, nFileSize[kFrontBlack],
         nFileSize[kBackBlack]);
    DumpImage("MakeColorK", 1002, slot);
    return 1;
}

int CKXCtrl_Print::MakeShapening(int, Image& img)
{
    const int level = std::clamp(m_iSharpening, 0, 15);
    Logf(H(), "[->][nVal %d  m_iSharpening %d radius %f]\n", level, m_iSharpening, 0.1);
    DumpImage("MakeShapening", 2000, img);
    zelvo::UnsharpMask(img, level, m_rowScratch);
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
    // The areas of each code: imaging/OverlayAreas.cpp.
    const zelvo::OverlayArea* overlay = zelvo::FindOverlay(type);
    if (!overlay || !overlay->printed)
        return kDone;
    const Area black = overlay->callerAreas ? callerBlack : overlay->black;
    const Area white = overlay->callerAreas ? callerWhite : overlay->white;
    const Area& extra = overlay->extraWhite;
    if (black.left < 0 || black.top < 0 || white.left < 0 || white.top < 0 || black.right > kCardWidth ||
        white.right > kCardWidth || black.bottom > kCardHeight || white.bottom > kCardHeight)
        return kDone;
    Logf(H(), "[->2]\nVarnish Area: nType = %d, Black=[%d, %d, %d, %d], White=[%d, %d, %d, %d]", type, black.left,
         black.top, black.right, black.bottom, white.left, white.top, white.right, white.bottom);

    // Areas are given on stored rows of a canvas that is then turned half
    // round; that is where the printer expects the windows. The lines are
    // drawn straight into the turned canvas: stored row y, columns x0..x1
    // land on row 642 - y, columns 1012 - x1 .. 1012 - x0.
    Image& canvas = m_imgScratch;
    // A black area over the whole canvas (the usual case) is a black fill.
    const bool paintBlack = black.right > 0 && black.bottom > 0 && black.top < black.bottom;
    const bool allBlack =
        paintBlack && black.left <= 0 && black.top <= 0 && black.right >= kCardWidth - 1 && black.bottom >= kCardHeight;
    canvas.Create(kCardWidth, kCardHeight, allBlack ? 0x00 : 0xFF);
    canvas.xdpi = canvas.ydpi = Image::kDefaultDpi;
    canvas.jpegQuality = Image::kDefaultQuality;
    canvas.lastError.clear();
    // DrawHLine drops what falls outside the canvas.
    const auto line = [&canvas](int x0, int x1, int y, std::uint8_t v) {
        zelvo::DrawHLine(canvas, kCardWidth - 1 - x1, kCardWidth - 1 - x0, kCardHeight - 1 - y, v, v, v);
    };
    if (paintBlack && !allBlack)
        for (int y = black.top; y < black.bottom; ++y)
            line(black.left, black.right, y, 0);
    if (white.bottom > 0 && white.right > 0) {
        if (white.top < white.bottom)
            for (int y = white.top; y < white.bottom; ++y)
                line(white.left, white.right, y, 255);
        for (int y = extra.top; y < extra.bottom; ++y)
            line(extra.left, extra.right, y, 255);
    }

    const bool front = m_nColorType == kSingle || m_nColorType == kFront;
    Image& slot = front ? m_srcImgO : m_srcImgO2;
    std::swap(slot, canvas);
    nFileSize[front ? kFrontOverlay : kBackOverlay] = kPanelMade;
    Logf(H(), "[->2]\nVarnish Area: m_nColorType %d (%d,%d) [%d]", m_nColorType, nFileSize[kFrontOverlay],
         nFileSize[kBackOverlay], slot.width);
    return kDone;
}

namespace {

// Table after table: v -> then[first[v]].
void Compose(zelvo::ByteTable& first, const zelvo::ByteTable& then)
{
    for (auto& v : first)
        v = then[v];
}

// One tone step on its own (ImageEffect runs the three fused).
template <typename Plan>
int ToneAlone(int flag, Image& img, Plan plan)
{
    if (flag != 0)
        return 1;
    zelvo::ToneStep tone;
    plan(tone);
    zelvo::ApplyTone(img, tone);
    return 1;
}

}  // namespace

void CKXCtrl_Print::PlanLightSaturate(zelvo::ToneStep& tone)
{
    Logf(H(), "[->][MakeLightSaturate %d m_nBrightness %d m_nContrast %d m_nSaturate %d]\n", m_nColorType,
         m_nBrightness, m_nContrast, m_nSaturate);
    if (m_nContrast != 50 || m_nBrightness != 50) {
        tone.light = true;
        tone.lightTable = zelvo::LightTable(m_nBrightness, m_nContrast);
        tone.lightScale = zelvo::LightScale(m_nContrast);
        tone.lightOffset = zelvo::LightOffset(m_nBrightness);
    }
    // Beyond +-255 every saturation ends at a limit anyway.
    tone.saturate = std::clamp(m_nSaturate, -255, 255);
}

void CKXCtrl_Print::PlanGamma(zelvo::ToneStep& tone)
{
    float gamma = 1.0f;
    if (KX_GammaAdjust(0, &gamma) == 1) {
        const auto t = zelvo::GammaTable(gamma);
        Compose(tone.blue, t);
        Compose(tone.green, t);
        Compose(tone.red, t);
    } else {
        Logf(H(), "[->3]\nNo Gamma(%f)", static_cast<double>(gamma));
    }
}

void CKXCtrl_Print::PlanRedGreenBlue(zelvo::ToneStep& tone)
{
    Logf(H(), "[->2]\nRGB [Red %d, Green %d Blue %d] GetPixelColor", m_nRed, m_nGreen, m_nBlue);
    Compose(tone.blue, zelvo::BalanceTable(m_nBlue));
    Compose(tone.green, zelvo::BalanceTable(m_nGreen));
    Compose(tone.red, zelvo::BalanceTable(m_nRed));
}

int CKXCtrl_Print::MakeLightSaturate(int flag, Image& img)
{
    return ToneAlone(flag, img, [this](zelvo::ToneStep& tone) { PlanLightSaturate(tone); });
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
    return ToneAlone(flag, img, [this](zelvo::ToneStep& tone) { PlanGamma(tone); });
}

int CKXCtrl_Print::MakeRedGreenBlue(int flag, Image& img)
{
    return ToneAlone(flag, img, [this](zelvo::ToneStep& tone) { PlanRedGreenBlue(tone); });
}

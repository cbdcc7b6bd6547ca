// The card image pipeline: one raster page (card side) in, panel images
// and the "$PTS" print-data frame out.
#pragma once

#include <array>
#include <cstdint>

#include "FilterHost.h"

class CKXCtrl_Print {
public:
    CKXCtrl_Print();
    virtual ~CKXCtrl_Print();
    CKXCtrl_Print(const CKXCtrl_Print&) = delete;
    CKXCtrl_Print& operator=(const CKXCtrl_Print&) = delete;

    // Where the pipeline writes frames, reads answers and logs.
    void SetHost(zelvo::FilterHost* host) { m_pHost = host; }
    zelvo::FilterHost* Host() const { return m_pHost; }

    std::int32_t m_nFwVersion = 0;

    std::array<std::int32_t, 12> nFileSize{};
    std::int32_t m_nPage = 0;
    std::int32_t m_nColorType = 0;
    std::int32_t m_nRibbon = 0;
    // Settings block, copied from the option record before every card side.
    std::int32_t m_nBrightness = 0;
    std::int32_t m_nContrast = 0;
    std::int32_t m_nRed = 0;
    std::int32_t m_nGreen = 0;
    std::int32_t m_nBlue = 0;
    std::int32_t m_iSharpening = 0;
    std::int32_t m_Gamma = 0;
    std::int32_t m_nBlackUse = 0;
    std::int32_t m_nSaturate = 0;
    std::int32_t m_nFOverlay = 0;
    std::int32_t m_nBOverlay = 0;
    std::int32_t m_nCheck = 0;
    std::int32_t m_nLogImage = 2;
    std::int32_t m_nBlackValue = 10;
    std::int32_t m_nCardMono = 0;
    std::int32_t m_nCardHigh = 0;

protected:
    zelvo::FilterHost* m_pHost = nullptr;
};

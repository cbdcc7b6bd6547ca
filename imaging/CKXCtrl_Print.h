// The card image pipeline: one raster page (card side) in, panel images
// and the "$PTS" print-data frame out.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/PrinterChannel.h"
#include "imaging/Image.h"
#include "imaging/ImageFx.h"
#include "imaging/OverlayAreas.h"
#include "imaging/PrintRecord.h"
#include "imaging/PtsFrame.h"
#include "imaging/Ribbons.h"

class CKXCtrl_Print {
public:
    // Side codes.
    static constexpr int kSingle = 0x00;
    static constexpr int kFront = 0x10;
    static constexpr int kBack = 0x20;

    // Slots of the panel size table.
    enum FileSlot : std::size_t {
        kFrontColour = 0,
        kBackColour = 1,
        kFrontOverlay = 2,
        kFrontBlack = 3,
        kBackOverlay = 5,
        kBackBlack = 6,
    };
    // Presence flag of a black or overlay panel before encoding.
    static constexpr std::int32_t kPanelMade = 256;

    // The "$PTS" layout (imaging/PtsFrame.h) under the names the pipeline
    // has always used.
    static constexpr std::size_t kPtsCmdSize = zelvo::pts::kPtsCmdSize;
    static constexpr std::size_t kSOP = zelvo::pts::kSOP, kSOPLen = zelvo::pts::kSOPLen;
    static constexpr std::size_t kSPT = zelvo::pts::kSPT, kSPTLen = zelvo::pts::kSPTLen;
    static constexpr std::size_t kDataMode = zelvo::pts::kDataMode, kDataModeLen = zelvo::pts::kDataModeLen;
    static constexpr std::size_t kCBlock = zelvo::pts::kCBlock, kCBlockLen = zelvo::pts::kCBlockLen;
    static constexpr std::size_t kOBlock1 = zelvo::pts::kOBlock1, kOBlockLen = zelvo::pts::kOBlockLen;
    static constexpr std::size_t kTCB1 = zelvo::pts::kTCB1, kTCBLen = zelvo::pts::kTCBLen;
    static constexpr std::size_t kTCB1_K = zelvo::pts::kTCB1_K;
    static constexpr std::size_t kTCB1_O = zelvo::pts::kTCB1_O;
    static constexpr std::size_t kOBlock2 = zelvo::pts::kOBlock2;
    static constexpr std::size_t kTCB2 = zelvo::pts::kTCB2;
    static constexpr std::size_t kTCB2_K = zelvo::pts::kTCB2_K;
    static constexpr std::size_t kTCB2_O = zelvo::pts::kTCB2_O;
    static constexpr std::size_t kFrameHeader = zelvo::pts::kFrameHeader;
    static constexpr std::size_t kParamArea = zelvo::pts::kParamArea;
    static constexpr std::size_t kFrameDataStart = zelvo::pts::kFrameDataStart;
    // Fixed size of one panel buffer; kept as the starting size, panels
    // larger than this grow their buffer instead of being cut.
    static constexpr std::size_t kPanelBuffer = 1316864;

    // Overlay area: left, top, right, bottom in the canvas as seen.
    using Area = zelvo::Area;

    CKXCtrl_Print();
    virtual ~CKXCtrl_Print();
    CKXCtrl_Print(const CKXCtrl_Print&) = delete;
    CKXCtrl_Print& operator=(const CKXCtrl_Print&) = delete;

    // Where the pipeline writes frames, reads answers and logs.
    void SetHost(zelvo::PrinterChannel* host) { m_pHost = host; }
    zelvo::PrinterChannel* Host() const { return m_pHost; }
    // The option record into the settings block below.
    void TakeOptions(const PrintOption& record);

    // Panel image builder.
    int MakeImageBuf(int nColorType, std::span<const std::uint8_t> bmp, int bmpLength, int width, int height,
                     std::vector<std::uint8_t>& out);
    // The same for a bitmap whose rows lie apart from its header (the raster
    // page where it is, see zelvo::ViewBmpRows): no copy of the page.
    int MakeImageBuf(int nColorType, std::span<const std::uint8_t, 54> header, const zelvo::ImageView& rows,
                     int bmpLength, int width, int height, std::vector<std::uint8_t>& out);
    int KX_Image_Change(int mode, zelvo::Image& img);
    int ImageEffect(zelvo::Image& img);
    int MakeInit();
    int write_tests(int number, const char* tag, std::span<const std::uint8_t> data, int length);
    void outputarray_Log(std::span<const std::uint8_t> data, int length);

    // Colour and tone adjustments.
    int MakeColorK(int flag, zelvo::Image& img);
    int MakeShapening(int flag, zelvo::Image& img);
    int MakeOverlay(int flag, zelvo::Image& img);
    int KX_Image_VarnishSendEx(int type, const Area& black, const Area& white);
    int MakeLightSaturate(int flag, zelvo::Image& img);
    int MakeGamma(int flag, zelvo::Image& img);
    int KX_GammaAdjust(int offset, float* gamma);
    int MakeRedGreenBlue(int flag, zelvo::Image& img);

    // Print-data transfer.
    int MakeImagejpg(int selector, std::vector<std::uint8_t>& out, int& length);
    void MakePTSHeader(int frontColourSize);
    // Builds the frame, writes it and reads one answer. frame receives the
    // whole frame only when dumps are on (the frame goes out in pieces).
    // length receives the frame length (0 when nothing was sent).
    int KX_PTSCmdExecute(int nColorType, std::vector<std::uint8_t>& frame, int& length,
                         std::span<const std::uint8_t> jpeg, int jpegLength);
    // Writes the frame's pieces (length bytes in all) one after another;
    // false when the printer stream failed.
    bool outputarray_print(std::span<const std::span<const std::uint8_t>> pieces, std::size_t length);

    // A front (0x10) still waiting for its back is sent as a one-sided
    // card. 1 when a card was sent, 0 when nothing was pending, -1 when
    // the card did not reach the printer.
    int FlushPendingFront();
    // Ribbon codes whose cards take the one-panel path (no colour panels).
    static bool IsMonoRibbonCode(int ribbon);
    [[nodiscard]] bool FrontPending() const { return m_bFrontPending; }
    // The front of a run that stopped: the job sends its card again whole.
    void DropPendingFront() { m_bFrontPending = false; }
    // Byte count of the last back-channel answer (-1 failed, 0 none).
    [[nodiscard]] long LastAnswerCount() const { return m_nAnswerCount; }
    // Whether the last frame built went to the printer whole (an answer
    // may still be missing).
    [[nodiscard]] bool FrameSent() const { return m_bFrameSent; }
    // The last print-data answer as read (empty when none came).
    [[nodiscard]] std::span<const std::uint8_t> LastAnswer() const { return m_lastAnswer; }

    std::int32_t m_nFwVersion = 0;

    zelvo::Image m_srcImg;
    zelvo::Image m_srcImgK;
    zelvo::Image m_srcImgO;
    zelvo::Image m_srcImg2;
    zelvo::Image m_srcImgK2;
    zelvo::Image m_srcImgO2;
    std::array<std::uint8_t, kPtsCmdSize> mPTSCmd{};
    std::array<std::int32_t, 12> nFileSize{};
    std::string m_strTestTag;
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
    // The card image as sent: landscape, 300 dpi.
    static constexpr int kCardWidth = zelvo::kCardWidth;
    static constexpr int kCardHeight = zelvo::kCardHeight;

    // The first length bytes of data (none for a negative length, all of
    // them for a length beyond the data).
    static std::span<const std::uint8_t> Clip(std::span<const std::uint8_t> data, int length);
    zelvo::PrinterChannel& H() const;
    [[nodiscard]] bool DumpsOn() const { return m_nLogImage > 1; }
    void DumpImage(const char* tag, int number, const zelvo::Image& img);
    [[nodiscard]] bool IsMonoRibbon() const { return IsMonoRibbonCode(m_nRibbon); }
    // The tone steps' logs and tables; ImageEffect applies all three in
    // one pass over the image.
    void PlanLightSaturate(zelvo::ToneStep& tone);
    void PlanGamma(zelvo::ToneStep& tone);
    void PlanRedGreenBlue(zelvo::ToneStep& tone);
    // After a frame: flush, settle, read one answer and log it. Returns
    // the read's count (-1 failed, 0 nothing within the limit).
    long SendFrameAnswer();
    // When the back starts, the front's panels go to JPEG (into the panel
    // buffers the frame takes them from) and their memory makes the back's
    // panels, so a card never holds six raw panels at once. MakeImagejpg
    // hands these out for the front's selectors until the card is sent.
    void EncodeFrontEarly();
    int MakePanels(int nColorType, std::span<const std::uint8_t> input, const zelvo::ImageView* rows, int bmpLength,
                   int width, int height, std::vector<std::uint8_t>& out);
    // Header and rows as one bitmap file (rows padded to 4 bytes), for dumps.
    static std::vector<std::uint8_t> JoinBitmap(std::span<const std::uint8_t, 54> header, const zelvo::ImageView& rows);
    void ForgetEarlyFront() { m_early = {}; }
    // After a two-sided card: the back's panel memory goes where the next
    // side is made.
    void ReleaseBackPanels();

public:
    // After a job: every working image and buffer is given back, so a
    // printer that waits for its next job holds no card memory.
    virtual void ReleaseWorkingMemory();

protected:

    zelvo::PrinterChannel* m_pHost = nullptr;
    bool m_bFrontPending = false;
    // Working images and buffers kept from side to side: their memory is
    // reused instead of being taken anew for every card.
    zelvo::Image m_imgWork;
    zelvo::Image m_imgCard;
    zelvo::Image m_imgScratch;
    std::vector<std::uint8_t> m_rowScratch;
    std::array<std::vector<std::uint8_t>, 6> m_panelBuf;
    // The front panels encoded by EncodeFrontEarly (selectors 0x10 to 0x12,
    // JPEGs in m_panelBuf[0 to 2]) and what their log lines need.
    struct EarlyJpeg {
        bool ready = false;
        bool ok = false;
        int width = 0;
        std::string lastError;
        std::string error;
    };
    std::array<EarlyJpeg, 3> m_early;
    long m_nAnswerCount = 0;
    bool m_bFrameSent = false;
    std::vector<std::uint8_t> m_lastAnswer;
    // Time of the side being built, for dump file numbers.
    std::int32_t m_nCurTime = 0;
};

// The option record's fields and the pipeline settings they fill
// (TakeOptions); a new setting is one line here.
struct PipelineSetting {
    std::int32_t PrintOption::*from;
    std::int32_t CKXCtrl_Print::*to;
};
inline constexpr PipelineSetting kPipelineSettings[] = {
    {&PrintOption::nRibbon, &CKXCtrl_Print::m_nRibbon},
    {&PrintOption::nBrightness, &CKXCtrl_Print::m_nBrightness},
    {&PrintOption::nContrast, &CKXCtrl_Print::m_nContrast},
    {&PrintOption::nRed, &CKXCtrl_Print::m_nRed},
    {&PrintOption::nGreen, &CKXCtrl_Print::m_nGreen},
    {&PrintOption::nBlue, &CKXCtrl_Print::m_nBlue},
    {&PrintOption::nSharpness, &CKXCtrl_Print::m_iSharpening},
    {&PrintOption::nGamma, &CKXCtrl_Print::m_Gamma},
    {&PrintOption::nBlackUse, &CKXCtrl_Print::m_nBlackUse},
    {&PrintOption::nSaturate, &CKXCtrl_Print::m_nSaturate},
    {&PrintOption::nFOverlay, &CKXCtrl_Print::m_nFOverlay},
    {&PrintOption::nBOverlay, &CKXCtrl_Print::m_nBOverlay},
    {&PrintOption::nCheck, &CKXCtrl_Print::m_nCheck},
    {&PrintOption::nBlackOn, &CKXCtrl_Print::m_nBlackValue},
    {&PrintOption::nCardMono, &CKXCtrl_Print::m_nCardMono},
    {&PrintOption::nCardHigh, &CKXCtrl_Print::m_nCardHigh},
};

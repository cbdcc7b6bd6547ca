// The printer link: one device object per printer (the filter's g_Dev, one
// per printer in the application) that speaks the command frame over its
// PrinterChannel (the filter's: standard output to the printer and the
// back channel for its answers) and is also the card image pipeline.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "imaging/CKXCtrl_Print.h"
#include "imaging/PrintRecord.h"
#include "imaging/Ribbons.h"

class CKXDevice : public CKXCtrl_Print {
public:
    CKXDevice();
    ~CKXDevice() override;

    // Sizes of the link's buffers.
    static constexpr std::size_t kReadBufferSize = 8192;
    static constexpr std::size_t kAnswerBufferSize = 4096;
    static constexpr std::size_t kAreaSize = 1024;
    static constexpr std::size_t kRawAnswerSize = 100;
    static constexpr std::size_t kMaxTrackData = 251;
    // Largest page side the print-data path turns into a card bitmap.
    static constexpr int kMaxPrintSide = zelvo::Image::kMaxSide;

    // The result an answer's status bytes give, as the scan judges it;
    // -1 when the bytes hold no answer.
    [[nodiscard]] static int AnswerResult(std::span<const std::uint8_t> answer);

    std::int32_t nRet = 0;
    std::int32_t nFwVersion = 0;
    PrintOption poption{};
    // Send and receive areas, cleared before every framed exchange.
    std::int32_t nSndlen = 0;
    std::array<std::uint8_t, kAreaSize> m_SndData{};
    std::int32_t nRcvlen = 0;
    std::array<std::uint8_t, kAreaSize> m_RcvData{};

    // One exchange: write, pause, one back-channel read. 1 when an answer
    // arrived (copied to answer, its size to answerLength), -1 otherwise.
    int SendRecvData(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> answer, int& answerLength);
    // Frames source (code + payload) unless raw, exchanges and scans.
    int SencRecv(std::span<const std::uint8_t> source, int reserved, bool raw);
    // Scans one answer; stores nRet and the data.
    int RecveData(std::span<const std::uint8_t> answer, int& frameLength);
    // Exchanges in a row whose bytes held no readable answer frame: a
    // device that answers, but not in this printer family's frames.
    [[nodiscard]] int UnreadableAnswers() const { return m_unreadable; }

    int KXCL_CardInsert();
    int KXCL_SelfPrinting();
    int KXCL_ClearErrorStatus();
    int KXCL_BuzzerControl(int a, int b, int c);
    int KXCL_GetPrinterVersion(std::span<std::uint8_t> out);
    int KXCL_CheckFeederSensor(std::span<std::uint8_t> out);
    int KXCL_CheckPrinterStatus();
    int KXCL_RibbonSensorValue(std::span<std::uint8_t> out);
    int KXCL_GetOptionInformationValue(std::span<std::uint8_t> out);
    int KXCL_GetPrinterParameterValue(int index, int& value);
    int KXCL_GetPrintCount(int& count);
    int KXCL_CheckRibbonSensor(std::span<std::uint8_t> out);
    int KXCL_CheckRibbonCount(int& count);
    int KXCL_ClearImageBuffer(std::uint8_t a, std::uint8_t b);
    int KXCL_CancelPrintJob(std::uint8_t job);
    int KXCL_PrintJobStatus(std::span<std::uint8_t> out);
    int KXCL_MS_SetEncoderCoercivity(std::uint8_t coercivity);
    int KXCL_MS_SetTrackBuffer(int track, std::span<const std::uint8_t> data, int length);
    int KXCL_MS_WriteTrackData(int track, std::span<std::uint8_t> out);
    int KXCL_MS_ReadTrackData(int track, std::span<std::uint8_t> out, int& outLength);
    int KXCL_MS_EraseTrackData(int track, std::span<std::uint8_t> out);
    int KXCL_CMD(std::span<const std::uint8_t> bytes, int length);

    // Print data (card image pipeline).
    int KXCL_PTSEx(int nColorType, std::span<const std::uint8_t> data, int size, int width, int height);
    int KXCL_PTSjpg(std::span<const std::uint8_t> jpeg, int size, int width, int height);
    int KXCL_PTS(std::span<const std::uint8_t> jpeg, int size);
    int MakeBmpHeader(std::span<std::uint8_t, 54> header, int imageSize, int width, int height);
    void ReleaseWorkingMemory() override;

private:
    // Framed command without payload or with a short one; hands answer data
    // (when the result is 0) to out through a copy buffer of copySize bytes.
    int Command(const char (&code)[5], std::span<const std::uint8_t> payload, std::span<std::uint8_t> out = {},
                std::size_t copySize = 0);

    // KXCL_PTSEx's bitmap (later the frame) and JPEG buffers, kept from
    // side to side so that a job takes their memory once.
    std::vector<std::uint8_t> m_bmpBuffer;
    std::vector<std::uint8_t> m_jpegBuffer;
    int m_unreadable = 0;
};


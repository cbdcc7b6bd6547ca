// Print-data transfer: panel JPEGs and the "$PTS" frame of one card.
#include <algorithm>
#include <chrono>

#include "imaging/LinkTimings.h"

#include "imaging/CKXCtrl_Print.h"
#include "imaging/JpegEncode.h"
#include "imaging/PtsFrame.h"

using zelvo::Image;
using zelvo::Logf;

namespace {

// Room for the answer to one frame; SendFrameAnswer reads at most one byte less, so a terminating
// zero always fits.
constexpr std::size_t kAnswerBuffer = 64;
constexpr auto kAnswerLimit = zelvo::pace::kAnswerLimit;
constexpr auto kSettle = zelvo::pace::kCardSettle;

// A panel buffer in use, or none.
using Panel = std::vector<std::uint8_t>*;

}  // namespace

// Encodes one of six source images to JPEG into out and returns its size, which is also stored in
// length. 0x10 to 0x12 pick m_srcImg, m_srcImgK and m_srcImgO; 0x20 to 0x22 pick the back images
// m_srcImg2, m_srcImgK2 and m_srcImgO2. Any other selector finds no image, logs "no image" and
// leaves out empty with a result of 0.
int CKXCtrl_Print::MakeImagejpg(int selector, std::vector<std::uint8_t>& out, int& length)
{
    Logf(H(), "[->][MakeImagejpg nColorType 0x%X\n", selector);
    const Image* src = nullptr;
    const char* text = nullptr;
    switch (selector) {
    case 0x10:
        src = &m_srcImg;
        text = "[->][MakeImagejpg m_srcImg %d\n";
        break;
    case 0x11:
        src = &m_srcImgK;
        text = "[->][MakeImagejpg m_srcImgK %d\n";
        break;
    case 0x12:
        src = &m_srcImgO;
        text = "[->][MakeImagejpg m_srcImgO %d\n";
        break;
    case 0x20:
        src = &m_srcImg2;
        text = "[->][MakeImagejpg m_srcImg2 %d\n";
        break;
    case 0x21:
        src = &m_srcImgK2;
        text = "[->][MakeImagejpg m_srcImgK2 %d\n";
        break;
    case 0x22:
        src = &m_srcImgO2;
        text = "[->][MakeImagejpg m_srcImgO2 %d\n";
        break;
    default: break;
    }
    // A front panel encoded when the back started is handed out as made.
    const std::size_t index = static_cast<std::size_t>(selector - 0x10);
    // The index is used only when the selector is 0x10 to 0x12, so it stays within the first three
    // entries. For those selectors, an early result marked ready takes the place of a fresh
    // encode.
    const EarlyJpeg* early = selector >= 0x10 && selector <= 0x12 && m_early[index].ready ? &m_early[index] : nullptr;
    if (src)
        Logf(H(), text, early ? early->width : src->width);

    // Straight into the caller's buffer, which keeps its memory from card
    // to card.
    std::vector<std::uint8_t>& jpeg = out;
    // Stays "no image" only when there is neither an early result nor a source image.
    std::string error = "no image";
    bool ok = false;
    if (early) {
        // An early JPEG's bytes sit in m_panelBuf at the same index. They are copied into out
        // unless the caller passed that very buffer, as KX_PTSCmdExecute does for two-sided cards.
        if (&out != &m_panelBuf[index])
            out = m_panelBuf[index];
        ok = early->ok;
        error = early->error;
    } else if (src) {
        ok = zelvo::EncodeJpeg(*src, jpeg, error);
    }
    if (ok) {
        if (DumpsOn()) {
            const int curtime = static_cast<int>(H().Now());
            // Dump file number. For example, time 1000, page 2 and selector 0x11 give 1000 + 2 +
            // 20 + 17 = 1039.
            const int number = curtime + m_nPage + 20 + selector;
            write_tests(number, "MakeImagejpg", jpeg, static_cast<int>(jpeg.size()));
            Logf(H(), "[->][page %d curtime %d curtime+page+20+nColorType  %d]\n", m_nPage, curtime, number);
        }
        // When ok is true, either early or src is set, because ok is only assigned on those two
        // paths.
        const std::string& lastError = early ? early->lastError : src->lastError;
        Logf(H(), "[->][true  %s %d %X %X]\n", lastError.c_str(), static_cast<int>(jpeg.size()), jpeg[0], jpeg[1]);
    } else {
        Logf(H(), "[->][error info  %s ]\n", error.c_str());
        // A failed encode leaves an empty buffer, so callers see length 0 and treat the panel as
        // absent.
        out.clear();
    }
    length = static_cast<int>(out.size());
    return length;
}

// Rebuilds mPTSCmd from the ribbon, card height, mono flag and front colour JPEG size.
// KX_PTSCmdExecute calls it only for single and front calls, so a back call works on the header
// the front call left.
void CKXCtrl_Print::MakePTSHeader(int frontColourSize)
{
    Logf(H(), "MakePTSHeader poption.nRibbon(%d) , m_nRibbon(0x%02x): ", m_nRibbon, m_nRibbon);
    zelvo::pts::MakeHeader(mPTSCmd, m_nRibbon, m_nCardHigh, IsMonoRibbon(), frontColourSize);
}

// Writes the pieces to the host in order; length is only logged. Returns false at the first failed
// write, and the later pieces stay unsent.
bool CKXCtrl_Print::outputarray_print(std::span<const std::span<const std::uint8_t>> pieces, std::size_t length)
{
    Logf(H(), "[->][outputarray_print %d]\n", static_cast<int>(length));
    // A stream that failed takes nothing more of this frame.
    for (const auto piece : pieces)
        if (!H().Write(piece))
            return false;
    return true;
}

// Builds and sends one card's "$PTS" frame. A kFront call only builds the header and returns 0.
// The following kBack call encodes all six panels and sends them. kSingle sends the caller's front
// JPEG with optional K and O panels. Returns the frame length, 0 when nothing is built, or -1 when
// the frame is too large or no answer is read. Whether the bytes went out is recorded in
// m_bFrameSent, and frame is filled only when dumps are on.
int CKXCtrl_Print::KX_PTSCmdExecute(int nColorType, std::vector<std::uint8_t>& frame, int& length,
                                    std::span<const std::uint8_t> jpeg, int jpegLength)
{
    auto& h = H();
    // Cleared first, so every early return leaves no stale length, answer or sent flag.
    length = 0;
    m_lastAnswer.clear();
    m_bFrameSent = false;
    // Keeps the usable JPEG length within the span. jpegLength 5000 with 4000 bytes gives 4000,
    // and -3 gives 0.
    const int n = std::clamp<int>(jpegLength, 0, static_cast<int>(std::min<std::size_t>(jpeg.size(), INT32_MAX)));
    std::uint8_t* cmd = mPTSCmd.data();

    // 1, 2.
    if (nColorType == kSingle || nColorType == kFront)
        MakePTSHeader(n);
    Logf(h, "[->2]\nKX_PTSCmdExecute - %s (%d)nColorType %d \n", "", cmd[kDataMode + 2], nColorType);
    if (nColorType == kFront) {
        Logf(h, "[->2]\nnColorType 0x10 %d\n", 0);
        return 0;
    }
    // Types other than kSingle, kFront and kBack return 0 with nothing built or sent.
    if (nColorType != kSingle && nColorType != kBack)
        return 0;

    Panel pData = nullptr, pData2 = nullptr, pData_K = nullptr, pData2_K = nullptr, pData_O = nullptr,
          pData2_O = nullptr;
    // buf is m_panelBuf, whose buffers keep their memory between cards. Indices 0 to 5 follow the
    // order front colour, K, O, back colour, K, O.
    auto& buf = m_panelBuf;
    // len is shared with optionalPanel, which reads the length that MakeImagejpg stores in it.
    int len = 0;
    const bool twoSided = nColorType == kBack;

    // Encodes one optional panel when its flag is set; a panel that cannot
    // be encoded counts as absent.
    const auto optionalPanel = [&](Panel& panel, std::size_t bufIndex, int selector, std::size_t slot,
                                   std::size_t block, std::uint8_t letter, const char* logText) {
        // A positive nFileSize[slot] on entry marks the panel as wanted. Zero or negative turns it
        // off and zeroes the slot.
        if (nFileSize[slot] <= 0) {
            nFileSize[slot] = 0;
            return;
        }
        if (!panel)
            panel = &buf[bufIndex];
        MakeImagejpg(selector, *panel, len);
        Logf(h, logText, cmd[block], len);
        // The block letter is set only for a panel that encoded to at least one byte.
        // nFileSize[slot] takes the length, which is 0 on failure.
        if (len != 0)
            cmd[block] = letter;
        nFileSize[slot] = len;
    };

    if (twoSided) {
        // 3: mPTSCmd still holds the front's header.
        Logf(h, "[->2]\nnColorType 0x20 (%d,%d,%d, %d,%d,%d)\n", nFileSize[kFrontColour], nFileSize[kFrontBlack],
             nFileSize[kFrontOverlay], nFileSize[kBackColour], nFileSize[kBackBlack], nFileSize[kBackOverlay]);
        pData = &buf[0];
        pData_K = &buf[1];
        pData_O = &buf[2];
        pData2 = &buf[3];
        pData2_K = &buf[4];
        pData2_O = &buf[5];
        // Front colour and back colour are encoded unconditionally. A ready early front JPEG is
        // reused rather than encoded again.
        MakeImagejpg(0x10, *pData, len);
        nFileSize[kFrontColour] = len;
        optionalPanel(pData_K, 1, 0x11, kFrontBlack, kTCB1_K, 'T', "[->2]\nmPTSCmd.TCB1_K.Code %d %d\n");
        optionalPanel(pData_O, 2, 0x12, kFrontOverlay, kTCB1_O, 'T', "[->2]\nmPTSCmd.TCB1_O.Code %d %d\n");
        MakeImagejpg(0x20, *pData2, len);
        if (len != 0)
            cmd[kTCB2] = 'B';
        nFileSize[kBackColour] = len;
        optionalPanel(pData2_K, 4, 0x21, kBackBlack, kTCB2_K, 'B', "[->2]\nmPTSCmd.TCB2_K.Code %d %d\n");
        optionalPanel(pData2_O, 5, 0x22, kBackOverlay, kTCB2_O, 'B', "[->2]\nmPTSCmd.TCB2_O.Code %d %d\n");
        // These header bytes are written only on the two-sided path.
        cmd[kDataMode + 2] = 3;
        cmd[kOBlock1 + 2] = 0x30;
        // OBlock2 is cleared over its whole kOBlockLen before its first two bytes are written.
        std::fill_n(cmd + kOBlock2, kOBlockLen, 0);
        cmd[kOBlock2] = 'O';
        cmd[kOBlock2 + 1] = 0x80;
        // The back colour block goes out even when its JPEG is empty.
        cmd[kTCB2] = 'B';
        cmd[kTCB2 + 1] = 0x80;
        Logf(h, "[->2]\nDataMode.P2 %d", 3);
    } else {
        // 4: one-sided; the back slots carry nothing.
        nFileSize[kFrontColour] = n;
        nFileSize[kBackColour] = nFileSize[kBackBlack] = nFileSize[kBackOverlay] = 0;
        Logf(h, "[->2]\nDataMode.P2 %d", 1);
        if (n >= 1) {
            Logf(h, "[->2]\nnColorType 0x00 (%d,%d,%d)\n", n, nFileSize[kFrontBlack], nFileSize[kFrontOverlay]);
            pData = &buf[0];
            // The caller's JPEG is copied into buf[0], so it lives in a member buffer like the
            // other panels. n lies within jpeg, so this reads no further than jpeg holds.
            pData->assign(jpeg.begin(), jpeg.begin() + n);
            pData_O = &buf[2];
            pData_O->clear();
            optionalPanel(pData_O, 2, 0x12, kFrontOverlay, kTCB1_O, 'T', "[->2]\nmPTSCmd.TCB1_O.Code %d %d\n");
        } else {
            // Without colour data no overlay goes out; its flag must not
            // count as bytes in nLength.
            nFileSize[kFrontOverlay] = 0;
        }
        // The black panel is tried even without colour data. pData_K is null here, so
        // optionalPanel points it at buf[1] when the panel is wanted.
        optionalPanel(pData_K, 1, 0x11, kFrontBlack, kTCB1_K, 'T', "[->2]\nmPTSCmd.TCB1_K.Code %d %d\n");
    }

    // 5 to 8: the frame, built from the panels that carry data.
    const std::array<std::pair<const Panel*, std::size_t>, zelvo::pts::kPanelCount> panels{{
        {&pData, kFrontColour},
        {&pData_K, kFrontBlack},
        {&pData_O, kFrontOverlay},
        {&pData2, kBackColour},
        {&pData2_K, kBackBlack},
        {&pData2_O, kBackOverlay},
    }};
    // A panel goes into data only when its buffer pointer is set and its size is positive. Index i
    // keeps its position from panels above.
    zelvo::pts::Panels data;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const auto& [panel, slot] = panels[i];
        if (*panel && nFileSize[slot] > 0)
            data[i] = **panel;
    }
    // Runs after every MakeImagejpg call for this card, because MakeImagejpg reads the early front
    // results.
    if (twoSided) {
        // Every panel is encoded: the raw images are free for the next card.
        ForgetEarlyFront();
        ReleaseBackPanels();
    }
    zelvo::pts::Head head;
    const zelvo::pts::Built built = zelvo::pts::BuildHead(mPTSCmd, data, twoSided, head);
    // A frame that BuildHead rejects is never sent, and m_bFrameSent stays false.
    if (!built.ok) {
        h.Log("[->2]\nKX_PTSCmdExecute - frame too large, card not sent\n");
        return -1;
    }
    Logf(h, "[->2]\nmPTSCmd nLength - %d (%d)(%d)", static_cast<int>(built.nLength), nFileSize[kFrontColour],
         nFileSize[kBackColour]);
    Logf(h, "[->2]\nmPTSCmd nFileSize - (%d)(%d)(%d)(%d)(%d)(%d)(%d)(%d)", nFileSize[kFrontColour],
         nFileSize[kFrontBlack], nFileSize[kFrontOverlay], nFileSize[kBackColour], nFileSize[kBackBlack],
         nFileSize[kBackOverlay], 0, 0);
    Logf(h, "[->2]\nmPTSCmd SOP - (%02x)(%02x)(%02x)", cmd[kSOP], cmd[kSOP + 1], cmd[kSOP + 2]);
    Logf(h, "[->2]\nmPTSCmd SPT - (%02x)(%02x)(%02x)(%02x)(%02x)(%02x)(%02x)", cmd[kSPT], cmd[kSPT + 1], cmd[kSPT + 2],
         cmd[kSPT + 3], cmd[kSPT + 4], cmd[kSPT + 5], cmd[kSPT + 6]);
    Logf(h, "[->2]\nmPTSCmd k - %d(%d)[nColor %d]\n", static_cast<int>(built.blockBytes),
         static_cast<int>(built.blockBytes + kFrameHeader), built.blacks);
    static constexpr std::array<const char*, zelvo::pts::kPanelCount> kAppended{
        "[->2]\nnFileSize",  "[->2]\nnFileSize_K",  "[->2]\nnFileSize_O",
        "[->2]\nnFileSize2", "[->2]\nnFileSize2_K", "[->2]\nnFileSize2_O",
    };
    for (std::size_t i = 0; i < kAppended.size(); ++i)
        if (built.appended[i])
            h.Log(kAppended[i]);
    // at is the whole frame length as BuildHead counted it. It is the value that is logged, dumped
    // and returned.
    const auto at = built.length;
    Logf(h, "[->2]\npSrcData k %d", static_cast<int>(at));

    // 9: send, in pieces: the panels go out from their own buffers; only a
    // dump joins them.
    zelvo::pts::Pieces storage;
    // pieces can point into head, data and storage. All three are locals that stay alive until
    // outputarray_print returns.
    const auto pieces = zelvo::pts::FramePieces(head, data, storage);
    if (DumpsOn()) {
        // Only here is the frame joined into one buffer. Without dumps, the caller's frame is left
        // as it was.
        zelvo::pts::JoinPieces(pieces, frame);
        write_tests(100, "mac", frame, static_cast<int>(at));
    }
    m_bFrameSent = outputarray_print(pieces, at);
    Logf(h, "[->2]\npData delete %d", static_cast<int>(at));
    // length is the frame size even when a write failed; m_bFrameSent tells the two cases apart.
    length = static_cast<int>(at);

    // 10.
    const std::array<std::pair<const Panel*, const char*>, 6> released{{
        {&pData, "[->2]\npData delete"},
        {&pData2, "[->2]\npData2 delete"},
        {&pData_K, "[->2]\npData_K delete"},
        {&pData2_K, "[->2]\npData2_K delete"},
        {&pData_O, "[->2]\npData_O delete"},
        {&pData2_O, "[->2]\npData2_O delete"},
    }};
    // Only logs which panel buffers were used. Nothing is freed; the buffers stay in m_panelBuf
    // for the next card.
    for (const auto& [panel, text] : released)
        if (*panel)
            h.Log(text);

    // 11, 12: one answer; it is only logged.
    const long got = SendFrameAnswer();
    // The answer is read even after a failed write. Only a negative read turns the result into -1.
    return got < 0 ? -1 : length;
}

// Reads the printer's answer to a frame. Flushes output, settles for kSettle, then reads up to 63
// bytes within kAnswerLimit, passing the letters "$PTS" to ReadAnswer. Stores the count in
// m_nAnswerCount and the bytes in m_lastAnswer, and returns the count, which may be zero or
// negative.
long CKXCtrl_Print::SendFrameAnswer()
{
    auto& h = H();
    h.Flush();
    h.Settle(kSettle);
    std::array<std::uint8_t, kAnswerBuffer> answer{};
    static constexpr std::uint8_t kPts[] = {'$', 'P', 'T', 'S'};
    long got = zelvo::ReadAnswer(h, std::span(answer).first(kAnswerBuffer - 1), kAnswerLimit, kPts);
    if (got > 0) {
        // Clamped so the terminating zero lands inside the 64-byte buffer even if ReadAnswer
        // reports more.
        got = std::min<long>(got, kAnswerBuffer - 1);
        answer[static_cast<std::size_t>(got)] = 0;
    }
    m_nAnswerCount = got;
    // A zero or negative count stores no bytes.
    m_lastAnswer.assign(answer.begin(), answer.begin() + std::max<long>(got, 0));
    h.Log("[->]PTSCmdExecute :: cupsSideChannelDoRequest report_levels2\n");
    // Bytes are logged sign-extended, so 0xA0 becomes -96 and prints as ffffffa0. Bytes that were
    // not read show as 0 because answer starts zeroed.
    const auto s = [&](std::size_t i) { return static_cast<int>(static_cast<signed char>(answer[i])); };
    Logf(h, "[->]\n %x %x %x %x %x %x %x %x %x %x %x %x %x (%d)\n", s(0), s(1), s(2), s(3), s(4), s(5), s(6), s(7),
         s(8), s(9), s(10), s(11), s(12), static_cast<int>(got));
    return got;
}

// Sends a front side that never got its back as a one-sided card. Returns 0 when no front is
// pending, 1 when the frame was written and -1 when it was not. The answer read does not change
// the result.
int CKXCtrl_Print::FlushPendingFront()
{
    if (!m_bFrontPending)
        return 0;
    // Cleared before sending, so a failed send is not repeated by a later call.
    m_bFrontPending = false;
    H().Log("[->2]\nFront side without back side: sent as a one-sided card\n");
    m_nColorType = kSingle;
    std::vector<std::uint8_t> jpeg;
    int len = 0;
    // The front colour is encoded again, or taken from its ready early JPEG, and passed in as the
    // one-sided colour panel.
    MakeImagejpg(0x10, jpeg, len);
    std::vector<std::uint8_t> frame;
    int frameLength = 0;
    KX_PTSCmdExecute(kSingle, frame, frameLength, jpeg, len);
    return m_bFrameSent ? 1 : -1;
}

/*
 * Sends commands to the card printer through the host channel and decodes its answers. A command
 * is a four-letter code plus a payload. SencRecv frames it, or passes it raw, and SendRecvData
 * writes it, waits, reads one answer and copies that answer out. RecveData then finds the answer's
 * ESC, takes the result from AnswerResult and copies the payload, sized by a big-endian length,
 * into the shared m_RcvData and nRcvlen. The KXCL_ methods go through Command, so callers must
 * read nRcvlen and m_RcvData before the next command, because SencRecv clears both at its start.
 */
#include "card/CKXDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "card/OptionReader.h"
#include "imaging/FrameBytes.h"
#include "imaging/LinkTimings.h"

using zelvo::Logf;

namespace {

using zelvo::frame::kCr;
using zelvo::frame::kEsc;
// Status values at offset 6 of an answer, counted from its ESC: ACK means success and NAK means
// failure.
constexpr std::uint8_t ACK = 0x06;
constexpr std::uint8_t NAK = 0x15;

// Byte i of a received answer; what the printer did not send reads as 0,
// as in the zero-filled answer buffer.
std::uint8_t At(std::span<const std::uint8_t> a, std::size_t i) { return i < a.size() ? a[i] : 0; }

// Reads four bytes big-endian through At, so bytes missing from a short answer read as zero. For
// example, a span ending in 00 00 01 reads as 0x00000100.
std::uint32_t GetBE32(std::span<const std::uint8_t> a, std::size_t i)
{
    return (std::uint32_t{At(a, i)} << 24) | (std::uint32_t{At(a, i + 1)} << 16) | (std::uint32_t{At(a, i + 2)} << 8) |
           At(a, i + 3);
}

}  // namespace

// Takes the result from offsets 5 and 6 after the first ESC. NAK gives 9 and ACK gives 0.
// Otherwise a 0x80 at offset 5 returns offset 6 as the code (80 03 gives 3), and anything else
// gives 0. No ESC at all gives -1.
int CKXDevice::AnswerResult(std::span<const std::uint8_t> answer)
{
    const auto esc = std::find(answer.begin(), answer.end(), kEsc);
    if (esc == answer.end())
        return -1;
    // Offsets are counted from the ESC, so any filler before it does not shift them.
    const auto a = answer.subspan(static_cast<std::size_t>(esc - answer.begin()));
    const std::uint8_t hi = At(a, 5);
    const std::uint8_t lo = At(a, 6);
    if (lo == NAK)
        return 9;
    return (lo == ACK) ? 0 : (hi == 0x80 ? lo : 0);
}

CKXDevice::CKXDevice() = default;
CKXDevice::~CKXDevice() = default;

// Returns 1 with answerLength set to the number of bytes copied, at most answer.size(). It returns
// -1 when nothing arrived, and then leaves answerLength and answer untouched.
int CKXDevice::SendRecvData(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> answer, int& answerLength)
{
    auto& h = H();
    h.Log("[->]SendRecvProc fn() Entry\n");
    // A raw frame may be shorter than ten bytes: show zeros, never read past it.
    std::array<unsigned, 10> first{};
    for (std::size_t i = 0; i < first.size() && i < bytes.size(); ++i)
        first[i] = bytes[i];
    Logf(h, "[->]\n %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x (%d)\n", first[0], first[1], first[2], first[3],
         first[4], first[5], first[6], first[7], first[8], first[9], static_cast<int>(bytes.size()));

    // An empty frame writes nothing but still flushes, waits and reads an answer.
    if (!bytes.empty())
        h.Write(bytes);
    h.Flush();

    h.Log("[->][SendRecvProc : after snd.. usleep]\n");
    // Frames of up to 100 bytes wait the short settle time before reading, and longer frames wait
    // the long one.
    h.Settle(bytes.size() <= 100 ? zelvo::pace::kShortSettle : zelvo::pace::kLongSettle);

    std::array<std::uint8_t, kReadBufferSize> readBuf{};
    // A framed command's answer echoes its code; a raw one is taken as it comes.
    const auto code = bytes.size() >= 5 && bytes[0] == kEsc ? bytes.subspan(1, 4) : bytes.first(0);
    const long count =
        zelvo::ReadAnswer(h, std::span(readBuf).first(kReadBufferSize - 1), zelvo::pace::kAnswerLimit, code);
    if (count > 0)
        readBuf[static_cast<std::size_t>(count)] = 0;

    h.Log("[->]cupsSideChannelDoRequest report_levels2\n");
    std::array<int, 13> shown{};
    for (std::size_t i = 0; i < shown.size(); ++i)
        shown[i] = static_cast<signed char>(readBuf[i]);
    Logf(h, "[->]\n %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x (%d)\n", shown[0], shown[1],
         shown[2], shown[3], shown[4], shown[5], shown[6], shown[7], shown[8], shown[9], shown[10], shown[11],
         shown[12], static_cast<int>(count));

    // Silence is a printer switched off; bytes that never make a frame are not.
    if (count > 0)
        m_unreadable =
            zelvo::AnswerComplete(std::span(readBuf).first(static_cast<std::size_t>(count))) ? 0 : m_unreadable + 1;
    // The unreadable count is updated before this check. It goes back to 0 on a complete frame,
    // grows on bytes that are not one, and stays unchanged when count is 0 or less.
    if (count <= 0) {
        h.Log("[->]SendRecvProc fn() - Fail \n");
        return -1;
    }
    // An answer longer than the caller's span is cut to fit it.
    const std::size_t n = std::min(static_cast<std::size_t>(count), answer.size());
    std::copy_n(readBuf.begin(), n, answer.begin());
    answerLength = static_cast<int>(n);
    return 1;
}

// Clears the shared send and receive state, then sends source either as-is (raw) or as a framed
// code and payload. Returns -1 if nothing came back, and otherwise RecveData's result.
int CKXDevice::SencRecv(std::span<const std::uint8_t> source, int /*reserved*/, bool raw)
{
    const std::size_t length = source.size();
    std::vector<std::uint8_t> frame(length + 33, 0);
    std::array<std::uint8_t, kAnswerBufferSize> answer{};
    nSndlen = 0;
    m_SndData.fill(0);
    nRcvlen = 0;
    m_RcvData.fill(0);

    std::size_t frameSize = 0;
    if (raw) {
        std::copy(source.begin(), source.end(), frame.begin());
        frameSize = length;
    } else {
        // The code's missing letters are sent as zeros.
        const std::array<std::uint8_t, 4> code{At(source, 0), At(source, 1), At(source, 2), At(source, 3)};
        // Only bytes after the fourth become payload. For example, a two-byte source "!R" sends
        // code '!','R',0,0 with no payload.
        frameSize = zelvo::frame::Write(frame, code, length > 4 ? source.subspan(4) : source.first(0));
    }

    int received = 0;
    if (SendRecvData(std::span(frame).first(frameSize), answer, received) == -1) {
        H().Log("Recv Data faild..... ");
        return -1;
    }
    int frameLength = 0;
    // Only the bytes actually received are passed on, so At reads anything beyond them as zero.
    const int r = RecveData(std::span(answer).first(static_cast<std::size_t>(received)), frameLength);
    H().Log("\r\n");
    return r;
}

int CKXDevice::RecveData(std::span<const std::uint8_t> answer, int& frameLength)
{
    // Printers may send filler bytes before an answer; the answer starts at
    // its ESC. An answer without one is no answer.
    const auto esc = std::find(answer.begin(), answer.end(), kEsc);
    if (esc == answer.end()) {
        // With no ESC, nRcvlen and m_RcvData keep the cleared state SencRecv left them in.
        nRet = -1;
        Logf(H(), "nStep:%d, nRet:%d\n", 5, nRet);
        Logf(H(), " nRet:%d\n", nRet);
        return nRet;
    }
    const auto a = answer.subspan(static_cast<std::size_t>(esc - answer.begin()));

    int state = 5;
    nRet = AnswerResult(a);
    // A NAK answer's length field is not read, so its result comes with no payload.
    if (At(a, 6) != NAK) {
        // The length is big-endian at offsets 7 to 10, and the payload starts at offset 11. A
        // length of 0x80000000 or more turns negative and counts as no payload.
        const auto L = static_cast<std::int32_t>(GetBE32(a, 7));
        if (L > 0) {
            // Keep what fits the receive area; the rest of a long answer is cut.
            const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(L), m_RcvData.size());
            for (std::size_t i = 0; i < keep; ++i)
                m_RcvData[i] = At(a, 11 + i);
            nRcvlen = static_cast<std::int32_t>(keep);
            // The 11 header bytes, the payload and one trailing CR make L + 12, capped at
            // INT32_MAX.
            frameLength = static_cast<int>(std::min<std::int64_t>(std::int64_t{L} + 12, INT32_MAX));
            // The state only appears in the log: 4 when a CR follows the payload, otherwise 5.
            if (At(a, 11 + static_cast<std::size_t>(L)) == kCr)
                state = 4;
        }
    }
    Logf(H(), "nStep:%d, nRet:%d\n", state, nRet);
    Logf(H(), " nRet:%d\n", nRet);
    return nRet;
}

// Prepends the code to the payload and sends them framed. Only on result 0 with a payload does it
// copy at most copySize, nRcvlen and out.size() bytes into out.
int CKXDevice::Command(const char (&code)[5], std::span<const std::uint8_t> payload, std::span<std::uint8_t> out,
                       std::size_t copySize)
{
    std::vector<std::uint8_t> source(code, code + 4);
    source.insert(source.end(), payload.begin(), payload.end());
    const int r = SencRecv(source, 0, false);
    if (r == 0 && nRcvlen > 0) {
        const std::size_t n = std::min({static_cast<std::size_t>(nRcvlen), copySize, out.size()});
        std::copy_n(m_RcvData.begin(), n, out.begin());
    }
    return r;
}

int CKXDevice::KXCL_CardInsert() { return Command("!RIP", {}); }

int CKXDevice::KXCL_SelfPrinting()
{
    const std::uint8_t one[] = {1};
    return Command("!RSP", one);
}

int CKXDevice::KXCL_ClearErrorStatus() { return Command("!RCE", {}); }

int CKXDevice::KXCL_BuzzerControl(int a, int b, int c)
{
    // Each value goes out as two 4-bit bytes, bits 8 to 11 and then bits 0 to 3. For example,
    // 0x123 sends 01 03.
    auto hi = [](int v) { return static_cast<std::uint8_t>((v >> 8) & 0x0F); };
    auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0x0F); };
    const std::uint8_t payload[] = {hi(a), lo(a), hi(b), lo(b), hi(c), lo(c)};
    return Command("!RBZ", payload);
}

int CKXDevice::KXCL_GetPrinterVersion(std::span<std::uint8_t> out)
{
    const int r = Command("!GVT", {}, out, 32);
    if (r != 0)
        return r;
    // When the answer carries no payload, the version cached from an earlier successful read is
    // returned.
    if (nRcvlen <= 0)
        return nFwVersion;
    char text[5];
    // Bytes 2 and 3 become hex text, so 01 25 gives "0125", which parses as 125. 01 2A gives
    // "012A", which parses as 12.
    std::snprintf(text, sizeof text, "%02X%02X", m_RcvData[2], m_RcvData[3]);
    // Read as decimal text; a hex letter ends the number.
    const int version = zelvo::ParseIntOption(text);
    Logf(H(), "FW Version : %s (%d)\r\n", text, version);
    nFwVersion = version;
    return version;
}

int CKXDevice::KXCL_CheckFeederSensor(std::span<std::uint8_t> out) { return Command("!CFS", {}, out, 32); }

int CKXDevice::KXCL_CheckPrinterStatus() { return Command("!CSS", {}); }

int CKXDevice::KXCL_RibbonSensorValue(std::span<std::uint8_t> out) { return Command("!GRS", {}, out, 32); }

int CKXDevice::KXCL_GetOptionInformationValue(std::span<std::uint8_t> out) { return Command("!GOI", {}, out, 32); }

int CKXDevice::KXCL_GetPrinterParameterValue(int index, int& value)
{
    Logf(H(), "   [.]KXCL_GetPrinterParameterValue [%d]\r\n", index);
    const std::uint8_t payload[] = {static_cast<std::uint8_t>(index)};
    const int r = Command("!GCV", payload);
    int decoded = 0;
    // The answer counts only when byte 0 echoes the index. The remaining bytes form a big-endian
    // number, so index 5 with the answer 05 01 02 gives 258. Otherwise value is left unchanged.
    if (r == 0 && nRcvlen >= 2 && m_RcvData[0] == static_cast<std::uint8_t>(index)) {
        std::uint32_t number = 0;
        for (std::int32_t i = 1; i < nRcvlen; ++i)
            number = (number << 8) | m_RcvData[static_cast<std::size_t>(i)];
        decoded = static_cast<std::int32_t>(number);
        // Index 27 is reported as 32 minus the raw number, so a raw 4 gives 28.
        if (index == 27)
            decoded = static_cast<std::int32_t>(32u - number);
        value = decoded;
    }
    Logf(H(), "[E] GetPrinterParameterValue [%d = %d] : %d\r\n", index, decoded, r);
    return r;
}

int CKXDevice::KXCL_GetPrintCount(int& count)
{
    const int r = Command("!GPC", {});
    if (r == 0 && nRcvlen > 0) {
        // The first four bytes are read big-endian. A payload shorter than four bytes is padded by
        // the zeros SencRecv cleared.
        count = static_cast<std::int32_t>(GetBE32(m_RcvData, 0));
        Logf(H(), "KXCL_GetPrintCount : %d\r\n", count);
    }
    return r;
}

void CKXDevice::ReleaseWorkingMemory()
{
    // Nothing is released while m_bFrontPending is set. Otherwise the base class releases its
    // memory, and swapping with empty vectors frees both buffers' capacity, which clear() alone
    // would keep.
    if (m_bFrontPending)
        return;
    CKXCtrl_Print::ReleaseWorkingMemory();
    std::vector<std::uint8_t>().swap(m_bmpBuffer);
    std::vector<std::uint8_t>().swap(m_jpegBuffer);
}

int CKXDevice::KXCL_CheckRibbonSensor(std::span<std::uint8_t> out) { return Command("!CRS", {}, out, 32); }

int CKXDevice::KXCL_CheckRibbonCount(int& count)
{
    const int r = Command("!CRC", {});
    if (r == 0 && nRcvlen > 0) {
        // Two bytes, big-endian, so 01 F4 gives 500.
        count = (m_RcvData[0] << 8) | m_RcvData[1];
        Logf(H(), "Ribbon Count : %d\r\n", count);
    }
    return r;
}

int CKXDevice::KXCL_ClearImageBuffer(std::uint8_t a, std::uint8_t b)
{
    const std::uint8_t payload[] = {a, b};
    return Command("$CCB", payload);
}

int CKXDevice::KXCL_CancelPrintJob(std::uint8_t job)
{
    const std::uint8_t payload[] = {job};
    return Command("$CPJ", payload);
}

int CKXDevice::KXCL_PrintJobStatus(std::span<std::uint8_t> out)
{
    // Up to 160 bytes of the job status are copied to out.
    const int r = Command("$PJS", {}, out, 160);
    Logf(H(), "DEBUG: KXCL_PrintJobStatus = [%d], nRcvlen = [%d]\n", r, nRcvlen);
    if (r == 0)
        Logf(H(), "DEBUG: KXCL_PrintJobStatus::GetResultData::nRcvlen = [%d]\n", nRcvlen);
    return r;
}

int CKXDevice::KXCL_MS_SetEncoderCoercivity(std::uint8_t coercivity)
{
    const std::uint8_t payload[] = {coercivity};
    return Command("&MEC", payload);
}

int CKXDevice::KXCL_MS_SetTrackBuffer(int track, std::span<const std::uint8_t> data, int length)
{
    // length is clamped to the data's size, and a length of 0 or less sends only the track number.
    const std::size_t n = length > 0 ? std::min(static_cast<std::size_t>(length), data.size()) : 0;
    // The source buffer holds 251 track bytes; a longer track would be cut
    // and written wrong onto the card, so it is refused before sending.
    if (n > kMaxTrackData) {
        Logf(H(), "MS_SetTrackBuffer : track data of %d bytes refused (at most %d)\r\n", static_cast<int>(n),
             static_cast<int>(kMaxTrackData));
        return -1;
    }
    std::vector<std::uint8_t> payload;
    payload.reserve(1 + n);
    // The payload is the track number followed by the track bytes.
    payload.push_back(static_cast<std::uint8_t>(track));
    payload.insert(payload.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    return Command("&MST", payload);
}

int CKXDevice::KXCL_MS_WriteTrackData(int track, std::span<std::uint8_t> out)
{
    const std::uint8_t payload[] = {static_cast<std::uint8_t>(track)};
    return Command("&MWT", payload, out, 32);
}

int CKXDevice::KXCL_MS_ReadTrackData(int track, std::span<std::uint8_t> out, int& outLength)
{
    const std::uint8_t payload[] = {static_cast<std::uint8_t>(track)};
    // Up to 256 bytes are copied. outLength is set only on success with a payload, to the same
    // clamped count.
    const int r = Command("&MRT", payload, out, 256);
    if (r == 0 && nRcvlen > 0)
        outLength = static_cast<int>(std::min({static_cast<std::size_t>(nRcvlen), std::size_t{256}, out.size()}));
    return r;
}

int CKXDevice::KXCL_MS_EraseTrackData(int track, std::span<std::uint8_t> out)
{
    const std::uint8_t payload[] = {static_cast<std::uint8_t>(track)};
    return Command("&MET", payload, out, 32);
}

int CKXDevice::KXCL_CMD(std::span<const std::uint8_t> bytes, int length)
{
    // Sends the first length bytes unframed, exactly as given, and returns SendRecvData's 1 or -1
    // rather than a printer result. The answer is read into a local buffer and discarded.
    const std::size_t n = length > 0 ? std::min(static_cast<std::size_t>(length), bytes.size()) : 0;
    std::array<std::uint8_t, kRawAnswerSize> answer{};
    int received = 0;
    return SendRecvData(bytes.first(n), answer, received);
}

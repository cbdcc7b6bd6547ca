// Panel image builder: bitmap of a card side to the card-sized images.
#include "imaging/CKXCtrl_Print.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "imaging/DumpFile.h"
#include "imaging/ImageFx.h"
#include "imaging/JpegEncode.h"

using zelvo::Image;
using zelvo::Logf;

namespace {

// Stands in when no host was set, so a stray call logs into nothing
// instead of crashing.
class NullHost final : public zelvo::PrinterChannel {
public:
    bool Write(std::span<const std::uint8_t>) override { return false; }
    void Flush() override { }
    long Read(std::span<std::uint8_t>, std::chrono::milliseconds) override { return -1; }
    void Sleep(std::chrono::milliseconds) override { }
    void Log(std::string_view) override { }
    std::time_t Now() override { return 0; }
    std::string DumpDir() override { return "/nonexistent/"; }
};

constexpr int kResampleAbove = 1000;
constexpr int kMonoHigh = 99;

}  // namespace

CKXCtrl_Print::CKXCtrl_Print() = default;
CKXCtrl_Print::~CKXCtrl_Print() = default;

std::span<const std::uint8_t> CKXCtrl_Print::Clip(std::span<const std::uint8_t> data, int length)
{
    return data.first(std::min<std::size_t>(data.size(), static_cast<std::size_t>(std::max(length, 0))));
}

void CKXCtrl_Print::TakeOptions(const PrintOption& record)
{
    for (const auto& [from, to] : kPipelineSettings)
        this->*to = record.*from;
}

zelvo::PrinterChannel& CKXCtrl_Print::H() const
{
    static NullHost none;
    return m_pHost ? *m_pHost : none;
}

bool CKXCtrl_Print::IsMonoRibbonCode(int ribbon) { return zelvo::RibbonOf(ribbon).onePanel; }

int CKXCtrl_Print::MakeInit()
{
    H().Log("[->2]\nMakeInit\n");
    nFileSize.fill(0);
    ForgetEarlyFront();
    return 0;
}

namespace {

// Gives one image's memory to another by swapping; both then read as empty
// but keep their capacity, so the image made next grows in place.
void HandOver(Image& from, Image& to)
{
    std::swap(from, to);
    for (Image* img : {&from, &to}) {
        img->width = img->height = 0;
        img->pixels.clear();
    }
}

}  // namespace

std::vector<std::uint8_t> CKXCtrl_Print::JoinBitmap(std::span<const std::uint8_t, 54> header,
                                                    const zelvo::ImageView& rows)
{
    // The rows padded as a bitmap file, under the page's own header.
    std::vector<std::uint8_t> bmp = zelvo::EncodeBmp(rows, Image{});
    if (bmp.empty())
        return {header.begin(), header.end()};
    std::copy(header.begin(), header.end(), bmp.begin());
    return bmp;
}

void CKXCtrl_Print::EncodeFrontEarly()
{
    const std::array<std::pair<const Image*, bool>, 3> front{{
        {&m_srcImg, true},
        {&m_srcImgK, nFileSize[kFrontBlack] > 0},
        {&m_srcImgO, nFileSize[kFrontOverlay] > 0},
    }};
    for (std::size_t i = 0; i < front.size(); ++i) {
        const auto& [img, wanted] = front[i];
        EarlyJpeg& e = m_early[i];
        e = {};
        if (!wanted)
            continue;
        e.ready = true;
        e.width = img->width;
        e.lastError = img->lastError;
        e.ok = zelvo::EncodeJpeg(*img, m_panelBuf[i], e.error);
    }
    // The back fills the card image first, then the scratch image (black
    // panel), then whatever the black panel's slot held (overlay).
    HandOver(m_srcImg, m_imgCard);
    HandOver(m_srcImgK, m_imgScratch);
    HandOver(m_srcImgO, m_srcImgK2);
}

void CKXCtrl_Print::ReleaseBackPanels()
{
    HandOver(m_srcImg2, m_imgCard);
    HandOver(m_srcImgK2, m_imgScratch);
    HandOver(m_srcImgO2, m_srcImgK);
}

void CKXCtrl_Print::ReleaseWorkingMemory()
{
    // A front still waiting for its back keeps its panels.
    if (m_bFrontPending)
        return;
    for (Image* img : {&m_srcImg, &m_srcImgK, &m_srcImgO, &m_srcImg2, &m_srcImgK2, &m_srcImgO2, &m_imgWork, &m_imgCard,
                       &m_imgScratch}) {
        img->width = img->height = 0;
        zelvo::Bytes().swap(img->pixels);
    }
    std::vector<std::uint8_t>().swap(m_rowScratch);
    for (auto& b : m_panelBuf)
        std::vector<std::uint8_t>().swap(b);
    m_early = {};
}

void CKXCtrl_Print::outputarray_Log(std::span<const std::uint8_t> data, int length)
{
    Logf(H(), "[->][outputarray_Log %d]\n", length);
    if (length <= static_cast<int>(kFrameDataStart)) {
        std::string text;
        for (std::uint8_t b : Clip(data, length))
            text += std::to_string(b) + ' ';
        H().Log(text);
    }
    H().Log("[->][end]\n");
}

int CKXCtrl_Print::write_tests(int number, const char* tag, std::span<const std::uint8_t> data, int length)
{
    m_strTestTag = tag;
    std::array<char, 300> leaf{};
    std::snprintf(leaf.data(), leaf.size(), "testfile_%s_%d_%d", tag, m_nPage, number);
    const std::string name = H().DumpDir() + leaf.data();
    Logf(H(), "cupsFileOpen(write%s): ", name.c_str());
    Logf(H(), "file(%s): ", name.c_str());
    const int fd = zelvo::OpenDumpFile(name);
    if (fd < 0) {
        Logf(H(), "FAIL %s (%s)\n", name.c_str(), std::strerror(errno));
        return 1;
    }
    auto bytes = Clip(data, length);
    constexpr std::size_t kChunk = 8192;
    while (!bytes.empty()) {
        const std::size_t n = std::min(kChunk, bytes.size());
        const ssize_t w = ::write(fd, bytes.data(), n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        bytes = bytes.subspan(static_cast<std::size_t>(w));
    }
    if (::close(fd) != 0)
        Logf(H(), "FAIL (%s)\n", std::strerror(errno));
    return 0;
}

void CKXCtrl_Print::DumpImage(const char* tag, int number, const Image& img)
{
    if (!DumpsOn())
        return;
    const auto bmp = zelvo::EncodeBmp(img);
    write_tests(number, tag, bmp, static_cast<int>(bmp.size()));
}

int CKXCtrl_Print::KX_Image_Change(int mode, Image& img)
{
    Logf(H(), "[->2]\nKX_Image_Change: %d", mode);
    if (mode == 0)
        zelvo::HighContrastMono(img);
    return 0;
}

int CKXCtrl_Print::ImageEffect(Image& img)
{
    MakeColorK(0, img);
    MakeShapening(0, img);
    MakeOverlay(0, img);
    // MakeLightSaturate, MakeGamma and MakeRedGreenBlue, fused: every step
    // is pointwise, so one pass gives the same bytes as three.
    zelvo::ToneStep tone;
    PlanLightSaturate(tone);
    PlanGamma(tone);
    PlanRedGreenBlue(tone);
    zelvo::ApplyTone(img, tone);
    return 1;
}

int CKXCtrl_Print::MakeImageBuf(int nColorType, std::span<const std::uint8_t> bmp, int bmpLength, int width, int height,
                                std::vector<std::uint8_t>& out)
{
    return MakePanels(nColorType, Clip(bmp, bmpLength), nullptr, bmpLength, width, height, out);
}

int CKXCtrl_Print::MakeImageBuf(int nColorType, std::span<const std::uint8_t, 54> header, const zelvo::ImageView& rows,
                                int bmpLength, int width, int height, std::vector<std::uint8_t>& out)
{
    return MakePanels(nColorType, header, &rows, bmpLength, width, height, out);
}

int CKXCtrl_Print::MakePanels(int nColorType, std::span<const std::uint8_t> input, const zelvo::ImageView* rows,
                              int bmpLength, int width, int height, std::vector<std::uint8_t>& out)
{
    auto& h = H();

    // 1, 2: side code and dump level.
    m_nColorType = nColorType;
    Logf(h, "[->][MakeImageBuf %d nColorType %d m_nFwVersion %d]\n", bmpLength, nColorType, m_nFwVersion);
    Logf(h, "[->] MakeImageBuf g_Dev.poption.nRibbon : %d (%d)\r\n", m_nRibbon, m_nRibbon);
    m_nLogImage = m_nCheck == 1 ? 2 : 0;
    Logf(h, "[->] MakeImageBuf g_Dev.poption.nCheck : %d (%d) [%d]\r\n", m_nCheck, m_nCheck, m_nLogImage);

    // 3: the page starts white; the white image is only made when it is
    // needed (rewrite erase, or a bitmap that cannot be read).
    Image& work = m_imgWork;
    ++m_nPage;
    m_nCurTime = static_cast<std::int32_t>(h.Now());
    if (DumpsOn()) {
        const int number = m_nCurTime + m_nPage + 10;
        // The dump is the whole bitmap, also when its rows lie apart.
        const std::vector<std::uint8_t> joined =
            rows ? JoinBitmap(input.first<54>(), *rows) : std::vector<std::uint8_t>{};
        const auto whole = rows ? std::span<const std::uint8_t>(joined) : input;
        write_tests(number, "mac", whole, static_cast<int>(whole.size()));
        Logf(h, "[->][page %d curtime %d curtime+page+10  %d]\n", m_nPage, m_nCurTime, number);
    }

    // 4, 5: the bitmap's rows are read where they are (a view, no copy),
    // or black lines for rewrite erase. work holds pixels only when the
    // page is made here, and otherwise just the bitmap's settings.
    Logf(h, "[->]pszTxBuffer[dh %d][dw %d di %d bpp %d]\n", height, width, width, 24);
    outputarray_Log(input, 10);
    zelvo::ImageView page;
    if (zelvo::RibbonOf(m_nRibbon).erase) {
        h.Log("[->][Rewrite Erase : Create black image]\n");
        work.Create(width, height, 0xFF);
        for (int y = 0; y < kCardWidth; ++y)
            zelvo::DrawHLine(work, 0, kCardHeight, y, 0, 0, 0);
        page = work.View();
    } else {
        std::string error;
        const bool viewed =
            rows ? zelvo::ViewBmpRows(input, *rows, page, work, error) : zelvo::ViewBmp(input, page, work, error);
        if (!viewed) {
            work.Create(width, height, 0xFF);
            work.lastError = error;
            page = work.View();
        }
    }
    if (DumpsOn()) {
        const auto dump = zelvo::EncodeBmp(page, work);
        write_tests(0, "Decode", dump, static_cast<int>(dump.size()));
        Logf(h, "[->][page %d  %d %s]\n", m_nPage, static_cast<int>(dump.size()), m_strTestTag.c_str());
    }

    if (nColorType == kBack && m_bFrontPending)
        EncodeFrontEarly();

    // 6 to 8: the raster's red, green, blue sit in the bitmap's blue,
    // green, red; pages wider than the card (600 dpi) come down to 300 dpi;
    // then landscape. The exchange and the turn run as one pass.
    h.Log("srcImg (nCnt 0)\n");
    Logf(h, "srcImg (nGetWidth %d, nGetHeight %d)\n", page.width, page.height);
    Image& card = m_imgCard;
    if (page.width > kResampleAbove) {
        // The scratch image is free until the adjustments.
        Image& resampled = m_imgScratch;
        zelvo::Resample(page, kCardHeight, kCardWidth, resampled);
        Logf(h, "Resample (nGetWidth %d, nGetHeight %d)\n", resampled.width, resampled.height);
        zelvo::TurnToCard(resampled.View(), card, zelvo::RibbonOf(m_nRibbon).halfPanel);
    } else {
        zelvo::TurnToCard(page, card, zelvo::RibbonOf(m_nRibbon).halfPanel);
    }
    card.SettingsFrom(work);

    // 9: resolution and quality travel into the encoder.
    Logf(h, "[->2]\nGet GetJpegScale: %d", 1);
    Logf(h, "[->2]\nGet GetXDPI: %d", card.xdpi);
    card.xdpi = 300;
    card.ydpi = 300;
    Logf(h, "[->2]\nGet GetJpegScale: %d", 1);
    Logf(h, "[->2]\nGet GetJpegQuality: %f", static_cast<double>(card.jpegQuality));
    card.jpegQuality = 100;

    // 10: a new card clears the panel table before the panels are made.
    if (nColorType == kSingle || nColorType == kFront)
        MakeInit();

    // 11: mono path or colour adjustments.
    Logf(h, "[->][->][poption.nRibbon(%d), m_nRibbon(0x%02x) ]\n", m_nRibbon, m_nRibbon);
    int made = 0;
    if (IsMonoRibbon()) {
        if (m_nCardMono == kMonoHigh)
            KX_Image_Change(0, card);
        Logf(h, "[->][load  %s ]\n", card.lastError.c_str());
    } else {
        ImageEffect(card);
        made = 1;
    }

    // 12: send now (one-sided) or keep for the two-sided frame.
    Logf(h, "[->][nColorType  %d  m_nFwVersion %d]\n", nColorType, m_nFwVersion);
    int result = 0;
    out.clear();
    if (nColorType == kSingle) {
        m_bFrontPending = false;
        std::string error;
        if (zelvo::EncodeJpeg(card, out, error)) {
            if (DumpsOn()) {
                const int number = m_nCurTime + m_nPage + 20;
                write_tests(number, "MakeImageBuf", out, static_cast<int>(out.size()));
                Logf(h, "[->][page %d curtime %d curtime+page+20  %d]\n", m_nPage, m_nCurTime, number);
            }
            Logf(h, "[->][true  %s %d %X %X]\n", card.lastError.c_str(), static_cast<int>(out.size()), out[0], out[1]);
            result = static_cast<int>(out.size());
            made = 1;
        } else {
            Logf(h, "[->][error info  %s ]\n", error.c_str());
        }
    } else if (nColorType == kBack) {
        m_bFrontPending = false;
        std::swap(m_srcImg2, card);
        Logf(h, "[->][MakeImageBuf %d nColorType %d m_srcImg2 %d]\n", bmpLength, kBack, m_srcImg2.width);
    } else if (nColorType == kFront) {
        m_bFrontPending = true;
        std::swap(m_srcImg, card);
        Logf(h, "[->][MakeImageBuf %d nColorType %d m_srcImg %d]\n", bmpLength, kFront, m_srcImg.width);
    }

    // 13.
    Logf(h, "[->][nTxSize %d (%d)]\n", result, made);
    std::array<std::uint8_t, 5> head{};
    std::copy_n(out.begin(), std::min(out.size(), head.size()), head.begin());
    Logf(h, "[->][pImgBuffer %02X %02X %02X %02X %02X ]\n", head[0], head[1], head[2], head[3], head[4]);
    return result;
}

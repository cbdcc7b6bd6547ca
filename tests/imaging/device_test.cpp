// The filter's print-data entry points: raster page to bitmap to frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "card/CKXDevice.h"
#include "tests/support/FakeHost.h"
#include "tests/imaging/FrameParse.h"
#include "tests/imaging/JpegDecode.h"

using zelvo::test::DecodeJpeg;
using zelvo::test::FakeHost;
using zelvo::test::ParseFrame;

namespace {

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dev.SetHost(&host);
        // The option record's defaults, without overlay.
        dev.poption = zelvo::kDefaultPrintOption;
        dev.poption.nFOverlay = dev.poption.nBOverlay = zelvo::kOverlayNone;
    }

    FakeHost host;
    CKXDevice dev;
};

std::vector<std::uint8_t> Raster(int w, int h, int bpp, std::uint8_t fill)
{
    return std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * bpp, fill);
}

}  // namespace

TEST_F(DeviceTest, BitmapRowsArePaddedAndThePageArrivesInTrueColour)
{
    struct Case {
        int width;
        const char* log;
    };
    for (const Case c :
         {Case{643, "[->][getlen 1 ]\n[->][4-getlen 3 MakeBmpHeader]\n"}, Case{648, "[->][MakeBmpHeader]\n"}}) {
        host = FakeHost{};
        auto raster = Raster(c.width, 1013, 3, 200);
        // A blue mark on raster lines 5 to 15, columns 20 to 39.
        for (int line = 5; line <= 15; ++line)
            for (int x = 20; x < 40; ++x) {
                std::uint8_t* p = raster.data() + (line * c.width + x) * 3;
                p[0] = 0;
                p[1] = 0;
                p[2] = 255;
            }
        EXPECT_EQ(dev.KXCL_PTSEx(0x00, raster, static_cast<int>(raster.size()), c.width, 1013), 0);
        EXPECT_NE(host.log.find(c.log), std::string::npos) << c.width;
        const int stride = (c.width * 3 + 3) / 4 * 4;
        EXPECT_NE(host.log.find("KXCL_PTSEx MakeImageBuf before " + std::to_string(54 + stride * 1013)),
                  std::string::npos);
        const auto f = ParseFrame(host.written);
        ASSERT_TRUE(f.ok) << f.error;
        const auto jpeg = DecodeJpeg(f.data);
        ASSERT_TRUE(jpeg.ok);
        EXPECT_EQ(jpeg.width, 1013);
        EXPECT_EQ(jpeg.height, c.width);
        // Turned counter-clockwise: raster line 10 is card column 10, the
        // page's left edge the card's bottom.
        const auto* p = jpeg.At(10, c.width - 1 - 30);
        EXPECT_GT(p[2], 150) << c.width;
        EXPECT_LT(p[0], 100) << c.width;
    }
}

TEST_F(DeviceTest, BmpHeaderFieldsAndLog)
{
    std::array<std::uint8_t, 54> header{};
    EXPECT_EQ(dev.MakeBmpHeader(header, 1975104, 648, 1016), 1975158);
    EXPECT_EQ(header[18], 0x88);
    EXPECT_EQ(header[19], 0x02);
    EXPECT_NE(host.log.find("bmp full size 76,23,1E,0\n"), std::string::npos);
    EXPECT_NE(host.log.find("bmp iamge size 40,23,1E,0\n"), std::string::npos);
}

TEST_F(DeviceTest, CmykPagesAreInvertedAndShortPagesPrintWhite)
{
    // Four bytes per pixel: C, M, Y inverted into R, G, B (no K here; see
    // CmykBlackPrintsAsTheSameRgbPage).
    auto raster = Raster(643, 1013, 4, 0);
    for (std::size_t i = 0; i < raster.size(); i += 4)
        raster[i] = 255;  // full cyan: no red
    // Only half the page delivered: the rest is white.
    const int size = static_cast<int>(raster.size() / 2);
    dev.KXCL_PTSEx(0x100, raster, size, 643, 1013);
    EXPECT_NE(host.log.find("[->][MakeBmpHeader] nTxSize 1957116\n"), std::string::npos);
    const auto f = ParseFrame(host.written);
    ASSERT_TRUE(f.ok) << f.error;
    const auto jpeg = DecodeJpeg(f.data);
    ASSERT_TRUE(jpeg.ok);
    const auto* cyan = jpeg.At(100, 300);
    EXPECT_LT(cyan[0], 60);
    EXPECT_GT(cyan[1], 180);
    const auto* white = jpeg.At(900, 300);
    EXPECT_GT(white[0], 230);
}

TEST_F(DeviceTest, TwoSidedThroughTheEntryPoint)
{
    auto raster = Raster(643, 1013, 3, 120);
    dev.KXCL_PTSEx(0x10, raster, static_cast<int>(raster.size()), 643, 1013);
    EXPECT_TRUE(host.written.empty());
    dev.KXCL_PTSEx(0x20, raster, static_cast<int>(raster.size()), 643, 1013);
    const auto f = ParseFrame(host.written);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.blocks[2][2], 3);
}

TEST_F(DeviceTest, EncodedJpegEntryPointsSendOnlyTheirJpeg)
{
    // Flags of an earlier card must not bring its panels back.
    auto raster = Raster(643, 1013, 3, 10);
    dev.poption.nBlackUse = 1;
    dev.poption.nFOverlay = 0;
    dev.KXCL_PTSEx(0x10, raster, static_cast<int>(raster.size()), 643, 1013);
    ASSERT_EQ(dev.nFileSize[CKXCtrl_Print::kFrontBlack], 256);

    const std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
    host.answers.push_back({0x1B, '$', 'P', 'T', 'S', 0x00, 0x06, 0, 0, 0, 0, 0x0D});
    EXPECT_EQ(dev.KXCL_PTSjpg(jpeg, 7, 643, 1013), 1);
    auto f = ParseFrame(host.written);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.blocks.size(), 6u);
    EXPECT_EQ(f.data, jpeg);
    EXPECT_EQ(host.reads, 1);

    // A length beyond the bytes given is cut to them; no answer is -1.
    host.written.clear();
    EXPECT_EQ(dev.KXCL_PTS(jpeg, 1 << 20), -1);
    f = ParseFrame(host.written);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.data, jpeg);
}

namespace {

// A busy side: colour ramps, noise-like texture and a block of black text
// (so the black panel is made), three bytes a pixel.
std::vector<std::uint8_t> BusySide(int w, int h, int seed)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            const bool text = x > 100 + seed * 10 && x < 300 && y > 200 && y < 260 && (x / 3 + y / 5) % 2 == 0;
            p[0] = text ? 0 : static_cast<std::uint8_t>(x * 7 + y * 3 + seed * 50);
            p[1] = text ? 0 : static_cast<std::uint8_t>((x * y) ^ seed);
            p[2] = text ? 0 : static_cast<std::uint8_t>(x + y * 5);
        }
    return rgb;
}

std::vector<std::uint8_t> AsCmyk(const std::vector<std::uint8_t>& rgb)
{
    std::vector<std::uint8_t> cmyk;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        cmyk.insert(cmyk.end(), {static_cast<std::uint8_t>(255 - rgb[i]), static_cast<std::uint8_t>(255 - rgb[i + 1]),
                                 static_cast<std::uint8_t>(255 - rgb[i + 2]), 0});
    return cmyk;
}

}  // namespace

// The page is read where it lies when it came whole in RGB, and copied into
// a bitmap otherwise; the front's panels are encoded when the back starts
// and their memory is passed on from card to card. None of it may show in
// the bytes of a card: each card of a run equals the same card sent by a
// fresh device.
TEST_F(DeviceTest, CardBytesDoNotDependOnThePagePathOrTheCardsBefore)
{
    constexpr int kW = 643, kH = 1013;
    const auto a = BusySide(kW, kH, 1), b = BusySide(kW, kH, 2), c = BusySide(kW, kH, 7);
    const auto cmykA = AsCmyk(a), cmykB = AsCmyk(b);
    struct Card {
        const char* what;
        const std::vector<std::uint8_t>* front;
        const std::vector<std::uint8_t>* back;  // nullptr: one-sided, or a front alone
        int code;                               // 0x00 one-sided, 0x10 two-sided; | 0x100 CMYK
    };
    const Card cards[] = {
        {"two-sided", &a, &b, 0x10},
        {"one-sided", &c, nullptr, 0x00},
        {"front whose back never came", &b, nullptr, 0x10},
        {"two-sided again, sides swapped", &b, &a, 0x10},
        {"two-sided CMYK (page copied into a bitmap)", &cmykA, &cmykB, 0x110},
        {"two-sided", &a, &b, 0x10},
    };
    const auto send = [](CKXDevice& d, zelvo::test::FakeHost& h, const Card& card) {
        d.SetHost(&h);
        d.poption = zelvo::kDefaultPrintOption;
        d.poption.nBlackUse = 1;
        d.poption.nFOverlay = zelvo::OverlayCodeForKeyword("ISO");
        d.poption.nBOverlay = zelvo::OverlayCodeForKeyword("MS");
        h.written.clear();
        const auto side = [&](int code, const std::vector<std::uint8_t>& page) {
            d.KXCL_PTSEx(code, page, static_cast<int>(page.size()), kW, kH);
        };
        side(card.code, *card.front);
        if (card.back)
            side(card.code + 0x10, *card.back);
        else
            d.FlushPendingFront();
        return h.written;
    };
    std::vector<std::uint8_t> first;
    for (const Card& card : cards) {
        FakeHost freshHost;
        CKXDevice fresh;
        const auto expected = send(fresh, freshHost, card);
        const auto parsed = ParseFrame(expected);
        ASSERT_TRUE(parsed.ok) << card.what << ": " << parsed.error;
        EXPECT_EQ(send(dev, host, card), expected) << card.what;
        if (first.empty()) {
            ASSERT_EQ(parsed.blocks.size(), 12u);  // both sides: colour, black and overlay
            first = expected;
        }
    }
    // The CMYK card is the first card's picture.
    EXPECT_EQ(send(dev, host, cards[4]), first);
}

// Two-sided cards one after another take no new image memory once the
// first card is made: the panels' buffers go round and come back.
TEST_F(DeviceTest, ImageMemoryIsTakenOncePerJob)
{
    constexpr int kW = 643, kH = 1013;
    const auto a = BusySide(kW, kH, 1), b = BusySide(kW, kH, 2);
    dev.poption.nBlackUse = 1;
    dev.poption.nFOverlay = dev.poption.nBOverlay = zelvo::kOverlayFull;
    const auto buffers = [&] {
        std::set<const std::uint8_t*> held;
        for (const zelvo::Image* img : {&dev.m_srcImg, &dev.m_srcImgK, &dev.m_srcImgO, &dev.m_srcImg2, &dev.m_srcImgK2,
                                        &dev.m_srcImgO2})
            if (img->pixels.capacity() > 0)
                held.insert(img->pixels.data());
        return held;
    };
    std::vector<std::set<const std::uint8_t*>> after;
    for (int card = 0; card < 3; ++card) {
        dev.KXCL_PTSEx(0x10, a, static_cast<int>(a.size()), kW, kH);
        dev.KXCL_PTSEx(0x20, b, static_cast<int>(b.size()), kW, kH);
        after.push_back(buffers());
    }
    EXPECT_EQ(after[1], after[0]);
    EXPECT_EQ(after[2], after[0]);
}

namespace {

// CMYK as Ghostscript's black generation makes it: every grey wholly in K
// and the common part of every colour too (K = 255 - max(R, G, B)).
std::vector<std::uint8_t> AsCmykWithBlack(const std::vector<std::uint8_t>& rgb)
{
    std::vector<std::uint8_t> cmyk;
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        const int k = 255 - std::max({rgb[i], rgb[i + 1], rgb[i + 2]});
        const auto ink = [&](int v) { return k == 255 ? 0 : 255 - (v * 255 + (255 - k) / 2) / (255 - k); };
        cmyk.insert(cmyk.end(), {static_cast<std::uint8_t>(ink(rgb[i])), static_cast<std::uint8_t>(ink(rgb[i + 1])),
                                 static_cast<std::uint8_t>(ink(rgb[i + 2])), static_cast<std::uint8_t>(k)});
    }
    return cmyk;
}

// The JPEG panels of a frame, in frame order.
std::vector<zelvo::test::Decoded> Panels(const std::vector<std::uint8_t>& frame)
{
    std::vector<zelvo::test::Decoded> out;
    const auto f = ParseFrame(frame);
    const auto& d = f.data;
    for (std::size_t i = 0; i + 3 < d.size(); ++i) {
        if (d[i] != 0xFF || d[i + 1] != 0xD8 || d[i + 2] != 0xFF)
            continue;
        std::size_t end = i + 2;
        while (end + 1 < d.size() && !(d[end] == 0xFF && d[end + 1] == 0xD9))
            ++end;
        out.push_back(DecodeJpeg(std::span(d).subspan(i, end + 2 - i)));
        i = end + 1;
    }
    return out;
}

}  // namespace

// CMYK pages keep their black: black text and greys arrive in K alone and
// must print as in the same page sent as RGB. Tolerance: a mean difference
// of 2 levels per channel (integer rounding of the fold, then JPEG).
TEST_F(DeviceTest, CmykBlackPrintsAsTheSameRgbPage)
{
    constexpr int kW = 643, kH = 1013;
    const auto rgb = BusySide(kW, kH, 3);
    const auto cmyk = AsCmykWithBlack(rgb);
    dev.poption.nBlackUse = 1;
    const auto send = [&](int code, const std::vector<std::uint8_t>& page) {
        host.written.clear();
        dev.KXCL_PTSEx(code, page, static_cast<int>(page.size()), kW, kH);
        return Panels(host.written);
    };
    const auto fromRgb = send(0x00, rgb);
    const auto fromCmyk = send(0x100, cmyk);
    ASSERT_EQ(fromCmyk.size(), fromRgb.size());
    ASSERT_GE(fromRgb.size(), 2u) << "colour and black panels";
    for (std::size_t p = 0; p < fromRgb.size(); ++p) {
        ASSERT_TRUE(fromRgb[p].ok && fromCmyk[p].ok);
        ASSERT_EQ(fromCmyk[p].rgb.size(), fromRgb[p].rgb.size());
        double sum = 0;
        for (std::size_t i = 0; i < fromRgb[p].rgb.size(); ++i)
            sum += std::abs(int{fromRgb[p].rgb[i]} - int{fromCmyk[p].rgb[i]});
        EXPECT_LT(sum / static_cast<double>(fromRgb[p].rgb.size()), 2.0) << "panel " << p;
    }
}

// A card that never reached the printer is not a success; one that went
// out and got no answer is (the end-of-job polling judges it, so it is
// never sent twice).
TEST_F(DeviceTest, PrintDataFailsOnlyWhenNothingReachedThePrinter)
{
    constexpr int kW = 643, kH = 1013;
    const auto page = BusySide(kW, kH, 4);
    struct Case {
        const char* what;
        int code, width;
        bool writeFails;
        int expected;
    } const cases[] = {
        {"sent, no answer", 0x00, kW, false, 0},
        {"front waits for its back", 0x10, kW, true, 0},
        {"stream broke", 0x00, kW, true, -1},
        {"page refused as too large", 0x00, zelvo::Image::kMaxSide + 1, false, -1},
    };
    for (const auto& c : cases) {
        FakeHost h;
        h.writeFails = c.writeFails;
        CKXDevice d;
        d.SetHost(&h);
        EXPECT_EQ(d.KXCL_PTSEx(c.code, page, static_cast<int>(page.size()), c.width, kH), c.expected) << c.what;
    }
    // A lone front whose frame broke on the way is not reported sent.
    FakeHost h;
    CKXDevice d;
    d.SetHost(&h);
    ASSERT_EQ(d.KXCL_PTSEx(0x10, page, static_cast<int>(page.size()), kW, kH), 0);
    h.writeFails = true;
    EXPECT_EQ(d.FlushPendingFront(), -1);
}

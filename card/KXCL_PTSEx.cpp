// Print data: raster page to bitmap, bitmap to panels, panels to "$PTS".
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "card/CKXDevice.h"
#include "imaging/FrameBytes.h"

using zelvo::Logf;

namespace {

constexpr std::size_t kBmpHeader = 54;

// Header template of a 648 x 1016 page; MakeBmpHeader rewrites the four
// fields that depend on the page.
constexpr std::array<std::uint8_t, kBmpHeader> kBmpTemplate{
    'B',  'M',  0x76, 0x23, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00,
    0x88, 0x02, 0x00, 0x00, 0xF8, 0x03, 0x00, 0x00, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x23,
    0x1E, 0x00, 0xC4, 0x0E, 0x00, 0x00, 0xC4, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
static_assert(648 * 3 * 1016 == 0x1E2340 && 0x1E2340 + 54 == 0x1E2376);

using zelvo::frame::PutLe32;

std::string HeaderBytes(std::span<const std::uint8_t> header)
{
    std::string text;
    std::array<char, 8> one{};
    for (std::uint8_t b : header) {
        std::snprintf(one.data(), one.size(), "%X ", b);
        text += one.data();
    }
    return text;
}

// Largest page the bitmap may describe: its sizes must fit the 32-bit
// header fields and stay sane for the image layer.
constexpr std::int64_t kMaxBitmap = std::int64_t{1} << 30;

}  // namespace

int CKXDevice::MakeBmpHeader(std::span<std::uint8_t, 54> header, int imageSize, int width, int height)
{
    const auto fileSize = static_cast<std::uint32_t>(imageSize) + kBmpHeader;
    PutLe32(header.data() + 2, fileSize);
    PutLe32(header.data() + 18, static_cast<std::uint32_t>(width));
    PutLe32(header.data() + 22, static_cast<std::uint32_t>(height));
    PutLe32(header.data() + 34, static_cast<std::uint32_t>(imageSize));
    auto& h = H();
    const auto logField = [&](const char* format, std::size_t at) {
        Logf(h, format, header[at], header[at + 1], header[at + 2], header[at + 3]);
    };
    logField("bmp full size %X,%X,%X,%X\n", 2);
    logField("bmp dw %X,%X,%X,%X\n", 18);
    logField("bmp dh %X,%X,%X,%X\n", 22);
    logField("bmp iamge size %X,%X,%X,%X\n", 34);
    return static_cast<int>(fileSize);
}

int CKXDevice::KXCL_PTSEx(int nColorType, std::span<const std::uint8_t> data, int size, int width, int height)
{
    auto& h = H();
    Logf(h, "KXCL_PTSEx nTxSize %d, dw %d, dh %d\n", size, width, height);
    Logf(h, "KXCL_PTSEx g_Dev.poption.nRibbon : %d\r\n", poption.nRibbon);

    // 2: the option record into the pipeline.
    TakeOptions(poption);

    const bool cmyk = (nColorType & 0x100) != 0;
    const int side = nColorType & 0xFF;
    const std::int64_t inBpp = cmyk ? 4 : 3;
    const std::int64_t rowBytes = std::int64_t{width} * 3;
    const std::int64_t stride = (rowBytes + 3) & ~std::int64_t{3};
    const std::int64_t imageSize = stride * height;
    if (width <= 0 || height <= 0 || width > zelvo::Image::kMaxSide || height > zelvo::Image::kMaxSide ||
        imageSize + static_cast<std::int64_t>(kBmpHeader) > kMaxBitmap) {
        Logf(h, "KXCL_PTSEx page %d x %d refused\n", width, height);
        return -1;
    }

    // 3, 4: the bitmap. An RGB page that arrived whole is already the
    // bitmap's rows (same bytes, no padding needed by the view): it is read
    // where it lies. Otherwise the rows are built: raster bytes the page
    // did not deliver print white, padding bytes are zero, and the buffer
    // only grows.
    const auto raster = data.first(std::min<std::size_t>(data.size(), static_cast<std::size_t>(std::max(size, 0))));
    const bool inPlace = !cmyk && static_cast<std::int64_t>(raster.size()) >= rowBytes * height;
    std::vector<std::uint8_t>& bmp = m_bmpBuffer;
    std::array<std::uint8_t, kBmpHeader> ownHeader{};
    std::int64_t written = 0;
    std::int64_t read = 0;
    if (!inPlace) {
        bmp.resize(kBmpHeader + static_cast<std::size_t>(imageSize));
        for (std::int64_t y = 0; y < height; ++y) {
            std::uint8_t* dst = bmp.data() + kBmpHeader + y * stride;
            std::fill(dst + rowBytes, dst + stride, std::uint8_t{0});
            const std::int64_t srcRow = y * width * inBpp;
            for (std::int64_t x = 0; x < width; ++x, dst += 3) {
                const std::int64_t at = srcRow + x * inBpp;
                if (at + inBpp <= static_cast<std::int64_t>(raster.size())) {
                    const std::uint8_t* s = raster.data() + at;
                    if (cmyk) {
                        // Black text and greys arrive in K alone: fold it
                        // into every channel, or they print light or white.
                        const int white = 255 - s[3];
                        dst[0] = static_cast<std::uint8_t>(((255 - s[0]) * white + 127) / 255);
                        dst[1] = static_cast<std::uint8_t>(((255 - s[1]) * white + 127) / 255);
                        dst[2] = static_cast<std::uint8_t>(((255 - s[2]) * white + 127) / 255);
                    } else {
                        dst[0] = s[0];
                        dst[1] = s[1];
                        dst[2] = s[2];
                    }
                    read += inBpp;
                } else {
                    dst[0] = dst[1] = dst[2] = 0xFF;
                }
            }
            written += stride;
        }
    }
    std::span<std::uint8_t, kBmpHeader> header =
        inPlace ? std::span<std::uint8_t, kBmpHeader>(ownHeader) : std::span<std::uint8_t, kBmpHeader>(bmp.data(), kBmpHeader);
    std::copy(kBmpTemplate.begin(), kBmpTemplate.end(), header.begin());
    const int getlen = static_cast<int>(rowBytes % 4);
    if (cmyk) {
        Logf(h, "[->][MakeBmpHeader] nTxSize %d\n", static_cast<int>(imageSize));
    } else if (getlen == 0) {
        h.Log("[->][MakeBmpHeader]\n");
    } else {
        Logf(h, "[->][getlen %d ]\n", getlen);
        Logf(h, "[->][4-getlen %d MakeBmpHeader]\n", 4 - getlen);
    }
    const int bmpLength = MakeBmpHeader(header, static_cast<int>(imageSize), width, height);
    h.Log(HeaderBytes(header));
    h.Log("[<-][MakeBmpHeader]\n");
    if (cmyk)
        Logf(h, "[KXCL_PTSEx] nTxSize %d i %d j %d\n", bmpLength, static_cast<int>(written), static_cast<int>(read));

    // 5, 6: the panels.
    Logf(h, "KXCL_PTSEx MakeImageBuf before %d, dw %d, dh %d\n", bmpLength, width, height);
    Logf(h, "KXCL_PTSEx MakeImageBuf g_Dev.poption.nRibbon : %d nFwVersion %d\r\n", poption.nRibbon, nFwVersion);
    std::vector<std::uint8_t>& jpeg = m_jpegBuffer;
    int jpegLength = 0;
    if (inPlace) {
        const zelvo::ImageView rows{width, height, static_cast<std::ptrdiff_t>(rowBytes), raster.data()};
        jpegLength = MakeImageBuf(side, header, rows, bmpLength, width, height, jpeg);
    } else {
        jpegLength = MakeImageBuf(side, bmp, bmpLength, width, height, jpeg);
    }

    // 7: the bitmap buffer serves the frame when one is kept whole.
    Logf(h, "KXCL_PTSEx KX_PTSCmdExecute g_Dev.poption.nRibbon : %d\r\n", poption.nRibbon);
    int frameLength = 0;
    KX_PTSCmdExecute(side, bmp, frameLength, jpeg, jpegLength);
    // Only a card that never reached the printer is a failure here: one
    // sent without an answer is left to the end-of-job polling, so that it
    // is never sent twice.
    return side == kFront || FrameSent() ? 0 : -1;
}

// Sends an encoded JPEG as the front of a one-sided card. Only this JPEG
// is sent: panel flags of an earlier card are cleared first.
int CKXDevice::KXCL_PTSjpg(std::span<const std::uint8_t> jpeg, int size, int width, int height)
{
    Logf(H(), "KXCL_PTSEx nTxSize %d, dw %d, dh %d\n", size, width, height);
    return KXCL_PTS(jpeg, size);
}

int CKXDevice::KXCL_PTS(std::span<const std::uint8_t> jpeg, int size)
{
    MakeInit();
    m_nColorType = kSingle;
    std::vector<std::uint8_t> frame;
    int frameLength = 0;
    const int sent = KX_PTSCmdExecute(kSingle, frame, frameLength, jpeg, size);
    // The frame's own answer decides: no second read of the back channel.
    return sent > 0 && LastAnswerCount() > 0 ? 1 : -1;
}

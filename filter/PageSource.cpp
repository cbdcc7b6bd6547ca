/*
 * Provides the two page sources the job flow reads: a CUPS raster stream from a file descriptor,
 * and one decoded picture handed out again for each copy. RasterPages reads through its own
 * callback so it can count input bytes and tell a stream broken after real data from an empty one.
 * PicturePage builds an 8-bit RGB header from PictureSetup and hands out the picture's bytes. For
 * each page the caller calls ReadHeader and then ReadPixels, until ReadHeader returns false.
 */
#include "filter/PageSource.h"

#include "card/CardPages.h"
#include "imaging/PictureLoad.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace zelvo {

namespace {

class RasterPages final : public PageSource {
public:
    // Opening may fail and leave m_r null; ReadHeader then gives no pages, and EndedBroken counts
    // any byte read as broken.
    explicit RasterPages(int fd) : m_fd(fd) { m_r = cupsRasterOpenIO(&RasterPages::Read, this, CUPS_RASTER_READ); }
    ~RasterPages() override
    {
        if (m_r)
            cupsRasterClose(m_r);
    }
    RasterPages(const RasterPages&) = delete;
    RasterPages& operator=(const RasterPages&) = delete;
    bool ReadHeader(cups_page_header2_t& h) override
    {
        if (!m_r)
            return false;
        // From the second header on, every byte read so far counts as whole pages; before that
        // only the 4-byte sync word does.
        if (m_pages++ > 0)
            m_taken = m_bytes;
        return cupsRasterReadHeader2(m_r, &h) != 0;
    }
    unsigned ReadPixels(std::span<std::uint8_t> out) override
    {
        // Only valid after ReadHeader returned true, which guarantees m_r is open.
        return cupsRasterReadPixels(m_r, out.data(), static_cast<unsigned>(out.size()));
    }
    // Nothing, or the sync word alone, is an empty job.
    bool EndedBroken() const override { return m_bytes > (m_r ? m_taken : 0); }
    std::uint64_t BytesRead() const override { return m_bytes; }

private:
    // Our own reader counts what the raster reader took, so that a header
    // refused after real data is told from an empty job.
    static ssize_t Read(void* ctx, unsigned char* buffer, size_t length)
    {
        auto* self = static_cast<RasterPages*>(ctx);
        for (;;) {
            // Retries a read interrupted by a signal; 0 at end of input and −1 on other errors
            // pass straight to the raster reader, and only positive counts are added.
            const ssize_t n = ::read(self->m_fd, buffer, length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0)
                self->m_bytes += static_cast<std::uint64_t>(n);
            return n;
        }
    }

    // The sync word that opens every raster stream.
    static constexpr std::uint64_t kSyncBytes = 4;

    int m_fd;
    cups_raster_t* m_r = nullptr;
    std::uint64_t m_bytes = 0;
    std::uint64_t m_taken = kSyncBytes;  // bytes of the sync word and whole pages
    int m_pages = 0;
};

class PicturePage final : public PageSource {
public:
    PicturePage(const cups_page_header2_t& h, Picture page, int copies)
        : m_header(h), m_page(std::move(page)), m_left(copies)
    {
    }
    bool ReadHeader(cups_page_header2_t& h) override
    {
        // Each header uses up one copy and rewinds m_at, so every copy delivers the whole picture
        // again.
        if (m_left <= 0)
            return false;
        --m_left;
        m_at = 0;
        h = m_header;
        return true;
    }
    unsigned ReadPixels(std::span<std::uint8_t> out) override
    {
        // Clamped to the bytes left, so once the picture is exhausted each call returns 0; m_at
        // never passes the buffer's end.
        const std::size_t n = std::min(out.size(), m_page.rgb.size() - m_at);
        std::copy_n(m_page.rgb.begin() + static_cast<std::ptrdiff_t>(m_at), n, out.begin());
        m_at += n;
        return static_cast<unsigned>(n);
    }

private:
    cups_page_header2_t m_header;
    Picture m_page;
    std::size_t m_at = 0;
    int m_left;
};

// Points to dots as the job flow computes them; 0 beyond a picture's side.
unsigned Dots(float points, unsigned dpi)
{
    const auto d = PointsToDots(points, dpi);
    // Gives 0 when the conversion fails or reaches kMaxPictureSide.
    return d && *d < static_cast<unsigned>(kMaxPictureSide) ? *d : 0;
}

}  // namespace

std::unique_ptr<PageSource> OpenRasterPages(int fd) { return std::make_unique<RasterPages>(fd); }

cups_page_header2_t PictureHeader(const PictureSetup& s)
{
    cups_page_header2_t h{};
    h.HWResolution[0] = s.xdpi;
    h.HWResolution[1] = s.ydpi;
    h.cupsPageSize[0] = s.width;
    h.cupsPageSize[1] = s.length;
    // The integer PageSize rounds to the nearest point, while ImagingBoundingBox below truncates.
    h.PageSize[0] = static_cast<unsigned>(std::lround(s.width));
    h.PageSize[1] = static_cast<unsigned>(std::lround(s.length));
    h.cupsImagingBBox[0] = s.left;
    h.cupsImagingBBox[1] = s.bottom;
    h.cupsImagingBBox[2] = s.right;
    h.cupsImagingBBox[3] = s.top;
    h.ImagingBoundingBox[0] = static_cast<unsigned>(s.left);
    h.ImagingBoundingBox[1] = static_cast<unsigned>(s.bottom);
    h.ImagingBoundingBox[2] = static_cast<unsigned>(s.right);
    h.ImagingBoundingBox[3] = static_cast<unsigned>(s.top);
    const unsigned x0 = Dots(s.left, s.xdpi), x1 = Dots(s.right, s.xdpi);
    const unsigned y0 = Dots(s.bottom, s.ydpi), y1 = Dots(s.top, s.ydpi);
    // The imageable box in dots: left 0 and right 216 points at 300 dpi give 216 × 300 / 72 = 900
    // dots; a reversed or failed box gives 0.
    h.cupsWidth = x1 > x0 ? x1 - x0 : 0;
    h.cupsHeight = y1 > y0 ? y1 - y0 : 0;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 24;
    // Equals (width × 24 + 7) / 8, so the header passes the line-size and 24-bit RGB checks in
    // PageHeader.cpp.
    h.cupsBytesPerLine = h.cupsWidth * 3;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = CUPS_CSPACE_RGB;
    h.NumCopies = 1;
    // Truncates the name to the field and always NUL-terminates it.
    std::snprintf(h.cupsPageSizeName, sizeof h.cupsPageSizeName, "%s", s.pageSizeName.c_str());
    return h;
}

std::unique_ptr<PageSource> OpenPicturePage(int fd, const PictureSetup& setup, std::string& error)
{
    std::vector<std::uint8_t> file;
    if (!ReadPictureFile(fd, file, error))
        return nullptr;
    const cups_page_header2_t h = PictureHeader(setup);
    Picture page;
    // The picture is fitted to the imageable area in dots, not to the full page.
    if (!PictureOnPage(file, static_cast<int>(h.cupsWidth), static_cast<int>(h.cupsHeight), setup.orientationRequested,
                       setup.scaling, page, error))
        return nullptr;
    // A copy count of 0 or less still gives one page; above 9999 gives 9999.
    return std::make_unique<PicturePage>(h, std::move(page), std::clamp(setup.copies, 1, 9999));
}

}  // namespace zelvo

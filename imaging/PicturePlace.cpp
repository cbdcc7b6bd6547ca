// Placing a picture on the card page: turn, scale, centre.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/Picture.h"

namespace zelvo {

PictureTurn TurnFor(int orientationRequested, int pictureWidth, int pictureHeight, int pageWidth, int pageHeight)
{
    switch (orientationRequested) {
    case 3: return PictureTurn::kNone;
    case 4: return PictureTurn::kClockwise;
    case 5: return PictureTurn::kCounterClockwise;
    case 6: return PictureTurn::kHalf;
    default: break;
    }
    // A picture whose long side lies across the page's long side is a
    // landscape design on a portrait page (or the other way round).
    const bool pictureWide = pictureWidth > pictureHeight;
    const bool pageWide = pageWidth > pageHeight;
    return pictureWidth != pictureHeight && pageWidth != pageHeight && pictureWide != pageWide ? PictureTurn::kClockwise
                                                                                               : PictureTurn::kNone;
}

PictureScaling ScalingFor(const char* printScaling)
{
    if (printScaling && std::strcmp(printScaling, "fit") == 0)
        return PictureScaling::kFit;
    if (printScaling && std::strcmp(printScaling, "none") == 0)
        return PictureScaling::kNone;
    return PictureScaling::kFill;
}

Picture Turned(const Picture& s, PictureTurn turn)
{
    if (turn == PictureTurn::kNone)
        return s;
    // The same mappings as the EXIF orientations 6 (clockwise), 8 and 3.
    return Oriented(s, turn == PictureTurn::kClockwise ? 6 : turn == PictureTurn::kCounterClockwise ? 8 : 3);
}

namespace {

// Source sample positions of one axis: for every destination index the
// first source index, the count of sources averaged (1 when enlarging)
// and, when enlarging, the blend weight towards the next source (0..256).
struct Axis {
    std::vector<int> first, count, weight;
};

// Destination d covers source [(d - offset) / scale, (d + 1 - offset) / scale).
Axis MakeAxis(int dst, int src, double scale, double offset)
{
    Axis a;
    a.first.resize(static_cast<std::size_t>(dst));
    a.count.resize(static_cast<std::size_t>(dst));
    a.weight.resize(static_cast<std::size_t>(dst));
    for (int d = 0; d < dst; ++d) {
        const auto i = static_cast<std::size_t>(d);
        if (scale < 1.0) {
            // Shrinking: the mean of the sources the dot covers.
            int lo = static_cast<int>(std::floor((d - offset) / scale));
            int hi = static_cast<int>(std::ceil((d + 1 - offset) / scale));
            lo = std::clamp(lo, 0, src - 1);
            hi = std::clamp(hi, lo + 1, src);
            a.first[i] = lo;
            a.count[i] = hi - lo;
            a.weight[i] = 0;
        } else {
            // Same size or larger: linear between the two nearest centres.
            // At scale 1 with a whole offset every dot is one source pixel.
            const double c = (d + 0.5 - offset) / scale - 0.5;
            const double f = std::floor(c);
            int lo = static_cast<int>(f);
            int w = static_cast<int>(std::lround((c - f) * 256));
            if (w == 256) {
                ++lo;
                w = 0;
            }
            if (lo < 0) {
                lo = 0;
                w = 0;
            }
            if (lo >= src - 1) {
                lo = src - 1;
                w = 0;
            }
            a.first[i] = lo;
            a.count[i] = 1;
            a.weight[i] = w;
        }
    }
    return a;
}

}  // namespace

Picture PlacePicture(const Picture& src, int pageWidth, int pageHeight, PictureTurn turn, PictureScaling scaling)
{
    Picture page;
    page.width = pageWidth;
    page.height = pageHeight;
    page.rgb.assign(page.Stride() * static_cast<std::size_t>(pageHeight), 0xFF);
    if (src.width <= 0 || src.height <= 0 || pageWidth <= 0 || pageHeight <= 0)
        return page;

    // An unturned picture is placed from where it is, not from a copy.
    Picture turned;
    if (turn != PictureTurn::kNone)
        turned = Turned(src, turn);
    const Picture& p = turn == PictureTurn::kNone ? src : turned;
    const double sx = static_cast<double>(pageWidth) / p.width;
    const double sy = static_cast<double>(pageHeight) / p.height;
    const double scale = scaling == PictureScaling::kFill  ? std::max(sx, sy)
                         : scaling == PictureScaling::kFit ? std::min(sx, sy)
                                                           : 1.0;
    // Centred; whole dots, so a picture of the page's size maps 1:1.
    const double offX = std::round((pageWidth - p.width * scale) / 2);
    const double offY = std::round((pageHeight - p.height * scale) / 2);
    // The dots the picture covers; the rest stays white.
    const int x0 = std::max(0, static_cast<int>(offX));
    const int y0 = std::max(0, static_cast<int>(offY));
    const int x1 = std::min(pageWidth, static_cast<int>(std::lround(offX + p.width * scale)));
    const int y1 = std::min(pageHeight, static_cast<int>(std::lround(offY + p.height * scale)));

    const Axis ax = MakeAxis(pageWidth, p.width, scale, offX);
    const Axis ay = MakeAxis(pageHeight, p.height, scale, offY);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(p.width) * 3);
    for (int y = y0; y < y1; ++y) {
        const auto yi = static_cast<std::size_t>(y);
        // One source row for this dot row: the mean or the blend of rows.
        std::fill(row.begin(), row.end(), 0u);
        const int fy = ay.first[yi], ny = ay.count[yi], wy = ay.weight[yi];
        if (wy == 0) {
            for (int k = 0; k < ny; ++k) {
                const std::uint8_t* s = p.At(0, fy + k);
                for (std::size_t i = 0; i < row.size(); ++i)
                    row[i] += s[i] * 256u;
            }
        } else {
            const std::uint8_t* a = p.At(0, fy);
            const std::uint8_t* b = p.At(0, fy + 1);
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = a[i] * static_cast<std::uint32_t>(256 - wy) + b[i] * static_cast<std::uint32_t>(wy);
        }
        const std::uint32_t rowDiv = static_cast<std::uint32_t>(wy == 0 ? ny : 1);
        std::uint8_t* d = page.At(x0, y);
        for (int x = x0; x < x1; ++x, d += 3) {
            const auto xi = static_cast<std::size_t>(x);
            const int fx = ax.first[xi], nx = ax.count[xi], wx = ax.weight[xi];
            for (int c = 0; c < 3; ++c) {
                std::uint64_t v = 0;
                std::uint64_t div = std::uint64_t{rowDiv} * 256;
                if (wx == 0) {
                    for (int k = 0; k < nx; ++k)
                        v += row[static_cast<std::size_t>(fx + k) * 3 + static_cast<std::size_t>(c)];
                    div *= static_cast<std::uint64_t>(nx);
                } else {
                    v = std::uint64_t{row[static_cast<std::size_t>(fx) * 3 + static_cast<std::size_t>(c)]} *
                            static_cast<std::uint64_t>(256 - wx) +
                        std::uint64_t{row[static_cast<std::size_t>(fx + 1) * 3 + static_cast<std::size_t>(c)]} *
                            static_cast<std::uint64_t>(wx);
                    div *= 256;
                }
                d[c] = static_cast<std::uint8_t>((v + div / 2) / div);
            }
        }
    }
    return page;
}

}  // namespace zelvo

// Test pictures for the print tests and the fuzz seeds.
//   picture-tool jpeg IN.png OUT.jpg [progressive] [exif=N]
//     IN as a JPEG; with exif=N the pixels are stored so that EXIF
//     orientation N shows the original.
//   picture-tool turn IN OUT  IN turned a half turn, as PNG
//   picture-tool colourless IN MAX
//     succeeds when no pixel's channels differ by more than MAX
//   picture-tool seeds DIR   writes the picture fuzz seeds
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/picture/PictureWrite.h"

namespace {

using namespace zelvo;
using Bytes = std::vector<std::uint8_t>;

bool Save(const std::string& path, const Bytes& b)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(f);
}

// The stored pixels whose EXIF orientation n shows p.
Picture StoredFor(const Picture& p, int n)
{
    // Orientations 6 and 8 undo each other; the rest undo themselves.
    return Oriented(p, n == 6 ? 8 : n == 8 ? 6 : n);
}

Picture Pattern(int w, int h)
{
    Picture p;
    p.width = w;
    p.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.rgb.insert(p.rgb.end(), {std::uint8_t(x * 16), std::uint8_t(y * 16), std::uint8_t(x < 4 ? 255 : 0)});
    return p;
}

int Seeds(const std::string& dir)
{
    const Picture p = Pattern(12, 8);
    Bytes cut = test::WriteJpeg(p, {.progressive = true});
    cut.resize(cut.size() * 2 / 3);
    Bytes huge = test::WriteJpeg(Pattern(8, 8));
    for (std::size_t i = 2; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = 0xFF;
            break;
        }
    Bytes pngCut = test::WritePng(p);
    pngCut.resize(pngCut.size() - 20);
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"progressive_jpeg_stopped_cups_chain.jpg", test::WriteJpeg(p, {.progressive = true})},
        {"exif_orientation_6_printed_sideways.jpg", test::WriteJpeg(StoredFor(p, 6), {.exifOrientation = 6})},
        {"exif_big_endian_orientation_3.jpg",
         test::WriteJpeg(StoredFor(p, 3), {.exifOrientation = 3, .bigEndianExif = true})},
        {"jpeg_cut_short.jpg", cut},
        {"jpeg_65535_square_refused.jpg", huge},
        {"png_rgb.png", test::WritePng(p)},
        {"png_interlaced.png", test::WritePng(p, test::PngKind::kRgbInterlaced)},
        {"png_palette.png", test::WritePng(p, test::PngKind::kPalette)},
        {"png_grey_alpha_16.png", test::WritePng(p, test::PngKind::kGreyAlpha16)},
        {"png_cut_short.png", pngCut},
        {"gif_wrong_type.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
    };
    for (const auto& s : seeds)
        if (!Save(dir + "/" + s.name, s.bytes))
            return 1;
    return 0;
}

}  // namespace

// Largest difference between two channels of one pixel.
int ColourSpread(const Picture& p)
{
    int spread = 0;
    for (std::size_t i = 0; i + 2 < p.rgb.size(); i += 3) {
        const auto [lo, hi] = std::minmax({p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]});
        spread = std::max(spread, hi - lo);
    }
    return spread;
}

int main(int argc, char* argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "seeds") == 0)
        return Seeds(argv[2]);
    const bool known = argc >= 4 && (std::strcmp(argv[1], "jpeg") == 0 || std::strcmp(argv[1], "turn") == 0 ||
                                     std::strcmp(argv[1], "colourless") == 0);
    if (!known) {
        std::fprintf(stderr, "usage: picture-tool jpeg IN OUT [progressive] [exif=N] | turn IN OUT |"
                             " colourless IN MAX | seeds DIR\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Picture p;
    std::string error;
    if (DecodePicture(file, p, error) != kPictureOk) {
        std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
        return 1;
    }
    if (std::strcmp(argv[1], "turn") == 0)
        return Save(argv[3], test::WritePng(Turned(p, PictureTurn::kHalf))) ? 0 : 1;
    if (std::strcmp(argv[1], "colourless") == 0) {
        const int spread = ColourSpread(p);
        std::printf("largest channel spread %d\n", spread);
        return spread <= std::atoi(argv[3]) ? 0 : 1;
    }
    test::JpegSpec spec;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "progressive") == 0)
            spec.progressive = true;
        else if (std::strncmp(argv[i], "exif=", 5) == 0)
            spec.exifOrientation = std::atoi(argv[i] + 5);
    }
    return Save(argv[3], test::WriteJpeg(spec.exifOrientation ? StoredFor(p, spec.exifOrientation) : p, spec)) ? 0 : 1;
}

// Draws the sample cards and the sample firmware file of this folder.
// usage: make-samples DIR
// (writes one-sided.png, one-sided-portrait.png, two-sided-front.png, two-sided-back.png, two-sided.pdf,
// two-sided-landscape.pdf, sample.rbn)
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every image, the portrait turn and the PDF image size use these fixed dimensions.
constexpr int W = 1013, H = 643;  // a card at 300 dpi, landscape

struct Img {
    // Three bytes per pixel with rows top to bottom, all white at the start.
    std::vector<uint8_t> px = std::vector<uint8_t>(size_t{W} * H * 3, 255);
    void Set(int x, int y, int r, int g, int b)
    {
        // Clipping here lets Rect, Text and Portrait draw partly off the card.
        if (x < 0 || y < 0 || x >= W || y >= H)
            return;
        uint8_t* p = &px[(size_t(y) * W + x) * 3];
        // Channels are clamped, so callers may pass computed colours outside 0..255.
        p[0] = uint8_t(std::clamp(r, 0, 255)), p[1] = uint8_t(std::clamp(g, 0, 255)),
        p[2] = uint8_t(std::clamp(b, 0, 255));
    }
    void Rect(int x0, int y0, int x1, int y1, int r, int g, int b)
    {
        // The rectangle is half-open, so x1 and y1 are not painted: Rect(0, 0, 40, 40) fills a 40
        // by 40 square.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Set(x, y, r, g, b);
    }
};

// 5 x 7 capitals, digits and a little punctuation; bit 4 is the left column.
struct Glyph {
    char c;
    std::array<uint8_t, 7> rows;
};
// Text searches this table linearly for each character; lowercase letters are not in it.
constexpr Glyph kFont[] = {
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}}, {'C', {14, 17, 16, 16, 16, 17, 14}},
    {'D', {30, 17, 17, 17, 17, 17, 30}}, {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}}, {'I', {14, 4, 4, 4, 4, 4, 14}},
    {'J', {7, 2, 2, 2, 2, 18, 12}},      {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
    {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}},
    {'P', {30, 17, 17, 30, 16, 16, 16}}, {'Q', {14, 17, 17, 17, 21, 18, 13}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},       {'U', {17, 17, 17, 17, 17, 17, 14}},
    {'V', {17, 17, 17, 17, 17, 10, 4}},  {'W', {17, 17, 17, 21, 21, 21, 10}}, {'X', {17, 17, 10, 4, 10, 17, 17}},
    {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'Z', {31, 1, 2, 4, 8, 16, 31}},     {'0', {14, 17, 19, 21, 25, 17, 14}},
    {'1', {4, 12, 4, 4, 4, 4, 14}},      {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {31, 2, 4, 2, 1, 17, 14}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},   {'6', {6, 8, 16, 30, 17, 17, 14}},
    {'7', {31, 1, 2, 4, 8, 8, 8}},       {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'-', {0, 0, 0, 31, 0, 0, 0}},       {'.', {0, 0, 0, 0, 0, 12, 12}},      {'/', {1, 1, 2, 4, 8, 16, 16}},
    {':', {0, 12, 12, 0, 12, 12, 0}},    {',', {0, 0, 0, 0, 12, 4, 8}},       {' ', {0, 0, 0, 0, 0, 0, 0}},
};

void Text(Img& img, int x, int y, int scale, const std::string& s, int r, int g, int b)
{
    for (char c : s) {
        // A character missing from kFont draws nothing but still advances the pen.
        for (const Glyph& gl : kFont) {
            if (gl.c != c)
                continue;
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (gl.rows[size_t(row)] & (16 >> col))
                        img.Rect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, r, g,
                                 b);
        }
        // Each glyph takes six cells, five columns and one gap, so at scale 8 it is 48 pixels
        // wide.
        x += 6 * scale;
    }
}

// A soft portrait: graded backdrop, head and shoulders with shading.
void Portrait(Img& img, int x0, int y0, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            // The backdrop's red and blue follow the height and its green follows the width.
            int r = int(120 + 90 * fy), g = int(160 + 60 * fx), b = int(215 - 40 * fy);
            // The head ellipse is centred at half the width and 38 percent of the height, with
            // radii of 22 and 26 percent of the box.
            const double hx = (fx - 0.5) / 0.22, hy = (fy - 0.38) / 0.26;
            const double head = hx * hx + hy * hy;
            // The body ellipse's centre lies below the box, so only its top shows, as shoulders.
            const double sx = (fx - 0.5) / 0.46, sy = (fy - 1.05) / 0.42;
            const double body = sx * sx + sy * sy;
            if (head < 1.0) {
                // The head is brightest at hx = -0.6, left of its centre, and falls to about 0.74
                // at its right edge, hx = 1.
                const double shade = 1.0 - 0.25 * (hx + 0.6) * (hx + 0.6) / 2.5;
                r = int(236 * shade), g = int(190 * shade), b = int(160 * shade);
                // Hair covers the upper part of the head outside its inner core.
                if (hy < -0.45 && head > 0.35)
                    r = 80, g = 52, b = 30;  // hair
            } else if (body < 1.0) {
                const double shade = 0.8 + 0.2 * (1.0 - body);
                r = int(40 * shade), g = int(70 * shade), b = int(140 * shade);
            }
            img.Set(x0 + x, y0 + y, r, g, b);
        }
    }
}

Img Front(const std::string& name, const std::string& id)
{
    Img img;
    // Header band with a brand line; the red corner mark shows the top left.
    for (int y = 0; y < 120; ++y)
        img.Rect(0, y, W, y + 1, 20, 60 + y / 3, 150 + y / 2);
    img.Rect(0, 0, 40, 40, 220, 30, 30);
    Text(img, 70, 30, 8, "ZELVO CARD", 255, 255, 255);
    Text(img, 620, 50, 4, "STAFF IDENTITY", 255, 230, 120);
    img.Rect(0, 120, W, 132, 245, 150, 30);
    Portrait(img, 40, 170, 260, 330);
    // Black text: the lines a black panel prints.
    Text(img, 340, 190, 5, "NAME", 90, 90, 90);
    Text(img, 340, 235, 7, name, 0, 0, 0);
    Text(img, 340, 320, 5, "ID NO.", 90, 90, 90);
    Text(img, 340, 360, 7, id, 0, 0, 0);
    Text(img, 340, 445, 5, "VALID TO", 90, 90, 90);
    Text(img, 340, 485, 6, "12/2028", 0, 0, 0);
    // A three-colour logo.
    const int cx[3] = {850, 900, 875}, cy[3] = {400, 400, 445};
    const int col[3][3] = {{230, 40, 60}, {40, 170, 80}, {40, 90, 220}};
    for (int y = 330; y < 520; ++y)
        for (int x = 760; x < 990; ++x) {
            // n counts the discs covering a pixel. The first disc sets the colour and each later
            // one averages with it, so a pixel in all three gets ((c0 + c1) / 2 + c2) / 2 per
            // channel. Pixels in no disc are left as they were.
            int r = 255, g = 255, b = 255, n = 0;
            for (int k = 0; k < 3; ++k)
                if ((x - cx[k]) * (x - cx[k]) + (y - cy[k]) * (y - cy[k]) < 55 * 55)
                    r = n ? (r + col[k][0]) / 2 : col[k][0], g = n ? (g + col[k][1]) / 2 : col[k][1],
                    b = n ? (b + col[k][2]) / 2 : col[k][2], ++n;
            if (n)
                img.Set(x, y, r, g, b);
        }
    img.Rect(0, 590, W, H, 20, 60, 150);
    Text(img, 40, 603, 4, "FIELD SERVICE DEPARTMENT", 255, 255, 255);
    return img;
}

Img Back()
{
    Img img;
    img.Rect(0, 0, 40, 40, 220, 30, 30);
    img.Rect(0, 70, W, 210, 40, 40, 40);  // where a magnetic stripe would run
    Text(img, 60, 250, 5, "IF FOUND, PLEASE RETURN TO", 0, 0, 0);
    Text(img, 60, 300, 5, "ZELVO CARD SERVICES", 0, 0, 0);
    Text(img, 60, 350, 5, "12 HARBOUR ROAD, 4020 PORTVILLE", 0, 0, 0);
    // A barcode of the card number.
    const std::string bits = "1011001110100110111010011001011101101001110101100111010011";
    // Each '1' becomes a 5-pixel bar on a 7-pixel pitch, starting at x = 60.
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            img.Rect(60 + int(i) * 7, 420, 60 + int(i) * 7 + 5, 520, 0, 0, 0);
    Text(img, 60, 530, 4, "0042-7782", 0, 0, 0);
    img.Rect(560, 420, 960, 520, 235, 235, 245);
    Text(img, 570, 530, 3, "SIGNATURE", 90, 90, 90);
    // The bottom band shifts colour along x: green falls from 150 to 49 and blue rises from 30 to
    // 156 at x = 1012.
    for (int x = 0; x < W; ++x)
        img.Rect(x, 590, x + 1, H, 245, 150 - x / 10, 30 + x / 8);
    return img;
}

bool Save(const std::string& path, const Img& img, bool portrait = false)
{
    // Portrait: the card turned clockwise, as it lies on the printer's page.
    std::vector<uint8_t> turned;
    if (portrait) {
        turned.resize(img.px.size());
        // Output row y, column x takes source row H-1-x, column y. Source pixel (0,0) lands at the
        // top right, which turns the card clockwise and swaps width and height.
        for (int y = 0; y < W; ++y)
            for (int x = 0; x < H; ++x)
                std::memcpy(&turned[(size_t(y) * H + x) * 3], &img.px[(size_t(H - 1 - x) * W + y) * 3], 3);
    }
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    pi.width = portrait ? H : W;
    pi.height = portrait ? W : H;
    pi.format = PNG_FORMAT_RGB;
    // With row stride 0, libpng takes the rows as tightly packed, width times three bytes each.
    if (!png_image_write_to_file(&pi, path.c_str(), 0, portrait ? turned.data() : img.px.data(), 0, nullptr)) {
        // pi.message carries libpng's text for the failure.
        std::fprintf(stderr, "%s: %s\n", path.c_str(), pi.message);
        return false;
    }
    return true;
}

// A PDF of CR80 pages, one card picture each: portrait pages carry the
// picture turned clockwise, the way a landscape card goes onto the page;
// landscape pages carry it as it is, the way design programs save cards.
bool Pdf(const std::string& path, const std::vector<const Img*>& pages, bool landscape)
{
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    // Each object's number is its position in offsets, counted from 1, and its byte offset is
    // recorded for the xref table.
    auto obj = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const int n = int(pages.size());
    std::string kids;
    // Objects must be created in a fixed order for these references to hold: 1 is the catalog and
    // 2 the page tree. Card page i then takes 3+3i, its image 4+3i and its content stream 5+3i.
    for (int i = 0; i < n; ++i)
        kids += std::to_string(3 + 3 * i) + " 0 R ";
    obj("<< /Type /Catalog /Pages 2 0 R >>");
    obj("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    for (int i = 0; i < n; ++i) {
        const int page = 3 + 3 * i;
        // MediaBox sizes are in points, with width and height swapped between the two
        // orientations.
        obj(std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ") +
            (landscape ? "243.15 154.35" : "154.35 243.15") + "] /Resources << /XObject << /Im " +
            std::to_string(page + 1) + " 0 R >> >> /Contents " + std::to_string(page + 2) + " 0 R >>");
        // compressBound gives the worst case, and z is shrunk to the real size afterwards so that
        // /Length matches the stream.
        uLongf zlen = compressBound(uLong(pages[size_t(i)]->px.size()));
        std::string z(zlen, '\0');
        if (compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, pages[size_t(i)]->px.data(),
                      uLong(pages[size_t(i)]->px.size()), 9) != Z_OK)
            return false;
        z.resize(zlen);
        // The image is always stored W by H as drawn; the page orientation comes only from the
        // content matrix.
        obj("<< /Type /XObject /Subtype /Image /Width " + std::to_string(W) + " /Height " + std::to_string(H) +
            " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " + std::to_string(z.size()) +
            " >>\nstream\n" + z + "\nendstream");
        // The cm matrix maps the unit image square onto the page. Landscape simply scales it to
        // 243.15 by 154.35. Portrait maps the image's left edge to the page top and its top row to
        // the right edge, turning it clockwise onto a 154.35 by 243.15 page.
        const std::string content =
            landscape ? "q 243.15 0 0 154.35 0 0 cm /Im Do Q\n" : "q 0 -243.15 154.35 0 0 243.15 cm /Im Do Q\n";
        obj("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    }
    const size_t xref = out.size();
    // Entry 0 is the required free head of the list, so the count is the number of objects plus
    // one.
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[24];
        // Each xref entry must be exactly 20 bytes: a ten-digit offset, a space, the generation, a
        // space, 'n', a space and a newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose is checked as well, because buffered data may fail to reach the file only when it is
    // closed.
    return std::fclose(f) == 0 && ok;
}

// A made-up firmware image: a text header, then deterministic filler bytes.
bool Firmware(const std::string& path)
{
    std::string head = "ZELVO SAMPLE FIRMWARE 0310\nnot a real printer image\n";
    std::vector<uint8_t> b(head.begin(), head.end());
    uint32_t x = 0x2545F491;
    // The filler runs until the file is 6144 bytes, header included.
    while (b.size() < 6144) {
        // Shift-and-xor steps from a fixed start value, so every run writes the same bytes.
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b.push_back(uint8_t(x));
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    // Wrong usage exits with 2; a failure to write any file exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-samples DIR\n");
        return 2;
    }
    const std::string d = argv[1];
    const Img front = Front("SAM RIVERA", "0042-7782"), back = Back();
    const Img one = Front("ALEX MORGAN", "0042-7781");
    // The && chain stops at the first file that fails, so the later files are not written.
    const bool ok = Save(d + "/one-sided.png", one) && Save(d + "/one-sided-portrait.png", one, true) &&
                    Save(d + "/two-sided-front.png", front) && Save(d + "/two-sided-back.png", back) &&
                    Pdf(d + "/two-sided.pdf", {&front, &back}, false) &&
                    Pdf(d + "/two-sided-landscape.pdf", {&front, &back}, true) && Firmware(d + "/sample.rbn");
    return ok ? 0 : 1;
}

// The print dialog's choices, run on the shipped PPD against an in-memory
// printer: pictures, PPD defaults, two-sided short edge, grey.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

#include "filter/MX4100.h"
#include "filter/PpdAccess.h"
#include "filter/RasterJob.h"
#include "tests/filter/TestPage.h"
#include "tests/picture/PictureWrite.h"
#include "tests/support/FakeHost.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TempDir.h"

namespace {

using zelvo::test::FakeHost;
using zelvo::test::Frame;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Every picture test passes these settings before its own options, so cards can be compared with
// the sample files by mean difference.
constexpr char kNeutral[] =
    "CardBrightness=50 CardContrast=50 CardRed=50 CardGreen=50 CardBlue=50 CardGamma=100 CardSaturate=0 "
    "CardSharpening=-3 CardFOverlay=None CardBOverlay=None";

// A missing file yields an empty vector, which then shows up as a decode failure in the caller.
Bytes ReadFile(const fs::path& p) { return zelvo::test::ReadFileBytes(p).value_or(Bytes{}); }

zelvo::Picture Sample(const char* name)
{
    zelvo::Picture p;
    std::string error;
    // Uses EXPECT rather than ASSERT, so a failed decode still returns the default picture and
    // later size checks fail on it.
    EXPECT_EQ(zelvo::DecodePicture(ReadFile(fs::path(ZELVO_SAMPLES) / name), p, error), zelvo::kPictureOk) << error;
    return p;
}

// Mean difference per channel of two pictures of one size.
double MeanDifference(const zelvo::Picture& a, const zelvo::Picture& b)
{
    // Mismatched sizes give 255, the largest possible per-channel difference, so every threshold
    // comparison fails.
    if (a.width != b.width || a.height != b.height)
        return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i)
        sum += std::abs(a.rgb[i] - b.rgb[i]);
    return sum / static_cast<double>(a.rgb.size());
}

class Choices : public ::testing::Test {
protected:
    TempDir temp;
    // Depends on temp being declared first, so the directory exists before its path is read.
    fs::path dir = temp.path();
    // Sent back as the data of each !CRS reply; tests set it before Run.
    std::uint8_t sensedRibbon = 0;
    // Answer to the job-status polls after the first; idle by default.
    Bytes laterStatus = Ack("$PJS", {0, 5});
    // Counts $PJS frames so the first poll always gets the idle reply and later polls get
    // laterStatus; Run resets it to zero.
    int statusPolls = 0;
    // Other codes get a bare Ack with no data. The lambda reads the fixture fields when it is
    // called, so changes made between runs take effect.
    FakeHost host{[this](const Frame& f) {
        if (f.code == "$PJS")
            return statusPolls++ == 0 ? Ack("$PJS", {0, 5}) : laterStatus;
        if (f.code == "!GVT")
            return Ack("!GVT", {0, 0, 3, 0});
        if (f.code == "!CRS")
            return Ack("!CRS", {0, sensedRibbon});
        return Ack(f.code);
    }};

    // Clears the global device's host pointer so it does not outlive the fixture's host.
    void TearDown() override { g_Dev.SetHost(nullptr); }

    // Overwrites an existing file of the same name, which lets loops reuse one name per case.
    fs::path Write(const std::string& name, const Bytes& bytes)
    {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    // One raster page of 643 x 1013 dots, every pixel the given bytes.
    fs::path Raster(std::span<const std::uint8_t> pixel)
    {
        // Builds a 643-wide, 1013-high RGB page in which every row is identical. A row is 643
        // copies of pixel, so pixel must be three bytes to fill the 1929-byte line.
        cups_page_header2_t page = Page(643, 1013);
        const fs::path path = dir / "card.ras";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
        cupsRasterWriteHeader2(r, &page);
        Bytes line;
        for (unsigned x = 0; x < page.cupsWidth; ++x)
            line.insert(line.end(), pixel.begin(), pixel.end());
        for (unsigned y = 0; y < page.cupsHeight; ++y)
            cupsRasterWritePixels(r, line.data(), page.cupsBytesPerLine);
        cupsRasterClose(r);
        ::close(fd);
        return path;
    }

    // The arguments mimic a CUPS filter call (job id, user, title, copies, options, file), so argc
    // is 7.
    int Run(bool picture, const fs::path& file, const std::string& options, const char* copies = "1")
    {
        // A fresh host drops the frames, answers and log of earlier runs. It keeps the same
        // responder, which still points at this fixture.
        host = FakeHost(host.responder);
        statusPolls = 0;
        std::vector<std::string> args{"imagetoqel", "1", "user", "title", copies, options, file.string()};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        const zelvo::FilterEnv env{ZELVO_TEST_PPD, nullptr};
        // A true picture flag runs the picture filter on the file; otherwise the file is read as
        // CUPS raster.
        return picture ? zelvo::RunPictureFilter(7, argv.data(), host, env)
                       : zelvo::RunRasterFilter(7, argv.data(), host, env);
    }

    // The front colour panel of the only card, as the printer would decode it.
    zelvo::Picture Card()
    {
        std::vector<const Frame*> pts;
        for (const auto& f : host.frames)
            if (f.code == "$PTS")
                pts.push_back(&f);
        zelvo::Picture card;
        // Exactly one $PTS frame is expected, and its picture is decoded from offset 509 of the
        // raw frame. A shorter frame is reported instead of being sliced.
        if (pts.size() != 1 || pts[0]->raw.size() < 509) {
            ADD_FAILURE() << pts.size() << " cards";
            return card;
        }
        std::string error;
        const std::span<const std::uint8_t> data(pts[0]->raw);
        EXPECT_EQ(zelvo::DecodePicture(data.subspan(509), card, error), zelvo::kPictureOk) << error;
        return card;
    }
};

TEST_F(Choices, DesignsPrintUprightHoweverTheyAreStored)
{
    const zelvo::Picture landscape = Sample("two-sided-front.png");
    struct Case {
        const char* name;
        Bytes file;
        const char* options;
        const char* expected;
    };
    // The same landscape design is stored six ways, and each must come out as a 1013 by 643 card
    // close to the expected sample. In the EXIF case the pixels are stored turned, so only the
    // orientation tag can put them upright.
    const Case cases[] = {
        {"landscape PNG", ReadFile(fs::path(ZELVO_SAMPLES) / "two-sided-front.png"), "", "two-sided-front.png"},
        {"progressive JPEG", zelvo::test::WriteJpeg(landscape, {.progressive = true}), "", "two-sided-front.png"},
        {"JPEG stored turned, EXIF orientation 6",
         zelvo::test::WriteJpeg(zelvo::Oriented(landscape, 8), {.exifOrientation = 6}), "", "two-sided-front.png"},
        {"portrait PNG (the card as the page lies)", ReadFile(fs::path(ZELVO_SAMPLES) / "one-sided-portrait.png"), "",
         "one-sided.png"},
        {"landscape PNG at 600 dpi", ReadFile(fs::path(ZELVO_SAMPLES) / "two-sided-front.png"), " Resolution=600dpi",
         "two-sided-front.png"},
        {"landscape PNG, landscape asked", ReadFile(fs::path(ZELVO_SAMPLES) / "two-sided-front.png"),
         " orientation-requested=4 print-scaling=fit", "two-sided-front.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT stops the whole test at the first failing case, and the log is printed to show
        // why.
        ASSERT_EQ(Run(true, Write("design", c.file), std::string(kNeutral) + c.options), 0) << host.log;
        const zelvo::Picture card = Card();
        ASSERT_EQ(card.width, 1013);
        ASSERT_EQ(card.height, 643);
        EXPECT_LT(MeanDifference(card, Sample(c.expected)), 6.0);
    }
}

TEST_F(Choices, ReverseLandscapeAndFitAreHonoured)
{
    const Bytes png = ReadFile(fs::path(ZELVO_SAMPLES) / "two-sided-front.png");
    ASSERT_EQ(Run(true, Write("design.png", png), std::string(kNeutral) + " orientation-requested=5"), 0);
    const zelvo::Picture reversed = Card();
    const zelvo::Picture upright = Sample("two-sided-front.png");
    // Orientation 5 must give the upright sample turned by half.
    EXPECT_LT(MeanDifference(reversed, zelvo::Turned(upright, zelvo::PictureTurn::kHalf)), 6.0);

    // A square picture fitted onto the card leaves white at both ends.
    zelvo::Picture square;
    // A black 100 by 100 square. If it scales to the 643-dot card height, about 185 columns stay
    // white on each side, so x = 5 and x = 1007 fall in white while the centre column 506 is
    // black.
    square.width = square.height = 100;
    square.rgb.assign(100 * 100 * 3, 0);
    ASSERT_EQ(
        Run(true, Write("square.png", zelvo::test::WritePng(square)), std::string(kNeutral) + " print-scaling=fit"), 0);
    const zelvo::Picture card = Card();
    ASSERT_EQ(card.width, 1013);
    EXPECT_GT(card.At(5, 320)[0], 240);
    EXPECT_LT(card.At(506, 320)[0], 20);
    EXPECT_GT(card.At(1007, 320)[0], 240);
}

TEST_F(Choices, PicturesMakeTheirCopies)
{
    const fs::path png = Write("card.png", ReadFile(fs::path(ZELVO_SAMPLES) / "one-sided.png"));
    const struct {
        const char* copies;
        std::size_t cards;
    } cases[] = {{"3", 3}, {"1", 1}, {"0", 1}, {"junk", 1}};
    for (const auto& c : cases) {
        ASSERT_EQ(Run(true, png, "", c.copies), 0);
        EXPECT_EQ(
            std::count_if(host.frames.begin(), host.frames.end(), [](const Frame& f) { return f.code == "$PTS"; }),
            static_cast<std::ptrdiff_t>(c.cards))
            << c.copies;
    }
}

// Picture jobs share the job flow, so CUPS hears the same status lines.
TEST_F(Choices, PictureJobsTellCupsThePrinterState)
{
    const fs::path png = Write("card.png", ReadFile(fs::path(ZELVO_SAMPLES) / "one-sided.png"));
    ASSERT_EQ(Run(true, png, "", "2"), 0);
    EXPECT_TRUE(host.Logged("ATTR: marker-colors=")) << host.log;
    EXPECT_TRUE(host.Logged("INFO: Printing card 2\n"));
    EXPECT_TRUE(host.Logged("PAGE: 1 1\nPAGE: 2 1\n"));

    // From the second poll on, the printer reports this status, which the filter must log as a jam
    // and end paused.
    laterStatus = Answer("$PJS", 0x800C);
    EXPECT_EQ(Run(true, png, ""), zelvo::kPausedStatus);
    EXPECT_TRUE(host.Logged("STATE: +media-jam-error\nERROR: Card jammed\n")) << host.log;
    // "STATE: paused\n" is 14 characters, so position + 14 equal to the log size means the log
    // ends with that line.
    EXPECT_EQ(host.log.find("STATE: paused\n") + 14, host.log.size());
    EXPECT_FALSE(host.Logged("\nPAGE:")) << "a card that did not print is not counted";
}

TEST_F(Choices, BadPicturesEndWithAnErrorAndStatusOne)
{
    Bytes cut = zelvo::test::WriteJpeg(Sample("one-sided.png"), {.progressive = true});
    cut.resize(cut.size() / 3);
    Bytes huge = zelvo::test::WritePng(Sample("one-sided.png"));
    // Offset 16 is the first byte of the IHDR width (8 signature bytes, a 4-byte length and a
    // 4-byte type).
    huge[16] = 0x7F;  // width 2 G pixels; the checksum no longer matches either
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {{"text", {'h', 'e', 'l', 'l', 'o'}}, {"cut JPEG", cut}, {"huge PNG", huge}, {"empty", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(true, Write("bad", c.file), ""), 1);
        EXPECT_TRUE(host.Logged("ERROR: Unable to print the picture.\n")) << host.log;
        for (const auto& f : host.frames)
            EXPECT_NE(f.code, "$PTS");
    }
}

TEST_F(Choices, NoOptionsPrintLikeEveryDefaultNamed)
{
    // Every PPD option with its default, as a print dialog would send them.
    zelvo::PpdFile ppd = zelvo::PpdFile::Open(ZELVO_TEST_PPD);
    ASSERT_TRUE(ppd);
    std::string all;
    // Joins every keyword=choice pair as "k=v " into one options string.
    for (const auto& [keyword, choice] : ppd.UnnamedChoices(0, nullptr))
        all += keyword + "=" + choice + " ";

    const fs::path png = Write("card.png", ReadFile(fs::path(ZELVO_SAMPLES) / "one-sided.png"));
    const std::uint8_t grey[3] = {0x80, 0x80, 0x80};
    const fs::path raster = Raster(grey);
    // A black ribbon loaded: the default "As Loaded" must follow it.
    sensedRibbon = 53;
    for (bool picture : {false, true}) {
        SCOPED_TRACE(picture ? "picture" : "raster");
        const fs::path& file = picture ? png : raster;
        ASSERT_EQ(Run(picture, file, ""), 0);
        // Copied because the next Run replaces host and its written bytes.
        const Bytes bare = host.written;
        EXPECT_EQ(g_Dev.poption.nRibbon, 4);
        ASSERT_EQ(Run(picture, file, all), 0);
        EXPECT_EQ(g_Dev.poption.nRibbon, 4);
        EXPECT_EQ(host.written, bare);
        // Requiring a large output keeps two empty streams from passing as equal.
        EXPECT_GT(bare.size(), 10000u);
    }
}

// Largest difference between two channels of one pixel.
int ColourSpread(const zelvo::Picture& p)
{
    int spread = 0;
    // Steps one RGB pixel at a time, ignoring a trailing partial pixel; an empty picture gives 0.
    for (std::size_t i = 0; i + 2 < p.rgb.size(); i += 3) {
        const auto [lo, hi] = std::minmax({p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]});
        // For example, the orange pixel (240, 120, 20) spreads 220, far above the colour bound of
        // 60.
        spread = std::max(spread, hi - lo);
    }
    return spread;
}

TEST_F(Choices, MonochromeTurnsTheCardGreyOnAColourRibbonOnly)
{
    const std::uint8_t orange[3] = {240, 120, 20};
    const fs::path raster = Raster(orange);
    const fs::path png = Write("card.png", ReadFile(fs::path(ZELVO_SAMPLES) / "two-sided-front.png"));
    struct Case {
        std::uint8_t sensed;
        const char* mode;
        bool picture;
        bool grey;
    };
    // Grey cases must keep every pixel within 2 across channels; colour cases must exceed 60.
    const Case cases[] = {
        {0, "monochrome", false, true},  {0, "monochrome", true, true}, {0, "process-monochrome", false, true},
        {0, "color", false, false},      {0, nullptr, false, false},    {53, "monochrome", false, false},
        {51, "monochrome", false, true},  // half-panel YMCKO is a colour ribbon
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ribbon " << int(c.sensed) << " " << (c.mode ? c.mode : "-")
                                        << (c.picture ? " picture" : " raster"));
        sensedRibbon = c.sensed;
        std::string options = kNeutral;
        if (c.mode)
            options += std::string(" print-color-mode=") + c.mode;
        ASSERT_EQ(Run(c.picture, c.picture ? png : raster, options), 0);
        const zelvo::Picture card = Card();
        if (c.grey)
            EXPECT_LE(ColourSpread(card), 2);
        else
            EXPECT_GT(ColourSpread(card), 60);
    }
}

TEST(PreparePage, ShortEdgeBackTurnsAndGreyJobsLoseColour)
{
    // A 2 x 3 RGB page with one carried row less than the page.
    cups_page_header2_t h = Page(2, 2);
    // 3 * 72 / 300 + 0.1 = 0.82 points, which ComputeGeometry reads as a three-row page, while the
    // buffer carries only two rows.
    h.cupsPageSize[1] = 3 * 72.0f / 300.0f + 0.1f;
    const zelvo::PageGeometry g = zelvo::ComputeGeometry(h);
    ASSERT_EQ(g.page_height, 3u);
    const Bytes carried{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    Bytes white(18, 255);
    std::copy(carried.begin(), carried.end(), white.begin());
    const Bytes page = white;
    // The whole 18-byte page reversed pixel by pixel: the white third row comes first, then (100,
    // 110, 120), (70, 80, 90) and so on.
    const Bytes turned{255, 255, 255, 255, 255, 255, 100, 110, 120, 70, 80, 90, 40, 50, 60, 10, 20, 30};
    struct Case {
        bool tumble;
        int nColorType;
        bool grey;
        std::size_t length;
        Bytes want;
    };
    const Case cases[] = {
        {true, 32, false, 18, turned},  // short-edge back
        {false, 32, false, 12, page},  // long-edge back
        {true, 16, false, 12, page},  // short-edge front
        {true, 0, false, 12, page},  // one-sided
        {false, 0, true, 12, {18, 18, 18, 48, 48, 48, 78, 78, 78, 108, 108, 108, 255, 255, 255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tumble << " " << c.nColorType << " " << c.grey);
        h.Tumble = static_cast<cups_bool_t>(c.tumble);
        Bytes buffer = page;
        const zelvo::Dispatch d{c.nColorType ? 3 : 1, c.nColorType};
        // Twelve carried bytes are passed in. Only the short-edge back case returns all 18, and
        // the others leave the white row untouched.
        EXPECT_EQ(zelvo::PreparePage(zelvo::CardPageOf(h, g), d, c.grey, buffer, 12), c.length);
        EXPECT_EQ(buffer, c.want);
    }

    // CMYK turns whole four-byte pixels.
    cups_page_header2_t k = Page(2, 1, CUPS_CSPACE_CMYK, 1);
    k.Tumble = CUPS_TRUE;
    Bytes cmyk{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(zelvo::PreparePage(zelvo::CardPageOf(k, zelvo::ComputeGeometry(k)), {256, 32}, false, cmyk, 8), 8u);
    // Reversing bytes would give 8 down to 1; turning keeps each pixel's four bytes in order and
    // swaps the two pixels.
    EXPECT_EQ(cmyk, (Bytes{5, 6, 7, 8, 1, 2, 3, 4}));
}

}  // namespace

// Bad raster streams and job options through the whole filter job: each
// ends with its exit status and a clear log line, never a crash, a hang or
// a write outside a buffer (the sanitizer build runs these too).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <cups/raster.h>

#include "fuzz/CardPpd.h"
#include "fuzz/FakePrinter.h"
#include "tests/support/TempDir.h"
#include "filter/MX4100.h"
#include "filter/RasterJob.h"

namespace {

namespace fs = std::filesystem;
using Header = cups_page_header2_t;

// Acknowledges every frame like a printer at firmware 0300 with an idle
// job, and keeps the codes written and the log.
class Printer : public zfuzz::FakePrinter {
public:
    Printer() { responder = zfuzz::IdleAnswer; }
    bool Write(std::span<const std::uint8_t> bytes) override
    {
        if (bytes.size() >= 5 && bytes[0] == 0x1B)
            codes.emplace_back(bytes.begin() + 1, bytes.begin() + 5);
        return FakePrinter::Write(bytes);
    }
    void Log(std::string_view text) override { log.append(text); }
    [[nodiscard]] int Count(const std::string& code) const
    {
        return static_cast<int>(std::count(codes.begin(), codes.end(), code));
    }

    std::vector<std::string> codes;
    std::string log;
};

// An 8 x 6 dot RGB page at 300 dpi.
Header SmallPage()
{
    Header h{};
    h.HWResolution[0] = h.HWResolution[1] = 300;
    h.cupsPageSize[0] = 8 * 72.0f / 300.0f + 0.1f;
    h.cupsPageSize[1] = 6 * 72.0f / 300.0f + 0.1f;
    h.cupsWidth = 8;
    h.cupsHeight = 6;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 24;
    h.cupsBytesPerLine = 24;
    h.cupsColorSpace = CUPS_CSPACE_RGB;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.NumCopies = 1;
    return h;
}

class BadInput : public ::testing::Test {
protected:
    fs::path dir;
    TempDir temp;
    std::string ppd;
    Printer printer;

    void SetUp() override
    {
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path();
        ppd = (dir / "card.ppd").string();
        std::ofstream(ppd) << zfuzz::kCardPpd;
        printer.dumpDir = dir.string() + "/";
    }
    void TearDown() override { g_Dev.SetHost(nullptr); }

    // One page: `lines` lines of `written`'s line size, the header then
    // replaced by `announced` (libcups's writer cannot produce some absurd
    // headers itself), the file cut by `cut` bytes at its end.
    std::string Raster(Header written, const Header& announced, std::size_t lines, std::size_t cut = 0)
    {
        const std::string path = (dir / "job.ras").string();
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
        cupsRasterWriteHeader2(r, &written);
        std::vector<unsigned char> line(written.cupsBytesPerLine, 0x40);
        for (std::size_t y = 0; y < lines && !line.empty(); ++y)
            cupsRasterWritePixels(r, line.data(), written.cupsBytesPerLine);
        cupsRasterClose(r);
        // The uncompressed stream is the sync word, then the header as is.
        EXPECT_EQ(::pwrite(fd, &announced, sizeof announced, 4), static_cast<ssize_t>(sizeof announced));
        const off_t size = ::lseek(fd, 0, SEEK_END);
        EXPECT_EQ(::ftruncate(fd, size - static_cast<off_t>(cut)), 0);
        ::close(fd);
        return path;
    }

    int Run(const std::string& file, const char* options = "")
    {
        std::vector<std::string> args{"rastertoqel", "1", "user", "title", "1", options, file};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        const zelvo::FilterEnv env{ppd.c_str(), nullptr};
        return zelvo::RunRasterFilter(static_cast<int>(argv.size()), argv.data(), printer, env);
    }
};

TEST_F(BadInput, RasterHeadersAndStreams)
{
    struct Case {
        const char* name;
        std::function<void(Header&)> change;
        bool writeAsAnnounced;  // else lines of the normal page follow the header
        std::size_t lines;
        std::size_t cut;
        int status;
        int cards;  // "$PTS" frames sent
        const char* logged;  // a line the job must log
    };
    // libcups's reader refuses some headers itself: after bytes of a page
    // were read, that is a broken stream, not an empty job.
    constexpr const char* kBroken = "ERROR: Error reading raster data.\n";
    const Case cases[] = {
        // Newer CUPS refuses a line size that does not match the width.
        {"zero cupsWidth", [](Header& h) { h.cupsWidth = 0; }, true, 6, 0, 1, 0,
         "DEBUG: Bad cupsBytesPerLine 24 on page 1 (cupsWidth 0 gives 0).\n"},
        {"zero cupsHeight", [](Header& h) { h.cupsHeight = 0; }, true, 0, 0, 1, 0, kBroken},
        {"zero resolution", [](Header& h) { h.HWResolution[0] = h.HWResolution[1] = 0; }, true, 6, 0, 1, 0,
         "DEBUG: Bad bottom/left/top margin on page 1.\n"},
        {"zero page size", [](Header& h) { h.cupsPageSize[0] = h.cupsPageSize[1] = 0; }, true, 6, 0, 1, 0,
         "DEBUG: Bad bottom/left/top margin on page 1.\n"},
        // A page size far past any integer at zero resolution: 0 dots wide,
        // refused before any conversion of the size (float-cast-overflow).
        {"huge page size at zero resolution",
         [](Header& h) {
             h.cupsPageSize[0] = 1e30f;
             h.HWResolution[0] = 0;
         },
         true, 6, 0, 1, 0, "DEBUG: Unsupported page size 0x6 dots on page 1.\n"},
        {"huge resolution", [](Header& h) { h.HWResolution[1] = 0xFFFFFFFFu; }, true, 6, 0, 1, 0,
         "DEBUG: Unsupported raster size (cupsPageSize[1]) on page 1.\n"},
        {"huge width", [](Header& h) { h.cupsWidth = 0x7FFFFFFFu; }, true, 6, 0, 1, 0,
         "DEBUG: Unsupported raster size (cupsWidth) on page 1.\n"},
        {"huge height", [](Header& h) { h.cupsHeight = 0xFFFFFFFFu; }, false, 6, 0, 1, 0,
         "DEBUG: Unsupported raster size (cupsHeight) on page 1.\n"},
        {"huge bytes per line", [](Header& h) { h.cupsBytesPerLine = 0xFFFFFFF0u; }, false, 6, 0, 1, 0, kBroken},
        // Lines of almost 16 MiB times 4096 lines on a page that tall: 64 GiB
        // announced, far past 32 bits. The stream ends after the header;
        // no buffer of that size is made.
        {"line size times height beyond 32 bits",
         [](Header& h) {
             h.cupsPageSize[1] = 1000.0f;
             h.cupsBytesPerLine = (16u << 20) - 1;
             h.cupsHeight = 4096;
         },
         false, 0, 0, 1, 0, "DEBUG: Bad cupsBytesPerLine 16777215 on page 1 (cupsWidth 8 gives 24).\n"},
        {"page size times line size beyond memory", [](Header& h) { h.cupsPageSize[0] = h.cupsPageSize[1] = 14000.0f; },
         true, 0, 0, 1, 0, "DEBUG: Unsupported raster size (page size) on page 1.\n"},
        // Bytes per line that disagree with width and depth.
        {"bytes per line below width", [](Header& h) { h.cupsBytesPerLine = 9; }, true, 6, 0, 1, 0,
         "DEBUG: Bad cupsBytesPerLine 9 on page 1 (cupsWidth 8 gives 24).\n"},
        {"bytes per line above width", [](Header& h) { h.cupsBytesPerLine = 300; }, true, 6, 0, 1, 0,
         "DEBUG: Bad cupsBytesPerLine 300 on page 1 (cupsWidth 8 gives 24).\n"},
        {"bytes per line not whole pixels", [](Header& h) { h.cupsBytesPerLine = 25; }, true, 6, 0, 1, 0, kBroken},
        {"bits per pixel disagree with depth", [](Header& h) { h.cupsBitsPerPixel = 8; }, true, 6, 0, 1, 0,
         "DEBUG: Unsupported cupsBitsPerColor 8 on page 1.\n"},
        {"stream cut inside a line", [](Header&) {}, true, 6, 10, 1, 0, "DEBUG: Unable to read line 6 for page 1.\n"},
        {"stream cut inside the header", [](Header&) {}, true, 0, 1000, 1, 0, kBroken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        printer.codes.clear();
        printer.log.clear();
        Header announced = SmallPage();
        c.change(announced);
        const std::string file = Raster(c.writeAsAnnounced ? announced : SmallPage(), announced, c.lines, c.cut);
        EXPECT_EQ(Run(file), c.status) << printer.log.substr(0, 4000);
        EXPECT_EQ(printer.Count("$PTS"), c.cards);
        EXPECT_NE(printer.log.find(c.logged), std::string::npos) << c.logged;
        if (c.status == 1) {
            EXPECT_EQ(printer.Count("$PJS"), 1) << "a refused job does not wait for the printer";
        }
    }
}

// Nothing, or the sync word alone, is an empty job: no card, status 0,
// and the job still waits for the printer.
TEST_F(BadInput, EmptyStreamsAreEmptyJobs)
{
    for (const char* bytes : {"", "RaSt", "3SaR"}) {
        SCOPED_TRACE(bytes);
        printer.codes.clear();
        printer.log.clear();
        const std::string path = (dir / "empty.ras").string();
        std::ofstream(path, std::ios::binary) << bytes;
        EXPECT_EQ(Run(path), 0) << printer.log;
        EXPECT_EQ(printer.Count("$PTS"), 0);
        EXPECT_EQ(printer.log.find("ERROR:"), std::string::npos);
    }
    // Four bytes that are no sync word were read and refused.
    const std::string path = (dir / "junk.ras").string();
    std::ofstream(path, std::ios::binary) << "junk";
    EXPECT_EQ(Run(path), 1);
    EXPECT_NE(printer.log.find("ERROR: Error reading raster data.\n"), std::string::npos);
}

// Numbers at and past the 32-bit limits, non-numbers and empty values in
// every numeric option still give one printable card.
TEST_F(BadInput, ExtremeOptionsStillPrintACard)
{
    const char* const cases[] = {
        "CardBrightness=2147483647 CardContrast=2147483647 CardSharpening=2147483647 CardGamma=2147483647",
        "CardBrightness=-2147483648 CardContrast=-2147483648 CardSharpening=-2147483648 CardGamma=-2147483648",
        "CardRed=99999999999999 CardGreen=-99999999999999 CardBlue=2147483647 CardSaturate=-2147483648",
        "CardBlackValue=2147483647 CardBlackExtraction=BlackDots CardFOverlay=ISO CardBOverlay=MS",
        "CardBlackValue=-1 CardSaturate=2147483647 CardGamma=0 CardSharpening=0",
        "CardBrightness=abc CardContrast= CardGamma=1e9 CardSaturate=0x7f CardRed=--5 CardRibbon=",
        "CardRibbon=99999999999 CardMono=High CardHigh=high",
        "CardRibbon=-2147483648",
    };
    const std::string file = Raster(SmallPage(), SmallPage(), 6);
    for (const char* options : cases) {
        SCOPED_TRACE(options);
        printer.codes.clear();
        printer.log.clear();
        EXPECT_EQ(Run(file, options), 0) << printer.log.substr(0, 4000);
        EXPECT_EQ(printer.Count("$PTS"), 1);
    }
}

}  // namespace

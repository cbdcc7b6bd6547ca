#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <unistd.h>

#include "tests/support/FakeHost.h"
#include "tests/support/TempDir.h"
#include "filter/MX4100.h"
#include "card/JobRecord.h"
#include "filter/RasterJob.h"
#include "tests/filter/TestPage.h"

namespace {

using zelvo::test::FakeHost;
using zelvo::test::Frame;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct PageSpec {
    cups_page_header2_t header;
    std::uint8_t fill = 0x40;
    std::size_t truncateLines = 0;  // write this many lines fewer than announced
};

class Job : public ::testing::Test {
protected:
    TempDir temp;
    fs::path dir = temp.path();
    std::string ppd;
    std::map<std::string, int> seen;
    // Answers to "$PJS" in turn; the last one repeats.
    std::vector<Bytes> pjs{Ack("$PJS", {0, 5}), Ack("$PJS", {0, 5})};
    Bytes gvt = Ack("!GVT", {0, 0, 3, 0});
    Bytes crs = Ack("!CRS", {0, 0});
    std::map<std::string, Bytes> other;
    const char* lang = "en_US.UTF-8";
    // Job records: none unless a test names the cache folder.
    std::string cacheDir;
    std::int64_t counter = 10;  // the printer's card counter ("!GPC")
    bool unsetPpd = false;
    FakeHost host{[this](const Frame& f) { return Respond(f); }};

    void SetUp() override
    {
        ppd = (dir / "card.ppd").string();
        std::ofstream(ppd) << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                              "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"CARD.PPD\"\n"
                              "*Manufacturer: \"Test\"\n*Product: \"(Card)\"\n*ModelName: \"Card\"\n"
                              "*ShortNickName: \"Card\"\n*NickName: \"Card\"\n*PSVersion: \"(3010.000) 0\"\n"
                              "*OpenUI *PageSize: PickOne\n*DefaultPageSize: CR80\n"
                              "*PageSize CR80: \"<</PageSize[154.5 243.3]>>setpagedevice\"\n*CloseUI: *PageSize\n"
                              "*DefaultImageableArea: CR80\n*ImageableArea CR80: \"0 0 154.5 243.3\"\n"
                              "*DefaultPaperDimension: CR80\n*PaperDimension CR80: \"154.5 243.3\"\n";
        host.dumpDir = dir.string() + "/";
    }
    void TearDown() override { g_Dev.SetHost(nullptr); }

    Bytes Respond(const Frame& f)
    {
        const int n = seen[f.code]++;
        if (f.code == "$PJS")
            return pjs[std::min<std::size_t>(static_cast<std::size_t>(n), pjs.size() - 1)];
        if (f.code == "!GVT")
            return gvt;
        if (f.code == "!CRS")
            return crs;
        if (f.code == "!GPC") {
            const auto c = static_cast<std::uint32_t>(counter);
            return Ack("!GPC", {std::uint8_t(c >> 24), std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
        }
        if (auto it = other.find(f.code); it != other.end())
            return it->second;
        return Ack(f.code);
    }

    std::string WriteRaster(const std::vector<PageSpec>& pages)
    {
        const std::string path = (dir / "job.ras").string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
        for (const auto& p : pages) {
            auto h = p.header;
            cupsRasterWriteHeader2(r, &h);
            Bytes line(h.cupsBytesPerLine, p.fill);
            for (std::size_t y = 0; y + p.truncateLines < h.cupsHeight; ++y)
                cupsRasterWritePixels(r, line.data(), h.cupsBytesPerLine);
        }
        cupsRasterClose(r);
        ::close(fd);
        return path;
    }

    int Run(const std::string& file, const char* options = "", const char* ppdPath = nullptr)
    {
        std::vector<std::string> args{"rastertoqel", "1", "user", "title", "1", options, file};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        const char* ppdEnv = unsetPpd ? nullptr : ppdPath ? ppdPath : ppd.c_str();
        const zelvo::FilterEnv env{ppdEnv, nullptr, nullptr, nullptr, lang, "utf-8",
                                   cacheDir.empty() ? nullptr : cacheDir.c_str(), "card"};
        return zelvo::RunRasterFilter(static_cast<int>(argv.size()), argv.data(), host, env);
    }

    // Traffic without the print data, which the pipeline owns.
    std::vector<std::string> Control() const
    {
        std::vector<std::string> c;
        for (const auto& f : host.frames)
            if (f.code != "$PTS")
                c.push_back(f.code);
        return c;
    }
};

using Codes = std::vector<std::string>;

TEST_F(Job, NormalJobPollsUntilTheJobLeavesStateOne)
{
    pjs = {Ack("$PJS", {1, 5}), Ack("$PJS", {1, 5}), Ack("$PJS", {1, 5}), Ack("$PJS", {0, 5})};
    EXPECT_EQ(Run(WriteRaster({{Page(643, 1013)}})), 0);
    EXPECT_EQ(Control(), (Codes{"$PJS", "!GVT", "!CRS", "$PJS", "$PJS", "$PJS"}));
    EXPECT_TRUE(host.Logged("DEBUG: PJS [nRet=0][1][5][0][0][0][0][0]\r\n"));
    EXPECT_TRUE(host.Logged("DEBUG: PJS[nRet=0][0][5][0][0][0][0][0]\r\n"));
    EXPECT_TRUE(host.Logged("DEBUG: GetPrinterVersion (0 0 3 0)\n"));
    EXPECT_TRUE(host.Logged("test page_width: 643\ntest page_height: 1013\n"));
    EXPECT_TRUE(host.Logged("nline ( 1954077)(1, inheader.Duplex 0)\n"));
    EXPECT_TRUE(host.Logged("[S] OneCmdPrintingEx (1)\r\n"));
    EXPECT_TRUE(host.Logged("DEBUG: pJob[0] = 0\n"));
    EXPECT_FALSE(host.Logged("ERROR:"));
    // What CUPS sees: earlier reasons cleared, the ribbon, progress, one side.
    EXPECT_TRUE(host.Logged("STATE: -media-jam-error,media-empty-error,marker-supply-empty-error,"));
    EXPECT_TRUE(host.Logged("ATTR: marker-colors=#FFFF00#FF00FF#00FFFF#000000 marker-levels=-3 "
                            "marker-names='YMCKO ribbon' marker-types=ink-ribbon\n"));
    EXPECT_TRUE(host.Logged("INFO: Printing card 1\n"));
    EXPECT_TRUE(host.Logged("PAGE: 1 1\n"));
    EXPECT_TRUE(host.Logged("INFO: Waiting for the printer to finish the card (7 s)\n"));
    EXPECT_FALSE(host.Logged("STATE: paused"));
}

// What the printer reports decides the job: errors stop the queue with the
// job kept (after the usual cancel, status check and clear), warnings and
// busy answers do not, and a missing answer to the print data is left to
// the end-of-job polling.
TEST_F(Job, PrinterStatesDecideTheOutcome)
{
    struct Case {
        const char* name;
        std::vector<Bytes> pjs;
        std::map<std::string, Bytes> other;
        int status;
        Codes control;
        std::vector<const char*> logged;
        bool paused;
    };
    const Bytes idle = Ack("$PJS", {0, 5});
    const Bytes printing = Ack("$PJS", {1, 5});
    const Codes normal{"$PJS", "!GVT", "!CRS", "$PJS", "$PJS"};
    const Case cases[] = {
        {"jam found by the end-of-job poll",
         {idle, printing, Answer("$PJS", 0x800C)},
         {},
         zelvo::kPausedStatus,
         {"$PJS", "!GVT", "!CRS", "$PJS", "$PJS", "$CPJ", "!CSS"},
         {"STATE: +media-jam-error\nERROR: Card jammed\n"},
         true},
        {"unanswered poll: the printer is waited for, then names the jam",
         {idle, Bytes{}, Answer("$PJS", 0x800C)},
         {},
         zelvo::kPausedStatus,
         {"$PJS", "!GVT", "!CRS", "$PJS", "$PJS", "$CPJ", "!CSS"},
         {"STATE: +offline-report\n", "STATE: -offline-report\n", "ERROR: Card jammed\n"},
         true},
        {"error answer to the print data",
         {idle},
         {{"$PTS", Answer("$PTS", 0x8024)}},
         zelvo::kPausedStatus,
         {"$PJS", "!GVT", "!CRS", "$CPJ", "!CSS"},
         {"STATE: +marker-supply-empty-error\nERROR: Ribbon Finished\n"},
         true},
        {"NAK to the print data",
         {idle},
         {{"$PTS", Answer("$PTS", 0x0015)}},
         zelvo::kPausedStatus,
         {"$PJS", "!GVT", "!CRS", "$CPJ", "!CSS"},
         {"STATE: +other-error\nERROR: NACK\n"},
         true},
        {"no answer to the print data",
         {idle, printing, idle},
         {{"$PTS", Bytes{}}},
         0,
         normal,
         {"PAGE: 1 1\n", "DEBUG: pJob[0] = 0\n"},
         false},
        {"ribbon near end at the start",
         {Answer("$PJS", 0x8023), printing, idle},
         {},
         0,
         normal,
         {"STATE: +marker-supply-low-warning\nWARNING: Ribbon Near End\n", "PAGE: 1 1\n"},
         false},
        {"warning instead of the job state at the end",
         {idle, Answer("$PJS", 0x8023)},
         {},
         0,
         {"$PJS", "!GVT", "!CRS", "$PJS"},
         {"WARNING: Ribbon Near End\n"},
         false},
        {"busy printer at the start",
         {Answer("$PJS", 0x80FB), Answer("$PJS", 0x80FB), idle, printing, idle},
         {},
         0,
         {"$PJS", "$PJS", "$PJS", "!GVT", "!CRS", "$PJS", "$PJS"},
         {"INFO: Printer already in use. (0 s)\n", "INFO: Printer already in use. (2 s)\n", "PAGE: 1 1\n"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.frames.clear();
        host.log.clear();
        seen.clear();
        pjs = c.pjs;
        other = c.other;
        EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}})), c.status);
        EXPECT_EQ(Control(), c.control);
        for (const char* line : c.logged)
            EXPECT_TRUE(host.Logged(line)) << line << "\n" << host.log.substr(0, 3000);
        EXPECT_EQ(host.Logged("STATE: paused\n"), c.paused);
        if (c.paused) {
            // The reason and the words come before the pause, which ends the job.
            EXPECT_LT(host.log.find("ERROR: "), host.log.find("STATE: paused\n"));
            EXPECT_EQ(host.log.find("STATE: paused\n") + 14, host.log.size());
            EXPECT_FALSE(host.Logged("\nPAGE:")) << "a card that did not print is not counted";
        }
    }
}

TEST_F(Job, KoreanJobsGetKoreanTexts)
{
    lang = "ko_KR.UTF-8";
    pjs = {Ack("$PJS", {0, 5}), Answer("$PJS", 0x800C)};
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}})), zelvo::kPausedStatus);
    EXPECT_TRUE(host.Logged("ERROR: 카드 걸림\n"));
}

TEST_F(Job, EmptyStreamSendsNothingAndWaitsForTheJob)
{
    const std::string empty = (dir / "empty").string();
    std::ofstream{empty};
    EXPECT_EQ(Run(empty), 0);
    EXPECT_EQ(Control(), (Codes{"$PJS", "!GVT", "!CRS", "$PJS"}));
    EXPECT_FALSE(host.Logged("test PAGE"));
    // 3 s, then 2 s before each query, on top of the link's pauses.
    EXPECT_GE(host.slept, std::chrono::milliseconds(5000));
}

// A printer that does not answer at the start is switched off, not
// broken: it is waited for at a steady pace and never sent a cancel.
TEST_F(Job, SilentPrinterAtStartIsWaitedFor)
{
    pjs = {Bytes{}, Bytes{}, Ack("$PJS", {0, 5}), Ack("$PJS", {1, 5}), Ack("$PJS", {0, 5})};
    // The wait counts the seconds that passed: each silent query takes its
    // pause and the time the answer is waited for.
    host.clock = true;
    EXPECT_EQ(Run(WriteRaster({{Page(643, 1013)}})), 0);
    EXPECT_EQ(Control(), (Codes{"$PJS", "$PJS", "$PJS", "!GVT", "!CRS", "$PJS", "$PJS"}));
    EXPECT_TRUE(host.Logged("DEBUG: PJS [nRet=-1][0][0][0][0][0][0][0]\r\n"));
    EXPECT_TRUE(host.Logged("STATE: +offline-report\nINFO: Waiting for the printer to be switched on (0 s)\n"));
    EXPECT_TRUE(host.Logged("INFO: Waiting for the printer to be switched on (11 s)\n"));
    EXPECT_TRUE(host.Logged("STATE: -offline-report\n"));
    EXPECT_TRUE(host.Logged("INFO: The printer answers again\n"));
    EXPECT_TRUE(host.Logged("PAGE: 1 1\n"));
}

// The recovery after a failed status query: a cancel that fails still
// names the state that stops the printer.
TEST_F(Job, RecoveryOutcomes)
{
    struct Case {
        Bytes pjs, cpj, rce;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {Answer("$PJS", 0x800C), Answer("$CPJ", 0x0015), Ack("!RCE"), zelvo::kPausedStatus,
         "ERROR: CancelPrintJob :: Fail !!, nRet = [9]\n"},
    };
    for (const auto& c : cases) {
        host.frames.clear();
        host.log.clear();
        seen.clear();
        pjs = {Ack("$PJS", {0, 0}), c.pjs};
        other = {{"$CPJ", c.cpj}, {"!RCE", c.rce}};
        EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}})), c.status);
        EXPECT_TRUE(host.Logged(c.error)) << host.log;
    }
}

TEST_F(Job, FailedStatusAtTheEndCancelsThatJobAndLeavesTheError)
{
    pjs = {Ack("$PJS", {0, 0}), Ack("$PJS", {1, 9}), Answer("$PJS", 0x8007)};
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}})), 0);
    // The error stays for someone to fix: no clearing.
    EXPECT_EQ(Control(), (Codes{"$PJS", "!GVT", "!CRS", "$PJS", "$PJS", "$CPJ", "!CSS"}));
    const auto cpj =
        std::find_if(host.frames.begin(), host.frames.end(), [](const Frame& f) { return f.code == "$CPJ"; });
    ASSERT_NE(cpj, host.frames.end());
    EXPECT_EQ(cpj->payload, (Bytes{9}));
}

TEST_F(Job, FirmwareAndRibbonGates)
{
    gvt = Ack("!GVT", {0, 0, 2, 0x99});
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}})), 1);
    EXPECT_TRUE(host.Logged("ERROR: GetPrinterVersion :: Fail !!, nRet = [299]\n"));
    EXPECT_TRUE(host.Logged("DEBUG: GetPrinterVersion Error 299\n"));
    EXPECT_EQ(Control(), (Codes{"$PJS", "!GVT"}));

    host.frames.clear();
    gvt = Bytes{};
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}})), 1);
    EXPECT_TRUE(host.Logged("ERROR: GetPrinterVersion :: Fail !!, nRet = [-1]\n"));

    host.frames.clear();
    gvt = Ack("!GVT", {0, 0, 3, 0});
    // A ribbon the printer refuses stops the queue, named in words.
    host.log.clear();
    crs = Answer("!CRS", 0x802A);
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}})), zelvo::kPausedStatus);
    EXPECT_TRUE(host.Logged("ERROR: CheckRibbonSensor :: Fail !!, nRet = [42]\n"));
    EXPECT_TRUE(host.Logged("STATE: +com.zelvo-incorrect-ribbon-error\nERROR: Incorrect Ribbon\n"));
    EXPECT_TRUE(host.Logged("STATE: paused\n"));
    EXPECT_EQ(Control(), (Codes{"$PJS", "!GVT", "!CRS"}));
}

TEST_F(Job, SensedRibbonReachesTheOptionRecord)
{
    crs = Ack("!CRS", {0, 53});
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}}), "CardRibbon=YMCKO"), 0);
    EXPECT_EQ(g_Dev.poption.nRibbon, 4);
    EXPECT_TRUE(host.Logged("DEBUG: CheckRibbonSensor (0 35)\n"));
}

TEST_F(Job, BadArgumentsAndFiles)
{
    char a0[] = "rastertoqel";
    char* argv[] = {a0, a0, a0};
    EXPECT_EQ(zelvo::RunRasterFilter(3, argv, host, {}), 1);
    EXPECT_EQ(std::string(host.written.begin(), host.written.end()),
              "Usage: rastertoqel pwg job user title copies options [filename]\n");

    host.written.clear();
    EXPECT_EQ(Run((dir / "missing").string()), 1);
    EXPECT_TRUE(host.Logged("ERROR: Unable to open print file: No such file or directory\n"));
    EXPECT_TRUE(host.written.empty());

    const std::string nonePpd = (dir / "none.ppd").string();
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}}), "", nonePpd.c_str()), 1);
    EXPECT_TRUE(host.Logged("ERROR: The PPD file could not be opened.\n")) << host.log;
    EXPECT_TRUE(host.Logged(" on line 0.\n"));

    // PPD unset: libcups' own reason, not a stale or empty text.
    host.log.clear();
    unsetPpd = true;
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}})), 1);
    EXPECT_TRUE(host.Logged("ERROR: The PPD file could not be opened.\nDEBUG: NULL PPD file pointer on line 0.\n"))
        << host.log;
}

TEST_F(Job, RefusedPagesEndTheJob)
{
    auto lab = Page(16, 16);
    lab.cupsColorSpace = CUPS_CSPACE_CIELab;
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}, {lab}})), 1);
    EXPECT_TRUE(host.Logged("ERROR: Unsupported raster data.\nDEBUG: Unsupported cupsColorSpace 16 on page 2.\n"));
    EXPECT_EQ(Control(), (Codes{"$PJS", "!GVT", "!CRS"}));
}

TEST_F(Job, ShortInputIsAReadError)
{
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16), 0x40, 3}})), 1);
    EXPECT_TRUE(host.Logged("ERROR: Error reading raster data.\n"));
    EXPECT_TRUE(host.Logged("DEBUG: Unable to read line 14 for page 1.\n")) << host.log;
}

// Grey pages are not sent, so they are refused instead of read and dropped.
TEST_F(Job, GreyPagesAreRefused)
{
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16, CUPS_CSPACE_W)}, {Page(16, 16, CUPS_CSPACE_K)}})), 1);
    EXPECT_FALSE(host.Logged("OneCmdPrintingEx"));
    EXPECT_TRUE(host.Logged("ERROR: Unsupported raster data.\nDEBUG: Unsupported cupsColorSpace 0 on page 1.\n"));
    EXPECT_FALSE(host.Logged("test PAGE: 2 1\n"));
}

TEST_F(Job, DuplexPagesAlternateFrontAndBackInRgbAndCmyk)
{
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16, 1, 1)}, {Page(16, 16, 1, 1)}, {Page(16, 16, 1, 1)}})), 0);
    EXPECT_TRUE(host.Logged("nline (Duplex nColorType 16)\n"));
    EXPECT_TRUE(host.Logged("nline ( 768)(0, inheader.Duplex 1)\nnline (Duplex nColorType 32)\n"));
    EXPECT_TRUE(host.Logged("DEBUG: Last front page has no back page: printing it as a one-sided card.\n"));
    // One two-sided card, then the lone front as a one-sided card, before the end-of-job poll.
    std::vector<std::uint8_t> modes;
    for (const auto& f : host.frames)
        if (f.code == "$PTS" && f.payload.size() > 15)
            modes.push_back(f.payload[15]);  // DataMode P2: 3 two-sided, 1 one-sided
    EXPECT_EQ(modes, (std::vector<std::uint8_t>{3, 1}));
    EXPECT_EQ(host.frames.back().code, "$PJS");

    // CMYK pairs the same way: one two-sided card.
    host.log.clear();
    host.frames.clear();
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16, CUPS_CSPACE_CMYK, 1)}, {Page(16, 16, CUPS_CSPACE_CMYK, 1)}})), 0);
    EXPECT_TRUE(host.Logged("[S] OneCmdPrintingEx (256)\r\n"));
    EXPECT_FALSE(host.Logged("Last front page"));
    modes.clear();
    for (const auto& f : host.frames)
        if (f.code == "$PTS" && f.payload.size() > 15)
            modes.push_back(f.payload[15]);
    EXPECT_EQ(modes, (std::vector<std::uint8_t>{3}));
    EXPECT_TRUE(host.Logged("PAGE: 1 1\nPAGE: 2 1\n")) << "both sides of the card are counted";
    EXPECT_FALSE(host.Logged("INFO: Printing card 2\n"));

    // A one-sided page after a front: the front goes out alone first, then
    // the page; nothing is left for the end of the job.
    host.log.clear();
    host.frames.clear();
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16, 1, 1)}, {Page(16, 16, 1, 0)}})), 0);
    EXPECT_TRUE(host.Logged("DEBUG: Front page 1 has no back page: printing it as a one-sided card.\n"));
    EXPECT_FALSE(host.Logged("Last front page"));
    modes.clear();
    for (const auto& f : host.frames)
        if (f.code == "$PTS" && f.payload.size() > 15)
            modes.push_back(f.payload[15]);
    EXPECT_EQ(modes, (std::vector<std::uint8_t>{1, 1}));
    EXPECT_TRUE(host.Logged("DEBUG: pJob[0] = 0\nPAGE: 1 1\nPAGE: 2 1\n")) << host.log;
}

TEST_F(Job, LaterLargerPageGrowsTheBuffer)
{
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}, {Page(643, 1013)}, {Page(8, 8)}})), 0);
    EXPECT_TRUE(host.Logged("nline ( 1954077)(0, inheader.Duplex 0)\n"));
    EXPECT_TRUE(host.Logged("nline ( 192)(1, inheader.Duplex 0)\n"));
}

TEST_F(Job, DumpKeepsMarginsWhiteAndNarrowLinesPadded)
{
    // 20 dots wide page, 10 dots left margin, input lines 4 pixels wide,
    // 2 lines of bottom margin and 3 of top margin.
    auto h = Page(20, 10);
    h.cupsPageSize[0] = 20 * 72.0f / 300.0f + 0.01f;
    h.cupsPageSize[1] = 10 * 72.0f / 300.0f + 0.01f;
    h.cupsImagingBBox[0] = 10 * 72.0f / 300.0f + 0.01f;
    h.cupsImagingBBox[1] = 2 * 72.0f / 300.0f + 0.01f;
    h.cupsWidth = 4;
    h.cupsHeight = 5;
    h.cupsBytesPerLine = 12;
    EXPECT_EQ(Run(WriteRaster({{h, 0x11}}), "CardBlackCheck=Check"), 0);
    EXPECT_TRUE(host.Logged("test page_top: 3\n")) << host.log;

    const std::string dump = (dir / "test_pwg.raster").string();
    EXPECT_EQ(fs::status(dump).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const int fd = ::open(dump.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t out{};
    ASSERT_TRUE(cupsRasterReadHeader2(r, &out));
    EXPECT_EQ(out.cupsWidth, 20u);
    EXPECT_EQ(out.cupsHeight, 10u);
    EXPECT_EQ(out.cupsBytesPerLine, 60u);
    std::vector<Bytes> lines;
    Bytes line(60);
    while (cupsRasterReadPixels(r, line.data(), 60) == 60)
        lines.push_back(line);
    cupsRasterClose(r);
    ::close(fd);
    ASSERT_EQ(lines.size(), 10u);
    for (std::size_t y = 0; y < 10; ++y) {
        const bool data = y >= 3 && y < 8;
        for (std::size_t x = 0; x < 60; ++x) {
            const bool inside = data && x >= 30 && x < 42;
            ASSERT_EQ(lines[y][x], inside ? 0x11 : 0xFF) << y << "," << x;
        }
    }
}

TEST_F(Job, DumpRefusesASymlink)
{
    fs::create_symlink(dir / "elsewhere", dir / "test_pwg.raster");
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}}), "CardBlackCheck=Check"), 1);
    EXPECT_TRUE(host.Logged("test_pwg.raster FAIL ("));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

// Every card exactly once: the job's record says which cards came out,
// from the printer's card counter, so a job run again after a stop, a kill
// or a printer switched off sends only the others.
class Record : public Job {
protected:
    void SetUp() override
    {
        Job::SetUp();
        cacheDir = (dir / "cache").string();
        fs::create_directory(cacheDir);
        fs::permissions(cacheDir, fs::perms::owner_all);
    }
    std::string RecordFile() const { return cacheDir + "/zelvo-jobs/job-1.job"; }
    void WriteNote(const std::string& name, const std::string& value) const
    {
        fs::create_directories(cacheDir + "/zelvo-jobs");
        fs::permissions(cacheDir + "/zelvo-jobs", fs::perms::owner_all);
        std::ofstream(cacheDir + "/zelvo-jobs/" + name + ".note") << value;
    }
    void WriteRecord(const std::string& text) const
    {
        fs::create_directories(cacheDir + "/zelvo-jobs");
        fs::permissions(cacheDir + "/zelvo-jobs", fs::perms::owner_all);
        std::ofstream(RecordFile()) << "uuid=urn:uuid:1\n" << text;
    }
    int Cards() const
    {
        return static_cast<int>(std::count_if(host.frames.begin(), host.frames.end(),
                                              [](const Frame& f) { return f.code == "$PTS"; }));
    }
    void Again()
    {
        host.frames.clear();
        host.log.clear();
        seen.clear();
    }
    std::string ThreeCards() { return WriteRaster({{Page(16, 16)}, {Page(16, 16)}, {Page(16, 16)}}); }
    // The printer's counter moves as each card comes out.
    void CountEveryCard()
    {
        host.responder = [this](const Frame& f) {
            if (f.code == "$PTS")
                ++counter;
            return Respond(f);
        };
    }
    static constexpr const char* kUuid = "job-uuid=urn:uuid:1";
};

TEST_F(Record, CardsThatDidNotComeOutPrintOnResumeAndTheFinishedJobLeavesNoRecord)
{
    // A printer whose counter is known to move.
    WriteNote("counter-card", "moves");
    pjs = {Ack("$PJS", {0, 5})};
    other.clear();
    EXPECT_EQ(Run(ThreeCards(), kUuid), 0);
    // The printer is done with card 1 before card 2 goes, and the counter
    // did not move: card 1 did not come out, and no more cards are sent.
    EXPECT_EQ(Cards(), 1);
    EXPECT_TRUE(host.Logged("Card 1 of this job (page 1) did not come out of the printer. Resume to print it again."))
        << host.log;
    EXPECT_TRUE(fs::exists(RecordFile()));
    Again();
    CountEveryCard();
    EXPECT_EQ(Run(ThreeCards(), kUuid), 0);
    EXPECT_EQ(Cards(), 3) << "none had come out: all are sent again";
    EXPECT_FALSE(fs::exists(RecordFile())) << host.log;
    EXPECT_TRUE(host.Logged("PAGE: 3 1\n"));
}

// A link that reads answers as they come asks twice a second from the
// last card on. An idle printer asked that soon may not have started the
// card: the job ends early only once the counter shows the card out, and
// otherwise after the fixed settle with the fixed pace's findings.
TEST_F(Record, AQuickLinkEndsTheJobOnceTheCounterShowsTheCardOut)
{
    using std::chrono::milliseconds;
    struct Case {
        int countedAtQuery;  // the end-of-job query at which the card counts (0: never)
        bool early;
        const char* logged;
    };
    for (const Case c : {Case{3, true, "PAGE: 1 1\n"},
                         Case{0, false, "its card count did not move while cards printed"}}) {
        Again();
        fs::remove_all(cacheDir + "/zelvo-jobs");  // no note of the counter from the case before
        host.slept = milliseconds(0);
        host.quickPoll = milliseconds(500);
        pjs = {Ack("$PJS", {0, 5})};
        counter = 10;
        host.responder = [this, c](const Frame& f) {
            // The job's first status query comes before the card.
            if (f.code == "$PJS" && seen["$PJS"] == c.countedAtQuery && c.countedAtQuery > 0)
                ++counter;
            return Respond(f);
        };
        EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}}), kUuid), 0) << host.log;
        EXPECT_EQ(Cards(), 1);
        EXPECT_FALSE(fs::exists(RecordFile()));
        EXPECT_TRUE(host.Logged(c.logged)) << host.log;
        EXPECT_FALSE(host.Logged("did not come out")) << host.log;
        if (c.early) {
            EXPECT_EQ(host.slept, milliseconds(1500)) << "three queries, no fixed pause";
            const auto codes = Control();
            EXPECT_EQ(std::count(codes.begin(), codes.end(), "!GPC"), 4)
                << "the check's reading and one a query; the one that showed the card out is not asked again";
        } else {
            EXPECT_GE(host.slept, milliseconds(3000)) << "idle before the settle proves nothing";
        }
    }
}

TEST_F(Record, JamStopsTheJobAndTheResumeSendsOnlyTheRest)
{
    // Card 1 came out, card 2 jammed: the status between cards 2 and 3
    // shows the jam while the counter (11) says one came out, so card 3 is
    // not sent and the printer's cards are cancelled.
    counter = 10;
    pjs = {Ack("$PJS", {0, 5}), Ack("$PJS", {0, 5}), Answer("$PJS", 0x800C)};
    other["$CPJ"] = Ack("$CPJ");
    other["!CSS"] = Answer("!CSS", 0x800C);
    int sent = 0;
    host.responder = [&](const Frame& f) {
        if (f.code == "$PTS" && ++sent != 2)
            ++counter;
        return Respond(f);
    };
    EXPECT_EQ(Run(ThreeCards(), kUuid), zelvo::kPausedStatus);
    EXPECT_EQ(Cards(), 2);
    EXPECT_TRUE(host.Logged("ERROR: Card jammed\n"));
    const Codes control = Control();
    EXPECT_EQ(std::count(control.begin(), control.end(), "!RCE"), 0) << "the jam is left for someone to clear";

    Again();
    pjs = {Ack("$PJS", {0, 5}), Ack("$PJS", {1, 5}), Ack("$PJS", {0, 5})};
    CountEveryCard();
    EXPECT_EQ(Run(ThreeCards(), kUuid), 0);
    EXPECT_EQ(Cards(), 2) << host.log;
    EXPECT_TRUE(host.Logged("DEBUG: Pages 1 to 1 came out in an earlier run: not sent again.\n"));
    EXPECT_TRUE(host.Logged("PAGE: 1 1\n") && host.Logged("PAGE: 3 1\n"));
    EXPECT_FALSE(fs::exists(RecordFile()));
}

TEST_F(Record, AJobThatEndedWithoutAWordAsksTheCounter)
{
    struct Case {
        const char* what;
        const char* record;
        std::int64_t counter;
        int sent;  // cards sent this time; -1: the job stops in doubt
    } const cases[] = {
        {"killed after card 2 was sent, both out", "sent=2\nout=0\nprinter=card\ncounter-base=10\n", 12, 1},
        {"switched off after card 1 of 3", "sent=3\nout=0\nprinter=card\ncounter-base=10\n", 11, 2},
        {"the counter moved by more than the job's cards", "sent=1\nout=0\nprinter=card\ncounter-base=10\n", 14, -1},
        {"another printer: its counter cannot tell", "sent=1\nout=0\nprinter=other\ncounter-base=10\n", 11, -1},
        {"stopped with its cards cancelled, nothing since", "sent=3\nout=1\nprinter=card\ncounter-base=10\ncounter-at-stop=11\n", 11, 2},
        // The job's cards were dropped with the printer idle: what printed
        // since was another job's.
        {"stopped, and the printer printed since", "sent=3\nout=1\nprinter=card\ncounter-base=10\ncounter-at-stop=11\n", 12, 2},
        {"stopped with cards in doubt", "sent=3\nout=1\nprinter=card\ncounter-base=10\ndoubt=1\n", 11, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Again();
        WriteRecord(c.record);
        counter = c.counter;
        pjs = {Ack("$PJS", {0, 5})};
        CountEveryCard();
        const int status = Run(ThreeCards(), kUuid);
        if (c.sent < 0) {
            EXPECT_EQ(status, zelvo::kPausedStatus);
            EXPECT_EQ(Cards(), 0);
            EXPECT_TRUE(host.Logged("of this job may not have come out; the printer cannot tell which.")) << host.log;
            // Resumed once more, the job goes on from the first card not known out.
            Again();
            const int before = static_cast<int>(counter);
            EXPECT_EQ(Run(ThreeCards(), kUuid), 0);
            EXPECT_GE(Cards(), 1);
            EXPECT_EQ(counter, before + Cards());
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(Cards(), c.sent) << host.log;
        }
        EXPECT_FALSE(fs::exists(RecordFile()));
    }
}

TEST_F(Record, AJobTakenBackSendsNothingMoreAndThePrinterDropsWhatItHolds)
{
    struct Case {
        const char* what;
        const char* code;  // the print system takes the job back as this frame is answered
        int nth;
        int cards;  // cards sent by then
    } const cases[] = {
        {"between two cards", "$PTS", 1, 1},
        {"after the last card", "$PTS", 3, 3},
        // The fourth "$PJS" is the first poll of the end-of-job wait (the
        // second and third are asked between the cards).
        {"while the printer finishes the last cards", "$PJS", 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Again();
        host.canceled = false;
        counter = 10;
        int n = 0;
        pjs = {Ack("$PJS", {0, 5}), Ack("$PJS", {1, 5})};
        other["$CPJ"] = Ack("$CPJ");
        // Card 1 is out by the time the printer drops the rest.
        host.responder = [&](const Frame& f) {
            if (f.code == c.code && ++n == c.nth)
                host.canceled = true;
            if (f.code == "$CPJ")
                counter = 11;
            return Respond(f);
        };
        EXPECT_NE(Run(ThreeCards(), kUuid), 0);
        EXPECT_EQ(Cards(), c.cards);
        const Codes control = Control();
        EXPECT_EQ(std::count(control.begin(), control.end(), "$CPJ"), 1) << host.log;

        // Held or stopped rather than canceled, the job runs again: only the
        // cards that did not come out.
        Again();
        host.canceled = false;
        pjs = {Ack("$PJS", {0, 5})};
        CountEveryCard();
        EXPECT_EQ(Run(ThreeCards(), kUuid), 0);
        EXPECT_EQ(Cards(), 2) << host.log;
        EXPECT_FALSE(fs::exists(RecordFile()));
    }
}

TEST_F(Record, KeysAndAgeing)
{
    EXPECT_EQ(zelvo::RecordKey("job-12"), "job-12");
    EXPECT_EQ(zelvo::RecordKey("../../etc/passwd"), "_.._.._etc_passwd");
    EXPECT_EQ(zelvo::RecordKey(""), "_");
    // A record of another job with the same id (cupsd started anew) is not ours.
    const zelvo::JobRecords records(cacheDir);
    zelvo::JobRecord r;
    r.uuid = "urn:uuid:a";
    r.sent = 2;
    ASSERT_TRUE(records.Save("job-7", r));
    EXPECT_TRUE(records.Load("job-7", "urn:uuid:a").has_value());
    EXPECT_FALSE(records.Load("job-7", "urn:uuid:b").has_value());
    fs::last_write_time(cacheDir + "/job-7.job", fs::file_time_type::clock::now() - std::chrono::hours(24 * 40));
    records.Age(std::chrono::hours(24 * 30));
    EXPECT_FALSE(records.Load("job-7", "urn:uuid:a").has_value());
}

TEST_F(Record, MarkerNamesOnlyWhenTheRibbonChanged)
{
    pjs = {Ack("$PJS", {0, 5})};
    CountEveryCard();
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}}), kUuid), 0);
    EXPECT_TRUE(host.Logged("ATTR: marker-colors="));
    Again();
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}}), kUuid), 0);
    EXPECT_FALSE(host.Logged("ATTR: marker-colors=")) << "same ribbon: cupsd would keep a stale copy";
    Again();
    crs = Ack("!CRS", {0, 53});
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}}), kUuid), 0);
    EXPECT_TRUE(host.Logged("marker-names='Black ribbon'"));
}

// A printer whose counter cannot be read, or never moves, prints on its
// job status alone: every job completes, nothing is stopped, and the job
// says once that lost cards cannot be found on it.
TEST_F(Record, APrinterWithoutACounterPrintsOnItsJobStatus)
{
    struct Case {
        const char* what;
        std::function<Bytes()> gpc;
    } const cases[] = {
        {"no data", [] { return Ack("!GPC"); }},
        {"2 data bytes", [] { return Ack("!GPC", {0, 7}); }},
        {"refused", [] { return Answer("!GPC", 0x0015); }},
        {"an error code", [] { return Answer("!GPC", 0x8021); }},
        {"no answer", [] { return Bytes{}; }},
        {"a counter that never moves", [] { return Ack("!GPC", {0, 0, 0, 42}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cacheDir + "/zelvo-jobs");
        for (const int cards : {1, 5, 3}) {
            Again();
            pjs = {Ack("$PJS", {0, 5})};
            host.responder = [&](const Frame& f) { return f.code == "!GPC" ? c.gpc() : Respond(f); };
            std::vector<PageSpec> pages(static_cast<std::size_t>(cards), PageSpec{Page(16, 16)});
            EXPECT_EQ(Run(WriteRaster(pages), kUuid), 0);
            EXPECT_EQ(Cards(), cards);
            EXPECT_FALSE(host.Logged("STATE: paused")) << host.log.substr(0, 2000);
            EXPECT_FALSE(host.Logged("ERROR:"));
            EXPECT_TRUE(host.Logged("PAGE: " + std::to_string(cards) + " 1\n"));
            EXPECT_FALSE(fs::exists(RecordFile()));
            // Said where it is found out: at the start, or once the counter
            // stood still while the printer printed.
            const std::string said = "INFO: This printer has no card count the driver can read: lost cards cannot "
                                     "be found on this printer.\n";
            const auto at = host.log.find(said);
            if (std::string(c.what) != "a counter that never moves" || cards != 1) {
                EXPECT_NE(at, std::string::npos);
            }
            if (at != std::string::npos) {
                EXPECT_EQ(host.log.find(said, at + 1), std::string::npos) << "said once";
            }
        }
    }
}

// Bytes that never make an answer frame come from something that is not a
// card printer of this family: the job stops with words, well within a
// minute, rather than wait for a printer to be switched on.
TEST_F(Job, AnswersThatCannotBeReadStopTheJob)
{
    host.clock = true;
    host.responder = [](const Frame&) { return Bytes{'j', 'u', 'n', 'k', '\r', '\n'}; };
    EXPECT_EQ(Run(WriteRaster({{Page(16, 16)}})), zelvo::kPausedStatus);
    EXPECT_TRUE(host.Logged("STATE: +other-error\nERROR: The printer's answers cannot be read: is the queue's address "
                            "a card printer of this family?\n"))
        << host.log;
    EXPECT_TRUE(host.Logged("STATE: paused\n"));
    EXPECT_EQ(Control(), (Codes{"$PJS", "$PJS", "$PJS"}));
    EXPECT_LT(host.elapsed, std::chrono::seconds(60));
}

// Switched off after taking card 3, the printer comes back with nothing:
// the counter proves cards 1 and 2 out, so card 3 never printed and goes
// again by itself, byte for byte, before card 4.
TEST_F(Record, CardsLostWhenThePrinterWasSwitchedOffGoAgain)
{
    counter = 10;
    int taken = 0, silent = 0;
    pjs = {Ack("$PJS", {0, 5})};
    host.responder = [&](const Frame& f) {
        if (f.code == "$PTS" && ++taken != 3)
            ++counter;
        // Off between card 3 and card 4: two queries go unanswered.
        if (f.code == "$PJS" && taken == 3 && silent < 2) {
            ++silent;
            return Bytes{};
        }
        return Respond(f);
    };
    EXPECT_EQ(
        Run(WriteRaster({{Page(16, 16), 0x10}, {Page(16, 16), 0x20}, {Page(16, 16), 0x30}, {Page(16, 16), 0x40}}), kUuid),
        0);
    std::vector<Bytes> pts;
    for (const auto& f : host.frames)
        if (f.code == "$PTS")
            pts.push_back(f.raw);
    ASSERT_EQ(pts.size(), 5u) << host.log.substr(0, 3000);
    EXPECT_EQ(pts[3], pts[2]) << "card 3 again, as it was";
    EXPECT_NE(pts[4], pts[2]);
    EXPECT_EQ(counter, 14);
    EXPECT_TRUE(host.Logged("DEBUG: Card 3 was lost when the printer was switched off: sending it again.\n"));
    EXPECT_FALSE(host.Logged("STATE: paused"));
    EXPECT_TRUE(host.Logged("PAGE: 4 1\n"));
}

}  // namespace

TEST_F(Record, ACardRefusedWhileBusyStopsTheJobAndTheResumeSendsIt)
{
    // Card 1 comes out; the printer is busy at card 2 and refuses it.
    counter = 10;
    int sent = 0;
    other["$CPJ"] = Ack("$CPJ");
    host.responder = [&](const Frame& f) {
        if (f.code == "$PTS" && ++sent == 2)
            return Answer("$PTS", 0x80FB);
        if (f.code == "$PTS")
            ++counter;
        return Respond(f);
    };
    EXPECT_EQ(Run(ThreeCards(), kUuid), zelvo::kPausedStatus);
    EXPECT_EQ(Cards(), 2);
    EXPECT_TRUE(host.Logged("The printer was busy and did not take card 2. Resume to print from card 2.")) << host.log;
    EXPECT_TRUE(host.Logged("STATE: paused\n"));

    Again();
    pjs = {Ack("$PJS", {0, 5}), Ack("$PJS", {1, 5}), Ack("$PJS", {0, 5})};
    CountEveryCard();
    EXPECT_EQ(Run(ThreeCards(), kUuid), 0);
    EXPECT_EQ(Cards(), 2) << "cards 2 and 3, once each: " << host.log;
    EXPECT_FALSE(fs::exists(RecordFile()));
}

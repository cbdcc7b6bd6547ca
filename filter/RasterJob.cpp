/*
 * Runs one CUPS filter job for the card printer. Run checks the arguments, opens the input, sets
 * up the job records and the device lock, checks the printer, opens and marks the PPD, builds the
 * print option record and then loops over the pages a PageSource yields. Each page is planned and
 * copied row by row into a white page buffer, mirrored into a PWG raster dump when nCheck is 1,
 * and handed to SendPage, which prepares it for CardSequence. Page returns -1 to go on; any other
 * value ends the job as its exit status. CupsReport turns the job steps' findings into CUPS status
 * lines on the host.
 */
#include "filter/RasterJob.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include <cups/cups.h>

#include "card/CardFacts.h"
#include "imaging/DumpFile.h"
#include "imaging/Image.h"
#include "imaging/PageSteps.h"
#include "card/CardSequence.h"
#include "card/DeviceLock.h"
#include "card/JobSteps.h"
#include "filter/MX4100.h"
#include "filter/PageSource.h"
#include "filter/PpdAccess.h"
#include "filter/PrintOption.h"
#include "card/PrinterState.h"

namespace zelvo {

namespace {

// Error report for the print system's job log.
void Report(PrinterChannel& host, const std::string& text) { host.Log("ERROR: " + text + "\n"); }

// Owns a descriptor and closes it on destruction when it is positive; copying is deleted so no
// descriptor is closed twice.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) { }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd > 0)
            ::close(fd);
    }
};

// Lets Raster own a cups_raster_t and close it with cupsRasterClose.
struct RasterCloser {
    void operator()(cups_raster_t* r) const { cupsRasterClose(r); }
};
using Raster = std::unique_ptr<cups_raster_t, RasterCloser>;

// "300dpi" or "600x300dpi"; false for anything else.
bool ParseResolution(const std::string& text, unsigned& x, unsigned& y)
{
    unsigned a = 0, b = 0;
    char unit[4] = {};
    // The two-number form is tried first. "600x300dpi" gives 600 and 300. "300dpi" stops that form
    // at the 'd' with one conversion and falls to the second form, giving 300 by 300. %3s caps the
    // unit so unit[4] cannot overflow.
    if (std::sscanf(text.c_str(), "%ux%u%3s", &a, &b, unit) == 3 && std::strcmp(unit, "dpi") == 0) {
        x = a;
        y = b;
    } else if (std::sscanf(text.c_str(), "%u%3s", &a, unit) == 2 && std::strcmp(unit, "dpi") == 0) {
        x = y = a;
    } else {
        return false;
    }
    // Each axis must lie in 1 to 2400, so "4800dpi" returns false.
    return x > 0 && y > 0 && x <= 2400 && y <= 2400;
}

// Owns the list that cupsParseOptions and cupsAddOption build. cupsAddOption may reallocate it, so
// num and list are always updated together and freed once here.
struct Options {
    int num = 0;
    cups_option_t* list = nullptr;
    Options() = default;
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    ~Options() { cupsFreeOptions(num, list); }
};

}  // namespace

namespace {

// Marker attributes of the sensed ribbon, for the queue's supply levels.
std::string MarkerAttributes(int ribbon)
{
    // RibbonOf supplies the colours and name, and the name is quoted so CUPS reads it as one
    // value.
    const Ribbon& r = RibbonOf(ribbon);
    // -3: some ribbon is left, how much the printer does not say.
    return std::string("ATTR: marker-colors=") + r.markerColors + " marker-levels=-3 marker-names='" + r.name +
           "' marker-types=ink-ribbon\n";
}

// The folder of job records below CUPS's cache folder, made on first use;
// none (no records) when there is no cache folder or it is not ours.
std::string RecordDir(const char* cacheDir, PrinterChannel& host)
{
    // An empty path is the signal that no records are kept.
    if (!cacheDir || !*cacheDir)
        return {};
    const std::string dir = std::string(cacheDir) + "/zelvo-jobs";
    // EEXIST is accepted so later jobs reuse the folder the first one made.
    if (::mkdir(dir.c_str(), 0770) != 0 && errno != EEXIST) {
        Logf(host, "DEBUG: No job records: %s: %s\n", dir.c_str(), std::strerror(errno));
        return {};
    }
    struct stat st { };
    // lstat rather than stat, so a symbolic link in the folder's place fails S_ISDIR. The folder
    // must also belong to the effective user and give others no access.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0007)) {
        Logf(host, "DEBUG: No job records: %s is not a private folder of ours.\n", dir.c_str());
        return {};
    }
    return dir;
}

// The job steps' findings as CUPS status lines.
class CupsReport final : public JobReport {
public:
    explicit CupsReport(PrinterChannel& host) : m_host(host) { }
    // Where the ribbon last reported for the printer is kept.
    void KeepNotes(const JobRecords& records, std::string printer)
    {
        // Until this is called m_records is null, and Ribbon sends the marker line every time
        // without keeping a note.
        m_records = &records;
        m_printer = std::move(printer);
    }
    void ReasonsCleared() override
    {
        // "STATE: -" is 8 characters, so the size test puts a comma before every reason but the
        // first, as in "STATE: -a,b".
        std::string clear = "STATE: -";
        for (const auto reason : PrinterStateReasons()) {
            if (clear.size() > 8)
                clear += ',';
            clear += reason;
        }
        m_host.Log(clear + "\n");
    }
    void ReasonSet(std::string_view reason, Severity) override { m_host.Log("STATE: +" + std::string(reason) + "\n"); }
    void ReasonCleared(std::string_view reason) override { m_host.Log("STATE: -" + std::string(reason) + "\n"); }
    void Error(std::string_view text) override { Report(m_host, std::string(text)); }
    void Warning(std::string_view text) override { m_host.Log("WARNING: " + std::string(text) + "\n"); }
    void Info(std::string_view text) override { m_host.Log("INFO: " + std::string(text) + "\n"); }
    // "PAGE: n 1" tells CUPS that page n was printed once.
    void PageCounted(int page) override { Logf(m_host, "PAGE: %d 1\n", page); }
    // cupsd keeps a stale copy of marker-names each time it is set, so it
    // is set only when the ribbon changed.
    void Ribbon(int ribbon) override
    {
        // For a printer named q and ribbon code 3, the note ribbon-q holds "3".
        const std::string note = "ribbon-" + m_printer, value = std::to_string(ribbon);
        // The marker line is skipped only when records are enabled and the last note for this
        // printer holds the same code.
        if (m_records && m_records->Enabled() && m_records->Note(note) == value)
            return;
        m_host.Log(MarkerAttributes(ribbon));
        if (m_records)
            m_records->SetNote(note, value);
    }
    // CUPS keeps the job for when the queue is resumed.
    void Stopped(StopKind /*kind*/) override { m_host.Log("STATE: paused\n"); }

private:
    PrinterChannel& m_host;
    const JobRecords* m_records = nullptr;
    std::string m_printer;
};

// Holds the state of one job run. Members are built in declaration order, and m_steps and m_cards
// take references to members declared above them. m_dump is destroyed before m_dumpFile, and m_in
// before m_input, so each stream closes before its descriptor.
class RasterJob {
public:
    RasterJob(PrinterChannel& host, const FilterEnv& env, bool picture)
        : m_host(host), m_env(env), m_picture(picture),
          m_korean(WantsKorean(env.lcAll, env.lcMessages, env.lang, env.charset))
    {
    }
    int Run(int argc, char* argv[]);

private:
    PictureSetup PictureSetupFromJob() const;
    // Returns -1 to go on, or the exit status.
    int Page(const cups_page_header2_t& in);
    // The one place that decides how a page goes to the printer.
    int SendPage(const cups_page_header2_t& in, const PagePlan& plan, std::size_t nline);
    bool WriteDumpLine(std::span<const std::uint8_t> line, int lineNumber);

    PrinterChannel& m_host;
    // A copy of the environment whose strings still point at the caller's.
    FilterEnv m_env;
    bool m_picture;
    bool m_korean = false;
    CupsReport m_report{m_host};
    // Starts with an empty folder; Run replaces it once the record folder is known, before
    // anything keeps a reference to it.
    JobRecords m_records{""};
    // Held from the printer check to the end of the process.
    DeviceLock m_deviceLock;
    JobSteps m_steps{g_Dev, m_host, m_report, m_korean};
    CardSequence m_cards{g_Dev, m_steps, m_report};
    Options m_options;
    bool m_grey = false;
    PpdFile m_ppd;
    Fd m_input;
    std::unique_ptr<PageSource> m_in;
    Fd m_dumpFile;
    Raster m_dump;
    // imageRasterBuf; card-sized, so it takes huge pages (one page fault
    // instead of hundreds).
    zelvo::Bytes m_image;
    // Pages are counted from 1; the count also names the page in errors and log lines.
    int m_page = 0;
};

int RasterJob::Run(int argc, char* argv[])
{
    auto& h = m_host;
    // The arguments follow the CUPS filter convention: job id, user, title, copies and options,
    // plus an optional file. Without the file the job comes from standard input, descriptor 0.
    if (argc != 6 && argc != 7) {
        static constexpr char kUsage[] = "Usage: rastertoqel pwg job user title copies options [filename]\n";
        h.Write(std::span(reinterpret_cast<const std::uint8_t*>(kUsage), sizeof kUsage - 1));
        h.Flush();
        return 1;
    }
    int inputFd = 0;
    if (argc == 7) {
        m_input.fd = ::open(argv[6], O_RDONLY | O_CLOEXEC);
        if (m_input.fd < 0) {
            Logf(h, "ERROR: Unable to open print file: %s\n", std::strerror(errno));
            return 1;
        }
        inputFd = m_input.fd;
    }

    // The job's record: which of its cards came out, should it run again.
    m_records = JobRecords(RecordDir(m_env.cacheDir, h));
    m_records.Age(kRecordAge);
    m_options.num = cupsParseOptions(argv[5], 0, &m_options.list);
    {
        const char* uuid = cupsGetOption("job-uuid", m_options.num, m_options.list);
        const std::string printer = m_env.printer ? m_env.printer : "";
        // The record key is "job-" followed by the CUPS job id, with the job-uuid when the job has
        // one.
        m_steps.KeepRecord(m_records, std::string("job-") + argv[1], uuid ? uuid : "", printer);
        m_report.KeepNotes(m_records, printer);
        // Another queue's job on this printer counts its cards first.
        if (m_env.deviceUri && *m_env.deviceUri &&
            m_deviceLock.Take(LockDir(), m_env.deviceUri, {argv[1], printer}, h, m_report, m_korean) ==
                DeviceLock::Result::Canceled)
            return 1;
    }
    // A negative result means the printer may be used; anything else is the exit status.
    if (const int status = m_steps.CheckPrinter(); status >= 0)
        return status;
    h.Log("DEBUG: rastertoqel pwg testtest ");
    Logf(h, "DEBUG: rastertoqel pwg testtest2 (%lld)\n", static_cast<long long>(h.Now()));

    m_ppd = PpdFile::Open(m_env.ppd);
    if (!m_ppd) {
        Report(h, "The PPD file could not be opened.");
        Logf(h, "DEBUG: %s on line %d.\n", m_ppd.error.c_str(), m_ppd.line);
        return 1;
    }
    Logf(h, "DEBUG: rastertoqel num_options (%d)\n", m_options.num);
    // CUPS passes only the options the job names; the others take the
    // PPD's defaults, as every driver does, so that no options and all
    // defaults named print the same.
    m_ppd.Mark(m_options.num, m_options.list);
    // UnnamedChoices returns its own vector, so adding to the option list inside the loop does not
    // disturb the iteration.
    for (const auto& [keyword, choice] : m_ppd.UnnamedChoices(m_options.num, m_options.list)) {
        Logf(h, "DEBUG: PPD default %s=%s\n", keyword.c_str(), choice.c_str());
        m_options.num = cupsAddOption(keyword.c_str(), choice.c_str(), m_options.num, &m_options.list);
    }
    // Runs after the defaults are added, so options the job left out read as the PPD's defaults.
    SetPOption(BuildPrintOption(m_options.num, m_options.list, m_steps.SensedRibbon(), h));
    // Grey cards on a colour ribbon; a one-panel ribbon prints no colour anyway.
    if (WantsGrey(cupsGetOption("print-color-mode", m_options.num, m_options.list))) {
        m_grey = GreyCards(true, g_Dev.poption.nRibbon);
        Logf(h, "DEBUG: print-color-mode monochrome: %s\n",
             m_grey ? "cards printed in grey" : "one-panel ribbon, nothing to change");
    }

    // With nCheck at 1, every page is also written as PWG raster to test_pwg.raster in the host's
    // dump folder, and a failure to open it ends the job.
    if (g_Dev.poption.nCheck == 1) {
        h.Log("DEBUG: nCheck ImageLog Set");
        m_dumpFile.fd = OpenDumpFile(h.DumpDir() + "test_pwg.raster");
        if (m_dumpFile.fd < 0) {
            Logf(h, "test_pwg.raster FAIL (%s)\n", std::strerror(errno));
            return 1;
        }
        Logf(h, "DEBUG: fileno %d testtest1 ", m_dumpFile.fd);
    }
    h.Log("DEBUG: rastertoqel pwg testtest1 ");
    Logf(h, "DEBUG: rastertoqel pwg %s ", m_env.finalContentType ? m_env.finalContentType : "image/pwg-raster");

    if (m_picture) {
        std::string why;
        PictureSetup setup = PictureSetupFromJob();
        // The copies argument, argv[4], goes to the picture source.
        setup.copies = ParseIntOption(argv[4]);
        m_in = OpenPicturePage(inputFd, setup, why);
        if (!m_in) {
            Report(h, "Unable to print the picture.");
            Logf(h, "DEBUG: %s\n", why.c_str());
            return 1;
        }
    } else {
        m_in = OpenRasterPages(inputFd);
    }
    // The dump stream is opened only once the input is ready; it writes to a descriptor that
    // m_dumpFile keeps owning.
    if (m_dumpFile.fd >= 0) {
        m_dump.reset(cupsRasterOpen(m_dumpFile.fd, CUPS_RASTER_WRITE));
        if (!m_dump) {
            const std::string why = std::strerror(errno);
            Report(h, "cupsRasterOpen FAIL = [" + why + "].");
            Logf(h, "cupsRasterOpen FAIL (%s)\n", why.c_str());
            return 1;
        }
    }

    cups_page_header2_t in{};
    // Headers are read until the source ends, and any page status other than -1 ends the job with
    // that status.
    while (m_in && m_in->ReadHeader(in)) {
        if (const int status = Page(in); status >= 0)
            return status;
    }
    // Separates a header cut short from a clean end of input; the failed page is reported as the
    // next page number.
    if (m_in && m_in->EndedBroken()) {
        Report(h, "Error reading raster data.");
        Logf(h, "DEBUG: Unable to read the header of page %d (%llu bytes read).\n", m_page + 1,
             static_cast<unsigned long long>(m_in->BytesRead()));
        return 1;
    }

    // A two-sided job with an odd page count leaves a front without a back;
    // send it as a one-sided card rather than lose it.
    if (const int status = m_cards.LoneFront("DEBUG: Last front page has no back page: printing it as a one-sided card.\n");
        status >= 0)
        return status;
    // After the lone-front check, EndOfJob gives the final exit status.
    return m_steps.EndOfJob();
}

int RasterJob::Page(const cups_page_header2_t& in)
{
    auto& h = m_host;
    // Widens header fields to int for the %d logs, passing enums through Raw first.
    auto i = [](const auto& v) {
        if constexpr (std::is_enum_v<std::remove_cvref_t<decltype(v)>>)
            return static_cast<int>(Raw(v));
        else
            return static_cast<int>(v);
    };
    Logf(h, "DEBUG: testtest Duplex = %d\n", i(in.Duplex));
    Logf(h, "DEBUG: HWResolution = [ %d %d ]\n", i(in.HWResolution[0]), i(in.HWResolution[1]));
    Logf(h, "DEBUG: ImagingBoundingBox = [ %d %d %d %d ]\n", i(in.ImagingBoundingBox[0]), i(in.ImagingBoundingBox[1]),
         i(in.ImagingBoundingBox[2]), i(in.ImagingBoundingBox[3]));
    Logf(h, "DEBUG: Margins = [ %d %d ]\n", i(in.Margins[0]), i(in.Margins[1]));
    Logf(h, "DEBUG: ManualFeed = %d\n", i(in.ManualFeed));
    Logf(h, "DEBUG: MediaPosition = %d\n", i(in.MediaPosition));
    Logf(h, "DEBUG: NumCopies = %d\n", i(in.NumCopies));
    Logf(h, "DEBUG: Orientation = %d\n", i(in.Orientation));
    Logf(h, "DEBUG: PageSize = [ %d %d ]\n", i(in.PageSize[0]), i(in.PageSize[1]));
    Logf(h, "DEBUG: cupsWidth = %d\n", i(in.cupsWidth));
    Logf(h, "DEBUG: cupsHeight = %d\n", i(in.cupsHeight));
    Logf(h, "DEBUG: cupsMediaType = %d\n", i(in.cupsMediaType));
    Logf(h, "DEBUG: cupsBitsPerColor = %d\n", i(in.cupsBitsPerColor));
    Logf(h, "DEBUG: cupsBitsPerPixel = %d\n", i(in.cupsBitsPerPixel));
    Logf(h, "DEBUG: cupsBytesPerLine = %d\n", i(in.cupsBytesPerLine));
    Logf(h, "DEBUG: cupsColorOrder = %d\n", i(in.cupsColorOrder));
    Logf(h, "DEBUG: cupsColorSpace = %d\n", i(in.cupsColorSpace));
    Logf(h, "DEBUG: cupsCompression = %d\n", i(in.cupsCompression));

    ++m_page;
    Logf(h, "test PAGE: %d %d\n", m_page, i(in.NumCopies));

    // A non-empty refused text means the page cannot be printed, and the job ends with status 1.
    const PagePlan plan = PlanPage(in, m_page);
    const PageGeometry& g = plan.page.geometry;
    Logf(h, "test page_width: %d\n", i(g.page_width));
    Logf(h, "test page_height: %d\n", i(g.page_height));
    Logf(h, "test page_left: %d\n", i(g.page_left));
    Logf(h, "test page_bottom: %d\n", i(g.page_bottom));
    Logf(h, "test page_top: %d\n", i(g.page_top));
    Logf(h, "test linesize: %d\n", i(g.linesize));
    Logf(h, "test lineoffset: %d\n", i(g.lineoffset));

    if (!plan.refused.empty()) {
        Report(h, "Unsupported raster data.");
        h.Log(plan.refused);
        return 1;
    }
    // The byte that fills blank rows, the margins and any unused part of the page buffer.
    const std::uint8_t white = *WhiteValue(Raw(in.cupsColorSpace));
    m_cards.Announce(plan.dispatch);

    // Dump header: the page as the printer sees it.
    cups_page_header2_t out = in;
    // The dump header describes the padded page: its full width, height and line size, not those
    // of the incoming raster.
    out.cupsWidth = g.page_width;
    out.cupsHeight = g.page_height;
    out.cupsBytesPerLine = g.linesize;
    out.cupsInteger[14] = 0;
    out.cupsInteger[15] = 0;
    ApplyDumpHeaderOptions(m_options.num, m_options.list, out, h);
    std::string pwg;
    // The PWG name comes first from the PPD size the page names, and then from the page's
    // dimensions.
    if (in.cupsPageSizeName[0])
        pwg = m_ppd.PwgNameOf(in.cupsPageSizeName);
    if (pwg.empty()) {
        // Hundredths of millimetres, converted only once they fit an int.
        const double w = in.cupsPageSize[0] * 2540.0 / 72.0;
        const double l = in.cupsPageSize[1] * 2540.0 / 72.0;
        // Casting a double outside int's range is undefined behaviour, hence the check; negative,
        // infinite and NaN sizes leave pwg empty.
        const auto fits = [](double v) { return std::isfinite(v) && v >= 0.0 && v < 2147483647.0; };
        if (fits(w) && fits(l))
            if (const pwg_media_t* m = pwgMediaForSize(static_cast<int>(w), static_cast<int>(l)))
                pwg = m->pwg;
    }
    if (pwg.empty())
        Logf(h, "DEBUG: Unsupported PageSize %.2fx%.2f.\n", static_cast<double>(in.cupsPageSize[0]),
             static_cast<double>(in.cupsPageSize[1]));
    // An unmatched size writes an empty name, and snprintf truncates a long one to fit the field.
    std::snprintf(out.cupsPageSizeName, sizeof out.cupsPageSizeName, "%s", pwg.c_str());

    // A failed header write ends the job; without a dump, nothing is written.
    if (m_dump && !cupsRasterWriteHeader2(m_dump.get(), &out)) {
        Report(h, "Error sending raster data.");
        Logf(h, "DEBUG: Unable to write header for page %d.\n", m_page);
        return 1;
    }

    // The page buffer is sized from the largest page so far, and starts
    // white so that rows a page does not carry print blank.
    const auto needed = static_cast<std::size_t>(PageBufferBytes(g.linesize, g.page_height));
    if (m_image.size() < needed)
        m_image.assign(needed, white);
    else
        std::fill(m_image.begin(), m_image.end(), white);

    h.Log("Copy raster data...");
    // The line covers the wider of the padded and the incoming line, so an incoming line longer
    // than the page's still fits.
    const std::size_t lineBytes = std::max<std::size_t>(g.linesize, in.cupsBytesPerLine);
    std::vector<std::uint8_t> line(lineBytes, white);
    const std::span<const std::uint8_t> dumpLine(line.data(), g.linesize);

    // Top-margin rows go to the dump as white lines first, numbered from 1.
    if (m_dump) {
        for (std::uint32_t y = 0; y < g.page_top; ++y)
            if (!WriteDumpLine(dumpLine, static_cast<int>(y + 1)))
                return 1;
    }

    // The incoming line sits lineoffset bytes into the padded line, shifted left when it would run
    // past the buffer. For example, lineBytes 1000, cupsBytesPerLine 960 and lineoffset 60 give
    // 40.
    const std::size_t offset =
        std::size_t{g.lineoffset} + in.cupsBytesPerLine > lineBytes ? lineBytes - in.cupsBytesPerLine : g.lineoffset;
    // Lines that fill the page's width go straight into the page buffer
    // when no dump wants them too.
    const bool direct = !m_dump && offset == 0 && in.cupsBytesPerLine == g.linesize;
    std::size_t nline = 0;
    for (std::uint32_t y = 0; y < in.cupsHeight; ++y) {
        const bool here = direct && nline + g.linesize <= m_image.size();
        // A row read straight into the page buffer skips a copy; otherwise it lands in line at
        // offset and is copied in below.
        const auto target = here ? std::span(m_image).subspan(nline, g.linesize)
                                 : std::span(line).subspan(offset, in.cupsBytesPerLine);
        // A short read ends the job, and the line number counts from the top of the padded page.
        if (m_in->ReadPixels(target) < in.cupsBytesPerLine) {
            Report(h, "Error reading raster data.");
            Logf(h, "DEBUG: Unable to read line %d for page %d.\n", static_cast<int>(g.page_top + y + 1), m_page);
            return 1;
        }
        // dumpLine views line, so the dump receives the row just read; direct reads happen only
        // when there is no dump.
        if (m_dump && !WriteDumpLine(dumpLine, static_cast<int>(g.page_top + y + 1)))
            return 1;
        if (!here)
            std::copy_n(line.begin(), g.linesize, m_image.begin() + static_cast<std::ptrdiff_t>(nline));
        // Only the first 10 and the last 9 rows are logged.
        if (y < 10 || y + 9 >= in.cupsHeight)
            Logf(h, "[->]\n--------Processing nline(%d) imageRasterBuf[%d], pRasterBuf[%d]", static_cast<int>(nline),
                 g.linesize ? m_image[nline] : 0, g.linesize ? (here ? m_image[nline] : line[0]) : 0);
        // nline ends as the byte count of the page data, which SendPage receives.
        nline += g.linesize;
    }

    // line still holds the last row, so it is refilled with white for the bottom-margin rows.
    std::fill(line.begin(), line.end(), white);
    if (m_dump) {
        for (std::uint32_t y = 0; y < g.page_bottom; ++y)
            if (!WriteDumpLine(dumpLine, static_cast<int>(g.page_top + in.cupsHeight + y + 1)))
                return 1;
    }

    return SendPage(in, plan, nline);
}

int RasterJob::SendPage(const cups_page_header2_t& in, const PagePlan& plan, std::size_t nline)
{
    auto& h = m_host;
    const Dispatch& d = plan.dispatch;
    const PageGeometry& g = plan.page.geometry;
    if (Raw(in.cupsColorSpace) == CUPS_CSPACE_RGB) {
        Logf(h, "nline ( %d)(%d, inheader.Duplex %d)\n", static_cast<int>(nline), m_page & 1,
             static_cast<int>(Raw(in.Duplex)));
        if (Raw(in.Duplex) == 1)
            Logf(h, "nline (Duplex nColorType %d)\n", d.nColorType);
    }
    // PreparePage returns the data length it leaves, which replaces nline before CardSequence gets
    // the page.
    nline = PreparePage(plan.page, d, m_grey, m_image, nline);
    return m_cards.Side(d, m_page, m_image, static_cast<int>(nline), static_cast<int>(g.page_width),
                        static_cast<int>(g.page_height));
}

bool RasterJob::WriteDumpLine(std::span<const std::uint8_t> line, int lineNumber)
{
    // cupsRasterWritePixels takes a non-const buffer but does not change it.
    auto* p = const_cast<unsigned char*>(line.data());
    // An empty line counts as written; otherwise every byte must be accepted.
    if (line.empty() || cupsRasterWritePixels(m_dump.get(), p, static_cast<unsigned>(line.size())) == line.size())
        return true;
    Report(m_host, "Error sending raster data.");
    Logf(m_host, "DEBUG: Unable to write line %d for page %d.\n", lineNumber, m_page);
    return false;
}

PictureSetup RasterJob::PictureSetupFromJob() const
{
    PictureSetup s;
    PpdFile::Size size;
    // Without a marked size, the PictureSetup defaults stand.
    if (m_ppd.MarkedSize(size))
        s = {size.name, size.width, size.length, size.left, size.bottom, size.right, size.top};
    // A Resolution choice such as "300dpi" sets both dpi values; a choice in neither form keeps
    // the defaults.
    ParseResolution(m_ppd.MarkedChoice("Resolution"), s.xdpi, s.ydpi);
    auto option = [&](const char* name) { return cupsGetOption(name, m_options.num, m_options.list); };
    // orientation-requested wins over landscape, which alone means 4, the IPP value for landscape.
    if (const char* o = option("orientation-requested"))
        s.orientationRequested = ParseIntOption(o);
    else if (option("landscape"))
        s.orientationRequested = 4;
    const char* scaling = option("print-scaling");
    // An explicit print-scaling wins; fit-to-page alone means "fit", and when neither is given
    // ScalingFor receives null.
    if (!scaling && option("fit-to-page"))
        scaling = "fit";
    s.scaling = ScalingFor(scaling);
    return s;
}

}  // namespace

int RunRasterFilter(int argc, char* argv[], PrinterChannel& host, const FilterEnv& env)
{
    // The host is set on g_Dev before RasterJob is built, because its job steps and card sequence
    // take g_Dev.
    g_Dev.SetHost(&host);
    RasterJob job(host, env, false);
    return job.Run(argc, argv);
}

int RunPictureFilter(int argc, char* argv[], PrinterChannel& host, const FilterEnv& env)
{
    g_Dev.SetHost(&host);
    // The same job, with one picture read as the page in place of the raster.
    RasterJob job(host, env, true);
    return job.Run(argc, argv);
}

}  // namespace zelvo

#include "printer-app/CardJob.h"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <malloc.h>

#include "card/CardPages.h"
#include "card/OptionReader.h"
#include "card/PrinterCalls.h"
#include "imaging/CKXCtrl_Print.h"
#include "imaging/Ribbons.h"
#include "printer-app/CardDriver.h"
#include "printer-app/CardOptions.h"
#include "printer-app/DeviceSchemes.h"
#include "printer-app/Dumps.h"
#include "printer-app/PrinterQuery.h"

namespace zelvo::app {

namespace {

// The printer's card defaults as kept in its driver attributes.
std::vector<std::pair<std::string, std::string>> PrinterDefaults(pappl_printer_t* printer)
{
    std::vector<std::pair<std::string, std::string>> defaults;
    ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
    for (const auto& o : CardOptions()) {
        const std::string name = std::string(o.attribute) + "-default";
        if (ipp_attribute_t* a = ippFindAttribute(attrs, name.c_str(), IPP_TAG_ZERO)) {
            char value[256];
            ippAttributeString(a, value, sizeof value);
            defaults.emplace_back(o.attribute, value);
        }
    }
    ippDelete(attrs);
    return defaults;
}

// The card options from the job's IPP attributes, through the card facts
// table, read by the card layer's one option reader (the CUPS filter's
// too). libpappl fills the options only with what the job names (it looks
// for NAME-default among the job's attributes, never the printer's): the
// printer's defaults are added here, so every client gets them.
PrintOption OptionRecord(pappl_job_t* job, const pappl_pr_options_t& options, std::int32_t sensedRibbon,
                         PrinterChannel& host)
{
    std::vector<std::pair<std::string, std::string>> named;
    for (int i = 0; i < options.num_vendor; ++i)
        named.emplace_back(options.vendor[i].name, options.vendor[i].value ? options.vendor[i].value : "");
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const auto defaults = PrinterDefaults(printer);
    auto vendor = VendorWithDefaults(named, defaults, options.print_quality);
    // Diagnostic dumps are the printer's setting, whatever the job asks.
    UsePrinterDumpSetting(vendor, PrinterDumpSetting(printer));
    std::vector<std::string> notes;
    const auto chosen = JobOptionsFromVendor(vendor, notes, OfferedRibbons(printer));
    for (const auto& note : notes)
        host.Log("DEBUG: " + note + "\n");
    return ReadPrintOption(
        [&](const CardOption& o) -> const char* {
            const auto c = std::find_if(chosen.begin(), chosen.end(), [&](const auto& v) { return v.first == o.ppd; });
            return c != chosen.end() ? c->second.c_str() : nullptr;
        },
        sensedRibbon, host);
}

}  // namespace

void PapplReport::ReasonsCleared() { papplPrinterSetReasons(m_printer, PAPPL_PREASON_NONE, kLinkReasons); }

void PapplReport::ReasonCleared(std::string_view reason)
{
    papplPrinterSetReasons(m_printer, PAPPL_PREASON_NONE, ReasonOf(reason));
}

void PapplReport::ReasonSet(std::string_view reason, Severity /*severity*/)
{
    // Canceling is the user's doing, not the printer's state.
    if (papplJobIsCanceled(m_job))
        return;
    const pappl_preason_t r = ReasonOf(reason);
    papplPrinterSetReasons(m_printer, r, PAPPL_PREASON_NONE);
    if (r == PAPPL_PREASON_MARKER_SUPPLY_LOW || r == PAPPL_PREASON_MARKER_SUPPLY_EMPTY) {
        m_supply = r;
        ShowRibbon();
    }
}

void PapplReport::Error(std::string_view text)
{
    const std::string t(text);
    papplLogJob(m_job, PAPPL_LOGLEVEL_ERROR, "%s", t.c_str());
    if (!papplJobIsCanceled(m_job))
        papplJobSetMessage(m_job, "%s", t.c_str());
}

void PapplReport::Warning(std::string_view text)
{
    const std::string t(text);
    papplLogJob(m_job, PAPPL_LOGLEVEL_WARN, "%s", t.c_str());
    papplJobSetMessage(m_job, "%s", t.c_str());
}

void PapplReport::Info(std::string_view text)
{
    const std::string t(text);
    papplLogJob(m_job, PAPPL_LOGLEVEL_INFO, "%s", t.c_str());
    papplJobSetMessage(m_job, "%s", t.c_str());
}

void PapplReport::PageCounted(int page) { papplLogJob(m_job, PAPPL_LOGLEVEL_INFO, "Card side %d printed.", page); }

void PapplReport::Ribbon(int ribbon)
{
    m_ribbon = ribbon;
    ShowRibbon();
}

void PapplReport::Stopped(StopKind kind)
{
    m_stop = kind;
    papplLogJob(m_job, PAPPL_LOGLEVEL_WARN, "%s",
                kind == StopKind::PrinterFault
                    ? "The job waits until the printer is seen to, then goes on by itself."
                    : "The printer is paused: the job goes on when it is resumed, or ends when it is canceled.");
}

void PapplReport::ShowRibbon()
{
    if (m_ribbon < 0)
        return;
    // The count the last status query found stays beside the ribbon's name.
    pappl_supply_t shown[4];
    int count = -1;
    if (papplPrinterGetSupplies(m_printer, 4, shown) > 0)
        count = ParseRibbonDescription(shown[0].description).count;
    pappl_supply_t ribbon = RibbonSupplyOf(m_ribbon, count, m_supply);
    papplPrinterSetSupplies(m_printer, 1, &ribbon);
}

CardJob::CardJob(CardLink& link, pappl_job_t* job, pappl_device_t* device, const pappl_pr_options_t& options)
    : m_link(link), m_lock(link.Mutex()), m_job(job), m_printer(papplJobGetPrinter(job)), m_report(job, m_printer),
      m_steps(link.Device(), link.Host(), m_report, /*korean*/ false), m_kept(link.RecordsDir()),
      m_sidesMode(options.sides), m_colorMode(options.print_color_mode)
{
    m_steps.SpeakFor(FrontEnd::App);
    m_link.Host().Attach(job, device, IsOurScheme(papplPrinterGetDeviceURI(m_printer)));
    m_link.Host().EnsureConnected();
    m_cards.emplace(link.Device(), m_steps, m_report);
    if (const JobRecords& records = link.Records(); records.Enabled()) {
        // Records of jobs that ended while the server was down.
        records.Age(kRecordAge);
        ipp_attribute_t* uuid = papplJobGetAttribute(job, "job-uuid");
        m_steps.KeepRecord(records, JobRecordKey(papplPrinterGetID(m_printer), papplJobGetID(job)),
                           uuid ? ippGetString(uuid, 0, nullptr) : "", papplPrinterGetDeviceURI(m_printer));
    }
}

// The job ends in this process: completed, canceled or aborted, its record
// has nothing more to tell. A process that dies leaves it for the restart.
CardJob::~CardJob()
{
    m_steps.DropRecord();
    m_link.Host().Detach();
    // An idle printer holds no card memory: several printers that once
    // printed would otherwise keep a card pipeline's buffers each, and the
    // job thread's heap keeps what it freed unless it is trimmed.
    m_link.Device().ReleaseWorkingMemory();
    ::malloc_trim(0);
}

void CardJob::Fail(int result, const char* during)
{
    m_failed = true;
    // Canceling is the user's doing, not the printer's state.
    if (papplJobIsCanceled(m_job)) {
        papplLogJob(m_job, PAPPL_LOGLEVEL_INFO, "%s ended: the job was canceled.", during);
        return;
    }
    const PrinterCondition c = ConditionOf(result);
    papplPrinterSetReasons(m_printer, c.reason, kLinkReasons & ~c.reason);
    papplJobSetMessage(m_job, "%s: %s", during, c.text.c_str());
    papplLogJob(m_job, PAPPL_LOGLEVEL_ERROR, "%s failed (%d): %s", during, result, c.text.c_str());
}

bool CardJob::HoldDevice()
{
    const char* uri = papplPrinterGetDeviceURI(m_printer);
    const LockHolder me{std::to_string(papplJobGetID(m_job)), papplPrinterGetName(m_printer)};
    return m_deviceLock.Take(LockDir(), uri ? uri : "", me, m_link.Host(), m_report, /*korean*/ false) !=
           DeviceLock::Result::Canceled;
}

bool CardJob::Start(const pappl_pr_options_t& options)
{
    auto& dev = m_link.Device();
    auto& host = m_link.Host();
    if (!HoldDevice()) {
        m_failed = true;
        return false;
    }
    papplJobSetMessage(m_job, "Checking the printer");
    host.SetQuick(true);
    const int checked = m_steps.CheckPrinter();
    host.SetQuick(false);
    if (checked >= 0 && !GoOn()) {
        m_failed = true;
        return false;
    }
    SetPOption(dev, OptionRecord(m_job, options, m_steps.SensedRibbon(), host));
    m_grey = GreyCards(m_colorMode == PAPPL_COLOR_MODE_MONOCHROME, dev.poption.nRibbon);
    return true;
}

PageDots HeadPage(const pappl_pr_options_t& options)
{
    const cups_page_header2_t& h = options.header;
    const auto dots = [](int hundredthsOfMm) {
        return static_cast<unsigned>(std::int64_t{hundredthsOfMm} * kHeadDpi / 2540);
    };
    if ((h.HWResolution[0] == kHeadDpi && h.HWResolution[1] == kHeadDpi) || options.media.size_width <= 0 ||
        options.media.size_length <= 0)
        return {h.cupsWidth, h.cupsHeight, h.HWResolution[0]};
    return {dots(options.media.size_width), dots(options.media.size_length), kHeadDpi};
}

bool CardJob::BeginPage(const PageDots& page, unsigned bytesPerDot, bool white)
{
    const unsigned width = page.width, height = page.height;
    if (m_failed || width == 0 || height == 0 || width > kMaxPageDots || height > kMaxPageDots ||
        std::uint64_t{width} * height * 3 > kMaxPageBytes || (bytesPerDot != 1 && bytesPerDot != 3)) {
        papplLogJob(m_job, PAPPL_LOGLEVEL_ERROR, "Unsupported raster data: page of %u x %u dots, %u bytes per dot.",
                    width, height, bytesPerDot);
        papplJobSetMessage(m_job, "Unsupported raster data.");
        return false;
    }
    m_width = width;
    m_height = height;
    m_bytesPerDot = bytesPerDot;
    m_lines = 0;
    // Rows a page does not carry print white.
    if (white) {
        m_page.assign(std::size_t{width} * height * 3, 0xFF);
    } else {
        m_page.clear();  // the caller's page takes its place
    }
    return true;
}

bool CardJob::Line(unsigned y, const std::uint8_t* line)
{
    if (y >= m_height || m_page.empty())
        return false;
    ++m_lines;
    std::uint8_t* row = m_page.data() + std::size_t{y} * m_width * 3;
    if (m_bytesPerDot == 3) {
        std::memcpy(row, line, std::size_t{m_width} * 3);
    } else {
        // Grey dots become equal red, green and blue.
        for (unsigned x = 0; x < m_width; ++x, row += 3)
            row[0] = row[1] = row[2] = line[x];
    }
    return !papplJobIsCanceled(m_job);
}

bool CardJob::EndPage()
{
    if (m_failed || m_page.empty())
        return false;
    if (m_lines < m_height) {
        papplLogJob(m_job, PAPPL_LOGLEVEL_ERROR,
                    "Unable to read line %u of card side %d: the raster data is cut short.", m_lines + 1, m_sides + 1);
        papplJobSetMessage(m_job, "Error reading raster data.");
        m_failed = true;
        return false;
    }
    ++m_sides;
    // An RGB page; a back turned over the short edge would print upside down.
    CardPage page;
    page.colours = PageColours::kRgb;
    page.duplex = m_sidesMode != PAPPL_SIDES_ONE_SIDED;
    page.tumble = m_sidesMode == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
    page.geometry.page_width = m_width;
    page.geometry.page_height = m_height;
    page.geometry.linesize = m_width * 3;
    const Dispatch d = ChooseDispatch(page, m_sides);
    const std::size_t length = PreparePage(page, d, m_grey, m_page, m_page.size());
    // A side kept in memory is the page itself, taken over.
    if (!m_kept.Take(d, m_sides, m_page, static_cast<int>(length), static_cast<int>(m_width),
                     static_cast<int>(m_height))) {
        papplLogJob(m_job, PAPPL_LOGLEVEL_ERROR, "Unable to keep card side %d for a resend: %s", m_sides,
                    std::strerror(errno));
        papplJobSetMessage(m_job, "Unable to keep the card for a resend.");
        m_failed = true;
        return false;
    }
    const auto held = m_kept.Held(m_kept.Sides().back());
    m_cards->Announce(d);
    if (!SendSide(d, m_sides, held.empty() ? std::span<const std::uint8_t>(m_page) : held,
                  static_cast<int>(length))) {
        m_failed = true;
        return false;
    }
    return true;
}

int CardJob::Send(const Dispatch& d, int page, std::span<const std::uint8_t> data, int length, int width, int height)
{
    m_link.Host().ClearFailure();
    const int status = m_cards->Side(d, page, data, length, width, height);
    if (!m_link.Host().Healthy()) {
        m_lost = true;
        return 1;
    }
    return m_cards->LastSendResult() != 0 ? 1 : status;
}

bool CardJob::SendSide(const Dispatch& d, int page, std::span<const std::uint8_t> data, int length)
{
    if (Send(d, page, data, length, static_cast<int>(m_width), static_cast<int>(m_height)) < 0)
        return true;
    if (!m_lost && m_cards->LastSendResult() != 0) {
        Fail(m_cards->LastSendResult(), "Sending the card");
        return false;
    }
    return GoOn();
}

bool CardJob::GoOn()
{
    for (;;) {
        const auto stop = m_report.TakeStop();
        if (!stop && !std::exchange(m_lost, false))
            return false;
        // A stopped job keeps no lock: the device's other queues print
        // meanwhile, and the counter then tells this job so.
        m_deviceLock.Release();
        if (stop == StopKind::Decision ? !WaitForResume() : !m_steps.WaitUntilFixed())
            return false;
        if (!HoldDevice())
            return false;
        if (m_steps.CheckPrinter() >= 0)
            continue;
        if (Replay() >= 0)
            continue;
        return true;
    }
}

bool CardJob::WaitForResume()
{
    // Paused, the printer takes no other job before someone decides.
    papplPrinterPause(m_printer);
    const int id = papplPrinterGetID(m_printer);
    // Resume makes the printer idle even while this job runs; after an
    // earlier resume in the same job only the record of pauses can tell.
    const auto paused = [&] {
        return m_link.Pauses() ? m_link.Pauses()->Contains(id) : papplPrinterGetState(m_printer) != IPP_PSTATE_IDLE;
    };
    while (paused()) {
        if (m_link.Host().Canceled()) {
            papplPrinterResume(m_printer);
            return false;
        }
        m_link.Host().Sleep(std::chrono::seconds(1));
    }
    papplLogJob(m_job, PAPPL_LOGLEVEL_INFO, "The printer was resumed: the job goes on.");
    return m_steps.WaitUntilFixed();
}

int CardJob::Replay()
{
    m_link.Device().DropPendingFront();
    m_cards.emplace(m_link.Device(), m_steps, m_report);
    std::vector<std::uint8_t> buffer;
    for (const auto& side : m_kept.Sides()) {
        std::span<const std::uint8_t> bytes = m_kept.Held(side);
        if (bytes.empty()) {
            if (!m_kept.Load(side, buffer)) {
                papplLogJob(m_job, PAPPL_LOGLEVEL_ERROR, "Unable to read kept card side %d.", side.page);
                return 1;
            }
            bytes = buffer;
        }
        m_cards->Announce(side.d);
        if (const int status = Send(side.d, side.page, bytes, side.length, side.width, side.height); status >= 0)
            return status;
    }
    return -1;
}

bool CardJob::Page(const PageDots& dots, std::vector<std::uint8_t> rgb)
{
    if (!BeginPage(dots, 3, /*white*/ false) || rgb.size() != std::size_t{m_width} * m_height * 3)
        return false;
    m_page = std::move(rgb);
    m_lines = m_height;
    return EndPage();
}

bool CardJob::Finish()
{
    for (;;) {
        if (m_failed)
            return false;
        m_link.Host().ClearFailure();
        const int status =
            m_cards->LoneFront("DEBUG: Last front page has no back page: printing it as a one-sided card.\n");
        if (!m_link.Host().Healthy())
            m_lost = true;
        if (status >= 0 || m_lost) {
            if (!GoOn())
                return false;
            continue;
        }
        papplJobSetMessage(m_job, "Waiting for the printer to finish");
        // A card the printer did not report done is never a completed job.
        m_link.Host().SetQuick(true);
        m_steps.EndOfJob();
        m_link.Host().SetQuick(false);
        if (m_steps.Finished())
            break;
        if (!GoOn())
            return false;
    }
    papplJobSetMessage(m_job, "Done");
    return true;
}

std::optional<PageDots> CheckedHeadPage(pappl_job_t* job, const pappl_pr_options_t& options)
{
    const PageDots p = HeadPage(options);
    if (p.width == 0 || p.height == 0 || p.width > kMaxPageDots || p.height > kMaxPageDots) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unsupported page of %d x %d dots.", static_cast<int>(p.width),
                    static_cast<int>(p.height));
        return std::nullopt;
    }
    return p;
}

}  // namespace zelvo::app

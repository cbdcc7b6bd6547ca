// One job on one printer: the filter's printer checks, every page through
// the same pipeline and "$PTS" frame, and the same end-of-job polling, on
// the printer's own link. Both the raster callbacks and the picture filter
// drive it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "card/CardFacts.h"
#include "card/CardSequence.h"
#include "card/DeviceLock.h"
#include "card/JobSteps.h"
#include "printer-app/CardLink.h"
#include "printer-app/KeptSides.h"
#include "printer-app/StateReasons.h"

namespace zelvo::app {

// Largest side of a page in dots: a card at 600 dpi (1286 x 2026) with
// room to spare; the page buffer also stays within the filter's page limit.
inline constexpr unsigned kMaxPageDots = 4096;
// The print head's resolution: every page becomes a card of this many dots
// per inch in the pipeline, whatever resolution the page came in.
inline constexpr unsigned kHeadDpi = 300;
// A page made by the app itself (a picture or a PDF page): the job's page
// at the head's resolution, so nothing is drawn four times over only to be
// scaled down again.
struct PageDots {
    unsigned width = 0, height = 0;
    // Dots per inch across.
    unsigned dpi = 0;
};
PageDots HeadPage(const pappl_pr_options_t& options);
// The same, for a page the card job can take; nothing (and the job's log
// says why) for a page too large or empty.
std::optional<PageDots> CheckedHeadPage(pappl_job_t* job, const pappl_pr_options_t& options);

// The name of a job's record of cards out.
inline std::string JobRecordKey(int printerId, int jobId)
{
    // Appended piece by piece: GCC 12's -Wrestrict misreads a chain of
    // operator+ starting at a literal (a false alarm at -O2).
    std::string key = "p";
    key.append(std::to_string(printerId)).append("-j").append(std::to_string(jobId));
    return key;
}

// The job steps' findings as PAPPL's printer and job state.
class PapplReport final : public JobReport {
public:
    PapplReport(pappl_job_t* job, pappl_printer_t* printer) : m_job(job), m_printer(printer) { }
    void ReasonsCleared() override;
    void ReasonCleared(std::string_view reason) override;
    void ReasonSet(std::string_view reason, Severity severity) override;
    void Error(std::string_view text) override;
    void Warning(std::string_view text) override;
    void Info(std::string_view text) override;
    void PageCounted(int page) override;
    void Ribbon(int ribbon) override;
    void Stopped(StopKind kind) override;
    // The stop the job steps reported since the last call, if any.
    std::optional<StopKind> TakeStop() { return std::exchange(m_stop, std::nullopt); }

private:
    void ShowRibbon();

    pappl_job_t* m_job;
    pappl_printer_t* m_printer;
    int m_ribbon = -1;  // none sensed yet
    pappl_preason_t m_supply = PAPPL_PREASON_NONE;
    std::optional<StopKind> m_stop;
};

class CardJob {
public:
    // PAPPL may make the options anew for every page: the job keeps copies
    // of what it needs, never the options themselves.
    CardJob(CardLink& link, pappl_job_t* job, pappl_device_t* device, const pappl_pr_options_t& options);
    ~CardJob();
    CardJob(const CardJob&) = delete;
    CardJob& operator=(const CardJob&) = delete;

    // Printer checks and the job's options. False when no card can print.
    bool Start(const pappl_pr_options_t& options);
    // A page of width x height dots: 8-bit grey (1 byte per dot) or RGB
    // (3), white unless the caller fills it whole. False when the page is
    // refused.
    bool BeginPage(const PageDots& page, unsigned bytesPerDot, bool white = true);
    bool Line(unsigned y, const std::uint8_t* line);
    // Hands the page to the pipeline as the next card side.
    bool EndPage();
    // A whole RGB page at once (the picture filter): the same door as a
    // raster page.
    // The page's memory is taken over, not copied.
    bool Page(const PageDots& page, std::vector<std::uint8_t> rgb);
    // The lone front of an odd two-sided job, then the end-of-job polling.
    // True only when the printer reported the job done.
    bool Finish();

    pappl_job_t* Job() const { return m_job; }

private:
    void Fail(int result, const char* during);
    // The device's lock, shared with the printer's CUPS queues and the
    // other printers on it: false when the job was canceled meanwhile.
    bool HoldDevice();
    // After a stop or a lost link: waits until the printer is seen to (or
    // a person resumes it), checks it again and sends the kept cards that
    // did not come out. False when the job cannot go on.
    bool GoOn();
    // Until someone resumes the printer (or cancels the job).
    bool WaitForResume();
    // Sends the kept sides again through a new card sequence; cards that
    // came out are skipped. -1 to go on, otherwise the exit status.
    int Replay();
    // One side through the card sequence: -1 to go on, otherwise the exit
    // status (1 when it did not reach the printer; a broken link is noted
    // for GoOn).
    int Send(const Dispatch& d, int page, std::span<const std::uint8_t> data, int length, int width, int height);
    // Sends one side of the page in hand: false when the job cannot go on.
    bool SendSide(const Dispatch& d, int page, std::span<const std::uint8_t> data, int length);

    CardLink& m_link;
    std::unique_lock<std::mutex> m_lock;
    pappl_job_t* m_job;
    pappl_printer_t* m_printer;
    PapplReport m_report;
    DeviceLock m_deviceLock;
    JobSteps m_steps;
    std::optional<CardSequence> m_cards;
    KeptSides m_kept;
    // The link broke while a card went out.
    bool m_lost = false;
    pappl_sides_t m_sidesMode;
    pappl_color_mode_t m_colorMode;
    std::vector<std::uint8_t> m_page;
    unsigned m_width = 0, m_height = 0, m_bytesPerDot = 3;
    // Lines the page delivered: a page cut short is not sent.
    unsigned m_lines = 0;
    int m_sides = 0;
    bool m_grey = false;
    bool m_failed = false;
};


}  // namespace zelvo::app

// A job's printer steps on one printer's link: the job-status pre-check,
// firmware gate and ribbon check, the judgement of each card's answer, the
// end-of-job polling and the recovery. What they find goes to a JobReport,
// so the filter and the printer application run the same steps and each
// tells its own print system.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "filter/JobRecord.h"
#include "filter/PrinterState.h"
#include "imaging/PrinterChannel.h"

class CKXDevice;

namespace zelvo {

// Exit status of a job that stopped the queue with "STATE: paused": cupsd
// keeps the job (pending) for when the queue is resumed.
inline constexpr int kPausedStatus = 0;

// Why a job stopped: the printer needs seeing to (it says so itself once
// fixed), or a person must decide how the job goes on.
enum class StopKind { PrinterFault, Decision };

class JobReport {
public:
    virtual ~JobReport() = default;
    // The printer is fine: no reason an earlier job set still holds.
    virtual void ReasonsCleared() = 0;
    // One reason no longer holds.
    virtual void ReasonCleared(std::string_view reason) = 0;
    // A printer-state-reasons keyword, with how bad it is.
    virtual void ReasonSet(std::string_view reason, Severity severity) = 0;
    virtual void Error(std::string_view text) = 0;
    virtual void Warning(std::string_view text) = 0;
    virtual void Info(std::string_view text) = 0;
    // A card side the printer has finished.
    virtual void PageCounted(int page) = 0;
    // The ribbon the printer sensed, as a RibbonFromSensor code.
    virtual void Ribbon(int ribbon) = 0;
    // The printer cannot print until someone fixes it, or someone must
    // decide: the job stops.
    virtual void Stopped(StopKind kind) = 0;
};

class JobSteps {
public:
    JobSteps(CKXDevice& dev, PrinterChannel& host, JobReport& report, bool korean)
        : m_dev(dev), m_host(host), m_report(report), m_korean(korean)
    {
    }

    // Where the job keeps its record of cards out: key and uuid name the
    // job, printer the device it prints on now. Without it every run
    // starts afresh.
    void KeepRecord(const JobRecords& records, std::string key, std::string uuid, std::string printer);

    // Job-status pre-check (a printer that does not answer is waited for),
    // firmware gate, ribbon detection and the card counter; a job that ran
    // before learns which of its cards came out. -1 to go on, otherwise
    // the exit status.
    int CheckPrinter();
    // Whether card (1 for the first of the job) came out in an earlier run.
    [[nodiscard]] bool AlreadyOut(int card) const { return card <= m_record.out; }
    // A card skipped because it came out before: its sides count at the end.
    void CardSkipped(int firstPage, int lastPage);
    // Before card goes to the printer: the record says so first.
    void BeforeCard(int card);
    // Judges the printer's answer to a card's print data; the card's sides
    // are counted once the printer has finished the job. -1 to go on,
    // otherwise the exit status.
    int CardSent(int firstPage, int lastPage);
    // Whether the print system took the job back (canceled, held or
    // stopped): then the printer drops the job's cards that wait, and the
    // record keeps which came out. -1 to go on, otherwise the exit status.
    int Withdrawn();
    // Polls the job status until the printer leaves state 1; a failed
    // query takes the recovery path. The card counter then says whether
    // every card came out. Returns the exit status.
    int EndOfJob();
    // True once the printer has reported the job finished.
    bool Finished() const { return m_finished; }
    // The ribbon the printer sensed at the check, as a ribbon code.
    [[nodiscard]] std::int32_t SensedRibbon() const { return m_ribbon; }
    // A printer operation failed: the error for the job and its log line.
    void Fail(const char* step, int result);
    // After a stop: asks the printer's job status until it reports no
    // error (a warning is a printer that prints), waiting meanwhile as for
    // a printer switched off or busy. False when the job was canceled.
    bool WaitUntilFixed();
    // The job ends here for good: its record goes.
    void DropRecord();
    // A text of the job's own in the job's language.
    std::string Text(const char* english, const char* korean) const { return m_korean ? korean : english; }

private:
    // Job-status query that waits while the printer is busy.
    int JobStatus(const char* format);
    // code: the result that sent the job here (a printer code, or -1 when
    // the printer did not answer).
    int Recover(int jobNumber, int code);
    // Names the printer's state and stops the job; returns the exit status.
    int Stop(int code);
    // Stops the job with a text of our own (reason keyword, English, Korean).
    int StopWith(std::string_view reason, const std::string& text, StopKind kind = StopKind::Decision);
    // The count cannot tell whether card came out: stop and say so.
    int Doubt(int card);
    // Waits while the printer does not answer the job-status query:
    // switched off or unplugged is waiting, not an error.
    int WaitForPrinter(int r, const char* format);
    // The printer's card counter, or -1 when it gives none.
    std::int64_t Counter();
    // The cards of the record that the counter says came out, up to the
    // cards sent; nothing when the counter cannot tell.
    std::optional<int> CountedOut(std::int64_t counter) const;
    // A job that ran before: which of its cards came out. -1 to go on,
    // otherwise the exit status.
    int Resume();
    // After the printer's queue of this job was cancelled: the counter
    // says how many came out; the record keeps it.
    void RecordStop();
    void SaveRecord();
    // Whether the job keeps a record (then the card counter is read).
    [[nodiscard]] bool Recording() const { return m_records && m_records->Enabled(); }

    // Sleeps in short slices, so that a job taken back meanwhile is told to
    // the printer before it prints the next card.
    void Pause(std::chrono::milliseconds duration);
    void Warn(const PrinterState& s);
    void CountSides();

    CKXDevice& m_dev;
    PrinterChannel& m_host;
    JobReport& m_report;
    bool m_korean;
    bool m_finished = false;
    std::int32_t m_ribbon = 0;
    const JobRecords* m_records = nullptr;
    std::string m_key, m_printer;
    JobRecord m_record;
    std::int64_t m_counter = -1;  // the card counter at the printer check
    std::array<std::uint8_t, 64> m_job{};
    std::array<std::uint8_t, 100> m_version{};
    // Card sides sent; counted once the printer has finished the job, so a
    // jammed card that is printed again is not counted twice.
    std::vector<int> m_sides;
};

}  // namespace zelvo

// A job's printer steps on one printer's link: the job-status pre-check,
// firmware gate and ribbon check, the judgement of each card's answer, the
// end-of-job polling and the recovery. What they find goes to a JobReport,
// so the filter and the printer application run the same steps and each
// tells its own print system.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "card/CardEvidence.h"
#include "card/JobRecord.h"
#include "card/PrinterState.h"
#include "imaging/PrinterChannel.h"

class CKXDevice;

namespace zelvo {

// Exit status of a job that stopped the queue with "STATE: paused": cupsd
// keeps the job (pending) for when the queue is resumed.
inline constexpr int kPausedStatus = 0;

// Why a job stopped: the printer needs seeing to (it says so itself once
// fixed), or a person must decide how the job goes on.
enum class StopKind { PrinterFault, Decision };

// Which print system the job's words speak of.
enum class FrontEnd { Cups, App };

// Passes everything through to the printer's channel and keeps a copy of
// what is written while a card goes out, so that a card the printer lost
// when it was switched off can be sent again.
class FrameTap final : public PrinterChannel {
public:
    explicit FrameTap(PrinterChannel& inner) : m_inner(inner) { }
    bool Write(std::span<const std::uint8_t> bytes) override
    {
        if (m_into)
            m_into->insert(m_into->end(), bytes.begin(), bytes.end());
        return m_inner.Write(bytes);
    }
    void Flush() override { m_inner.Flush(); }
    long Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override
    {
        return m_inner.Read(buffer, limit);
    }
    void Sleep(std::chrono::milliseconds duration) override { m_inner.Sleep(duration); }
    void Settle(std::chrono::milliseconds duration) override { m_inner.Settle(duration); }
    std::chrono::milliseconds QuickEndOfJobPoll() const override { return m_inner.QuickEndOfJobPoll(); }
    void Log(std::string_view text) override { m_inner.Log(text); }
    std::time_t Now() override { return m_inner.Now(); }
    std::string DumpDir() override { return m_inner.DumpDir(); }
    bool Canceled() override { return m_inner.Canceled(); }
    // Where the bytes written go too; nullptr: nowhere.
    void Into(std::vector<std::uint8_t>* copy) { m_into = copy; }

private:
    PrinterChannel& m_inner;
    std::vector<std::uint8_t>* m_into = nullptr;
};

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
    // The device's writes go through the job steps while the job lives.
    JobSteps(CKXDevice& dev, PrinterChannel& host, JobReport& report, bool korean);
    ~JobSteps();
    JobSteps(const JobSteps&) = delete;
    JobSteps& operator=(const JobSteps&) = delete;

    // The words of a stop name what a person does in this print system.
    void SpeakFor(FrontEnd front) { m_front = front; }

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
    // Before card goes to the printer: between two cards the printer's job
    // status and counter are read, so that an error is tied to the card it
    // spoilt; then the record says the card goes. -1 to go on, otherwise
    // the exit status.
    int BeforeCard(int card);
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
    // Cards out + 1 to sent may not have come out and the printer cannot
    // tell which (or, missing, none of them did): stop and name them; the
    // next run sends them again on that word.
    // missing: how many of them did not come out (0: cannot say; -1: all).
    int Doubt(int missing = 0);
    // Waits while the printer does not answer the job-status query:
    // switched off or unplugged is waiting, not an error; bytes that are
    // no answer are. Sets m_away when it waited.
    int WaitForPrinter(int r, const char* format);
    // The printer's card counter, or -1 when it gives none (no answer, an
    // error, or fewer than 4 data bytes).
    std::int64_t Counter();
    // The counter, asked up to three times when an answer goes missing.
    std::int64_t CounterAgain();
    // At the printer check: whether the printer has a counter to go by.
    void CheckCounter();
    // The counter is not there: the job prints on its job status alone.
    void NoCounter(const char* why);
    // Between two cards: the printer's job status and counter. -1 to go
    // on, otherwise the exit status.
    int Watch();
    // What a counter reading found, for the job: -1 to go on, otherwise the
    // exit status.
    int Judge(Finding finding);
    // Sends the kept cards the printer lost again. -1 to go on, otherwise
    // the exit status.
    int SendLost();
    int SendKept(int card);
    // The printer's answer to the print data of a card (what: "card" or
    // "page", number: which, for the log): a warning is shown and the job
    // goes on (-1); a refusal starts the recovery (its exit status).
    int PrintDataAnswer(std::span<const std::uint8_t> answer, const char* what, int number);
    // Waits (a while) until the printer has none of the job's cards.
    bool WaitIdle();
    // The cards of the record that the counter says came out, up to the
    // cards sent; nothing when the counter cannot tell.
    std::optional<int> CountedOut(std::int64_t counter) const;
    // "pages 3 to 10" of cards first to last, when known.
    std::string PagesOf(int first, int last) const;
    // A job that ran before: which of its cards came out. -1 to go on,
    // otherwise the exit status.
    int Resume();
    // After the printer's queue of this job was cancelled: the counter
    // says how many came out; the record keeps it.
    void RecordStop();
    void SaveRecord();
    // Whether the job keeps a record (then the card counter is read).
    [[nodiscard]] bool Recording() const { return m_records && m_records->Enabled(); }
    // Whether the counter is read and believed.
    [[nodiscard]] bool Counting() const { return Recording() && m_counterUsable; }
    void ProvenOut(int out);

    // Sleeps in short slices, so that a job taken back meanwhile is told to
    // the printer before it prints the next card.
    void Pause(std::chrono::milliseconds duration);
    // The card counter when it now shows every card sent out (a counting
    // job only); -1 otherwise.
    std::int64_t CountedAllOut();
    void Warn(const PrinterState& s);
    void CountSides();

    CKXDevice& m_dev;
    PrinterChannel& m_host;
    FrameTap m_tap;
    PrinterChannel* m_devHost = nullptr;  // the device's channel before the job
    FrontEnd m_front = FrontEnd::Cups;
    JobReport& m_report;
    bool m_korean;
    bool m_finished = false;
    std::int32_t m_ribbon = 0;
    const JobRecords* m_records = nullptr;
    std::string m_key, m_printer;
    JobRecord m_record;
    std::int64_t m_counter = -1;  // the card counter at the printer check
    bool m_counterUsable = false;
    bool m_saidNoCounter = false;
    bool m_notedMoves = false;
    // The printer reported an error during the job.
    bool m_errorSeen = false;
    CardEvidence m_evidence;
    // A card went out in this run (the next one is "between two cards").
    bool m_sentThisRun = false;
    // The printer did not answer, then did: it may have been switched off.
    bool m_away = false;
    // The job stopped (answers that cannot be read).
    bool m_stopped = false;
    // The printer lost cards out + 1 to sent: they go again.
    bool m_lost = false;
    // What was written for each card not yet proven out, and its pages.
    std::map<int, std::vector<std::uint8_t>> m_frames;
    std::map<int, std::pair<int, int>> m_cardPages;
    std::array<std::uint8_t, 64> m_job{};
    std::array<std::uint8_t, 100> m_version{};
    // Card sides sent; counted once the printer has finished the job, so a
    // jammed card that is printed again is not counted twice.
    std::vector<int> m_sides;
};

}  // namespace zelvo

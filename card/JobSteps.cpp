#include "card/JobSteps.h"

#include <algorithm>
#include <string>

#include "card/PrinterCalls.h"
#include "card/OptionReader.h"
#include "imaging/Ribbons.h"
#include "imaging/LinkTimings.h"

namespace zelvo {

namespace {

int Seconds(std::chrono::milliseconds d) { return static_cast<int>(d.count() / 1000); }

// The per-printer note of its card counter: "none" (not there, or never
// moved while cards printed) or "moves".
std::string CounterNote(const std::string& printer) { return "counter-" + printer; }

// "2, 3, 4 or 5" (or "and"); a long run as "2 to 50".
std::string CardList(int first, int last, const char* conjunction)
{
    if (last - first + 1 > 6)
        return std::to_string(first) + " to " + std::to_string(last);
    std::string list;
    for (int card = first; card <= last; ++card) {
        if (card > first)
            list += card == last ? std::string(" ") + conjunction + " " : ", ";
        list += std::to_string(card);
    }
    return list;
}

}  // namespace

JobSteps::JobSteps(CKXDevice& dev, PrinterChannel& host, JobReport& report, bool korean)
    : m_dev(dev), m_host(host), m_tap(host), m_devHost(dev.Host()), m_report(report), m_korean(korean)
{
    m_dev.SetHost(&m_tap);
}

JobSteps::~JobSteps() { m_dev.SetHost(m_devHost); }

void JobSteps::Fail(const char* step, int result)
{
    m_report.Error(std::string(step) + " :: Fail !!, nRet = [" + std::to_string(result) + "]");
    Logf(m_host, "DEBUG: %s Error %d\n", step, result);
}

void JobSteps::KeepRecord(const JobRecords& records, std::string key, std::string uuid, std::string printer)
{
    m_records = &records;
    m_key = std::move(key);
    m_printer = std::move(printer);
    m_record = records.Load(m_key, uuid).value_or(JobRecord{});
    m_record.uuid = std::move(uuid);
    if (m_record.sent > 0)
        Logf(m_host, "DEBUG: Job record: %d card(s) sent, %d known out, printer \"%s\", counter %lld (at stop %lld).\n",
             m_record.sent, m_record.out, m_record.printer.c_str(), static_cast<long long>(m_record.counterBase),
             static_cast<long long>(m_record.counterAtStop));
}

void JobSteps::DropRecord()
{
    if (Recording())
        m_records->Remove(m_key);
}

void JobSteps::SaveRecord()
{
    if (m_records && !m_records->Save(m_key, m_record))
        Logf(m_host, "DEBUG: The job record could not be written.\n");
}

std::int64_t JobSteps::Counter()
{
    int count = 0;
    const int r = GetPrintCount(m_dev, count);
    // Fewer than 4 data bytes would read as a count padded with zeros.
    if (r != 0 || m_dev.nRcvlen < 4)
        return -1;
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(count));
}

std::int64_t JobSteps::CounterAgain()
{
    std::int64_t c = Counter();
    for (int tries = 1; c < 0 && tries < 3 && !m_host.Canceled(); ++tries) {
        m_host.Sleep(pace::kEndOfJobPoll);
        c = Counter();
    }
    return c;
}

void JobSteps::CheckCounter()
{
    const std::string note = m_records->Note(CounterNote(m_printer));
    // A printer known to have none is asked once; otherwise a lost answer
    // must not mark it as having none.
    m_counter = note == "none" ? Counter() : CounterAgain();
    m_counterUsable = m_counter >= 0 && note != "none";
    if (m_counter < 0) {
        if (note != "none")
            m_records->SetNote(CounterNote(m_printer), "none");
        NoCounter("the printer gives no card count");
    } else if (note == "none") {
        NoCounter("its card count did not move while cards printed");
    }
}

void JobSteps::NoCounter(const char* why)
{
    m_counterUsable = false;
    Logf(m_host, "DEBUG: No card counter to go by (%s): the job goes by the printer's job status alone.\n", why);
    if (std::exchange(m_saidNoCounter, true))
        return;
    m_report.Info(Text("This printer has no card count the driver can read: lost cards cannot be found on this printer.",
                       "이 프린터의 카드 수를 읽을 수 없어 이 프린터에서는 나오지 않은 카드를 찾을 수 없습니다."));
}

std::optional<int> JobSteps::CountedOut(std::int64_t counter) const
{
    const JobRecord& r = m_record;
    if (counter < 0 || r.counterBase < 0 || counter < r.counterBase || r.printer != m_printer)
        return std::nullopt;
    const std::int64_t delta = counter - r.counterBase;
    // More cards than this job had in the printer: whose they were, the
    // count cannot tell.
    if (delta > r.sent - r.out)
        return std::nullopt;
    return r.out + static_cast<int>(delta);
}

int JobSteps::WaitForPrinter(int r, const char* format)
{
    if (r >= 0)
        return r;
    m_away = true;
    // Switched off or unplugged: the printer is waited for, never sent a
    // cancel it cannot have asked for.
    m_report.ReasonSet("offline-report", Severity::Warning);
    const std::time_t since = m_host.Now();
    while (r < 0) {
        // Bytes came, but never an answer: not a printer that is off.
        if (m_dev.UnreadableAnswers() >= 3) {
            m_report.ReasonCleared("offline-report");
            m_stopped = true;
            StopWith("other-error", m_front == FrontEnd::Cups
                                        ? Text("The printer's answers cannot be read: is the queue's address a card "
                                               "printer of this family?",
                                               "프린터의 응답을 읽을 수 없습니다: 대기열의 주소가 이 제품군의 카드 "
                                               "프린터입니까?")
                                        : Text("The printer's answers cannot be read: is the printer's address a card "
                                               "printer of this family?",
                                               "프린터의 응답을 읽을 수 없습니다: 프린터의 주소가 이 제품군의 카드 "
                                               "프린터입니까?"));
            return r;
        }
        m_report.Info(Text("Waiting for the printer to be switched on", "프린터가 켜지기를 기다리는 중") + " (" +
                      std::to_string(std::max<long long>(0, m_host.Now() - since)) + " s)");
        if (m_host.Canceled())
            return r;
        m_host.Sleep(pace::kWaitForPrinter);
        r = JobStatus(format);
    }
    // The queries sent while the printer was away may reach it now, all
    // together: their answers must not be taken for the answers to what
    // comes next.
    std::array<std::uint8_t, 512> stale{};
    long dropped = 0;
    for (int reads = 0; reads < 1000; ++reads) {
        const long n = m_host.Read(stale, pace::kStaleAnswers);
        if (n <= 0)
            break;
        dropped += n;
    }
    if (dropped > 0)
        Logf(m_host, "DEBUG: %ld bytes of answers to earlier queries dropped.\n", dropped);
    m_report.ReasonCleared("offline-report");
    // The waiting message must not outlive the wait.
    m_report.Info(Text("The printer answers again", "프린터가 다시 응답합니다"));
    return r;
}

bool JobSteps::WaitUntilFixed()
{
    const char* format = "DEBUG: PJS[nRet=%d][%x][%x][%x][%x][%x][%x][%x]\r\n";
    for (;;) {
        if (m_host.Canceled())
            return false;
        const int r = WaitForPrinter(JobStatus(format), format);
        if (r < 0)
            return false;
        if (r == 0 || DescribeResult(r, m_korean).severity == Severity::Warning)
            return true;
        // The stop's reason and message stay while the printer has its error.
        m_host.Sleep(pace::kWaitForPrinter);
    }
}

int JobSteps::CheckPrinter()
{
    auto& h = m_host;
    // A run after a stop counts again what comes out from here.
    m_sides.clear();
    m_finished = false;
    m_frames.clear();
    m_sentThisRun = m_lost = false;
    m_tap.Into(nullptr);
    const char* format = "DEBUG: PJS [nRet=%d][%x][%x][%x][%x][%x][%x][%x]\r\n";
    const int pjs = WaitForPrinter(JobStatus(format), format);
    m_away = false;
    const PrinterState first = DescribeResult(pjs, m_korean);
    if (pjs != 0 && first.severity == Severity::Warning) {
        // The printer prints: no error an earlier job saw holds any more.
        m_report.ReasonsCleared();
        Warn(first);
    } else if (pjs < 0) {
        return m_stopped ? kPausedStatus : 1;  // canceled while waiting, or no printer of ours
    } else if (pjs != 0) {
        // Nothing of this job is in the printer: no cancel, and the error
        // stays for someone to fix.
        return Stop(pjs);
    } else {
        m_report.ReasonsCleared();
        if (m_job[0] != 1)
            Logf(h, "DEBUG: pJob[0] = %d\n", m_job[0]);
    }

    const int version = GetPrinterVersion(m_dev, m_version);
    if (version <= 299) {
        Fail("GetPrinterVersion", version);
        return 1;
    }
    SetVersion(m_dev, version);
    Logf(h, "DEBUG: GetPrinterVersion (%x %x %x %x)\n", m_version[0], m_version[1], m_version[2], m_version[3]);

    int ribbon = CheckRibbonSensor(m_dev, m_version);
    for (int waited = 0; DescribeResult(ribbon, m_korean).severity == Severity::Busy; waited += Seconds(pace::kBusyRetry)) {
        m_report.Info(std::string(DescribeResult(ribbon, m_korean).text) + " (" + std::to_string(waited) + " s)");
        h.Sleep(pace::kBusyRetry);
        ribbon = CheckRibbonSensor(m_dev, m_version);
    }
    if (ribbon != 0 && DescribeResult(ribbon, m_korean).severity == Severity::Warning) {
        Warn(DescribeResult(ribbon, m_korean));
    } else if (ribbon != 0) {
        Fail("CheckRibbonSensor", ribbon);
        return ribbon > 0 ? Stop(ribbon) : 1;
    }
    Logf(h, "DEBUG: CheckRibbonSensor (%x %x)\n", m_version[0], m_version[1]);
    m_ribbon = RibbonFromSensor(m_version[1]);
    m_report.Ribbon(m_ribbon);
    if (!Recording())
        return -1;
    CheckCounter();
    return Resume();
}

int JobSteps::Resume()
{
    JobRecord& r = m_record;
    if (r.sent <= r.out) {
        r.sent = r.out;
        r.doubt = 0;
        return -1;
    }
    const int next = r.out + 1;
    if (r.doubt == 2) {
        // The job stopped naming these cards: resuming it is the word to
        // send them again.
        Logf(m_host, "DEBUG: Resumed after the stop that named cards %d to %d: they are sent again.\n", next, r.sent);
        r.sent = r.out;
        r.doubt = 0;
        r.doubtPages.clear();
        r.counterAtStop = -1;
        SaveRecord();
        return -1;
    }
    if (r.doubt == 1)
        return Doubt();
    if (r.counterAtStop >= 0) {
        // The job stopped with its cards in the printer dropped and the
        // printer idle: the ones not counted out never will be, whatever
        // the printer printed since for others.
        Logf(m_host, "DEBUG: Cards %d to %d did not come out: printing from card %d.\n", next, r.sent, next);
        r.sent = r.out;
        r.counterAtStop = -1;
        SaveRecord();
        return -1;
    }
    // The job ended without a word (killed, or the printer switched off):
    // once the printer is done with what it holds, its counter tells.
    const char* format = "DEBUG: PJS[nRet=%d][%x][%x][%x][%x][%x][%x][%x]\r\n";
    for (int polls = 0; m_job[0] == 1 && polls < 300; ++polls) {
        m_host.Sleep(pace::kEndOfJobPoll);
        if (JobStatus(format) != 0)
            break;
    }
    if (!m_counterUsable)
        return Doubt();
    m_counter = Counter();
    if (const auto out = CountedOut(m_counter)) {
        Logf(m_host, "DEBUG: The card counter says %d card(s) of this job came out: printing from card %d.\n", *out,
             *out + 1);
        r.out = *out;
        r.sent = r.out;
        SaveRecord();
        return -1;
    }
    return Doubt();
}

std::string JobSteps::PagesOf(int first, int last) const
{
    const auto a = m_cardPages.find(first), b = m_cardPages.find(last);
    if (a == m_cardPages.end() || b == m_cardPages.end())
        return {};
    return std::to_string(a->second.first) + "-" + std::to_string(b->second.second);
}

int JobSteps::Doubt(int missing)
{
    JobRecord& r = m_record;
    const int first = r.out + 1, last = std::max(r.sent, first);
    if (const std::string pages = PagesOf(first, last); !pages.empty())
        r.doubtPages = pages;
    r.doubt = 2;
    r.counterAtStop = -1;
    SaveRecord();

    const std::string f = std::to_string(first), l = std::to_string(last);
    const bool one = first == last;
    // "cards 2 to 5", "card 5"
    const std::string range = one ? "card " + f : last == first + 1 ? "cards " + f + " and " + l : "cards " + f + " to " + l;
    const std::string rangeKo = one ? f : f + "~" + l;
    std::string pages, pagesKo;
    if (const auto dash = r.doubtPages.find('-'); dash != std::string::npos) {
        const std::string a = r.doubtPages.substr(0, dash), b = r.doubtPages.substr(dash + 1);
        pages = a == b ? " (page " + a + ")" : " (pages " + a + " to " + b + ")";
        pagesKo = a == b ? "(페이지 " + a + ")" : "(페이지 " + a + "~" + b + ")";
    }
    const bool app = m_front == FrontEnd::App;
    const std::string resume = app ? "resume the printer" : "resume", resumeKo = app ? "프린터를 다시 시작하여" : "다시 시작하여";
    std::string en, ko;
    if (missing < 0) {
        en = (one ? "Card " + f : "Cards " + f + " to " + l) + " of this job" + pages +
             " did not come out of the printer. " + (app ? "Resume the printer" : "Resume") + " to print " +
             (one ? "it" : "them") + " again.";
        ko = "이 작업의 카드 " + rangeKo + pagesKo + "이(가) 프린터에서 나오지 않았습니다. " +
             (app ? "프린터를 다시 시작하면" : "다시 시작하면") + " 다시 인쇄합니다.";
    } else {
        std::string which;
        if (missing == 1 && !one)
            which = last - first + 1 > 6 ? "One of cards " + CardList(first, last, "or") : "Card " + CardList(first, last, "or");
        else if (missing > 1)
            which = std::to_string(missing) + " of cards " + CardList(first, last, "and");
        else
            which = one ? "Card " + f : "Cards " + CardList(first, last, "and");
        const bool may = missing <= 0;
        en = which + " of this job" + pages + (may ? " may not have come out" : " did not come out") +
             "; the printer cannot tell which. Look at the cards: print the missing " +
             (missing == 1 ? "one" : "ones") + " again" + (app ? " (send its page as a new job)" : "") +
             " and cancel this job, or " + resume + " to print " + range + " again.";
        ko = "이 작업의 카드 " + rangeKo + pagesKo + " 중 나오지 않은 카드가 있을 수 있지만 프린터로는 어느 카드인지 알 수 "
             "없습니다. 카드를 확인하고 빠진 카드를 다시 인쇄한 후 이 작업을 취소하거나, " + resumeKo + " 카드 " +
             rangeKo + "을(를) 다시 인쇄하십시오.";
    }
    return StopWith("other-error", Text(en.c_str(), ko.c_str()));
}

void JobSteps::ProvenOut(int out)
{
    m_record.out = std::clamp(out, m_record.out, m_record.sent);
    m_record.counterBase = m_evidence.Base();
    m_frames.erase(m_frames.begin(), m_frames.upper_bound(m_record.out));
    SaveRecord();
    if (m_evidence.Moved() && !m_notedMoves && Recording()) {
        m_notedMoves = true;
        if (m_records->Note(CounterNote(m_printer)) != "moves")
            m_records->SetNote(CounterNote(m_printer), "moves");
    }
}

int JobSteps::BeforeCard(int card)
{
    m_tap.Into(nullptr);
    if (m_sentThisRun) {
        if (const int status = Watch(); status >= 0)
            return status;
        if (const int status = SendLost(); status >= 0)
            return status;
    }
    if (m_record.sent == m_record.out) {
        m_record.counterBase = m_counter;
        m_record.counterAtStop = -1;
        m_record.printer = m_printer;
        m_evidence.Start(m_record.out, m_counter);
    }
    m_record.sent = std::max(m_record.sent, card);
    SaveRecord();
    m_sentThisRun = true;
    // Kept until the counter proves the card out.
    auto& frame = m_frames[card];
    frame.clear();
    m_tap.Into(&frame);
    return -1;
}

int JobSteps::Watch()
{
    const char* format = "DEBUG: PJS[nRet=%d][%x][%x][%x][%x][%x][%x][%x]\r\n";
    m_away = false;
    const int r = WaitForPrinter(JobStatus(format), format);
    if (r < 0) {
        if (m_stopped)
            return kPausedStatus;
        const int status = Withdrawn();
        return status >= 0 ? status : 1;
    }
    const PrinterState s = DescribeResult(r, m_korean);
    const bool error = r > 0 && s.severity != Severity::Warning;
    if (r > 0 && !error)
        Warn(s);
    const bool idle = r == 0 && m_job[0] != 1;
    if (error)
        m_errorSeen = true;
    if (!Recording() || m_record.sent <= m_record.out)
        return error ? Recover(m_job[1], r) : -1;
    if (!m_counterUsable) {
        if (error)
            return Recover(m_job[1], r);
        // Back from being switched off, nothing says which cards printed.
        if (m_away && idle)
            return Doubt();
        // The job status alone: a printer with no job has printed the cards.
        if (idle)
            ProvenOut(m_record.sent);
        return -1;
    }
    const std::int64_t c = Counter();
    // One reading missed (an answer late or lost) proves nothing either way:
    // the next one counts.
    if (c < 0)
        return error ? Recover(m_job[1], r) : -1;
    m_counter = c;
    // Off and on again: the printer holds nothing of the job.
    const Finding f = m_away && idle ? m_evidence.Dropped(m_record.sent, c) : m_evidence.Read(m_record.sent, c, error, idle);
    if (error) {
        // Tied to the card it spoilt: the cards counted came out, the next
        // did not. Whose cards a foreign count holds, the stop finds out.
        if (f == Finding::Stopped || f == Finding::AllOut)
            ProvenOut(m_evidence.Out());
        return Recover(m_job[1], r);
    }
    return Judge(f);
}

int JobSteps::Judge(Finding f)
{
    const JobRecord& r = m_record;
    switch (f) {
    case Finding::InFlight:
        return -1;
    case Finding::AllOut:
    case Finding::Stopped:
        ProvenOut(m_evidence.Out());
        return -1;
    case Finding::Exact:
        ProvenOut(m_evidence.Out());
        Logf(m_host, "DEBUG: The printer was switched off: cards %d to %d never printed and are sent again.\n",
             r.out + 1, r.sent);
        m_lost = true;
        return -1;
    case Finding::Missing:
        // A counter that never moved while the printer printed is no
        // counter: the job goes by its status, and so do later jobs.
        if (!m_errorSeen && !m_evidence.Moved() && m_records->Note(CounterNote(m_printer)) != "moves") {
            m_records->SetNote(CounterNote(m_printer), "none");
            NoCounter("its card count did not move while cards printed");
            ProvenOut(r.sent);
            return -1;
        }
        return Doubt(-1);
    case Finding::Short:
        return Doubt(static_cast<int>((r.sent - m_evidence.Out()) - (m_counter - m_evidence.Base())));
    case Finding::Foreign:
        // The cards still in the printer finish first, so that looking at
        // the cards tells.
        WaitIdle();
        return Doubt();
    }
    return -1;
}

int JobSteps::SendLost()
{
    while (std::exchange(m_lost, false)) {
        const int first = m_record.out + 1, last = m_record.sent;
        for (int card = first; card <= last && !m_lost; ++card) {
            if (card > first) {
                if (const int status = Watch(); status >= 0)
                    return status;
                if (m_lost)
                    break;
            }
            if (const int status = SendKept(card); status >= 0)
                return status;
        }
    }
    return -1;
}

int JobSteps::SendKept(int card)
{
    const auto it = m_frames.find(card);
    // Nothing kept to send again: a person resumes the job.
    if (it == m_frames.end() || it->second.empty())
        return Doubt(-1);
    Logf(m_host, "DEBUG: Card %d was lost when the printer was switched off: sending it again.\n", card);
    m_report.Info(Text("Printing card ", "카드 인쇄 중: ") + std::to_string(card));
    m_tap.Into(nullptr);
    m_host.Write(it->second);
    m_host.Flush();
    m_host.Settle(pace::kCardSettle);
    std::array<std::uint8_t, 512> answer{};
    static constexpr std::uint8_t kPts[] = {'$', 'P', 'T', 'S'};
    const long n = ReadAnswer(m_host, answer, pace::kAnswerLimit, kPts);
    if (n > 0) {
        if (const int status = PrintDataAnswer(std::span(answer).first(static_cast<std::size_t>(n)), "card", card);
            status >= 0)
            return status;
    }
    m_sentThisRun = true;
    return -1;
}

bool JobSteps::WaitIdle()
{
    // A card already printing finishes and counts; a printer that reports
    // its error holds nothing more that will come out.
    for (int polls = 0; polls < 60; ++polls) {
        const int r = PrintJobStatus(m_dev, m_job);
        if (r != 0)
            return r > 0;
        if (m_job[0] != 1)
            return true;
        m_host.Sleep(pace::kEndOfJobPoll);
    }
    return false;
}

void JobSteps::CardSkipped(int firstPage, int lastPage)
{
    Logf(m_host, "DEBUG: Pages %d to %d came out in an earlier run: not sent again.\n", firstPage, lastPage);
    for (int page = firstPage; page <= lastPage; ++page)
        m_sides.push_back(page);
}

void JobSteps::RecordStop()
{
    if (!Recording() || m_record.sent <= m_record.out)
        return;
    const bool idle = WaitIdle();
    if (!m_counterUsable) {
        // Nothing says which of the cards in the printer came out.
        m_record.doubt = 1;
        SaveRecord();
        return;
    }
    const std::int64_t counter = CounterAgain();
    const Finding f = m_evidence.Dropped(m_record.sent, counter);
    if (f == Finding::Foreign || f == Finding::Short) {
        m_record.doubt = 1;
    } else {
        m_record.out = m_evidence.Out();
        m_record.counterBase = m_evidence.Base();
    }
    m_record.counterAtStop = idle ? counter : -1;
    SaveRecord();
}

int JobSteps::PrintDataAnswer(std::span<const std::uint8_t> answer, const char* what, int number)
{
    const int r = CKXDevice::AnswerResult(answer);
    const PrinterState s = DescribeResult(r, m_korean);
    if (r > 0 && s.severity == Severity::Warning) {
        Warn(s);
    } else if (r > 0) {
        Logf(m_host, "DEBUG: Print data of %s %d refused with %d.\n", what, number, r);
        return Recover(m_job[1], r);
    }
    return -1;
}

int JobSteps::CardSent(int firstPage, int lastPage)
{
    m_tap.Into(nullptr);
    m_cardPages[m_record.sent] = {firstPage, lastPage};
    const auto answer = m_dev.LastAnswer();
    // No answer is no verdict: the card may have printed, and the
    // end-of-job polling finds out, so a resumed job never prints it twice.
    if (!answer.empty()) {
        if (const int status = PrintDataAnswer(answer, "page", lastPage); status >= 0)
            return status;
    }
    for (int page = firstPage; page <= lastPage; ++page)
        m_sides.push_back(page);
    return -1;
}

int JobSteps::Withdrawn()
{
    if (!m_host.Canceled())
        return -1;
    m_tap.Into(nullptr);
    Logf(m_host, "DEBUG: The job was taken back: the printer drops the cards it holds of it.\n");
    const int cancel = CancelPrintJob(m_dev, m_job[1]);
    if (cancel != 0)
        Fail("CancelPrintJob", cancel);
    RecordStop();
    return 1;
}

void JobSteps::Pause(std::chrono::milliseconds duration)
{
    constexpr std::chrono::milliseconds kSlice{250};
    while (duration.count() > 0 && !m_host.Canceled()) {
        const auto step = std::min(duration, kSlice);
        m_host.Sleep(step);
        duration -= step;
    }
}

void JobSteps::CountSides()
{
    m_finished = true;
    for (const int page : m_sides)
        m_report.PageCounted(page);
    m_sides.clear();
}

int JobSteps::JobStatus(const char* format)
{
    auto& h = m_host;
    for (int waited = 0;; waited += Seconds(pace::kBusyRetry)) {
        const int r = PrintJobStatus(m_dev, m_job);
        Logf(h, format, r, m_job[0], m_job[1], m_job[2], m_job[3], m_job[4], m_job[5], m_job[6]);
        const PrinterState s = DescribeResult(r, m_korean);
        if (r == 0 || s.severity != Severity::Busy)
            return r;
        m_report.Info(std::string(s.text) + " (" + std::to_string(waited) + " s)");
        h.Sleep(pace::kBusyRetry);
    }
}

int JobSteps::EndOfJob()
{
    auto& h = m_host;
    m_tap.Into(nullptr);
    const char* format = "DEBUG: PJS[nRet=%d][%x][%x][%x][%x][%x][%x][%x]\r\n";
    for (;;) {
        if (const int status = Withdrawn(); status >= 0)
            return status;
        const auto quick = h.QuickEndOfJobPoll();
        const auto poll = quick.count() > 0 ? quick : pace::kEndOfJobPoll;
        std::chrono::milliseconds waited{0};
        if (quick.count() <= 0) {
            Pause(pace::kEndOfJobSettle);
            waited = pace::kEndOfJobSettle;
        }
        int r = 0;
        m_away = false;
        // A reading of the counter that showed every card out.
        std::int64_t counted = -1;
        for (;;) {
            Pause(poll);
            waited += poll;
            if (const int status = Withdrawn(); status >= 0)
                return status;
            // A printer switched off meanwhile is waited for; its counter then
            // says which cards came out.
            r = WaitForPrinter(JobStatus(format), format);
            if (m_stopped)
                return kPausedStatus;
            // A printer asked this soon may not have started the card yet:
            // its idle state counts once the counter shows every card out.
            if ((r != 0 || m_job[0] != 1) &&
                (r != 0 || m_away || waited >= pace::kEndOfJobSettle || (counted = CountedAllOut()) >= 0))
                break;
            m_report.Info("Waiting for the printer to finish the card (" + std::to_string(Seconds(waited)) + " s)");
        }
        if (r != 0) {
            const PrinterState s = DescribeResult(r, m_korean);
            if (s.severity != Severity::Warning) {
                // The cards counted when the error shows came out; the
                // printer stopped on the next.
                m_errorSeen = m_errorSeen || r > 0;
                if (r > 0 && Counting() && m_record.sent > m_record.out) {
                    if (const std::int64_t c = Counter(); c >= 0) {
                        m_counter = c;
                        const Finding f = m_evidence.Read(m_record.sent, c, true, false);
                        if (f == Finding::Stopped || f == Finding::AllOut)
                            ProvenOut(m_evidence.Out());
                    }
                }
                return Recover(m_job[1], r);
            }
            // The printer answers with its warning instead of the job state;
            // the card is out of its hands.
            Warn(s);
        } else {
            Logf(h, "DEBUG: pJob[0] = %d\n", m_job[0]);
        }
        // Every card sent must have come out, as the counter proves.
        if (Recording() && m_record.sent > m_record.out) {
            if (!m_counterUsable) {
                if (m_away && r == 0)
                    return Doubt();
                ProvenOut(m_record.sent);
            } else if (const std::int64_t c = counted >= 0 ? counted : CounterAgain(); c < 0) {
                NoCounter("the printer stopped giving its card count");
                ProvenOut(m_record.sent);
            } else {
                m_counter = c;
                const Finding f =
                    m_away ? m_evidence.Dropped(m_record.sent, c) : m_evidence.Read(m_record.sent, c, false, true);
                if (const int status = Judge(f); status >= 0)
                    return status;
                if (m_lost) {
                    if (const int status = SendLost(); status >= 0)
                        return status;
                    continue;
                }
            }
        }
        if (Recording())
            m_records->Remove(m_key);
        CountSides();
        return 0;
    }
}

std::int64_t JobSteps::CountedAllOut()
{
    if (!Counting() || m_record.sent <= m_record.out)
        return -1;
    const std::int64_t c = Counter();
    const bool all = c >= 0 && m_evidence.Base() >= 0 && c - m_evidence.Base() == m_record.sent - m_evidence.Out();
    return all ? c : -1;
}

int JobSteps::Recover(int jobNumber, int code)
{
    auto& h = m_host;
    const auto stops = [&](int c) { return c > 0 && DescribeResult(c, m_korean).severity == Severity::Error; };
    // The printer's cards of this job are cancelled, so none comes out
    // after the counter is read; the record then knows which came out.
    const int cancel = CancelPrintJob(m_dev, jobNumber);
    if (cancel != 0) {
        Fail("CancelPrintJob", cancel);
        return stops(code) ? Stop(code) : 1;
    }
    const int status = CheckPrinterStatus(m_dev);
    Logf(h, "DEBUG: CheckPrinterStatus Code [%d][%02x]\n", status, status);
    RecordStop();
    // The printer's own code names the state; when the query went
    // unanswered, the status check may still name it. Either way the error
    // stays until someone fixes the printer.
    if (stops(code))
        return Stop(code);
    if (code < 0 && stops(status))
        return Stop(status);
    // A card the printer refused while busy did not print: the job goes on
    // from it once the printer takes cards again, never ends without it.
    if (code > 0 && Recording() && m_record.sent > m_record.out) {
        const std::string next = std::to_string(m_record.out + 1);
        return StopWith("other-error",
                        Text(("The printer was busy and did not take card " + next + ". Resume to print from card " +
                              next + ".").c_str(),
                             ("프린터가 작업 중이어서 카드 " + next + "을(를) 받지 않았습니다. 다시 시작하면 카드 " + next +
                              "부터 인쇄합니다.").c_str()),
                        StopKind::PrinterFault);
    }
    const int clear = ClearErrorStatus(m_dev);
    if (clear != 0)
        Fail("ClearErrorStatus", clear);
    return clear == 0 ? 0 : 1;
}

int JobSteps::Stop(int code)
{
    const PrinterState s = DescribeResult(code, m_korean);
    if (!s.reason.empty())
        m_report.ReasonSet(s.reason, s.severity);
    m_report.Error(s.text);
    Logf(m_host, "DEBUG: Printer code %d stops printing.\n", code);
    m_report.Stopped(StopKind::PrinterFault);
    return kPausedStatus;
}

int JobSteps::StopWith(std::string_view reason, const std::string& text, StopKind kind)
{
    m_report.ReasonSet(reason, Severity::Error);
    m_report.Error(text);
    Logf(m_host, "DEBUG: The job stops: %s\n", text.c_str());
    m_report.Stopped(kind);
    return kPausedStatus;
}

void JobSteps::Warn(const PrinterState& s)
{
    if (!s.reason.empty())
        m_report.ReasonSet(s.reason, s.severity);
    m_report.Warning(s.text);
}

}  // namespace zelvo

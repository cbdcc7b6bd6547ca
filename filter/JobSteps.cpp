#include "filter/JobSteps.h"

#include <algorithm>
#include <string>

#include "filter/PrinterCalls.h"
#include "filter/PrintOption.h"
#include "imaging/LinkTimings.h"

namespace zelvo {

namespace {

int Seconds(std::chrono::milliseconds d) { return static_cast<int>(d.count() / 1000); }

}  // namespace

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
    return r == 0 ? static_cast<std::int64_t>(static_cast<std::uint32_t>(count)) : -1;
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
    // Switched off or unplugged: the printer is waited for, never sent a
    // cancel it cannot have asked for.
    m_report.ReasonSet("offline-report", Severity::Warning);
    for (int waited = 0; r < 0; waited += Seconds(pace::kWaitForPrinter)) {
        m_report.Info(Text("Waiting for the printer to be switched on", "프린터가 켜지기를 기다리는 중") + " (" +
                      std::to_string(waited) + " s)");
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
    const char* format = "DEBUG: PJS [nRet=%d][%x][%x][%x][%x][%x][%x][%x]\r\n";
    const int pjs = WaitForPrinter(JobStatus(format), format);
    const PrinterState first = DescribeResult(pjs, m_korean);
    if (pjs != 0 && first.severity == Severity::Warning) {
        // The printer prints: no error an earlier job saw holds any more.
        m_report.ReasonsCleared();
        Warn(first);
    } else if (pjs < 0) {
        return 1;  // canceled while waiting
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
    m_counter = Counter();
    return Resume();
}

int JobSteps::Resume()
{
    JobRecord& r = m_record;
    if (r.sent <= r.out) {
        r.sent = r.out;
        return -1;
    }
    const int next = r.out + 1;
    if (r.counterAtStop >= 0) {
        // The job stopped with its cards in the printer cancelled, so the
        // unconfirmed ones did not come out, unless the printer printed
        // since: then the count cannot tell whose cards those were.
        if (r.printer == m_printer && m_counter >= 0 && m_counter != r.counterAtStop) {
            r.counterAtStop = m_counter;
            SaveRecord();
            return Doubt(next);
        }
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
    m_counter = Counter();
    if (const auto out = CountedOut(m_counter)) {
        Logf(m_host, "DEBUG: The card counter says %d card(s) of this job came out: printing from card %d.\n", *out,
             *out + 1);
        r.out = *out;
        r.sent = r.out;
        SaveRecord();
        return -1;
    }
    r.counterAtStop = m_counter;
    SaveRecord();
    return Doubt(next);
}

int JobSteps::Doubt(int card)
{
    const std::string n = std::to_string(card);
    return StopWith("other-error",
                    Text(("Card " + n + " of this job may have printed: the printer's card count cannot tell. Check the "
                          "cards, then resume to print from card " + n + ", or cancel the job.").c_str(),
                         ("이 작업의 카드 " + n + "이(가) 인쇄되었는지 프린터의 카드 수로 알 수 없습니다. 카드를 확인한 후 "
                          "다시 시작하면 카드 " + n + "부터 인쇄합니다. 아니면 작업을 취소하십시오.").c_str()));
}

void JobSteps::BeforeCard(int card)
{
    if (m_record.sent == m_record.out) {
        m_record.counterBase = m_counter;
        m_record.counterAtStop = -1;
        m_record.printer = m_printer;
    }
    m_record.sent = std::max(m_record.sent, card);
    SaveRecord();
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
    // A card already printing finishes and counts: read the counter once
    // the printer has nothing of the job left.
    for (int polls = 0; polls < 60; ++polls) {
        if (PrintJobStatus(m_dev, m_job) != 0 || m_job[0] != 1)
            break;
        m_host.Sleep(pace::kEndOfJobPoll);
    }
    const std::int64_t counter = Counter();
    if (const auto out = CountedOut(counter))
        m_record.out = *out;
    m_record.counterAtStop = counter;
    SaveRecord();
}

int JobSteps::CardSent(int firstPage, int lastPage)
{
    const auto answer = m_dev.LastAnswer();
    // No answer is no verdict: the card may have printed, and the
    // end-of-job polling finds out, so a resumed job never prints it twice.
    if (!answer.empty()) {
        const int r = CKXDevice::AnswerResult(answer);
        const PrinterState s = DescribeResult(r, m_korean);
        if (r > 0 && s.severity == Severity::Warning) {
            Warn(s);
        } else if (r > 0) {
            Logf(m_host, "DEBUG: Print data of page %d refused with %d.\n", lastPage, r);
            return Recover(m_job[1], r);
        }
    }
    for (int page = firstPage; page <= lastPage; ++page)
        m_sides.push_back(page);
    return -1;
}

int JobSteps::Withdrawn()
{
    if (!m_host.Canceled())
        return -1;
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
    if (const int status = Withdrawn(); status >= 0)
        return status;
    Pause(pace::kEndOfJobSettle);
    int r = 0;
    const int poll = Seconds(pace::kEndOfJobPoll);
    const char* format = "DEBUG: PJS[nRet=%d][%x][%x][%x][%x][%x][%x][%x]\r\n";
    for (int waited = Seconds(pace::kEndOfJobSettle);; waited += poll) {
        Pause(pace::kEndOfJobPoll);
        if (const int status = Withdrawn(); status >= 0)
            return status;
        // A printer switched off meanwhile is waited for; its counter then
        // says which cards came out.
        r = WaitForPrinter(JobStatus(format), format);
        if (r != 0 || m_job[0] != 1)
            break;
        m_report.Info("Waiting for the printer to finish the card (" + std::to_string(waited + poll) + " s)");
    }
    if (r != 0) {
        const PrinterState s = DescribeResult(r, m_korean);
        if (s.severity != Severity::Warning)
            return Recover(m_job[1], r);
        // The printer answers with its warning instead of the job state;
        // the card is out of its hands.
        Warn(s);
    } else {
        Logf(h, "DEBUG: pJob[0] = %d\n", m_job[0]);
    }
    // Every card sent must have come out; the ones that did not print
    // when the job is resumed.
    if (Recording() && m_record.sent > m_record.out) {
        const std::int64_t counter = Counter();
        const auto out = CountedOut(counter);
        if (out && *out < m_record.sent) {
            const int missing = m_record.sent - *out;
            m_record.out = *out;
            m_record.counterAtStop = counter;
            SaveRecord();
            const std::string n = std::to_string(missing), next = std::to_string(*out + 1);
            return StopWith("other-error",
                            Text((n + " card(s) of this job did not come out of the printer. Resume to print them "
                                  "from card " + next + ".").c_str(),
                                 ("이 작업의 카드 " + n + "장이 프린터에서 나오지 않았습니다. 다시 시작하면 카드 " + next +
                                  "부터 인쇄합니다.").c_str()));
        }
    }
    if (Recording())
        m_records->Remove(m_key);
    CountSides();
    return 0;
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

#include "filter/JobSteps.h"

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

int JobSteps::CheckPrinter()
{
    auto& h = m_host;
    const int pjs = JobStatus("DEBUG: PJS [nRet=%d][%x][%x][%x][%x][%x][%x][%x]\r\n");
    const PrinterState first = DescribeResult(pjs, m_korean);
    if (pjs != 0 && first.severity == Severity::Warning) {
        Warn(first);
    } else if (pjs != 0) {
        return Recover(0, pjs);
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
    return -1;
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
    h.Sleep(pace::kEndOfJobSettle);
    int r = 0;
    const int poll = Seconds(pace::kEndOfJobPoll);
    for (int waited = Seconds(pace::kEndOfJobSettle);; waited += poll) {
        h.Sleep(pace::kEndOfJobPoll);
        r = JobStatus("DEBUG: PJS[nRet=%d][%x][%x][%x][%x][%x][%x][%x]\r\n");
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
        CountSides();
        return 0;
    }
    Logf(h, "DEBUG: pJob[0] = %d\n", m_job[0]);
    CountSides();
    return 0;
}

int JobSteps::Recover(int jobNumber, int code)
{
    auto& h = m_host;
    const auto stops = [&](int c) { return c > 0 && DescribeResult(c, m_korean).severity == Severity::Error; };
    const int cancel = CancelPrintJob(m_dev, jobNumber);
    if (cancel != 0) {
        Fail("CancelPrintJob", cancel);
        return stops(code) ? Stop(code) : 1;
    }
    const int status = CheckPrinterStatus(m_dev);
    Logf(h, "DEBUG: CheckPrinterStatus Code [%d][%02x]\n", status, status);
    const int clear = ClearErrorStatus(m_dev);
    if (clear != 0)
        Fail("ClearErrorStatus", clear);
    // The printer's own code names the state; when the query went
    // unanswered, the status check may still name it.
    if (stops(code))
        return Stop(code);
    if (code < 0 && stops(status))
        return Stop(status);
    return clear == 0 ? 0 : 1;
}

int JobSteps::Stop(int code)
{
    const PrinterState s = DescribeResult(code, m_korean);
    if (!s.reason.empty())
        m_report.ReasonSet(s.reason, s.severity);
    m_report.Error(s.text);
    Logf(m_host, "DEBUG: Printer code %d stops printing; the queue is paused and the job kept.\n", code);
    m_report.Stopped();
    return kPausedStatus;
}

void JobSteps::Warn(const PrinterState& s)
{
    if (!s.reason.empty())
        m_report.ReasonSet(s.reason, s.severity);
    m_report.Warning(s.text);
}

}  // namespace zelvo

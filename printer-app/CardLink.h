// One printer's link: the filter's link object (CKXDevice, with the card
// image pipeline it derives from) over that printer's PAPPL device. PAPPL
// runs the jobs of different printers on different threads, so every
// printer owns one; the filter's process-wide g_Dev is never touched here.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include <pappl/pappl.h>

#include "card/CKXDevice.h"
#include "card/JobRecord.h"
#include "printer-app/Restore.h"
#include "imaging/PrinterChannel.h"

namespace zelvo::app {

// The link's outside world for one job: frames to the device, answers from
// it within the link's deadlines, trace lines to the job's log.
class LinkHost final : public PrinterChannel {
public:
    void Attach(pappl_job_t* job, pappl_device_t* device, bool timedReads);
    void Detach();
    // False once a write to the printer failed, until ClearFailure.
    [[nodiscard]] bool Healthy() const { return !m_sawFailure; }
    void ClearFailure() { m_sawFailure = false; }
    // Connects again when the printer hung up since the last job.
    void EnsureConnected();
    // Drops the connection and makes a new one; false when the printer
    // cannot be reached now.
    bool Reconnect();
    bool Canceled() override;

    bool Write(std::span<const std::uint8_t> bytes) override;
    void Flush() override;
    long Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override;
    void Sleep(std::chrono::milliseconds duration) override;
    // While quick: the link's own reads wait for a whole answer frame
    // within their limit, with no fixed pause before them, and once the
    // last card is sent the printer is asked twice a second, the job ending
    // as soon as its counter shows the cards out. Only for the job's first
    // check and its end: between cards, and in the recovery from a stop or
    // a printer switched off, the link keeps its fixed pace, so the cards
    // go to the printer one at a time as they always did.
    void SetQuick(bool quick) { m_quick = quick; }
    void Settle(std::chrono::milliseconds duration) override;
    std::chrono::milliseconds QuickEndOfJobPoll() const override;
    void Log(std::string_view text) override;
    std::time_t Now() override;
    // Diagnostic dumps: a private folder per job below root (Dumps.h).
    std::string DumpDir() override;
    void SetDumps(std::string root) { m_dumpsRoot = std::move(root); }

private:
    void Emit(std::string_view line);

    std::string m_dumpsRoot;
    std::string m_dumpDir;  // this job's, once made
    pappl_job_t* m_job = nullptr;
    pappl_device_t* m_device = nullptr;
    bool m_timedReads = false;
    bool m_quick = false;
    // A write of the command under way failed: the rest of it is dropped.
    bool m_broken = false;
    bool m_sawFailure = false;
    // The connection is closed or broken: the next command goes whole on a
    // new one.
    bool m_lost = false;
    // The link writes lines in pieces; the log gets whole lines.
    std::string m_pending;
};

class CardLink {
public:
    CardLink() { m_dev.SetHost(&m_host); }
    CardLink(const CardLink&) = delete;
    CardLink& operator=(const CardLink&) = delete;

    // One job at a time per printer; the lock keeps it so should PAPPL ever
    // overlap a job's end with the next one's start.
    std::mutex& Mutex() { return m_mutex; }
    CKXDevice& Device() { return m_dev; }
    LinkHost& Host() { return m_host; }
    // Where this printer's jobs keep their records of cards out.
    void SetRecords(std::string dir)
    {
        m_recordsDir = dir;
        m_records = JobRecords(std::move(dir));
    }
    const JobRecords& Records() const { return m_records; }
    const std::string& RecordsDir() const { return m_recordsDir; }
    // The server's record of paused printers: a job that waits for a
    // person learns from it that the printer was resumed.
    void SetPauses(PausedPrinters* pauses) { m_pauses = pauses; }
    // Where diagnostic dumps go (the state folder's dumps folder).
    void SetDumps(std::string root) { m_host.SetDumps(std::move(root)); }
    PausedPrinters* Pauses() const { return m_pauses; }

private:
    std::mutex m_mutex;
    std::string m_recordsDir;
    PausedPrinters* m_pauses = nullptr;
    JobRecords m_records{""};
    LinkHost m_host;
    CKXDevice m_dev;
};

}  // namespace zelvo::app

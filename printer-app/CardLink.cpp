#include "printer-app/CardLink.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <thread>

#include "printer-app/DeviceSchemes.h"
#include "printer-app/Dumps.h"

namespace zelvo::app {

void LinkHost::Attach(pappl_job_t* job, pappl_device_t* device, bool timedReads)
{
    m_job = job;
    m_device = device;
    m_timedReads = timedReads;
    m_broken = m_sawFailure = m_lost = m_quick = false;
    m_pending.clear();
    m_dumpDir.clear();
}

void LinkHost::EnsureConnected()
{
    if (!m_device || !m_timedReads || !LinkLost(m_device))
        return;
    Log("DEBUG: The printer closed the connection since the last job: connecting again.\n");
    Reconnect();
}

bool LinkHost::Reconnect()
{
    if (!m_device || !m_timedReads)
        return false;
    m_lost = !ReopenLink(m_device);
    return !m_lost;
}

void LinkHost::Detach()
{
    if (!m_pending.empty())
        Emit(m_pending);
    m_pending.clear();
    m_job = nullptr;
    m_device = nullptr;
}

bool LinkHost::Write(std::span<const std::uint8_t> bytes)
{
    // A frame cut short is never finished on another connection: the rest
    // of the command is dropped, and the next goes whole on a new one.
    // A card's data (a card sent again once the printer is back) ends the
    // quick pace: the cards after it go at the fixed one.
    if (bytes.size() > 100)
        m_quick = false;
    if (!m_device || m_broken)
        return false;
    if (m_lost && !Reconnect()) {
        m_broken = m_sawFailure = true;
        return false;
    }
    if (papplDeviceWrite(m_device, bytes.data(), bytes.size()) < 0)
        m_broken = m_sawFailure = m_lost = true;
    return !m_broken;
}

void LinkHost::Flush()
{
    if (m_device && !m_broken)
        papplDeviceFlush(m_device);
    // The command's bytes end here.
    m_broken = false;
}

long LinkHost::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit)
{
    // A canceled job hears nothing more: the link's status polling ends and
    // its recovery cancels the job in the printer too.
    if (!m_device || Canceled())
        return -1;
    if (m_timedReads) {
        const long n = ReadWithin(m_device, buffer, limit);
        if (n < 0)
            m_lost = true;
        return n;
    }
    // Another scheme's device: PAPPL's read and its own time limit.
    const ssize_t n = papplDeviceRead(m_device, buffer.data(), buffer.size());
    return n > 0 ? static_cast<long>(n) : (n == 0 ? 0 : -1);
}

void LinkHost::Sleep(std::chrono::milliseconds duration)
{
    // In slices, so that a canceled job does not sit out the link's pauses.
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!Canceled()) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(250)));
    }
}

void LinkHost::Settle(std::chrono::milliseconds duration)
{
    if (!m_timedReads || !m_quick)
        Sleep(duration);
}

std::chrono::milliseconds LinkHost::QuickEndOfJobPoll() const
{
    return m_timedReads && m_quick ? std::chrono::milliseconds(500) : std::chrono::milliseconds::zero();
}

bool LinkHost::Canceled() { return m_job && papplJobIsCanceled(m_job); }

void LinkHost::Log(std::string_view text)
{
    m_pending.append(text);
    for (auto nl = m_pending.find('\n'); nl != std::string::npos; nl = m_pending.find('\n')) {
        std::string_view line(m_pending.data(), nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            Emit(line);
        m_pending.erase(0, nl + 1);
    }
}

void LinkHost::Emit(std::string_view line)
{
    // The link's trace and the filter's "DEBUG: " lines are debug output;
    // its error reports are errors.
    pappl_loglevel_t level = PAPPL_LOGLEVEL_DEBUG;
    if (line.starts_with("ERROR: ")) {
        level = PAPPL_LOGLEVEL_ERROR;
        line.remove_prefix(7);
    } else if (line.starts_with("DEBUG: ")) {
        line.remove_prefix(7);
    }
    // PAPPL's log formatter ignores a precision: hand it a whole string.
    if (m_job)
        papplLogJob(m_job, level, "%s", std::string(line).c_str());
}

std::time_t LinkHost::Now() { return std::time(nullptr); }

std::string LinkHost::DumpDir()
{
    // Without the app's folder a dump goes nowhere rather than into a
    // shared one.
    if (m_dumpsRoot.empty() || !m_job)
        return "/nonexistent/";
    const std::string dir = m_dumpsRoot + "/" + std::to_string(papplPrinterGetID(papplJobGetPrinter(m_job))) + "-" +
                            std::to_string(papplJobGetID(m_job));
    if (dir != m_dumpDir) {
        PruneDumps(m_dumpsRoot, std::time(nullptr), kDumpMaxAge, kDumpMaxBytes, dir);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            papplLogJob(m_job, PAPPL_LOGLEVEL_ERROR, "No folder for diagnostic dumps: %s", std::strerror(errno));
        m_dumpDir = dir;
    }
    return dir + "/";
}

}  // namespace zelvo::app

/*
 * Talks to a printer between jobs on a device opened here, for the identify buzzer and for the
 * ribbon supply and offline reason. WhenIdle takes the printer's CardLink mutex without waiting,
 * opens the device, and wraps it in a QueryHost so a CKXDevice can exchange frames with it;
 * IdentifyNow and QueryStatus pass it the exchange to run. QueryStatus keeps, under a static
 * mutex, each printer's time of last query, which limits how often the device is opened.
 * WatchIdlePrinters registers WatchTick, which runs QueryStatus for idle printers on a detached
 * thread, one round at a time.
 */
#include "printer-app/PrinterQuery.h"

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "card/CKXDevice.h"
#include "imaging/PrinterChannel.h"
#include "imaging/Ribbons.h"
#include "printer-app/CardLink.h"
#include "printer-app/DeviceSchemes.h"

namespace zelvo::app {

namespace {

// The link's outside world on a device opened outside a job.
class QueryHost final : public PrinterChannel {
public:
    // Neither pointer is owned: WhenIdle opens the device before this host exists and closes it
    // afterwards.
    QueryHost(pappl_printer_t* printer, pappl_device_t* device) : m_printer(printer), m_device(device) { }
    bool Write(std::span<const std::uint8_t> bytes) override
    {
        // A short write counts as failure: true only when every byte was taken.
        return papplDeviceWrite(m_device, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    void Flush() override { papplDeviceFlush(m_device); }
    long Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override
    {
        return ReadWithin(m_device, buffer, limit);
    }
    void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
    // Reads wait for a whole answer frame themselves.
    void Settle(std::chrono::milliseconds /*duration*/) override { }
    // Text is kept in m_line until a newline arrives, so output split across calls still logs
    // whole lines. For example, "A\r\nB" logs "A" and keeps "B" for the next call; empty lines are
    // dropped.
    void Log(std::string_view text) override
    {
        m_line.append(text);
        for (std::size_t end; (end = m_line.find('\n')) != std::string::npos; m_line.erase(0, end + 1)) {
            std::string line = m_line.substr(0, end);
            while (!line.empty() && (line.back() == '\r'))
                line.pop_back();
            if (!line.empty())
                papplLogPrinter(m_printer, PAPPL_LOGLEVEL_DEBUG, "%s", line.c_str());
        }
    }
    std::time_t Now() override { return std::time(nullptr); }
    std::string DumpDir() override { return {}; }

private:
    pappl_printer_t* m_printer;
    pappl_device_t* m_device;
    std::string m_line;
};

// The CardLink lives in the driver data's extension pointer; a null one makes WhenIdle report
// busy.
CardLink* LinkOf(pappl_printer_t* printer)
{
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    return static_cast<CardLink*>(data.extension);
}

enum class Reach { kBusy, kUnreachable, kReached };

// Runs exchange(device) when no job holds the link or the device. Busy
// when a job has it, unreachable when the device does not open.
template <typename Exchange>
Reach WhenIdle(pappl_printer_t* printer, Exchange exchange)
{
    CardLink* link = LinkOf(printer);
    if (!link)
        return Reach::kBusy;
    // try_to_lock means a job holding the link is never waited for. A PROCESSING state also counts
    // as busy, even when the lock is free.
    std::unique_lock lock(link->Mutex(), std::try_to_lock);
    if (!lock.owns_lock() || papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING)
        return Reach::kBusy;
    pappl_device_t* device = papplPrinterOpenDevice(printer);
    if (!device)
        return papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING ? Reach::kBusy : Reach::kUnreachable;
    QueryHost host(printer, device);
    CKXDevice dev;
    dev.SetHost(&host);
    // The link's lock is held from the try-lock until after the device closes, so no job can open
    // the device during the exchange.
    exchange(dev);
    papplPrinterCloseDevice(printer);
    return Reach::kReached;
}

}  // namespace

// For example, with kRibbonBlack, count 150 and no reason, the description is the ribbon's name
// plus ", count 150", the colour is black and the level is -1. A code below zero gives "Ribbon",
// and a count below zero leaves the count out.
pappl_supply_t RibbonSupplyOf(int ribbonCode, int count, pappl_preason_t reason)
{
    pappl_supply_t s{};
    // Before the printer was asked: the ribbon, not yet which one.
    const char* name = ribbonCode < 0 ? "Ribbon" : RibbonOf(ribbonCode).name;
    if (count >= 0)
        std::snprintf(s.description, sizeof s.description, "%s, count %d", name, count);
    else
        std::snprintf(s.description, sizeof s.description, "%s", name);
    s.color = ribbonCode == kRibbonBlack ? PAPPL_SUPPLY_COLOR_BLACK : PAPPL_SUPPLY_COLOR_GRAY;
    s.type = PAPPL_SUPPLY_TYPE_INK_RIBBON;
    s.is_consumed = true;
    s.level = reason == PAPPL_PREASON_MARKER_SUPPLY_EMPTY ? 0 : -1;
    return s;
}

// Splits at the last ", count " only when everything after it is a whole number of at least zero.
// "X, count 12" gives "X" and 12; "X, count 12a" keeps the whole text as the name, with a count of
// -1.
RibbonDescription ParseRibbonDescription(std::string_view description)
{
    static constexpr std::string_view kCount = ", count ";
    RibbonDescription d;
    const std::size_t at = description.rfind(kCount);
    int count = 0;
    const char* first = description.data() + (at == std::string_view::npos ? 0 : at + kCount.size());
    const char* last = description.data() + description.size();
    const auto [end, error] = std::from_chars(first, last, count);
    if (at != std::string_view::npos && error == std::errc() && end == last && count >= 0) {
        d.name = description.substr(0, at);
        d.count = count;
    } else {
        d.name = description;
    }
    return d;
}

IdentifyResult IdentifyNow(pappl_printer_t* printer, pappl_identify_actions_t actions)
{
    // Only the sound action is carried out; a request without it is NotAsked.
    if (!(actions & PAPPL_IDENTIFY_ACTIONS_SOUND))
        return IdentifyResult::NotAsked;
    int result = -1;
    const Reach reach = WhenIdle(printer, [&](CKXDevice& dev) {
        result = dev.KXCL_BuzzerControl(kBuzzerPattern[0], kBuzzerPattern[1], kBuzzerPattern[2]);
    });
    if (reach != Reach::kReached) {
        const bool busy = reach == Reach::kBusy;
        papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO,
                        busy ? "Not identified: a job is using the printer." : "Not identified: the printer cannot be reached.");
        return busy ? IdentifyResult::Busy : IdentifyResult::Unreachable;
    }
    papplLogPrinter(printer, result == 0 ? PAPPL_LOGLEVEL_INFO : PAPPL_LOGLEVEL_WARN, "Identify (buzzer): %d.", result);
    // Any nonzero buzzer return, negative or positive, is Failed.
    return result == 0 ? IdentifyResult::Identified : IdentifyResult::Failed;
}

void Identify(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* /*message*/)
{
    (void)IdentifyNow(printer, actions);
}

bool QueryStatus(pappl_printer_t* printer)
{
    // Each exchange opens the device and holds the link: ask now and then only.
    static std::mutex mutex;
    static std::map<pappl_printer_t*, std::time_t> asked;
    const std::time_t now = std::time(nullptr);
    {
        std::lock_guard guard(mutex);
        // A printer not asked before reads 0 from the map, so its first call always queries. If it
        // was asked at 100, a call at 115 is skipped and a call at 120 queries.
        const std::time_t last = asked[printer];
        if (last != 0 && now - last < kRibbonQuerySeconds)
            return true;
    }
    int code = -1, count = -1;
    bool answered = false;
    // A busy printer is asked again at the next call.
    const Reach reach = WhenIdle(printer, [&](CKXDevice& dev) {
        std::array<std::uint8_t, 32> sensor{};
        const int sensed = dev.KXCL_CheckRibbonSensor(sensor);
        // The ribbon kind comes from the second sensor byte, and only when the answer holds at
        // least two bytes.
        if (sensed == 0 && dev.nRcvlen >= 2)
            code = RibbonFromSensor(sensor[1]);
        const int counted = dev.KXCL_CheckRibbonCount(count);
        if (counted != 0)
            count = -1;
        // Any answer, even an error, is a printer that is on.
        answered = sensed >= 0 || counted >= 0;
    });
    // A busy result records no time, so the next call tries again. An unreachable one waits a full
    // interval.
    if (reach != Reach::kBusy) {
        std::lock_guard guard(mutex);
        asked[printer] = now;
    }
    // Only an idle printer's silence is news here: a job reports its own.
    if (reach == Reach::kUnreachable || (reach == Reach::kReached && !answered))
        papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    else if (reach == Reach::kReached)
        papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
    if (code < 0 && count < 0) {
        // Nothing known yet: the ribbon with an unknown level.
        pappl_supply_t shown[1];
        // With nothing learnt, an existing supply is left as it is; the placeholder is set only
        // when none has been shown yet.
        if (papplPrinterGetSupplies(printer, 1, shown) == 0) {
            pappl_supply_t ribbon = RibbonSupplyOf(-1, -1, PAPPL_PREASON_NONE);
            papplPrinterSetSupplies(printer, 1, &ribbon);
        }
        return true;
    }
    // The level stays 0 while the printer's reasons include supply-empty.
    const pappl_preason_t reason = papplPrinterGetReasons(printer) & PAPPL_PREASON_MARKER_SUPPLY_EMPTY;
    pappl_supply_t ribbon = RibbonSupplyOf(code, count, reason);
    papplPrinterSetSupplies(printer, 1, &ribbon);
    return true;
}

namespace {

std::atomic<bool> g_watchRunning{false};

bool WatchTick(pappl_system_t* system, void* /*data*/)
{
    if (papplSystemIsShutdown(system))
        return false;
    // exchange returns the old value, so a tick that comes while a round is still running does
    // nothing.
    if (g_watchRunning.exchange(true))
        return true;  // the last round is still waiting for a printer
    // IDs are taken here and looked up again on the worker thread, so a printer deleted in between
    // is simply not found.
    std::vector<int> ids;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* data) {
            static_cast<std::vector<int>*>(data)->push_back(papplPrinterGetID(printer));
        },
        &ids);
    std::thread([system, ids] {
        for (const int id : ids) {
            if (papplSystemIsShutdown(system))
                break;
            pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, id, nullptr);
            // Processing and stopped printers are skipped.
            if (printer && papplPrinterGetState(printer) == IPP_PSTATE_IDLE)
                QueryStatus(printer);
        }
        // Cleared after every round, including one ended early by shutdown, so the next tick can
        // start a new round.
        g_watchRunning = false;
    }).detach();
    return true;
}

}  // namespace

void WatchIdlePrinters(pappl_system_t* system)
{
    // The first round runs one interval from now, then one runs every kRibbonQuerySeconds.
    papplSystemAddTimerCallback(system, std::time(nullptr) + kRibbonQuerySeconds, kRibbonQuerySeconds, WatchTick,
                                nullptr);
}

}  // namespace zelvo::app

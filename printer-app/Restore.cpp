#include "printer-app/Restore.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "printer-app/CardJob.h"
#include "printer-app/PapplFaults.h"

namespace zelvo::app {

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// The reasons of a job held only for the restart ("job-queued"): a job the
// user held has "job-hold-until-specified".
constexpr int kHeldForRestart = PAPPL_JREASON_JOB_QUEUED;

// The line's key="value" pairs as PAPPL writes them ('\' escapes the next
// character); nothing when the line is not of that form.
std::optional<Options> ParseOptions(std::string_view text)
{
    Options options;
    std::size_t at = 0;
    while (true) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (at == text.size())
            return options;
        const std::size_t eq = text.find('=', at);
        if (eq == std::string_view::npos || eq == at || eq + 1 >= text.size() || text[eq + 1] != '"')
            return std::nullopt;
        std::string key(text.substr(at, eq - at));
        if (key.find_first_of(" \"\\") != std::string::npos)
            return std::nullopt;
        std::string value;
        at = eq + 2;
        while (at < text.size() && text[at] != '"') {
            if (text[at] == '\\' && at + 1 < text.size())
                ++at;
            value += text[at++];
        }
        if (at == text.size())
            return std::nullopt;
        ++at;
        options.emplace_back(std::move(key), std::move(value));
    }
}

std::string FormatOptions(const char* name, const Options& options)
{
    std::string line = name;
    for (const auto& [key, value] : options) {
        line += ' ' + key + "=\"";
        for (char c : value) {
            if (c == '\\' || c == '"')
                line += '\\';
            line += c;
        }
        line += '"';
    }
    return line;
}

const std::string* Find(const Options& options, std::string_view key)
{
    for (const auto& [k, v] : options)
        if (k == key)
            return &v;
    return nullptr;
}

void Set(Options& options, std::string_view key, std::string value)
{
    for (auto& [k, v] : options)
        if (k == key) {
            v = std::move(value);
            return;
        }
    options.emplace_back(std::string(key), std::move(value));
}

void Erase(Options& options, std::string_view key)
{
    std::erase_if(options, [key](const auto& o) { return o.first == key; });
}

// A whole positive number, else 0.
int Number(const std::string* text)
{
    int n = 0;
    if (!text)
        return 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    return ec == std::errc() && end == text->data() + text->size() && n > 0 ? n : 0;
}

// One Job line of the printer printerId.
std::string RewriteJob(std::string_view line, int printerId, const std::function<bool(const std::string&)>& hasDocument,
                       std::time_t now, std::vector<ActiveJob>& active, std::vector<ActiveJob>* ended)
{
    std::optional<Options> job = ParseOptions(line.substr(3));
    if (!job)
        return std::string(line);
    // PAPPL leaves out a state of 0; a job it creates starts pending.
    const int state = Number(Find(*job, "state")) ? Number(Find(*job, "state")) : IPP_JSTATE_PENDING;
    if (state >= IPP_JSTATE_STOPPED)
        return std::string(line);
    const std::string* file = Find(*job, "filename");
    const std::string* reasons = Find(*job, "state_reasons");
    const bool ours = state == IPP_JSTATE_HELD && reasons && Number(reasons) == kHeldForRestart;
    if (!file || file->empty() || !hasDocument(*file)) {
        // Nothing left to print from: the job cannot go on (PWG raster and
        // Apple raster are printed as they arrive, never spooled). One that
        // may have printed says what came out.
        const bool printed = state == IPP_JSTATE_PROCESSING || ours;
        Set(*job, "state", std::to_string(IPP_JSTATE_ABORTED));
        Set(*job, "state_reasons", std::to_string(PAPPL_JREASON_ABORTED_BY_SYSTEM));
        if (!Number(Find(*job, "completed")))
            Set(*job, "completed", std::to_string(static_cast<long long>(now)));
        if (ended && printed && printerId > 0 && Number(Find(*job, "id")))
            ended->push_back({printerId, Number(Find(*job, "id")), false});
        return FormatOptions("Job", *job);
    }
    // Loading starts a printer's pending jobs as soon as its status was
    // read, before the server runs, and they end aborted: they are loaded
    // held, marked, and released once it runs. A job the user held stays.
    const bool release = state != IPP_JSTATE_HELD || ours;
    if (state == IPP_JSTATE_PROCESSING) {
        // Run again: its record of cards out skips the cards that came
        // out, and the new run counts them all.
        Erase(*job, "processing");
        Erase(*job, "imcompleted");
    }
    if (release) {
        Set(*job, "state", std::to_string(IPP_JSTATE_HELD));
        Set(*job, "state_reasons", std::to_string(kHeldForRestart));
    }
    if (printerId > 0 && Number(Find(*job, "id")))
        active.push_back({printerId, Number(Find(*job, "id")), release});
    return FormatOptions("Job", *job);
}

// The attribute file PAPPL keeps for an active job: p<printer>j<job>-*.ipp.
std::string AttributeFile(const std::string& spoolDir, int printerId, int jobId)
{
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "p%05dj%09d-", printerId, jobId);
    std::string found;
    if (DIR* dir = ::opendir(spoolDir.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name.starts_with(prefix) && name.ends_with(".ipp"))
                found = spoolDir + "/" + std::string(name);
        }
        ::closedir(dir);
    }
    return found;
}

// Replaced whole: a crash midway leaves the old file or the new one.
bool ReplaceFile(const std::string& path, const std::function<bool(int fd)>& write)
{
    const std::string part = path + ".new";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = write(fd) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A job's saved attributes; nullptr when the file cannot be read whole.
ipp_t* ReadAttributeFile(const std::string& file)
{
    const int in = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return nullptr;
    ipp_t* saved = ippNew();
    const bool read = ippReadFile(in, saved) == IPP_STATE_DATA;
    ::close(in);
    if (!read) {
        ippDelete(saved);
        return nullptr;
    }
    return saved;
}

// The saved attributes without PAPPL's second copy of the job's identity;
// the saved job-uuid is kept for the job.
bool RewriteAttributes(const std::string& file, std::string& uuid)
{
    ipp_t* saved = ReadAttributeFile(file);
    if (!saved)
        return false;
    ipp_t* kept = WithoutRestoredIdentity(saved, uuid);
    ippDelete(saved);
    const bool ok = ReplaceFile(file, [kept](int fd) {
        ippSetState(kept, IPP_STATE_IDLE);
        return ippWriteFile(fd, kept) == IPP_STATE_DATA;
    });
    ippDelete(kept);
    return ok;
}

// The saved job-uuid and whether the job asked for Korean, read only:
// PAPPL removes the file of an ended job at its next save.
bool ReadSavedJob(const std::string& file, std::string& uuid, bool& korean)
{
    ipp_t* saved = ReadAttributeFile(file);
    const char* u = saved ? ippGetString(ippFindAttribute(saved, "job-uuid", IPP_TAG_ZERO), 0, nullptr) : nullptr;
    const char* lang =
        saved ? ippGetString(ippFindAttribute(saved, "attributes-natural-language", IPP_TAG_ZERO), 0, nullptr) : nullptr;
    uuid = u ? u : "";
    korean = lang && std::strncmp(lang, "ko", 2) == 0;
    ippDelete(saved);
    return !uuid.empty();
}

void OnEvent(pappl_system_t*, pappl_printer_t* printer, pappl_job_t*, pappl_event_t event, void* data)
{
    if (!printer)
        return;
    auto& paused = *static_cast<PausedPrinters*>(data);
    // Called with PAPPL's locks held: only lock-free accessors here.
    const int id = papplPrinterGetID(printer);
    if (event & PAPPL_EVENT_PRINTER_DELETED)
        paused.Forget(id);
    else if (event & (PAPPL_EVENT_PRINTER_STATE_CHANGED | PAPPL_EVENT_PRINTER_STOPPED))
        paused.Note(id, PausedAfterEvent(paused.Contains(id), event, papplPrinterGetState(printer)));
}

}  // namespace

std::string RewriteState(std::string_view text, const std::function<bool(const std::string&)>& hasDocument,
                         std::time_t now, std::vector<ActiveJob>& active, std::vector<ActiveJob>* ended)
{
    std::string out;
    out.reserve(text.size() + 256);
    int printerId = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with("<Printer ")) {
            std::string_view body = line.substr(9);
            if (body.ends_with('>'))
                body.remove_suffix(1);
            const std::optional<Options> printer = ParseOptions(body);
            printerId = printer ? Number(Find(*printer, "id")) : 0;
            out += line;
        } else if (line == "</Printer>") {
            printerId = 0;
            out += line;
        } else if (line.starts_with("Job ")) {
            out += RewriteJob(line, printerId, hasDocument, now, active, ended);
        } else {
            out += line;
        }
        if (end != std::string_view::npos)
            out += '\n';
    }
    return out;
}

std::string RestartMessage(const std::optional<JobRecord>& record, bool korean)
{
    const auto cards = [](int from, int to) {
        return from == to ? "card " + std::to_string(from)
                          : "cards " + std::to_string(from) + " to " + std::to_string(to);
    };
    const auto kCards = [](int from, int to) {
        return from == to ? "카드 " + std::to_string(from) : "카드 " + std::to_string(from) + "~" + std::to_string(to);
    };
    if (!record)
        return korean
                   ? "재시작 전에 이 작업의 어느 카드가 나왔는지 알 수 없습니다. 다시 보내기 전에 카드를 확인하십시오."
                   : "Which cards of this job came out before the restart is not known: look at the cards before "
                     "you send it again.";
    const int out = record->out, sent = std::max(record->sent, out);
    if (sent == 0)
        return korean ? "재시작 전에 이 작업의 카드는 나오지 않았습니다. 작업을 다시 보내십시오."
                      : "No card of this job came out before the restart: send it again.";
    std::string text;
    if (korean) {
        text = out > 0 ? "재시작 전에 이 작업의 " + kCards(1, out) + "이(가) 나왔습니다"
                       : "재시작 전에 이 작업의 카드가 나왔는지 확인되지 않았습니다";
        if (sent > out)
            text += "; " + kCards(out + 1, sent) + "은(는) 나왔을 수 있습니다(카드를 확인하십시오)";
        return text + ". 나오지 않은 카드만 다시 보내십시오.";
    }
    if (out > 0) {
        text = cards(1, out) + " of this job came out before the restart";
        text[0] = 'C';
    } else {
        text = "No card of this job is known to have come out before the restart";
    }
    if (sent > out)
        text += "; " + cards(out + 1, sent) + " may have (look at the cards)";
    return text + ": send only the rest again.";
}

ipp_t* WithoutRestoredIdentity(ipp_t* saved, std::string& uuid)
{
    uuid.clear();
    ipp_t* kept = ippNew();
    for (ipp_attribute_t* a = ippFirstAttribute(saved); a; a = ippNextAttribute(saved)) {
        const char* name = ippGetName(a);
        if (!name)
            continue;
        bool identity = false;
        for (const char* n : kRestoredIdentity)
            identity = identity || !std::strcmp(n, name);
        if (!identity) {
            ippCopyAttribute(kept, a, 0);
            continue;
        }
        if (!std::strcmp(name, "job-uuid") && uuid.empty() && ippGetString(a, 0, nullptr))
            uuid = ippGetString(a, 0, nullptr);
    }
    return kept;
}

bool PausedAfterEvent(bool paused, pappl_event_t event, ipp_pstate_t state)
{
    // Paused while printing: the job finishes first, the state says so
    // only then.
    if (event & PAPPL_EVENT_PRINTER_STOPPED)
        return true;
    if (state == IPP_PSTATE_STOPPED)
        return true;
    if (state == IPP_PSTATE_IDLE)
        return false;
    return paused;
}

std::set<int> PausedPrinters::Load()
{
    std::lock_guard lock(m_mutex);
    m_ids.clear();
    std::ifstream in(m_file);
    std::string line;
    while (std::getline(in, line))
        if (const int id = Number(&line))
            m_ids.insert(id);
    return m_ids;
}

void PausedPrinters::Note(int printerId, bool paused)
{
    std::lock_guard lock(m_mutex);
    const bool changed = paused ? m_ids.insert(printerId).second : m_ids.erase(printerId) > 0;
    if (changed)
        WriteLocked();
}

void PausedPrinters::Forget(int printerId)
{
    Note(printerId, false);
}

bool PausedPrinters::Contains(int printerId)
{
    std::lock_guard lock(m_mutex);
    return m_ids.count(printerId) > 0;
}

bool PausedPrinters::WriteLocked()
{
    if (m_file.empty())
        return false;
    std::string text;
    for (int id : m_ids)
        text += std::to_string(id) + '\n';
    return ReplaceFile(m_file, [&text](int fd) { return WriteAll(fd, text); });
}

bool PrepareRestore(const std::string& stateFile, const std::string& spoolDir, const std::string& recordsDir,
                    Restored& restored, std::string& why)
{
    restored = {stateFile, {}, {}, {}};
    std::ifstream in(stateFile, std::ios::binary);
    if (!in)
        return true;  // the first start
    std::stringstream text;
    text << in.rdbuf();
    std::vector<ActiveJob> ended;
    const std::string rewritten = RewriteState(
        text.str(),
        [](const std::string& file) {
            struct stat st {};
            return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        },
        std::time(nullptr), restored.active, &ended);
    // The job's record tells the cards out; one of another job with the
    // same number (a lost state file) is not its own.
    const JobRecords records(recordsDir);
    for (const ActiveJob& job : ended) {
        std::string uuid;
        bool korean = false;
        const std::string file = AttributeFile(spoolDir, job.printerId, job.jobId);
        std::optional<JobRecord> record;
        if (!file.empty() && ReadSavedJob(file, uuid, korean))
            record = records.Load(JobRecordKey(job.printerId, job.jobId), uuid);
        // No record proves nothing: the job may have ended and dropped it
        // just before the server died.
        restored.messages[{job.printerId, job.jobId}] = RestartMessage(record, korean);
    }
    if (rewritten != text.str()) {
        const std::string copy = stateFile + ".restore";
        if (!ReplaceFile(copy, [&rewritten](int fd) { return WriteAll(fd, rewritten); })) {
            why = "unable to write '" + copy + "': " + std::strerror(errno);
            restored.active.clear();
            return false;
        }
        restored.loadFile = copy;
    }
    for (const ActiveJob& job : restored.active) {
        const std::string file = AttributeFile(spoolDir, job.printerId, job.jobId);
        std::string uuid;
        if (!file.empty() && RewriteAttributes(file, uuid) && !uuid.empty())
            restored.uuids[{job.printerId, job.jobId}] = uuid;
    }
    return true;
}

void FinishRestore(pappl_system_t* system, PausedPrinters& paused, const Restored& restored)
{
    // PAPPL gives a restored job a new uuid ahead of the saved one; the
    // job's records of cards out know it by the saved one. The value is
    // replaced in place (no other way reaches the job's attributes).
    ipp_t* scratch = ippNew();
    for (const auto& [key, uuid] : restored.uuids) {
        if constexpr (!pappl::kRenewsRestoredUuids)
            break;
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, key.first, nullptr);
        pappl_job_t* job = printer ? papplPrinterFindJob(printer, key.second) : nullptr;
        ipp_attribute_t* attr = job ? papplJobGetAttribute(job, "job-uuid") : nullptr;
        if (attr && ippGetString(attr, 0, nullptr) && uuid != ippGetString(attr, 0, nullptr))
            ippSetString(scratch, &attr, 0, uuid.c_str());
    }
    ippDelete(scratch);
    for (const auto& [key, message] : restored.messages) {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, key.first, nullptr);
        if (pappl_job_t* job = printer ? papplPrinterFindJob(printer, key.second) : nullptr) {
            papplJobSetMessage(job, "%s", message.c_str());
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Ended by the restart: %s", message.c_str());
        }
    }

    // The record stays: a job waiting for a person asks it (CardLink::Pauses).
    for (int id : paused.Load()) {
        if constexpr (!pappl::kForgetsPausedPrinters)
            break;
        if (pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, id, nullptr)) {
            papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Paused before the restart: kept paused.");
            papplPrinterPause(printer);
        } else {
            paused.Forget(id);
        }
    }

    // Released once the server runs. Each release looks for a job to
    // start, and two looks before the first job marks its printer busy
    // start the same job twice: a printer nobody paused is stopped while
    // its jobs are released and resumed once.
    std::map<int, std::vector<int>> jobs;
    for (const ActiveJob& a : restored.active)
        if (a.release && pappl::kStartsRestoredJobsLate)
            jobs[a.printerId].push_back(a.jobId);
    std::thread([system, &paused, jobs = std::move(jobs)] {
        while (!papplSystemIsRunning(system))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const auto& [printerId, ids] : jobs) {
            pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printerId, nullptr);
            if (!printer)
                continue;
            const bool resume = !paused.Contains(printerId);
            if (resume)
                papplPrinterPause(printer);
            for (int id : ids)
                if (pappl_job_t* job = papplPrinterFindJob(printer, id))
                    papplJobRelease(job, "zelvo-printer-app");
            if (resume)
                papplPrinterResume(printer);
        }
        // Only now: the pauses above are not the user's.
        papplSystemSetEventCallback(system, OnEvent, &paused);
    }).detach();
}

}  // namespace zelvo::app

// What a restart brings back, on top of PAPPL 1.3.1's own state file:
// - a job that was printing when the process died is printed again when
//   its document is in the spool folder (the job's record of cards out
//   keeps cards from coming out twice), otherwise it ends aborted; PAPPL
//   would leave it "processing" for ever;
// - a restored job's attributes once each, with its own job-uuid (PAPPL
//   adds the job's identity again on top of the saved attributes, with a
//   new uuid);
// - pending jobs start without waiting for a new job to arrive;
// - a printer the user paused stays paused (PAPPL saves no printer state).
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pappl/pappl.h>

#include "card/JobRecord.h"

namespace zelvo::app {

// A job that the state file keeps active (pending, held or printing).
struct ActiveJob {
    int printerId = 0;
    int jobId = 0;
    // Loaded held, to be released once the server runs.
    bool release = false;
};

// Pure: the state file's text as it is to be loaded. A job that was
// printing is printed again when its document is kept
// (hasDocument(filename)); every active job without a document ends
// aborted by the system at now (those that may have printed are listed in
// ended, when given). Pending jobs
// are loaded held (see release). Jobs that stay active are listed in
// active.
std::string RewriteState(std::string_view text, const std::function<bool(const std::string&)>& hasDocument,
                         std::time_t now, std::vector<ActiveJob>& active, std::vector<ActiveJob>* ended = nullptr);

// Pure: the message of a job the restart ended without its document (a
// raster job is never spooled): which of its cards came out, by its record
// of cards (nothing when it has none), so that a resend leaves them out.
std::string RestartMessage(const std::optional<JobRecord>& record, bool korean);

// The job attributes PAPPL 1.3.1 adds itself when it restores a job.
inline constexpr const char* kRestoredIdentity[] = {"job-id",  "job-name",        "job-originating-user-name",
                                                   "job-uri", "job-uuid",        "job-printer-uri"};

// Pure: a copy of a job's saved attributes without those PAPPL adds on
// restoring it; uuid gets the saved job-uuid (empty when there is none).
ipp_t* WithoutRestoredIdentity(ipp_t* saved, std::string& uuid);

// Pure: whether a printer counts as paused by the user after event, given
// what it was and its state now. Jobs start and end without a word on
// pausing, so a printing state keeps what was.
bool PausedAfterEvent(bool paused, pappl_event_t event, ipp_pstate_t state);

// The printers the user paused, by id, kept in a file of the state folder.
class PausedPrinters {
public:
    explicit PausedPrinters(std::string file = {}) : m_file(std::move(file)) {}
    void SetFile(std::string file) { m_file = std::move(file); }
    // Reads the file; a missing file is no printer paused.
    std::set<int> Load();
    // Records a change and writes the file when the set changed.
    void Note(int printerId, bool paused);
    void Forget(int printerId);
    bool Contains(int printerId);

private:
    bool WriteLocked();
    std::mutex m_mutex;
    std::string m_file;
    std::set<int> m_ids;
};

struct Restored {
    // What papplSystemLoadState reads: the state file, or a rewritten copy
    // beside it (the state file itself changes only with PAPPL's next save,
    // so a crash before then restores the same way again).
    std::string loadFile;
    std::vector<ActiveJob> active;
    // The saved uuid of each active job, by (printer id, job id).
    std::map<std::pair<int, int>, std::string> uuids;
    // The message of each job the restart ended, by (printer id, job id).
    std::map<std::pair<int, int>, std::string> messages;
};

// Before papplSystemLoadState: the copy to load, and the restored jobs'
// attribute files in spoolDir rewritten, and the messages of the jobs it
// ends from their records in recordsDir. False with why when the copy
// could not be written (loadFile is then the state file as it is).
bool PrepareRestore(const std::string& stateFile, const std::string& spoolDir, const std::string& recordsDir,
                    Restored& restored, std::string& why);

// After papplSystemLoadState, before the server runs: gives restored jobs
// back their uuids, ended jobs their messages, and pauses the printers recorded paused; once the
// server runs, releases the jobs held for the restart (each printer
// starts its first) and from then on follows pauses.
void FinishRestore(pappl_system_t* system, PausedPrinters& paused, const Restored& restored);

}  // namespace zelvo::app

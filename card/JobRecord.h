// What a job has put through a printer, kept on disk so that a job that
// is stopped, killed, restarted or moved to another printer sends every
// card exactly once. Written before a card goes out and whenever the
// printer's card counter says more came out; removed when the job ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zelvo {

struct JobRecord {
    std::string uuid;  // the job's uuid: a record of another job with the same id is not ours
    int sent = 0;  // cards handed to a printer (the last may be only partly written)
    int out = 0;  // cards known to have come out
    // The printer the unconfirmed cards went to and its card counter when
    // the first of them was sent; -1 when unknown.
    std::string printer;
    std::int64_t counterBase = -1;
    // The counter when the job stopped with nothing of it left in the
    // printer (its queue cancelled); -1 when it did not stop that way.
    std::int64_t counterAtStop = -1;
    // Cards out + 1 to sent are in doubt: 1 when found, 2 once the job
    // stopped naming them, so that the next run is a person's word to
    // send them again.
    int doubt = 0;
    // The pages of the cards in doubt ("3-10"), when known.
    std::string doubtPages;
};

class JobRecords {
public:
    // dir empty: no records (every job starts afresh).
    explicit JobRecords(std::string dir) : m_dir(std::move(dir)) { }

    [[nodiscard]] bool Enabled() const { return !m_dir.empty(); }
    // The record of a job, when there is one for this uuid.
    std::optional<JobRecord> Load(const std::string& key, const std::string& uuid) const;
    // Written whole to a new file and renamed over the old, so a crash
    // leaves the old record or the new one. False when it could not be kept.
    bool Save(const std::string& key, const JobRecord& record) const;
    void Remove(const std::string& key) const;
    // Removes records not written for maxAge: jobs cancelled while no
    // filter ran leave theirs behind.
    void Age(std::chrono::hours maxAge) const;

    // A small value kept per printer (the ribbon reported last, say).
    std::string Note(const std::string& name) const;
    void SetNote(const std::string& name, const std::string& value) const;

private:
    std::string Path(const std::string& key) const;
    std::string m_dir;
};

// A file name part from outside text: letters, digits, '-', '_' and '.'
// kept, everything else '_' (no path can be steered through it).
std::string RecordKey(const std::string& text);

}  // namespace zelvo

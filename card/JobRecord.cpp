/*
 * Keeps one small file of name=value lines per job in a folder. A record is read back only when
 * its uuid matches and its out count does not exceed sent. Every save writes a temporary file,
 * syncs it and renames it over the old one. Age sweeps stale .job files by modification time, and
 * Note/SetNote keep loose per-name values in .note files beside them. When the folder name is
 * empty, every call does nothing.
 */
#include "card/JobRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo {

namespace {

constexpr const char* kSuffix = ".job";

// Goes through path + ".new" and a rename. A short write, a failed fsync or a failed rename
// removes the temporary file and returns false, leaving any old file untouched. A write that
// returns 0 counts as failure, so the loop cannot spin.
bool WriteWhole(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".new";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// A read error ends the loop with what was gathered so far; only a failed open gives nothing.
std::optional<std::string> ReadWhole(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // The size check comes before the append, so the text stops growing at most 512 bytes past
        // 4096, at 4608.
        if (n <= 0 || text.size() > 4096)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Gives -1 for empty text, trailing characters or overflow: "12x" is -1, while "-5" parses as -5.
std::int64_t Number(const std::string& v)
{
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    return (errno == 0 && end && *end == '\0' && !v.empty()) ? n : -1;
}

}  // namespace

std::string RecordKey(const std::string& text)
{
    std::string key;
    // Only the first 200 characters count. For example "../a b" becomes ".._a_b", and then
    // "_.._a_b".
    for (const char c : text.substr(0, 200))
        key += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
    // A leading '.' gets a '_' in front, so no key names a hidden file, "." or "..". Empty text
    // becomes "_".
    if (key.empty() || key[0] == '.')
        key.insert(key.begin(), '_');
    return key;
}

std::string JobRecords::Path(const std::string& key) const { return m_dir + "/" + RecordKey(key) + kSuffix; }

std::optional<JobRecord> JobRecords::Load(const std::string& key, const std::string& uuid) const
{
    if (!Enabled())
        return std::nullopt;
    const auto text = ReadWhole(Path(key));
    if (!text)
        return std::nullopt;
    JobRecord r;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        // Unknown lines are ignored. A missing or bad number reads as -1, so sent and out fall to
        // 0 and doubt is clamped into 0..2.
        if (name == "uuid")
            r.uuid = value;
        else if (name == "sent")
            r.sent = static_cast<int>(std::max<std::int64_t>(0, Number(value)));
        else if (name == "out")
            r.out = static_cast<int>(std::max<std::int64_t>(0, Number(value)));
        else if (name == "printer")
            r.printer = value;
        else if (name == "counter-base")
            r.counterBase = Number(value);
        else if (name == "counter-at-stop")
            r.counterAtStop = Number(value);
        else if (name == "doubt")
            r.doubt = static_cast<int>(std::clamp<std::int64_t>(Number(value), 0, 2));
        else if (name == "doubt-pages")
            r.doubtPages = value;
    }
    // A record of another uuid, or one claiming more cards out than sent, is treated as no record.
    if (r.uuid != uuid || r.out > r.sent)
        return std::nullopt;
    return r;
}

bool JobRecords::Save(const std::string& key, const JobRecord& r) const
{
    // With records off, nothing is kept and the save counts as success.
    if (!Enabled())
        return true;
    std::ostringstream out;
    out << "uuid=" << r.uuid << "\nsent=" << r.sent << "\nout=" << r.out << "\nprinter=" << r.printer
        << "\ncounter-base=" << r.counterBase << "\ncounter-at-stop=" << r.counterAtStop << "\ndoubt=" << r.doubt
        << "\ndoubt-pages=" << r.doubtPages << "\n";
    return WriteWhole(Path(key), out.str());
}

void JobRecords::Remove(const std::string& key) const
{
    if (Enabled())
        ::unlink(Path(key).c_str());
}

void JobRecords::Age(std::chrono::hours maxAge) const
{
    if (!Enabled())
        return;
    DIR* d = ::opendir(m_dir.c_str());
    if (!d)
        return;
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Only names longer than ".job" that end in it are swept, so ".job.new" temporaries and
        // .note files stay.
        if (name.size() <= std::strlen(kSuffix) || name.compare(name.size() - std::strlen(kSuffix), std::string::npos, kSuffix) != 0)
            continue;
        struct stat st { };
        const std::string path = m_dir + "/" + name;
        // Age is the file's mtime compared in whole seconds against now; only regular files are
        // removed.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            now - st.st_mtime > std::chrono::duration_cast<std::chrono::seconds>(maxAge).count())
            ::unlink(path.c_str());
    }
    ::closedir(d);
}

std::string JobRecords::Note(const std::string& name) const
{
    if (!Enabled())
        return {};
    // A missing note reads as the empty string. SetNote below ignores a failed write.
    auto text = ReadWhole(m_dir + "/" + RecordKey(name) + ".note");
    return text ? *text : std::string();
}

void JobRecords::SetNote(const std::string& name, const std::string& value) const
{
    if (Enabled())
        WriteWhole(m_dir + "/" + RecordKey(name) + ".note", value);
}

}  // namespace zelvo

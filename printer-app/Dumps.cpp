/*
 * Keeps the dump folder bounded and carries the printer's dump setting into jobs. PruneDumps
 * measures each top-level entry of root through Measure and MTime, sorts the entries oldest first,
 * and removes whole entries until what remains is both young enough and within the byte limit.
 * PruneDumpsTimer runs it with the fixed limits and logs how many went. UsePrinterDumpSetting
 * replaces whatever a job sent for the option with the printer default that PrinterDumpSetting
 * reads.
 */
#include "printer-app/Dumps.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace zelvo::app {

namespace fs = std::filesystem;

namespace {

// newest is the latest mtime found anywhere in the entry; bytes is the sum of its regular files.
struct Entry {
    fs::path path;
    std::time_t newest = 0;
    std::uint64_t bytes = 0;
};

// lstat gives a symlink's own time, not its target's. On failure it returns 0, which sorts the
// entry as oldest, so it is removed first.
std::time_t MTime(const fs::path& p, std::error_code& ec)
{
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        ec = std::error_code(errno, std::generic_category());
        return 0;
    }
    return st.st_mtime;
}

Entry Measure(const fs::directory_entry& e)
{
    Entry out{e.path()};
    std::error_code ec;
    out.newest = MTime(e.path(), ec);
    // A symlink or plain file stands for itself; a symlink to a directory is not walked.
    if (e.is_symlink(ec) || !e.is_directory(ec)) {
        out.bytes = e.is_regular_file(ec) ? e.file_size(ec) : 0;
        return out;
    }
    // skip_permission_denied leaves unreadable subfolders out of the sum; any other error ends the
    // walk with the total reached so far.
    for (fs::recursive_directory_iterator it(e.path(), fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code one;
        out.newest = std::max(out.newest, MTime(it->path(), one));
        if (it->is_regular_file(one) && !it->is_symlink(one))
            out.bytes += it->file_size(one);
    }
    return out;
}

}  // namespace

void UsePrinterDumpSetting(std::vector<std::pair<std::string, std::string>>& vendor, const std::string& printerDefault)
{
    // Every job value of the option goes, duplicates included, so a job cannot turn dumps on by
    // itself.
    std::erase_if(vendor, [](const auto& v) { return v.first == kDumpOption; });
    if (!printerDefault.empty())
        vendor.emplace_back(kDumpOption, printerDefault);
}

std::string PrinterDumpSetting(pappl_printer_t* printer)
{
    ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
    const std::string name = std::string(kDumpOption) + "-default";
    ipp_attribute_t* attr = ippFindAttribute(attrs, name.c_str(), IPP_TAG_KEYWORD);
    const char* value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    // value points into attrs, so it is copied into out before attrs is freed.
    std::string out = value ? value : "";
    ippDelete(attrs);
    return out;
}

int PruneDumps(const std::string& root, std::time_t now, std::time_t maxAge, std::uint64_t maxBytes,
               const std::string& keep)
{
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        Entry e = Measure(*it);
        // total includes the kept folder, so other entries go to make room for it.
        total += e.bytes;
        // The folder being written counts, but stays.
        if (keep.empty() || it->path() != fs::path(keep))
            entries.push_back(std::move(e));
    }
    // Oldest first.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.newest < b.newest; });
    int removed = 0;
    for (const auto& e : entries) {
        // Example with a day and 256 MiB: A is 2 days old and 10 MiB, B is 1 hour old and 200 MiB,
        // C is new and 100 MiB, 310 MiB in all. A goes for its age (300 left), B goes for size
        // (100 left), and the loop stops at C.
        if (now - e.newest <= maxAge && total <= maxBytes)
            break;
        std::error_code gone;
        fs::remove_all(e.path, gone);
        // A failed removal leaves total unchanged, so newer entries may go in its place.
        if (!gone) {
            ++removed;
            total -= e.bytes;
        }
    }
    return removed;
}

bool PruneDumpsTimer(pappl_system_t* system, void* data)
{
    const int removed = PruneDumps(*static_cast<const std::string*>(data), std::time(nullptr), kDumpMaxAge, kDumpMaxBytes);
    if (removed > 0)
        papplLog(system, PAPPL_LOGLEVEL_INFO, "Removed %d old diagnostic dump folder(s).", removed);
    return true;
}

}  // namespace zelvo::app

/*
 * POSIX versions of the folder routines: the configuration folder from environment variables, the
 * folder of a loaded shared object or of the program, stat-based tests, one-level mkdir and rmdir,
 * directory listing, a copy that never overwrites and a quiet delete. Every call stands alone; the
 * only state touched across calls is errno, which MakeFolder reads and DeleteFileQuietly clears.
 */
#include "platform/Folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/Fd.h"

namespace zelvo::platform {

std::string ConfigFolder()
{
    auto env = [](const char* name) -> std::string_view {
        const char* v = std::getenv(name);
        // An unset variable and an empty one are treated alike.
        return v != nullptr ? v : "";
    };
    // Used as given; no subfolder is appended.
    if (auto dir = env("ZELVO_CONFIG_DIR"); !dir.empty())
        return std::string(dir);
    // XDG asks to ignore a relative XDG_CONFIG_HOME.
    if (auto xdg = env("XDG_CONFIG_HOME"); xdg.starts_with('/'))
        return std::string(xdg) + "/zelvo";
    // With HOME empty, the password entry of the real user supplies the home folder.
    std::string home(env("HOME"));
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
            home = pw->pw_dir;
        }
    }
    // When both sources fail, home stays empty and the result is the absolute "/.config/zelvo".
    return home + "/.config/zelvo";
}

std::string ModuleOrProgramFolder(std::span<const char* const> modules)
{
    struct Search {
        std::span<const char* const> modules;
        std::size_t best;
        std::string folder;
    } search{modules, modules.size(), {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* arg) -> int {
            auto* s = static_cast<Search*>(arg);
            // Objects without a name, such as the main program, are skipped.
            if (info->dlpi_name == nullptr || *info->dlpi_name == '\0')
                return 0;
            std::filesystem::path p(info->dlpi_name);
            // Only names before best are compared, so earlier names in modules win whatever the
            // load order: with {"a.so", "b.so"}, seeing b.so sets best to 1, and a later a.so sets
            // it to 0.
            for (std::size_t i = 0; i < s->best; ++i) {
                if (p.filename() == s->modules[i]) {
                    s->best = i;
                    s->folder = p.parent_path().string();
                }
            }
            // Returning 0 keeps the iteration going over all loaded objects.
            return 0;
        },
        &search);
    if (search.best < modules.size())
        return search.folder;

    std::error_code ec;
    // The program's own path; an unreadable link yields an empty string.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

bool IsFolder(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

bool FileSizeOf(const std::string& path, std::uint64_t& size)
{
    struct stat st { };
    // A negative size is refused.
    if (::stat(path.c_str(), &st) != 0 || st.st_size < 0)
        return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// Fails with errno EEXIST also count as success; the parent folder is not created.
bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

bool RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

std::vector<std::string> ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    // The deleter closes the stream on return; a failed opendir gives null and an empty list.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (dir) {
        while (const dirent* entry = ::readdir(dir.get()))
            names.emplace_back(entry->d_name);
    }
    return names;
}

// A hard link copies without overwriting in one step; a copy with O_EXCL
// covers file systems without links.
bool CopyNoOverwrite(const std::string& from, const std::string& to)
{
    // An existing target makes link fail with EEXIST, which ends here without the fallback copy;
    // other link failures go on to copy.
    if (::link(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return false;
    // O_EXCL makes the open fail if the target appeared meanwhile, so it is never overwritten.
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out)
        return false;
    std::array<std::uint8_t, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A read error removes the partial target.
        if (n < 0) {
            ::unlink(to.c_str());
            return false;
        }
        if (n == 0)
            return true;
        // Writes exactly the n bytes just read; a failed write also removes the partial target.
        if (!WriteWhole(out.get(), std::span(buffer).first(static_cast<std::size_t>(n)))) {
            ::unlink(to.c_str());
            return false;
        }
    }
}

void DeleteFileQuietly(const std::string& path)
{
    ::unlink(path.c_str());
    // errno is cleared so a failed unlink, such as ENOENT, does not reach callers that check it.
    errno = 0;
}

}  // namespace zelvo::platform

/*
 * Picks the folder for the server's state, makes sure it is private to the user who runs it, and
 * takes it for one server at a time. StateFolderFor only computes a path. EnsurePrivateFolder then
 * creates each missing folder with mode 0700 and checks only the last one. LockFolder takes a
 * non-blocking flock on a lock file inside and writes the holder's pid; the lock lasts as long as
 * the returned descriptor stays open.
 */
#include "printer-app/StateFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo::app {

namespace {

constexpr const char* kAppName = "zelvo-printer-app";

}  // namespace

// HOME is used only when it is an absolute path, so an empty or relative HOME falls through. Root
// then gets /var/lib. Any other user gets the account's home folder, except when that folder is
// "/" itself.
std::string StateFolderFor(const char* home, uid_t uid, const char* passwdHome)
{
    if (home && *home == '/')
        return std::string(home) + "/.config/" + kAppName;
    if (uid == 0)
        return std::string("/var/lib/") + kAppName;
    // A fixed folder under /tmp could be made beforehand by anyone.
    if (passwdHome && *passwdHome == '/' && std::strcmp(passwdHome, "/") != 0)
        return std::string(passwdHome) + "/.config/" + kAppName;
    return {};
}

std::string EnsurePrivateFolder(const std::string& path, uid_t uid)
{
    if (path.empty() || path[0] != '/')
        return "no private folder for the state (set HOME)";
    // Each prefix that ends before a slash is made, and then the whole path when at reaches its
    // size. For "/a/b" this makes "/a", then "/a/b". EEXIST lets existing parents pass, and their
    // mode is neither changed nor checked.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return "unable to create '" + part + "': " + std::strerror(errno);
    }
    struct stat st {};
    // lstat, not stat: a symbolic link at path is reported as not a folder instead of being
    // followed to its target.
    if (::lstat(path.c_str(), &st) != 0)
        return "unable to use '" + path + "': " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "'" + path + "' is not a folder";
    if (st.st_uid != uid)
        return "'" + path + "' belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "'" + path + "' may be written by other users";
    return {};
}

int LockFolder(const std::string& path, std::string& why)
{
    const std::string file = path + "/" + kAppName + ".lock";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = "unable to open '" + file + "': " + std::strerror(errno);
        return -1;
    }
    // With LOCK_NB a second server fails at once instead of waiting. On EWOULDBLOCK the pid is
    // read before close, then stripped of its trailing newline and spaces to name the holder.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        char pid[32] = {};
        const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
        ::close(fd);
        if (error != EWOULDBLOCK) {
            why = "unable to lock '" + file + "': " + std::strerror(error);
            return -1;
        }
        std::string_view owner(pid, n > 0 ? static_cast<std::size_t>(n) : 0);
        while (!owner.empty() && (owner.back() == '\n' || owner.back() == ' '))
            owner.remove_suffix(1);
        why = "another server" + (owner.empty() ? std::string() : " (pid " + std::string(owner) + ")") +
              " is using the state folder '" + path + "'; stop it first";
        return -1;
    }
    // Who holds it, for the next server's message; the lock holds without.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncating first keeps a shorter pid from leaving the tail of a longer one written by an
    // earlier holder.
    const bool noted = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
    static_cast<void>(noted);
    return fd;
}

}  // namespace zelvo::app

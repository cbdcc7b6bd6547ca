#include "printer-app/StateFolder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace zelvo::app {

namespace {

constexpr const char* kAppName = "zelvo-printer-app";

}  // namespace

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
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return "unable to create '" + part + "': " + std::strerror(errno);
    }
    struct stat st {};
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

}  // namespace zelvo::app

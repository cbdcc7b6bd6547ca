// Where the server keeps its state, spool and log: always a folder of the
// user who runs it, never a shared one another user could prepare.
#pragma once

#include <string>
#include <sys/types.h>

namespace zelvo::app {

// The state folder for uid: $HOME/.config/zelvo-printer-app when HOME is
// given, /var/lib/zelvo-printer-app for root without HOME, else the
// account's own home folder (passwdHome). Empty when there is none.
std::string StateFolderFor(const char* home, uid_t uid, const char* passwdHome);

// Makes path (and missing parents, mode 0700) or checks the folder that is
// there: a real folder (no symbolic link), owned by uid, that neither group
// nor others may write. Empty when good, else why not.
std::string EnsurePrivateFolder(const std::string& path, uid_t uid);

// Takes the folder for this process: one server per state folder, held
// until the process ends (a killed server lets go at once). The lock's
// descriptor, or -1 with why not.
int LockFolder(const std::string& path, std::string& why);

}  // namespace zelvo::app

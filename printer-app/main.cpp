// zelvo-printer-app: the card printer as a driverless IPP Everywhere
// printer, on PAPPL's main loop (server, add, submit, status, shutdown ...).
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <pappl/pappl.h>

#include "printer-app/AppSystem.h"
#include "printer-app/CardDriver.h"
#include "printer-app/DeviceSchemes.h"

namespace {

// HOME set to a folder other than the user's own names an instance: its
// control socket goes there too, so instances never reach each other (as
// root PAPPL would put every instance's socket at the same path in /run).
// PAPPL 1.3 has no option for that folder; it takes SNAP_COMMON.
void PrivateControlSocket()
{
    const char* home = std::getenv("HOME");
    const passwd* pw = ::getpwuid(::getuid());
    if (!home || !*home || std::getenv("SNAP_COMMON") || (pw && pw->pw_dir && !std::strcmp(pw->pw_dir, home)))
        return;
    std::string dir = std::string(home) + "/.config";
    ::mkdir(dir.c_str(), 0700);
    dir += "/zelvo-printer-app";
    ::mkdir(dir.c_str(), 0700);
    ::setenv("SNAP_COMMON", dir.c_str(), 1);
}

}  // namespace

int main(int argc, char* argv[])
{
    PrivateControlSocket();
    // A printer that drops its connection must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    zelvo::app::RegisterDeviceSchemes();
    zelvo::app::AppContext context;
    context.drivers[0] = {zelvo::app::kDriverName, zelvo::app::kDriverDescription, nullptr, nullptr};
    return papplMainloop(argc, argv, ZELVO_VERSION, nullptr, 1, context.drivers, nullptr, zelvo::app::DriverCallback, nullptr,
                         nullptr, zelvo::app::SystemCallback, nullptr, &context);
}

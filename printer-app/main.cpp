// zelvo-printer-app: the card printer as a driverless IPP Everywhere
// printer, on PAPPL's main loop (server, add, submit, status, shutdown ...).
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <pwd.h>
#include <string>
#include <vector>
#include <unistd.h>

#include <pappl/pappl.h>

#include "printer-app/AppSystem.h"
#include "printer-app/CardDriver.h"
#include "printer-app/CommandLine.h"
#include "printer-app/DeleteCommand.h"
#include "printer-app/DeviceSchemes.h"
#include "printer-app/PapplFaults.h"
#include "printer-app/StateFolder.h"
#include "printer-app/Termination.h"

namespace {

// PAPPL's control socket gives whoever reaches it every right: it goes
// into a folder only the user can enter. Root's instance for the machine
// (no HOME, or root's own) uses /run/zelvo-printer-app, where the service's
// is; any other instance its state folder, so instances with different
// HOMEs never reach each other. PAPPL 1.3 takes the folder from SNAP_COMMON.
bool PrivateControlSocket()
{
    if (!zelvo::app::pappl::kSocketFolderFromSnap || std::getenv("SNAP_COMMON"))
        return true;
    const char* home = std::getenv("HOME");
    const passwd* pw = ::getpwuid(::getuid());
    const bool ownHome = !home || !*home || (pw && pw->pw_dir && !std::strcmp(pw->pw_dir, home));
    const std::string dir = ::getuid() == 0 && ownHome
                                ? std::string("/run/zelvo-printer-app")
                                : zelvo::app::StateFolderFor(home, ::getuid(), pw ? pw->pw_dir : nullptr);
    const std::string refused = zelvo::app::EnsurePrivateFolder(dir, ::getuid());
    if (!refused.empty()) {
        std::fprintf(stderr, "zelvo-printer-app: %s\n", refused.c_str());
        return false;
    }
    ::setenv("SNAP_COMMON", dir.c_str(), 1);
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args = zelvo::app::CopiesAsOption(argc, argv);
    std::vector<char*> rewritten;
    for (auto& a : args)
        rewritten.push_back(a.data());
    rewritten.push_back(nullptr);
    argv = rewritten.data();

    // Card-sized buffers (several MiB each) come and go with every job.
    // Taken with mmap at a fixed threshold, they go back to the system when
    // freed; glibc would otherwise raise its threshold after the first such
    // free and keep them in the job thread's heap, a card pipeline's worth
    // for every printer that ever printed. Fewer arenas: fewer heaps to
    // keep pieces in.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    ::mallopt(M_ARENA_MAX, 4);
    zelvo::app::AppContext context;
    zelvo::app::HandleTermination(context);
    if (!PrivateControlSocket())
        return 1;
    // A printer that drops its connection must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    zelvo::app::RegisterDeviceSchemes();
    context.models = zelvo::app::AppModels();
    context.drivers = zelvo::app::DriversOf(context.models);
    const std::string sub = zelvo::app::SubCommand(args);
    if (sub == "delete" && zelvo::app::OptionValue(args, "-u").empty() && !zelvo::app::OptionValue(args, "-d").empty()) {
        const char* folder = std::getenv("SNAP_COMMON");
        // PAPPL names its socket after the program as it was called.
        const std::string base = args[0].substr(args[0].rfind('/') + 1);
        return zelvo::app::DeletePrinterByName(base, std::string(folder ? folder : "") + "/" + base + ".sock",
                                               zelvo::app::OptionValue(args, "-d"));
    }
    if (sub == "drivers") {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelvo-drivers.XXXXXX";
        if (!::mkdtemp(folder.data())) {
            std::perror("zelvo-printer-app: drivers");
            return 1;
        }
        context.listOnly = true;
        context.listSpool = folder;
    }
    const int status = papplMainloop(static_cast<int>(args.size()), argv, ZELVO_VERSION, nullptr,
                                     static_cast<int>(context.drivers.size()), context.drivers.data(),
                                     zelvo::app::AutoAddCallback, zelvo::app::DriverCallback, nullptr, nullptr, zelvo::app::SystemCallback,
                                     nullptr, &context);
    if (context.listOnly)
        ::rmdir(context.listSpool.c_str());
    return status;
}

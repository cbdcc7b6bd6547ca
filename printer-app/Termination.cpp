#include "printer-app/Termination.h"

#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace zelvo::app {

void HandleTermination(AppContext& context)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // Blocked here, the signals never reach the handlers PAPPL installs.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, &context] {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            return;
        pappl_system_t* s = context.system.load();
        if (!s)
            _exit(128 + signal);
        // A job that cannot finish (a printer that never answers) holds
        // PAPPL's loop; so may a lock the save needs. Past the grace the
        // process ends whatever is still running: the job's cards are in
        // its records, and a state file is only ever replaced whole.
        std::thread([] {
            std::this_thread::sleep_for(kTerminationGrace);
            _exit(0);
        }).detach();
        papplLog(s, PAPPL_LOGLEVEL_INFO, "Signal %d: shutting down.", signal);
        // Saved while the loop still runs: once it stops, main returns.
        SaveNow(context);
        papplSystemShutdown(s);
    }).detach();
}

}  // namespace zelvo::app

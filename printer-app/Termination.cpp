#include "printer-app/Termination.h"

#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace zelvo::app {

void HandleTermination(const std::atomic<pappl_system_t*>& system)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // Blocked here, the signals never reach the handlers PAPPL installs.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, &system] {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            return;
        pappl_system_t* s = system.load();
        if (!s)
            _exit(128 + signal);
        papplLog(s, PAPPL_LOGLEVEL_INFO, "Signal %d: shutting down.", signal);
        papplSystemShutdown(s);
        // A job that cannot finish (a printer that never answers) holds
        // PAPPL's loop: its cards are in the job records, not lost.
        // Past the grace the system may be gone: nothing of it is touched.
        std::this_thread::sleep_for(kTerminationGrace);
        _exit(0);
    }).detach();
}

}  // namespace zelvo::app

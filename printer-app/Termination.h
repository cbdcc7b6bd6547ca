// SIGTERM ends the server within a few seconds, whatever a job is doing.
// PAPPL 1.3.1's own handler waits up to 60 s while any job is active (a
// printer that never reports a card done keeps a job active): the signal
// is taken from PAPPL, the system asked to stop, and after a short grace
// the process ends. Jobs and printers are kept as the saved state and the
// job records left them.
#pragma once

#include <chrono>

#include <pappl/pappl.h>

#include "printer-app/AppSystem.h"

namespace zelvo::app {

inline constexpr std::chrono::seconds kTerminationGrace{3};

// Call first in main, before any thread starts: every thread inherits the
// blocked signals, one thread waits for them. The context's system is null
// until the server runs. The state is saved before the process ends, so a
// change made just before the signal is kept.
void HandleTermination(AppContext& context);

}  // namespace zelvo::app

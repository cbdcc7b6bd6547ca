// zelvo-printer-app: the card printer as a driverless IPP Everywhere
// printer, on PAPPL's main loop (server, add, submit, status, shutdown ...).
#include <csignal>

#include <pappl/pappl.h>

#include "AppSystem.h"
#include "CardDriver.h"
#include "DeviceSchemes.h"

int main(int argc, char* argv[])
{
    // A printer that drops its connection must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    zelvo::app::RegisterDeviceSchemes();
    zelvo::app::AppContext context;
    context.drivers[0] = {zelvo::app::kDriverName, zelvo::app::kDriverDescription, nullptr, nullptr};
    return papplMainloop(argc, argv, "1.0.0", nullptr, 1, context.drivers, nullptr, zelvo::app::DriverCallback,
                         nullptr, nullptr, zelvo::app::SystemCallback, nullptr, &context);
}

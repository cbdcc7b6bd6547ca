// The system object of zelvo-printer-app, made from the server's options:
//   -o server-port=PORT        TCP port (default: PAPPL's choice from 8000)
//   -o listen-hostname=NAME    address to listen on (default: all)
//   -o spool-directory=DIR     job files
//   -o log-file=FILE           "-" for standard error, "syslog"
//   -o log-level=LEVEL         fatal, error, warn, info, debug
//   -o server-options=LIST     no-tls, web-remote, web-log, web-security
// With HOME set, the state file and, unless given, the spool folder and
// the log live under $HOME/.config/zelvo-printer-app, also for root.
#pragma once

#include <string>

#include <pappl/pappl.h>

namespace zelvo::app {

struct SystemSettings {
    int port = 0;
    std::string listenHost;  // empty: every address
    std::string spoolDir;
    std::string logFile;
    pappl_loglevel_t logLevel = PAPPL_LOGLEVEL_WARN;
    pappl_soptions_t options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
    std::string stateDir;
    std::string stateFile;
    // Why an option was refused; empty when all were taken.
    std::string error;
};

// Pure: options and the environment's HOME (may be null) to settings.
SystemSettings SettingsFromOptions(int numOptions, cups_option_t* options, const char* home);

// State that must outlive the system object: handed to papplMainloop.
struct AppContext {
    std::string stateFile;
    pappl_pr_driver_t drivers[1];
};

pappl_system_t* SystemCallback(int numOptions, cups_option_t* options, void* data);

}  // namespace zelvo::app

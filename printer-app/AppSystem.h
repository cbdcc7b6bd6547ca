// The system object of zelvo-printer-app, made from the server's options:
//   -o server-port=PORT        TCP port (default: PAPPL's choice from 8000)
//   -o listen-hostname=NAME    address to listen on (default: localhost;
//                              "*" every address)
//   -o admin-group=GROUP       administrators once others can reach it
//   -o auth-service=NAME       PAM service that logs remote users in
//   -o spool-directory=DIR     job files
//   -o log-file=FILE           "-" for standard error, "syslog"
//   -o log-level=LEVEL         fatal, error, warn, info, debug
//   -o server-options=LIST     no-tls, web-remote, web-log, web-security
// The state file and, unless given, the spool folder and the log live in
// a private folder (StateFolderFor). Listening on more than loopback turns
// on logins: administration needs the admin group, and users reach only
// their own jobs (Access).
#pragma once

#include <atomic>
#include <span>
#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "card/CardFacts.h"
#include "printer-app/Access.h"
#include "printer-app/Restore.h"

namespace zelvo::app {

struct SystemSettings {
    int port = 0;
    std::string listenHost = "localhost";  // empty: every address
    // Others can reach the server: logins are needed.
    bool remote = false;
    std::string adminGroup = "lpadmin";
    std::string authService = "login";
    std::string spoolDir;
    std::string logFile;
    pappl_loglevel_t logLevel = PAPPL_LOGLEVEL_WARN;
    pappl_soptions_t options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
    std::string stateDir;
    std::string stateFile;
    // Why an option was refused; empty when all were taken.
    std::string error;
};

// Pure: options and the state folder to settings.
SystemSettings SettingsFromOptions(int numOptions, cups_option_t* options, const std::string& stateDir);

// True for names and addresses that only this machine reaches.
bool IsLoopbackName(const std::string& host);

// State that must outlive the system object: handed to papplMainloop.
struct AppContext {
    std::string stateFile;
    // The jobs' records of cards out (a folder in the state folder).
    std::string recordsDir;
    // Diagnostic dumps, a private folder per job (Dumps.h).
    std::string dumpsDir;
    AccessPolicy access;
    // The printers the user paused, kept across restarts.
    PausedPrinters paused;
    // Held for the process's life: one server per state folder.
    int lockFd = -1;
    // Read by the termination thread.
    std::atomic<pappl_system_t*> system{nullptr};
    // The card models offered (the card facts' unless a test gives its
    // own) and one driver per model.
    std::span<const CardModel> models = CardModels();
    std::vector<pappl_pr_driver_t> drivers;
    // "drivers" makes a system only to list them: it must not take the
    // state folder a running server holds, nor read its state. Its spool
    // is this private temporary folder, removed afterwards.
    bool listOnly = false;
    std::string listSpool;
};

// The card models the program offers (printer-app/AppModels.cpp).
std::span<const CardModel> AppModels();

pappl_system_t* SystemCallback(int numOptions, cups_option_t* options, void* data);

// Saves the running system's state now; false when none runs or it failed.
bool SaveNow(AppContext& context);

}  // namespace zelvo::app

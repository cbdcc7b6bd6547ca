/*
 * Builds the PAPPL system from command-line options. SettingsFromOptions parses and checks the
 * options into SystemSettings. SystemCallback then creates the private folders, locks the state
 * folder and checks the administrators' group when listening beyond loopback. After that it
 * creates the system and wires in access rules, drivers, filters, the dump timer and the save
 * callback, then restores the saved state. The AppContext passed as data is shared by all these
 * callbacks and holds the folders, lock, access policy and drivers. context->system is set last,
 * so SaveNow does nothing until setup is complete.
 */
#include "printer-app/AppSystem.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "printer-app/CardDriver.h"
#include "printer-app/CardStrings.h"
#include "printer-app/Dumps.h"
#include "printer-app/PapplFaults.h"
#include "printer-app/PrinterHome.h"
#include "printer-app/PdfFilter.h"
#include "printer-app/PictureFilter.h"
#include "printer-app/PrinterQuery.h"
#include "printer-app/StateFolder.h"

namespace zelvo::app {

namespace {

constexpr const char* kAppName = "zelvo-printer-app";

// Written beside and renamed over: a save cut short (SIGTERM's deadline,
// a full disk) never leaves half a state file.
bool SaveState(pappl_system_t* system, void* data)
{
    const std::string& file = static_cast<AppContext*>(data)->stateFile;
    // The thread id in the name keeps two concurrent saves from sharing a temporary file, for
    // example "/s/zelvo-printer-app.state.new-4321".
    const std::string part = file + ".new-" + std::to_string(static_cast<long>(::gettid()));
    // rename replaces the old file in one step, so a reader finds either the old or the new state.
    // On any failure the temporary file is removed and false is returned.
    if (!papplSystemSaveState(system, part.c_str()) || std::rename(part.c_str(), file.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool IsLoopbackName(const std::string& host)
{
    if (host == "localhost" || host == "localhost6" || host == "::1" || host == "[::1]")
        return true;
    in_addr v4{};
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

SystemSettings SettingsFromOptions(int numOptions, cups_option_t* options, const std::string& stateDir)
{
    SystemSettings s;
    // A later bad option overwrites the message of an earlier one, so only the last error is
    // reported.
    if (const char* v = cupsGetOption("server-port", numOptions, options)) {
        int port = 0;
        const auto [at, ec] = std::from_chars(v, v + std::strlen(v), port);
        // from_chars must consume the whole text: "631" is taken, while "631x", "0" and "70000"
        // are errors.
        if (ec != std::errc() || *at != '\0' || port < 1 || port > 65535)
            s.error = std::string("Bad server-port '") + v + "'.";
        else
            s.port = port;
    }
    if (const char* v = cupsGetOption("listen-hostname", numOptions, options))
        s.listenHost = std::strcmp(v, "*") ? v : "";
    s.remote = !IsLoopbackName(s.listenHost);
    if (const char* v = cupsGetOption("admin-group", numOptions, options))
        s.adminGroup = v;
    if (const char* v = cupsGetOption("auth-service", numOptions, options))
        s.authService = v;
    if (const char* v = cupsGetOption("log-level", numOptions, options)) {
        static constexpr std::pair<const char*, pappl_loglevel_t> kLevels[] = {
            {"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR}, {"warn", PAPPL_LOGLEVEL_WARN},
            {"info", PAPPL_LOGLEVEL_INFO},   {"debug", PAPPL_LOGLEVEL_DEBUG},
        };
        bool known = false;
        // The match is exact and case-sensitive: "debug" sets the level, "Debug" is an error.
        for (const auto& [name, level] : kLevels)
            if (!std::strcmp(v, name)) {
                s.logLevel = level;
                known = true;
            }
        if (!known)
            s.error = std::string("Bad log-level '") + v + "'.";
    }
    if (const char* v = cupsGetOption("server-options", numOptions, options)) {
        static constexpr std::pair<const char*, pappl_soptions_t> kOptions[] = {
            {"no-tls", PAPPL_SOPTIONS_NO_TLS},           {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE},
            {"web-log", PAPPL_SOPTIONS_WEB_LOG},         {"web-security", PAPPL_SOPTIONS_WEB_SECURITY},
            {"web-network", PAPPL_SOPTIONS_WEB_NETWORK}, {"web-tls", PAPPL_SOPTIONS_WEB_TLS},
            {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST},
        };
        std::string list = v;
        // Running to start == size handles the word after the last comma. "no-tls,web-log" sets
        // both flags, empty words such as in "a,,b" are accepted, and "no-tls,foo" sets no-tls but
        // reports 'foo'.
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t end = std::min(list.find(',', start), list.size());
            const std::string word = list.substr(start, end - start);
            bool known = word.empty();
            for (const auto& [name, flag] : kOptions)
                if (word == name) {
                    s.options |= flag;
                    known = true;
                }
            if (!known)
                s.error = "Bad server-options value '" + word + "'.";
            start = end + 1;
        }
    }
    s.stateDir = stateDir;
    // Everything else derives from the state folder. With stateDir "/s" the state file is
    // "/s/zelvo-printer-app.state", the spool is "/s/spool" and the log is
    // "/s/zelvo-printer-app.log", unless options name the spool or log.
    s.stateFile = s.stateDir + "/" + kAppName + ".state";
    const char* spool = cupsGetOption("spool-directory", numOptions, options);
    s.spoolDir = spool ? spool : s.stateDir + "/spool";
    const char* log = cupsGetOption("log-file", numOptions, options);
    s.logFile = log ? log : s.stateDir + "/" + kAppName + ".log";
    return s;
}

bool SaveNow(AppContext& context)
{
    // Loaded once from the atomic; before SystemCallback has finished it is null and the answer is
    // false.
    pappl_system_t* system = context.system.load();
    return system && SaveState(system, &context);
}

pappl_system_t* SystemCallback(int numOptions, cups_option_t* options, void* data)
{
    auto* context = static_cast<AppContext*>(data);
    // List-only mode builds a throwaway system that has only the drivers. It has no port and logs
    // fatal messages to /dev/null. It gets no printer-created callback and touches none of the
    // folders or the lock.
    if (context->listOnly) {
        pappl_system_t* system = papplSystemCreate(PAPPL_SOPTIONS_NONE, "Zelvo Card Printer Application", 0, nullptr,
                                                   context->listSpool.c_str(), "/dev/null", PAPPL_LOGLEVEL_FATAL,
                                                   nullptr, false);
        if (system)
            papplSystemSetPrinterDrivers(system, static_cast<int>(context->drivers.size()), context->drivers.data(),
                                         AutoAddCallback, nullptr, DriverCallback, context);
        return system;
    }
    const char* home = std::getenv("HOME");
    const passwd* pw = ::getpwuid(::getuid());
    const std::string stateDir = StateFolderFor(home, ::getuid(), pw ? pw->pw_dir : nullptr);
    SystemSettings s = SettingsFromOptions(numOptions, options, stateDir);
    // Every following step runs only while s.error is empty, so the first failure stops the
    // remaining folders from being created and is the one printed.
    if (s.error.empty())
        s.error = EnsurePrivateFolder(s.stateDir, ::getuid());
    // Before anything reads the state or the spool: a second server would
    // print the same jobs again.
    if (s.error.empty() && context->lockFd < 0)
        context->lockFd = LockFolder(s.stateDir, s.error);
    // Job files carry card designs: the spool folder is private too.
    if (s.error.empty())
        s.error = EnsurePrivateFolder(s.spoolDir, ::getuid());
    // Records of cards out must outlive a restart: they sit in the state folder.
    const std::string records = s.stateDir + "/jobs";
    if (s.error.empty())
        s.error = EnsurePrivateFolder(records, ::getuid());
    // Dumps carry card images: only the server's user reads them.
    const std::string dumps = s.stateDir + "/dumps";
    if (s.error.empty())
        s.error = EnsurePrivateFolder(dumps, ::getuid());
    if (s.error.empty() && s.remote) {
        // Others reach the server: administrators must be a group that exists.
        const group* admins = ::getgrnam(s.adminGroup.c_str());
        if (!admins)
            s.error = "The admin group '" + s.adminGroup +
                      "' does not exist: name one with -o admin-group=GROUP before listening beyond localhost.";
        else
            context->access = {s.authService, s.adminGroup, admins->gr_gid};
    }
    if (!s.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", kAppName, s.error.c_str());
        return nullptr;
    }
    // The PAM service is passed only when remote, so a server bound to loopback asks for no login.
    pappl_system_t* system =
        papplSystemCreate(s.options, "Zelvo Card Printer Application", s.port, "_print,_universal", s.spoolDir.c_str(),
                          s.logFile.c_str(), s.logLevel, s.remote ? s.authService.c_str() : nullptr,
                          /*tls_only*/ false);
    if (!system)
        return nullptr;
    papplSystemAddListeners(system, s.listenHost.empty() ? nullptr : s.listenHost.c_str());
    if (s.remote) {
        papplSystemSetAdminGroup(system, s.adminGroup.c_str());
        papplSystemSetAuthCallback(system, "Basic", Authorize, &context->access);
    }
    // The printers' home pages (PrinterHome) ask for logins when others
    // can reach the server; Identify-Printer comes to the app's callback.
    UseAccessPolicy(s.remote ? &context->access : nullptr);
    papplSystemSetOperationCallback(system, CheckedOperation, context);
    papplSystemSetFooterHTML(system, "Zelvo card printers");
    AddCardStrings(system);

    // The driver list is kept in the context rather than on this frame, and the same context
    // reaches DriverCallback and PrinterCreated.
    context->drivers = DriversOf(context->models);
    papplSystemSetPrinterDrivers(system, static_cast<int>(context->drivers.size()), context->drivers.data(),
                                 AutoAddCallback, PrinterCreated, DriverCallback, context);
    AddPictureFilters(system);
    AddPdfFilter(system);

    context->stateFile = s.stateFile;
    context->recordsDir = records;
    context->dumpsDir = dumps;
    // The dump folder is assigned just above because the timer receives its address. The timer
    // starts now and repeats every 3600 seconds.
    papplSystemAddTimerCallback(system, 0, 3600, PruneDumpsTimer, &context->dumpsDir);
    papplSystemSetSaveCallback(system, SaveState, context);
    Restored restored;
    std::string why;
    // When PAPPL leaves no dead jobs processing, the state file loads directly. Otherwise
    // PrepareRestore chooses the file to load; if it fails, the error is logged and the jobs come
    // back as saved.
    if (!pappl::kLeavesDeadJobsProcessing)
        restored.loadFile = context->stateFile;
    else if (!PrepareRestore(context->stateFile, s.spoolDir, records, restored, why))
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Jobs restored as saved: %s", why.c_str());
    papplSystemLoadState(system, restored.loadFile.c_str());
    // A load file other than the state file is removed once loaded; the state file itself stays in
    // place.
    if (restored.loadFile != context->stateFile)
        std::remove(restored.loadFile.c_str());
    // The paused-printers file is named before FinishRestore receives the paused list.
    context->paused.SetFile(s.stateDir + "/paused-printers");
    FinishRestore(system, context->paused, restored);
    WatchIdlePrinters(system);
    // Stored last, so SaveNow finds a system only once everything above has been set up.
    context->system = system;
    return system;
}

}  // namespace zelvo::app

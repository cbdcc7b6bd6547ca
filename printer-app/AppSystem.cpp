#include "printer-app/AppSystem.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "printer-app/CardDriver.h"
#include "printer-app/CardStrings.h"
#include "printer-app/PictureFilter.h"

namespace zelvo::app {

namespace {

constexpr const char* kAppName = "zelvo-printer-app";

bool MakeDirs(const std::string& path)
{
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool SaveState(pappl_system_t* system, void* data)
{
    return papplSystemSaveState(system, static_cast<AppContext*>(data)->stateFile.c_str());
}

}  // namespace

SystemSettings SettingsFromOptions(int numOptions, cups_option_t* options, const char* home)
{
    SystemSettings s;
    if (const char* v = cupsGetOption("server-port", numOptions, options)) {
        int port = 0;
        const auto [at, ec] = std::from_chars(v, v + std::strlen(v), port);
        if (ec != std::errc() || *at != '\0' || port < 1 || port > 65535)
            s.error = std::string("Bad server-port '") + v + "'.";
        else
            s.port = port;
    }
    if (const char* v = cupsGetOption("listen-hostname", numOptions, options))
        s.listenHost = std::strcmp(v, "*") ? v : "";
    if (const char* v = cupsGetOption("log-level", numOptions, options)) {
        static constexpr std::pair<const char*, pappl_loglevel_t> kLevels[] = {
            {"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR}, {"warn", PAPPL_LOGLEVEL_WARN},
            {"info", PAPPL_LOGLEVEL_INFO},   {"debug", PAPPL_LOGLEVEL_DEBUG},
        };
        bool known = false;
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
    // Root's defaults would be /var/lib and /var/spool: with HOME given,
    // everything stays below it, so instances with different HOMEs never
    // share a file.
    if (home && *home)
        s.stateDir = std::string(home) + "/.config/" + kAppName;
    else
        s.stateDir = (::getuid() == 0 ? std::string("/var/lib/") : std::string("/tmp/")) + kAppName;
    s.stateFile = s.stateDir + "/" + kAppName + ".state";
    const char* spool = cupsGetOption("spool-directory", numOptions, options);
    s.spoolDir = spool ? spool : s.stateDir + "/spool";
    const char* log = cupsGetOption("log-file", numOptions, options);
    s.logFile = log ? log : s.stateDir + "/" + kAppName + ".log";
    return s;
}

pappl_system_t* SystemCallback(int numOptions, cups_option_t* options, void* data)
{
    auto* context = static_cast<AppContext*>(data);
    const SystemSettings s = SettingsFromOptions(numOptions, options, std::getenv("HOME"));
    if (!s.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", kAppName, s.error.c_str());
        return nullptr;
    }
    if (!MakeDirs(s.stateDir) || !MakeDirs(s.spoolDir)) {
        std::fprintf(stderr, "%s: Unable to create '%s': %s\n", kAppName, s.stateDir.c_str(), std::strerror(errno));
        return nullptr;
    }
    pappl_system_t* system =
        papplSystemCreate(s.options, "Zelvo Card Printer Application", s.port, "_print,_universal", s.spoolDir.c_str(),
                          s.logFile.c_str(), s.logLevel, nullptr, /*tls_only*/ false);
    if (!system)
        return nullptr;
    papplSystemAddListeners(system, s.listenHost.empty() ? nullptr : s.listenHost.c_str());
    papplSystemSetFooterHTML(system, "Zelvo card printers");
    AddCardStrings(system);

    context->drivers[0] = {kDriverName, kDriverDescription, nullptr, nullptr};
    papplSystemSetPrinterDrivers(system, 1, context->drivers, nullptr, nullptr, DriverCallback, context);
    AddPictureFilters(system);

    context->stateFile = s.stateFile;
    papplSystemSetSaveCallback(system, SaveState, context);
    papplSystemLoadState(system, context->stateFile.c_str());
    return system;
}

}  // namespace zelvo::app

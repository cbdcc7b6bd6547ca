// Diagnostic dumps (card-black-check): the card images a job sends, for a
// service technician. They can carry personal data, so they are an
// administrator's printer setting, never a job's option; each job's files
// go into a folder of its own below the state folder, which only the
// server's user can enter; a folder older than a day goes, and the oldest
// go while all of them together pass a size limit.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <pappl/pappl.h>

namespace zelvo::app {

inline constexpr const char* kDumpOption = "card-black-check";
inline constexpr std::time_t kDumpMaxAge = 24 * 60 * 60;
inline constexpr std::uint64_t kDumpMaxBytes = 256ull << 20;

// The job's value of the option gives way to the printer's default,
// (printerDefault empty: the option's own default applies).
void UsePrinterDumpSetting(std::vector<std::pair<std::string, std::string>>& vendor, const std::string& printerDefault);

// The printer's "card-black-check-default"; empty when it has none.
std::string PrinterDumpSetting(pappl_printer_t* printer);

// Removes the entries of root (each job's folder, or a stray file) whose
// newest file is older than maxAge at now, then the oldest while the rest
// is larger than maxBytes, keeping `keep` (the job writing now). Returns
// how many went.
int PruneDumps(const std::string& root, std::time_t now, std::time_t maxAge, std::uint64_t maxBytes,
               const std::string& keep = {});

// papplSystemAddTimerCallback: PruneDumps of the folder (data, a
// std::string that outlives the system) with the limits above.
bool PruneDumpsTimer(pappl_system_t* system, void* data);

}  // namespace zelvo::app

// Talking to a printer outside jobs: identify (the buzzer) and the ribbon
// count for the supply shown. Never while a job holds the printer's link:
// such a request is skipped, not queued.
#pragma once

#include <string>
#include <string_view>

#include <pappl/pappl.h>

#include "printer-app/StateReasons.h"

namespace zelvo::app {

// "!RBZ" arguments: the frame is documented, the meaning of its three
// values is not. Identify sends the command catalogue's own example value,
// 0x0102, in the first and zero in the others, taken to be one short
// pattern; a longer one could hold the printer while a job waits.
inline constexpr int kBuzzerPattern[3] = {0x0102, 0, 0};

// Seconds between the queries of a printer's ribbon and presence: the
// status callback's, and the idle watch's for printers nobody asks about.
inline constexpr int kRibbonQuerySeconds = 20;

enum class IdentifyResult { Identified, Busy, Unreachable, Failed, NotAsked };

// The buzzer now, when no job holds the link; says what came of it.
IdentifyResult IdentifyNow(pappl_printer_t* printer, pappl_identify_actions_t actions);

// PAPPL's identify callback (it has no way to hear the result).
void Identify(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message);

// PAPPL's status callback: the ribbon's kind and count, when the link is free.
bool QueryStatus(pappl_printer_t* printer);

// Asks every idle printer now and then (kRibbonQuerySeconds), so that one
// switched off while idle shows offline, and on again clears it. The
// queries run on a thread of their own: an unreachable printer may take
// its connect time, which PAPPL's loop must not wait for.
void WatchIdlePrinters(pappl_system_t* system);

// The ribbon as a supply. count < 0: not known. No capacity per ribbon is
// decided, so the level is unknown (-1) unless the printer reports the
// ribbon used up (0). Never PAPPL_SUPPLY_COLOR_MULTIPLE: PAPPL 1.3.1's
// supplies page indexes its bar colours with it, past their end, and
// draws no bar.
pappl_supply_t RibbonSupplyOf(int ribbonCode, int count, pappl_preason_t reason);

// The supply's description back as RibbonSupplyOf wrote it: the ribbon's
// name and its count (-1 when none was reported).
struct RibbonDescription {
    std::string name;
    int count = -1;
};
RibbonDescription ParseRibbonDescription(std::string_view description);

}  // namespace zelvo::app

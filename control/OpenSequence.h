// Pure pieces of the open sequence: the "$STT" parameter table, the
// version answer, the colour-profile choice and the configuration folder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zelvo {

inline constexpr std::size_t kSttTableSize = 278;

// The "$STT" payload for a firmware version (-1 when unknown).
void BuildSttPayload(int fwVersion, std::span<std::uint8_t, kSttTableSize> out);

struct VersionAnswer {
    std::string text;  // eight upper-case hex digits, empty when unusable
    int version = -1;  // -1 when the answer gave no text
    int first = 0;
    int second = 0;
};

// Reads a "!GVT" answer. Fewer than four bytes give no text; the two
// numbers use only bytes that are present.
VersionAnswer ParseVersionAnswer(std::span<const std::uint8_t> data);

// Versions that take the host's date with "!ICD".
bool DateWantedOnOpen(int fwVersion);  // 320..398, 420..499
bool DateAcceptedByPrinter(int fwVersion);  // 320..398, 420 and later

// Printer profile 1..8 for the ribbon kind and version.
int PrinterProfileIndex(int ribbonKind, int fwVersion);

// File names of the colour profiles; index 1..8 for the printer.
inline constexpr const char* kMonitorProfileName = "zelvo-monitor.icc";
const char* PrinterProfileName(int index);

// Library modules of the printer software whose folder holds the profiles,
// in the order they are looked for among the loaded objects.
#ifdef _WIN32
inline constexpr std::array<const char*, 4> kProfileModules = {"zelvo_print.dll", "zelvo_color.dll", "zelvo_sdk.dll",
                                                               "zelvo_cardui.dll"};
#else
inline constexpr std::array<const char*, 4> kProfileModules = {"libzelvo_print.so", "libzelvo_color.so",
                                                               "libzelvo_sdk.so", "libzelvo_cardui.so"};
#endif

// Folder of the first of kProfileModules loaded in the process, else the
// folder of the program file; empty when neither can be told.
std::string ProfileFolder();

// $ZELVO_CONFIG_DIR, else $XDG_CONFIG_HOME/zelvo, else ~/.config/zelvo
// (Windows: %LOCALAPPDATA%\\Zelvo).
std::string ConfigFolder();

}  // namespace zelvo

// The download tool's own words, in English and Korean: labels, message
// boxes, the progress text, questions and failure reports. The language is
// that of the result texts (the control object's language identifier), so
// that a Korean user reads one language throughout. Log lines stay as they
// are; only what is addressed to the user follows the language.
#pragma once

#include "ZHK_Download_App/DownloadView.h"

#include <cstdint>
#include <string>

namespace zelvo::app {

struct DialogTexts {
    ViewTexts view;
    const char* openFirst;  // "Please, Search Device and Open first !!"
    const char* deviceCheck;  // "Please, Device checking !!"
    const char* openAgain;  // "Please, Search Device and Open again!!"
    const char* phase[6];  // by DownloadPhase
    const char* progress;  // phase, bar position
    const char* restartLeft;  // seconds left
    const char* phaseFailed;  // phase
    const char* failure;  // phase, reason, advice
    const char* silent;  // seconds
    const char* pollLimit;  // polls
    const char* adviceSending;
    const char* adviceUpdating;  // erase, load, verify
    const char* adviceRestart;
    const char* accessDenied;  // device node
    const char* inUse;
    const char* unplugged;
    const char* noPrinterHint;  // after "Please, Device checking !!", on screen only
    const char* deviceNodeUnknown;
    const char* notRegular;  // path
    const char* emptyFile;  // path
    const char* notFirmwareName;  // path
    const char* confirm;  // path, size, serial, version
    const char* versionUnknown;
    const char* notConfirmed;
};

[[nodiscard]] const DialogTexts& TextsFor(std::uint16_t langId);

}  // namespace zelvo::app

// rastertoqel's job: printer checks, options, the page loop and the wait
// for the end of the job. main() only wires the real host to it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <cups/raster.h>

#include "filter/PageHeader.h"
#include "card/JobSteps.h"
#include "imaging/PrinterChannel.h"


namespace zelvo {

struct FilterEnv {
    const char* ppd = nullptr;
    const char* finalContentType = nullptr;
    // The job's language, as CUPS sets it for filters.
    const char* lcAll = nullptr;
    const char* lcMessages = nullptr;
    const char* lang = nullptr;
    const char* charset = nullptr;
    // Where the job records live (CUPS's cache folder, kept across cupsd
    // restarts and writable by the filter), and the printer the job runs on.
    const char* cacheDir = nullptr;
    const char* printer = nullptr;
    // The queue's device: jobs for one device take turns (DeviceLock).
    const char* deviceUri = nullptr;
};

// Runs one job; returns the process exit status (0 or 1).
int RunRasterFilter(int argc, char* argv[], PrinterChannel& host, const FilterEnv& env);
// The same job with a JPEG or PNG picture in place of the raster: the
// picture becomes one card page.
int RunPictureFilter(int argc, char* argv[], PrinterChannel& host, const FilterEnv& env);

}  // namespace zelvo

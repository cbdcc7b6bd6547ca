// The driver "zelvo_card": what the card printer offers over IPP and the
// raster callbacks that print through the card job.
#pragma once

#include <pappl/pappl.h>

namespace zelvo::app {

inline constexpr const char* kDriverName = "zelvo_card";
inline constexpr const char* kDriverDescription = "Zelvo QEL Card Printer";
// PWG name of the card size of the PPD (54.45 x 85.78 mm, CR80).
inline constexpr const char* kCardMedia = "om_card_54.45x85.78mm";
// Margin of the card's bordered entry, in hundredths of a millimetre: a
// tenth of a dot at 300 dpi, so the card still prints edge to edge.
inline constexpr int kCardMargin = 1;
// The printer's own format: pictures are turned into cards by our filter,
// never by PAPPL's image path.
inline constexpr const char* kCardFormat = "application/vnd.zelvo-card";

bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata);

class CardLink;

// The card link of the job's printer (the driver's extension).
CardLink& LinkOf(pappl_job_t* job);

// Frees a job's print options (for std::unique_ptr).
struct OptionsCloser {
    void operator()(pappl_pr_options_t* o) const { papplJobDeletePrintOptions(o); }
};

// Every printer being made, also those the state file brings back: the
// app's own pages in place of libpappl's.
void PrinterCreated(pappl_printer_t* printer, void* data);

}  // namespace zelvo::app

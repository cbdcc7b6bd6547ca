// The drivers, one per card model (card/CardFacts.h): what the card
// printer offers over IPP and the raster callbacks that print through the
// card job.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "card/CardFacts.h"

namespace zelvo::app {

// PWG name of the card size of the PPD (54.45 x 85.78 mm, CR80).
inline constexpr const char* kCardMedia = "om_card_54.45x85.78mm";
// Margin of the card's bordered entry, in hundredths of a millimetre: a
// tenth of a dot at 300 dpi, so the card still prints edge to edge.
inline constexpr int kCardMargin = 1;
// The printer's own format: pictures are turned into cards by our filter,
// never by PAPPL's image path.
inline constexpr const char* kCardFormat = "application/vnd.zelvo-card";

// One driver per model, named and described by its row.
std::vector<pappl_pr_driver_t> DriversOf(std::span<const CardModel> models);

// The driver of a printer PAPPL finds, by the model its device ID names
// (cbdata: the AppContext, whose models are asked); nullptr for none.
const char* AutoAddCallback(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* cbdata);

// The ribbons a printer's model offers (card-ribbon-supported), in order.
std::vector<std::string> OfferedRibbons(pappl_printer_t* printer);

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

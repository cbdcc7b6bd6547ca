#include "printer-app/PictureFilter.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "printer-app/CardDriver.h"
#include "printer-app/CardJob.h"
#include "imaging/PictureLoad.h"
#include "platform/UsbPrinter.h"

namespace zelvo::app {

namespace {

bool PrintPicture(pappl_job_t* job, pappl_device_t* device, void* /*data*/)
{
    std::vector<std::uint8_t> bytes;
    std::string why;
    platform::UniqueFd fd(::open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        why = std::strerror(errno);
    }
    if (!fd || !ReadPictureFile(fd.get(), bytes, why)) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to read the picture: %s", why.c_str());
        papplJobSetMessage(job, "Unable to read the picture.");
        return false;
    }

    std::unique_ptr<pappl_pr_options_t, OptionsCloser> options(papplJobCreatePrintOptions(job, 1, true));
    if (!options)
        return false;
    const auto checked = CheckedHeadPage(job, *options);
    if (!checked)
        return false;
    const PageDots& h = *checked;
    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.height);
    ipp_attribute_t* scaling = papplJobGetAttribute(job, "print-scaling");
    // The printer's default orientation (portrait, which IPP clients expect
    // to find) must not turn a landscape design sideways: only an
    // orientation the job asks for does; otherwise the picture's shape decides.
    ipp_attribute_t* orientation = papplJobGetAttribute(job, "orientation-requested");
    const int requested = orientation ? ippGetInteger(orientation, 0) : 0;
    Picture page;
    if (!PictureOnPage(bytes, width, height, requested, ScalingFor(scaling ? ippGetString(scaling, 0, nullptr) : nullptr),
                       page, why)) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to decode the picture: %s", why.c_str());
        papplJobSetMessage(job, "Unsupported picture.");
        return false;
    }
    bytes = {};

    CardJob card(LinkOf(job), job, device, *options);
    if (!card.Start(*options))
        return false;
    const int copies = std::max(1, options->copies);
    for (int i = 0; i < copies; ++i) {
        // The last copy hands the page over; the others copy it.
        if (!card.Page(h, i + 1 == copies ? std::move(page.rgb) : page.rgb))
            return false;
        // PAPPL counts the sides of raster pages itself, not those of ours.
        papplJobSetImpressionsCompleted(job, 1);
    }
    return card.Finish();
}

}  // namespace

void AddPictureFilters(pappl_system_t* system)
{
    papplSystemAddMIMEFilter(system, "image/jpeg", kCardFormat, PrintPicture, nullptr);
    papplSystemAddMIMEFilter(system, "image/png", kCardFormat, PrintPicture, nullptr);
}

}  // namespace zelvo::app


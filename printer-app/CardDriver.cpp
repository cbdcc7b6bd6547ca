#include "printer-app/CardDriver.h"

#include "printer-app/AppSystem.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "printer-app/CardJob.h"
#include "printer-app/CardLink.h"
#include "printer-app/CardOptions.h"
#include "printer-app/DeviceSchemes.h"
#include "printer-app/PrinterQuery.h"
#include "printer-app/SuppliesPage.h"
#include "printer-app/TestPage.h"

namespace zelvo::app {

// The icon (printer-app/icons), as cmake/EmbedFiles.cmake builds it in.
extern const unsigned char kIconSmall[], kIconMedium[], kIconLarge[];
extern const std::size_t kIconSmall_size, kIconMedium_size, kIconLarge_size;

CardLink& LinkOf(pappl_job_t* job)
{
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    return *static_cast<CardLink*>(data.extension);
}

namespace {

CardJob* JobOf(pappl_job_t* job) { return static_cast<CardJob*>(papplJobGetData(job)); }

void DropJob(pappl_job_t* job)
{
    std::unique_ptr<CardJob> owned(JobOf(job));
    papplJobSetData(job, nullptr);
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device)
{
    auto card = std::make_unique<CardJob>(LinkOf(job), job, device, *options);
    if (!card->Start(*options))
        return false;  // the job's data stays empty; EndJob has nothing to finish
    papplJobSetData(job, card.release());
    return true;
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/, unsigned /*page*/)
{
    CardJob* card = JobOf(job);
    const auto& h = options->header;
    const unsigned bytesPerDot = h.cupsBitsPerPixel == 24 ? 3 : h.cupsBitsPerPixel == 8 ? 1 : 0;
    // Lines must be exactly the dots they claim: no more, no fewer.
    if (!card || h.cupsBitsPerColor != 8 || std::uint64_t{h.cupsWidth} * bytesPerDot != h.cupsBytesPerLine)
        return card && card->BeginPage({h.cupsWidth, h.cupsHeight, h.HWResolution[0]}, 0);
    return card->BeginPage({h.cupsWidth, h.cupsHeight, h.HWResolution[0]}, bytesPerDot);
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/, unsigned y,
               const unsigned char* line)
{
    CardJob* card = JobOf(job);
    return card && card->Line(y, line);
}

bool EndPage(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/, unsigned /*page*/)
{
    CardJob* card = JobOf(job);
    return card && card->EndPage();
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/)
{
    CardJob* card = JobOf(job);
    const bool done = card && card->Finish();
    DropJob(job);
    return done;
}

// Documents in the printer's own format come only from our filter.
bool RefuseRaw(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/)
{
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Raw print data is not accepted.");
    return false;
}

void DeleteLink(pappl_printer_t* /*printer*/, pappl_pr_driver_data_t* data)
{
    std::unique_ptr<CardLink> owned(static_cast<CardLink*>(data->extension));
    data->extension = nullptr;
    // A query of the idle watch may still hold the link: it ends first.
    if (owned)
        std::lock_guard wait(owned->Mutex());
}

void AddVendorAttributes(const CardModel& model, pappl_pr_driver_data_t* data, ipp_t* attrs)
{
    for (const auto& o : CardOptions()) {
        if (!std::strcmp(o.attribute, kCardQualityAttribute))
            continue;  // print-quality stands for it
        data->vendor[data->num_vendor++] = o.attribute;
        const std::string supported = std::string(o.attribute) + "-supported";
        const std::string def = std::string(o.attribute) + "-default";
        if (o.Integer()) {
            ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), o.lower, o.upper);
            ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, def.c_str(), o.defaultValue);
            continue;
        }
        // A ribbon choice only where the model offers it; its first is the default.
        const bool ribbon = o.kind == zelvo::OptionKind::Ribbon;
        std::vector<const char*> keywords;
        for (const auto& c : o.choices)
            if (!ribbon || std::any_of(model.ribbons.begin(), model.ribbons.end(),
                                       [&](const char* k) { return !std::strcmp(k, c.keyword); }))
                keywords.push_back(c.keyword);
        const char* value = ribbon && !model.ribbons.empty() ? model.ribbons.front() : o.defaultKeyword;
        ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(), static_cast<int>(keywords.size()),
                      nullptr, keywords.data());
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, def.c_str(), nullptr, value);
    }
}

// The models of the app: the context's, else the table's.
std::span<const CardModel> ModelsOf(void* cbdata)
{
    const auto* context = static_cast<AppContext*>(cbdata);
    return context ? context->models : zelvo::CardModels();
}

const CardModel* ModelNamed(std::span<const CardModel> models, const char* driver)
{
    for (const auto& m : models)
        if (driver && !std::strcmp(driver, m.driver))
            return &m;
    return nullptr;
}

}  // namespace

void PrinterCreated(pappl_printer_t* printer, void* /*data*/) { AddSuppliesPage(printer); }

std::vector<pappl_pr_driver_t> DriversOf(std::span<const CardModel> models)
{
    // The device IDs are not shown in the list: no real printer has
    // confirmed them yet. The auto-add callback still matches by them.
    std::vector<pappl_pr_driver_t> drivers;
    for (const auto& m : models)
        drivers.push_back({m.driver, m.makeAndModel, nullptr, nullptr});
    return drivers;
}

const char* AutoAddCallback(const char* /*deviceInfo*/, const char* /*deviceUri*/, const char* deviceId, void* cbdata)
{
    const CardModel* model = zelvo::ModelForDeviceId(deviceId ? deviceId : "", ModelsOf(cbdata));
    return model ? model->driver : nullptr;
}

std::vector<std::string> OfferedRibbons(pappl_printer_t* printer)
{
    std::vector<std::string> ribbons;
    ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
    if (ipp_attribute_t* a = ippFindAttribute(attrs, "card-ribbon-supported", IPP_TAG_KEYWORD))
        for (int i = 0; i < ippGetCount(a); ++i)
            ribbons.emplace_back(ippGetString(a, i, nullptr));
    ippDelete(attrs);
    return ribbons;
}

bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                    const char* /*deviceId*/, pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata)
{
    const CardModel* model = ModelNamed(ModelsOf(cbdata), driverName);
    if (!model)
        return false;
    // PAPPL also offers file://, dnssd:// and snmp://; a card printer is
    // reached only by the schemes its link can time.
    if (!IsOurScheme(deviceUri)) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Device URI '%s' refused: only socket:// and usb:// printers.",
                 deviceUri ? deviceUri : "");
        return false;
    }

    auto link = std::make_unique<CardLink>();
    if (auto* context = static_cast<AppContext*>(cbdata)) {
        link->SetRecords(context->recordsDir);
        link->SetPauses(&context->paused);
        link->SetDumps(context->dumpsDir);
    }
    data->extension = link.release();
    data->delete_cb = DeleteLink;
    data->rstartjob_cb = StartJob;
    data->rstartpage_cb = StartPage;
    data->rwriteline_cb = WriteLine;
    data->rendpage_cb = EndPage;
    data->rendjob_cb = EndJob;
    data->status_cb = QueryStatus;
    data->identify_cb = Identify;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_SOUND;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;
    data->testpage_cb = TestPage;
    data->format = kCardFormat;
    data->printfile_cb = RefuseRaw;

    // A card printer of our own drawing, not libpappl's generic one.
    const unsigned char* icons[3] = {kIconSmall, kIconMedium, kIconLarge};
    const std::size_t sizes[3] = {kIconSmall_size, kIconMedium_size, kIconLarge_size};
    for (int i = 0; i < 3; ++i) {
        data->icons[i].filename[0] = '\0';
        data->icons[i].data = icons[i];
        data->icons[i].datalen = sizes[i];
    }

    std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", model->makeAndModel);
    data->ppm = 1;
    data->ppm_color = 1;
    data->kind = PAPPL_KIND_PHOTO;
    data->has_supplies = true;
    // Cards are designed portrait, as the raster page lies in the printer.
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_COLOR;
    data->content_default = PAPPL_CONTENT_AUTO;
    // The card's quality: high unless asked otherwise, as the PPD's default.
    data->quality_default = IPP_QUALITY_HIGH;
    data->scaling_default = PAPPL_SCALING_FILL;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
    data->duplex = PAPPL_DUPLEX_NORMAL;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    // The model's resolutions, its default first; PAPPL lists them rising.
    std::vector<int> dpi(model->resolutions.begin(), model->resolutions.end());
    std::sort(dpi.begin(), dpi.end());
    data->num_resolution = 0;
    for (const int r : dpi) {
        if (data->num_resolution == PAPPL_MAX_RESOLUTION)
            break;
        data->x_resolution[data->num_resolution] = data->y_resolution[data->num_resolution] = r;
        ++data->num_resolution;
    }
    data->x_default = data->y_default = model->resolutions.front();

    // One card size, printed edge to edge. PAPPL offers a size with zero
    // margins only as its ".Borderless" twin, while CUPS names the default
    // size without it: a bordered entry of the least margin lets the
    // default name an offered size, so a PDF fills the card.
    data->borderless = true;
    data->left_right = kCardMargin;
    data->bottom_top = kCardMargin;
    data->num_media = 1;
    data->media[0] = kCardMedia;
    data->num_source = 1;
    data->source[0] = "main";
    data->num_type = 1;
    data->type[0] = "cardstock";
    pappl_media_col_t& m = data->media_default;
    std::snprintf(m.size_name, sizeof m.size_name, "%s", kCardMedia);
    m.size_width = 5445;
    m.size_length = 8578;
    m.left_margin = m.right_margin = kCardMargin;
    m.bottom_margin = m.top_margin = kCardMargin;
    std::snprintf(m.source, sizeof m.source, "main");
    std::snprintf(m.type, sizeof m.type, "cardstock");
    data->media_ready[0] = m;

    if (!*attrs)
        *attrs = ippNew();
    AddVendorAttributes(*model, data, *attrs);
    return true;
}

}  // namespace zelvo::app

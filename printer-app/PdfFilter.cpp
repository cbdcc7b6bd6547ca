/*
 * Renders each page of a spooled PDF job with poppler and sends it to the card printer as RGB
 * sides. PrintPdf, which AddPdfFilter registers for application/pdf, opens the file through
 * PdfDocument, takes the page range, scaling and orientation from the job, then calls
 * PdfDocument::PageOnCard for each page of each copy and hands the placed picture to CardJob.
 * PageOnCard picks a render resolution from the page's seen size, so the rendered image is already
 * close to the size it takes on the card, and FromImage turns poppler's 32-bit words into packed
 * RGB. A CardJob is started before its Page calls and finished after them, and any failure returns
 * false at once.
 */
#include "printer-app/PdfFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include "printer-app/CardDriver.h"
#include "printer-app/CardJob.h"

namespace zelvo::app {

namespace {

// poppler's argb32 is one native 32-bit word per dot; the paper is opaque
// white, so alpha is always full.
Picture FromImage(const poppler::image& image)
{
    Picture p;
    p.width = image.width();
    p.height = image.height();
    // Three bytes a dot; the product is taken in size_t so width times height times 3 cannot
    // overflow int.
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    const char* data = image.const_data();
    for (int y = 0; y < p.height; ++y) {
        // Rows are stepped by bytes_per_row rather than width times 4, so any padding poppler
        // leaves at the end of a row is skipped.
        const char* row = data + static_cast<std::size_t>(y) * image.bytes_per_row();
        std::uint8_t* out = p.At(0, y);
        for (int x = 0; x < p.width; ++x, out += 3) {
            std::uint32_t word;
            // memcpy reads the word without needing the row to be aligned for uint32_t, and the
            // shifts work on its value, not its byte order: 0xFF336699 gives red 0x33, green 0x66
            // and blue 0x99, and the alpha byte is dropped.
            std::memcpy(&word, row + std::size_t(x) * 4, 4);
            out[0] = static_cast<std::uint8_t>(word >> 16);
            out[1] = static_cast<std::uint8_t>(word >> 8);
            out[2] = static_cast<std::uint8_t>(word);
        }
    }
    return p;
}

bool PrintPdf(pappl_job_t* job, pappl_device_t* device, void* /*data*/)
{
    PdfDocument pdf;
    std::string why;
    if (!pdf.Open(papplJobGetFilename(job), why)) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to open the PDF: %s", why.c_str());
        papplJobSetMessage(job, "Unable to open the PDF.");
        return false;
    }
    const int pages = pdf.Pages();
    // The PDF's page count goes in with the request for options; on every return path the
    // unique_ptr hands them to OptionsCloser.
    std::unique_ptr<pappl_pr_options_t, OptionsCloser> options(
        papplJobCreatePrintOptions(job, static_cast<unsigned>(pages), true));
    if (!options)
        return false;
    const auto checked = CheckedHeadPage(job, *options);
    if (!checked)
        return false;
    const PageDots& h = *checked;
    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.height);
    // A first_page of 0 is raised to 1 and last_page is cut to the PDF's count, so a range of 3 to
    // 10 on a 5-page PDF prints pages 3 to 5, while a range starting past the end leaves first
    // above last.
    const int first = static_cast<int>(std::max(1u, options->first_page));
    const int last = static_cast<int>(std::min<unsigned>(options->last_page, static_cast<unsigned>(pages)));
    if (first > last) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "No page of the PDF's %d is in the page range.", pages);
        papplJobSetMessage(job, "No page to print.");
        return false;
    }
    ipp_attribute_t* scaling = papplJobGetAttribute(job, "print-scaling");
    ipp_attribute_t* orientation = papplJobGetAttribute(job, "orientation-requested");
    // 0 when the job names no orientation.
    const int requested = orientation ? ippGetInteger(orientation, 0) : 0;
    const PictureScaling fit = PdfScalingFor(scaling ? ippGetString(scaling, 0, nullptr) : nullptr);
    const int sides = last - first + 1;
    const bool twoSided = options->sides != PAPPL_SIDES_ONE_SIDED;
    // Impressions are pages in range times copies: 3 pages and 2 copies give 6, and the white
    // backs added below are not counted.
    papplJobSetImpressions(job, sides * std::max(1, options->copies));

    CardJob card(LinkOf(job), job, device, *options);
    if (!card.Start(*options))
        return false;
    // One Picture is reused across pages; its rgb buffer is moved into each Page call and
    // PageOnCard assigns a fresh one the next time round.
    Picture page;
    for (int copy = 0, copies = std::max(1, options->copies); copy < copies; ++copy) {
        for (int p = first; p <= last; ++p) {
            if (!pdf.PageOnCard(p - 1, width, height, static_cast<int>(h.dpi), requested, fit, page,
                                why)) {
                papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to render page %d of the PDF: %s", p, why.c_str());
                papplJobSetMessage(job, "Unable to render the PDF.");
                return false;
            }
            if (!card.Page(h, std::move(page.rgb)))
                return false;
            papplJobSetImpressionsCompleted(job, 1);
        }
        // Each copy starts on a card of its own: an odd two-sided copy
        // gets a white back before the next copy's front.
        if (twoSided && sides % 2 == 1 && copy + 1 < copies) {
            // A full white side, 0xFF in every byte: with 3 pages, two-sided and 2 copies, the
            // fourth side sent is white so the second copy starts on a card front; no filler
            // follows the last copy.
            if (!card.Page(h, std::vector<std::uint8_t>(std::size_t{h.width} * h.height * 3, 0xFF)))
                return false;
        }
    }
    return card.Finish();
}

}  // namespace

// Only the exact keywords fill and none change the result; null, fit, auto or anything else gives
// kFit.
PictureScaling PdfScalingFor(const char* printScaling)
{
    if (printScaling && std::strcmp(printScaling, "fill") == 0)
        return PictureScaling::kFill;
    if (printScaling && std::strcmp(printScaling, "none") == 0)
        return PictureScaling::kNone;
    return PictureScaling::kFit;
}

PdfDocument::PdfDocument() = default;
PdfDocument::~PdfDocument() = default;

// On every failure m_doc ends up empty, so Pages then returns 0 and PageOnCard refuses every
// index.
bool PdfDocument::Open(const std::string& path, std::string& why)
{
    m_doc.reset(poppler::document::load_from_file(path));
    if (!m_doc) {
        why = "not a PDF file, or damaged";
        return false;
    }
    if (m_doc->is_locked()) {
        m_doc.reset();
        why = "the PDF needs a password";
        return false;
    }
    if (m_doc->pages() <= 0) {
        m_doc.reset();
        why = "the PDF has no pages";
        return false;
    }
    return true;
}

int PdfDocument::Pages() const { return m_doc ? m_doc->pages() : 0; }

bool PdfDocument::PageOnCard(int index, int pageWidth, int pageHeight, int dpi, int orientationRequested,
                             PictureScaling scaling, Picture& out, std::string& why) const
{
    if (!m_doc || index < 0 || index >= m_doc->pages()) {
        why = "no such page";
        return false;
    }
    // The page is owned here and freed when PageOnCard returns.
    const std::unique_ptr<poppler::page> page(m_doc->create_page(index));
    if (!page || pageWidth <= 0 || pageHeight <= 0) {
        why = "the page cannot be read";
        return false;
    }
    // The page as it is seen, in points: its /Rotate turns the box.
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    double w = box.width(), h = box.height();
    const auto o = page->orientation();
    if (o == poppler::page::landscape || o == poppler::page::seascape)
        std::swap(w, h);
    // The negated test also turns away NaN sizes; a usable page lies between 1 and 100000 points
    // on each side.
    if (!(w >= 1 && h >= 1 && w < 1e5 && h < 1e5)) {
        why = "the page has no usable size";
        return false;
    }
    // Rendered at the size it takes on the card, so placing it hardly
    // resamples; a page printed unscaled at the printer's resolution.
    const PictureTurn turn = TurnFor(orientationRequested, static_cast<int>(std::lround(w * 100)),
                                     static_cast<int>(std::lround(h * 100)), pageWidth, pageHeight);
    // TurnFor gets the size in hundredths of a point, so a 612 x 792 point page goes in as 61200 x
    // 79200; a quarter turn swaps which side of the page meets the card's width.
    const bool across = turn == PictureTurn::kClockwise || turn == PictureTurn::kCounterClockwise;
    const double seenW = across ? h : w, seenH = across ? w : h;
    // Example: a 612 x 792 page, unturned, on a 1012 x 638 dot page gives fitScale min(1.65, 0.81)
    // = 0.81 and fillScale 1.65; kNone uses dpi / 72, so 300 dpi gives about 4.17 dots a point.
    const double fitScale = std::min(pageWidth / seenW, pageHeight / seenH);
    const double fillScale = std::max(pageWidth / seenW, pageHeight / seenH);
    const double scale = scaling == PictureScaling::kFit    ? fitScale
                         : scaling == PictureScaling::kFill ? fillScale
                                                            : std::max(1, dpi) / 72.0;
    // The limits are checked on the unturned size poppler will render, before rendering, so an
    // oversized page fails with a reason rather than after a huge image is allocated.
    const double dotsW = w * scale, dotsH = h * scale;
    if (dotsW > kMaxPictureSide || dotsH > kMaxPictureSide || dotsW * dotsH > double(kMaxPicturePixels)) {
        why = "the page is too large to print unscaled";
        return false;
    }
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_argb32);
    // scale is dots per point, so scale times 72 is the resolution poppler renders at: 0.81 gives
    // about 58 dpi.
    const poppler::image image = renderer.render_page(page.get(), scale * 72.0, scale * 72.0);
    if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) {
        why = "poppler could not render the page";
        return false;
    }
    // FromImage's RGB is then turned and placed on the pageWidth x pageHeight page that goes out.
    out = PlacePicture(FromImage(image), pageWidth, pageHeight, turn, scaling);
    return true;
}

void AddPdfFilter(pappl_system_t* system)
{
    // The null data pointer registered here is why PrintPdf ignores its last argument.
    papplSystemAddMIMEFilter(system, "application/pdf", kCardFormat, PrintPdf, nullptr);
}

}  // namespace zelvo::app

// PDF documents become cards: each page rendered by poppler at the size it
// takes on the card, then placed, turned and sent like a picture. CUPS
// "everywhere" queues, macOS, iOS and Windows send PDF; a PDF job is
// spooled, so a second client's job waits in the queue instead of being
// refused as raster is.
#pragma once

#include <memory>
#include <string>

#include <pappl/pappl.h>

#include "imaging/Picture.h"

namespace poppler {
class document;
}

namespace zelvo::app {

// A PDF page lands on the card whole unless the job asks otherwise: CUPS
// scales a page that does not fit the card to fit, and a card-sized page
// fills it either way.
PictureScaling PdfScalingFor(const char* printScaling);

class PdfDocument {
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // False, with the reason, when the file is not a PDF poppler opens or
    // needs a password.
    bool Open(const std::string& path, std::string& why);
    int Pages() const;
    // Page index (from 0) on a white page of pageWidth x pageHeight dots,
    // turned as orientation-requested asks (or as its shape says) and
    // scaled; dpi is the printer's, for a page printed unscaled.
    bool PageOnCard(int index, int pageWidth, int pageHeight, int dpi, int orientationRequested,
                    PictureScaling scaling, Picture& page, std::string& why) const;

private:
    std::unique_ptr<poppler::document> m_doc;
};

void AddPdfFilter(pappl_system_t* system);

}  // namespace zelvo::app

// A CUPS raster page header as the card layer's page: its geometry in dots,
// whether the filter can take the page at all (with the reason it gives
// when not) and the CardPage it becomes.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <cups/raster.h>

#include "card/CardPages.h"

namespace zelvo {

// Enum fields of a page header hold whatever the stream carried; read
// them as plain numbers (loading an out-of-range enum is undefined).
template <typename E>
unsigned Raw(const E& field)
{
    static_assert(sizeof(E) == sizeof(unsigned));
    unsigned v;
    std::memcpy(&v, &field, sizeof v);
    return v;
}

PageGeometry ComputeGeometry(const cups_page_header2_t& h);

// Byte value of a blank pixel, or nothing for a colour space we cannot print.
std::optional<std::uint8_t> WhiteValue(unsigned colorSpace);

// The card layer's view of a page with this geometry.
CardPage CardPageOf(const cups_page_header2_t& h, const PageGeometry& g);

// Why a page is refused ("DEBUG: ..." line), or empty when it is accepted:
// also every page the print-data path would not send or not read whole.
std::string ValidatePage(const cups_page_header2_t& h, const PageGeometry& g, int page);

// A page as the job flow sends it: the card layer's page, how it is
// dispatched and why it is refused (empty when accepted). Worked out once
// per page.
struct PagePlan {
    CardPage page;
    Dispatch dispatch;
    std::string refused;
};
PagePlan PlanPage(const cups_page_header2_t& h, int page);

}  // namespace zelvo

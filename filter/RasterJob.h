// rastertoqel's job: printer checks, options, the page loop and the wait
// for the end of the job. main() only wires the real host to it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <cups/raster.h>

#include "filter/JobSteps.h"
#include "imaging/FilterHost.h"

#include <cstring>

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

// Page geometry in dots, from one page header.
struct PageGeometry {
    std::uint32_t page_width = 0;
    std::uint32_t page_height = 0;
    std::uint32_t page_left = 0;
    std::uint32_t page_bottom = 0;
    std::uint32_t page_top = 0;
    std::uint32_t linesize = 0;
    std::uint32_t lineoffset = 0;
    // Set when a size is absurd or would overflow: the field at fault.
    std::string absurd;
};

// Largest page the filter accepts (page buffer): six times a CMYK card at
// 600 dpi (10 MiB). A larger page is no card, and its dump alone would
// write hundreds of megabytes.
inline constexpr std::uint64_t kMaxPageBytes = 64ull << 20;

PageGeometry ComputeGeometry(const cups_page_header2_t& h);

// Byte value of a blank pixel, or nothing for a colour space we cannot print.
std::optional<std::uint8_t> WhiteValue(unsigned colorSpace);

// Why a page is refused ("DEBUG: ..." line), or empty when it is accepted:
// also every page the print-data path would not send or not read whole.
std::string ValidatePage(const cups_page_header2_t& h, const PageGeometry& g, int page);

// nType and nColorType for OneCmdPrintingEx; nType -1 when the page is not sent.
struct Dispatch {
    int nType = -1;
    int nColorType = 0;
};
Dispatch ChooseDispatch(const cups_page_header2_t& h, int page);

// print-color-mode values that ask for a card without colour.
bool WantsGrey(const char* printColorMode);

// The steps on a page before it becomes a card side: the back of a card
// flipped on its short edge (Tumble) is turned a half turn, and a grey
// job's pixels become grey. Returns the byte count to send, which covers
// the whole page once it was turned.
std::size_t PreparePage(const cups_page_header2_t& h, const Dispatch& d, bool grey, std::span<std::uint8_t> page,
                        std::size_t length, const PageGeometry& g);

struct FilterEnv {
    const char* ppd = nullptr;
    const char* finalContentType = nullptr;
    // The job's language, as CUPS sets it for filters.
    const char* lcAll = nullptr;
    const char* lcMessages = nullptr;
    const char* lang = nullptr;
    const char* charset = nullptr;
};

// Runs one job; returns the process exit status (0 or 1).
int RunRasterFilter(int argc, char* argv[], FilterHost& host, const FilterEnv& env);
// The same job with a JPEG or PNG picture in place of the raster: the
// picture becomes one card page.
int RunPictureFilter(int argc, char* argv[], FilterHost& host, const FilterEnv& env);

}  // namespace zelvo

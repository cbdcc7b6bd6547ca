// rasterwrite [options] OUT IN.png [IN.png ...]: one raster page per picture.
#include "RasterWrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Prints the options and returns 2, the exit code main uses for any bad command line.
int Usage()
{
    std::fprintf(stderr, "usage: rasterwrite [options] OUT.ras IN.png [IN.png ...]\n"
                         "  --resolution 300|600     dots per inch (300)\n"
                         "  --colorspace rgb|cmyk|w|k|N  colour space (rgb)\n"
                         "  --bits 8|16              bits per colour (8)\n"
                         "  --duplex                 mark the pages two-sided\n"
                         "  --pwg                    write PWG raster (use --colorspace 19 for sRGB)\n"
                         "  --page-size WxH          page in points (154.35x243.15, a CR80 card)\n"
                         "  --rotate auto|0|cw|ccw   turn the picture before placing it (auto)\n"
                         "  --lines N                cupsHeight to announce (page height)\n"
                         "  --bbox L,B,R,T           imageable box in points (whole page)\n"
                         "  --page-size-name NAME    cupsPageSizeName (CR80)\n"
                         "OUT may be - for standard output.\n");
    return 2;
}

bool ParseColor(const char* v, unsigned& cs)
{
    // Names map to cups_cspace_t numbers (rgb 1, cmyk 6, w 0, k 3); anything else must be a whole
    // decimal number from 0 to 255, passed on unchanged.
    if (!std::strcmp(v, "rgb"))
        cs = 1;
    else if (!std::strcmp(v, "cmyk"))
        cs = 6;
    else if (!std::strcmp(v, "w"))
        cs = 0;
    else if (!std::strcmp(v, "k"))
        cs = 3;
    else {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        // Rejects an empty value and any trailing text, so "19x" fails while "19" is taken as
        // given.
        if (*v == '\0' || *end != '\0' || n < 0 || n > 255)
            return false;
        cs = unsigned(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    rasterwrite::PageSetup s;
    int i = 1;
    // Options are the leading arguments that start with "--". A lone "-" stops parsing, so it can
    // be OUT for standard output.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        const std::string opt = argv[i];
        if (opt == "--duplex") {
            s.duplex = true;
            continue;
        }
        if (opt == "--pwg") {
            s.pwg = true;
            continue;
        }
        // Every option below takes a value, so a last argument without one is a usage error.
        if (i + 1 >= argc)
            return Usage();
        const char* v = argv[++i];
        if (opt == "--resolution") {
            // atoi gives 0 for text that is not a number, which the check below rejects.
            s.resolution = unsigned(std::atoi(v));
            if (s.resolution != 300 && s.resolution != 600)
                return Usage();
        } else if (opt == "--colorspace") {
            if (!ParseColor(v, s.colorSpace))
                return Usage();
        } else if (opt == "--bits") {
            // The depth is not checked here; WriteRaster refuses any depth other than 8 or 16.
            s.bitsPerColor = unsigned(std::atoi(v));
        } else if (opt == "--page-size") {
            if (std::sscanf(v, "%fx%f", &s.widthPt, &s.heightPt) != 2)
                return Usage();
        } else if (opt == "--rotate") {
            const std::string r = v;
            if (r == "auto")
                s.rotate = rasterwrite::Rotate::Auto;
            else if (r == "0")
                s.rotate = rasterwrite::Rotate::None;
            else if (r == "cw")
                s.rotate = rasterwrite::Rotate::Cw;
            else if (r == "ccw")
                s.rotate = rasterwrite::Rotate::Ccw;
            else
                return Usage();
        } else if (opt == "--lines") {
            // Any negative number keeps the page height, since WriteRaster overrides only for
            // values of 0 or more.
            s.linesOverride = std::atoll(v);
        } else if (opt == "--bbox") {
            if (std::sscanf(v, "%f,%f,%f,%f", &s.bbox[0], &s.bbox[1], &s.bbox[2], &s.bbox[3]) != 4)
                return Usage();
            s.bboxSet = true;
        } else if (opt == "--page-size-name") {
            s.pageSizeName = v;
        } else {
            return Usage();
        }
    }
    // At least OUT and one picture must remain.
    if (argc - i < 2)
        return Usage();
    const std::string out = argv[i++];
    std::vector<rasterwrite::Picture> pages;
    std::string err;
    // Every picture is read before OUT is opened, so a bad PNG leaves no output file behind.
    for (; i < argc; ++i) {
        rasterwrite::Picture p;
        if (!rasterwrite::ReadPng(argv[i], p, err)) {
            std::fprintf(stderr, "rasterwrite: %s\n", err.c_str());
            return 1;
        }
        pages.push_back(std::move(p));
    }
    // Descriptor 1 is standard output, used when OUT is "-".
    int fd = 1;
    if (out != "-") {
        fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(out.c_str());
            return 1;
        }
    }
    const int rc = rasterwrite::WriteRaster(fd, pages, s, err);
    if (rc != 0)
        std::fprintf(stderr, "rasterwrite: %s\n", err.c_str());
    // Standard output is never closed. A close failure changes the result only when writing itself
    // succeeded, so the first error is the one reported.
    if (fd != 1 && close(fd) != 0 && rc == 0) {
        std::perror(out.c_str());
        return 1;
    }
    return rc;
}

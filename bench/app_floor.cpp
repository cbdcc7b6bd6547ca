// app_floor DESIGN WIDTH HEIGHT: the in-process floor of one card the
// printer application prints from a picture: the design decoded and placed
// on a page of WIDTH x HEIGHT dots, then the card pipeline (adjustments,
// panels, JPEGs, the "$PTS" frame) with the default options, all in one
// process with nothing in between. Prints two CPU times in ms: the first
// run's (memory taken fresh, as a server that returns it between jobs
// takes it for every card) and the median of the later ones (memory
// reused).
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "imaging/CKXCtrl_Print.h"
#include "imaging/Image.h"
#include "imaging/PictureLoad.h"
#include "imaging/PrintRecord.h"
#include "imaging/PrinterChannel.h"

namespace {

class QuietHost final : public zelvo::PrinterChannel {
public:
    bool Write(std::span<const std::uint8_t>) override { return true; }
    void Flush() override { }
    long Read(std::span<std::uint8_t>, std::chrono::milliseconds) override { return 0; }
    void Sleep(std::chrono::milliseconds) override { }
    void Log(std::string_view) override { }
    std::time_t Now() override { return 0; }
    std::string DumpDir() override { return "/nonexistent/"; }
};

double CpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: app_floor DESIGN WIDTH HEIGHT\n");
        return 2;
    }
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    std::vector<std::uint8_t> bytes;
    std::string why;
    const int fd = ::open(argv[1], O_RDONLY);
    if (fd < 0 || !zelvo::ReadPictureFile(fd, bytes, why)) {
        std::fprintf(stderr, "app_floor: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    ::close(fd);
    std::vector<double> ms;
    for (int run = 0; run < 7; ++run) {
        const double t0 = CpuMs();
        zelvo::Picture page;
        if (!zelvo::PictureOnPage(bytes, width, height, 0, zelvo::PictureScaling::kFill, page, why)) {
            std::fprintf(stderr, "app_floor: %s\n", why.c_str());
            return 1;
        }
        // The page as the pipeline takes it: a bottom-up BGR bitmap.
        zelvo::Image img;
        img.Create(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* s = page.At(x, y);
                std::uint8_t* d = img.At(x, height - 1 - y);
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        const std::vector<std::uint8_t> bmp = zelvo::EncodeBmp(img);
        QuietHost host;
        CKXCtrl_Print pipe;
        pipe.SetHost(&host);
        pipe.TakeOptions(zelvo::kDefaultPrintOption);
        std::vector<std::uint8_t> jpeg, frame;
        const int n = pipe.MakeImageBuf(0x00, bmp, static_cast<int>(bmp.size()), width, height, jpeg);
        int length = 0;
        pipe.KX_PTSCmdExecute(0x00, frame, length, jpeg, n);
        ms.push_back(CpuMs() - t0);
    }
    const double first = ms.front();
    std::sort(ms.begin() + 1, ms.end());
    std::printf("%.1f %.1f\n", first, ms[1 + (ms.size() - 1) / 2]);
    return 0;
}

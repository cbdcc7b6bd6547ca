// The filter's page path, fed from memory: the input is the job's raster
// stream, read by libcups from a memory file, through the page checks, the
// page buffer and the card image pipeline to the "$PTS" frame. The printer
// acknowledges everything (job state 0, firmware 0300). An input that
// starts with "OPT:" carries the job's options up to its first line end.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "fuzz/CardPpd.h"
#include "fuzz/FakePrinter.h"
#include "fuzz/FuzzInput.h"
#include "filter/MX4100.h"
#include "filter/RasterJob.h"

namespace {

std::filesystem::path g_dir;
std::string g_ppd;
int g_memfd = -1;
zfuzz::FakePrinter g_printer;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char tmpl[] = "/tmp/fuzz-raster-XXXXXX";
    if (!::mkdtemp(tmpl))
        zfuzz::Violation("mkdtemp");
    g_dir = tmpl;
    g_ppd = (g_dir / "card.ppd").string();
    std::ofstream(g_ppd) << zfuzz::kCardPpd << zfuzz::kCardPpdArea;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    });
    g_memfd = ::memfd_create("raster", MFD_CLOEXEC);
    if (g_memfd < 0)
        zfuzz::Violation("memfd_create");
    g_printer.responder = zfuzz::IdleAnswer;
    g_printer.dumpDir = g_dir.string() + "/";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zfuzz::HeapCopy input({data, size});
    std::string_view rest = input.text();
    std::string options;
    if (rest.starts_with("OPT:")) {
        const std::size_t end = rest.find('\n');
        options = rest.substr(4, end == std::string_view::npos ? std::string_view::npos : end - 4);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    if (::ftruncate(g_memfd, 0) != 0 ||
        ::pwrite(g_memfd, rest.data(), rest.size(), 0) != static_cast<ssize_t>(rest.size()))
        zfuzz::Violation("memfd write");

    std::vector<std::string> args{
        "rastertoqel", "1", "user", "title", "1", options, "/proc/self/fd/" + std::to_string(g_memfd)};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    const zelvo::FilterEnv env{g_ppd.c_str(), nullptr};
    const int status = zelvo::RunRasterFilter(static_cast<int>(argv.size()), argv.data(), g_printer, env);
    zfuzz::Check(status == 0 || status == 1, "exit status other than 0 or 1");
    return 0;
}

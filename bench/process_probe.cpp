// Helper of bench/peak_memory.sh.
//   process-probe run OUT -- CMD ARGS...   runs CMD and writes the child's
//       rusage to OUT: "user_s system_s maxrss_kib minor_faults"
//   process-probe targets                  the SIMD targets this processor
//       runs (ZELVO_SIMD names), best first, on one line
//   process-probe floor N CARD-DIR...      the JPEG floor: decodes the panels
//       a card's frame carried, then times the pipeline's own encoder on the
//       same panels in this process (CPU seconds, median of N rounds)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/Image.h"
#include "imaging/ImageFxWide.h"
#include "imaging/JpegEncode.h"

namespace {

int Run(const char* out, char** argv)
{
    const pid_t pid = fork();
    if (pid < 0)
        return 127;
    if (pid == 0) {
        execvp(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, 0, &ru) < 0)
        if (errno != EINTR)
            return 127;
    const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    if (FILE* f = std::fopen(out, "w")) {
        std::fprintf(f, "%.6f %.6f %ld %ld\n", secs(ru.ru_utime), secs(ru.ru_stime), ru.ru_maxrss, ru.ru_minflt);
        std::fclose(f);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct DecodeError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr c) { std::longjmp(reinterpret_cast<DecodeError*>(c->err)->jump, 1); }

// The quality whose scaled standard luminance table starts with the
// file's first two entries (16 and 11 at quality 50).
int QualityOf(const JQUANT_TBL* t)
{
    for (int q = 100; q >= 1; --q) {
        const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
        const auto at = [scale](int base) { return std::clamp((base * scale + 50) / 100, 1, 255); };
        if (t && t->quantval[0] == at(16) && t->quantval[1] == at(11))
            return q;
    }
    return 90;
}

bool Decode(const std::vector<std::uint8_t>& bytes, zelvo::Image& img)
{
    jpeg_decompress_struct c{};
    DecodeError err{};
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_EXT_BGR;
    img.jpegQuality = QualityOf(c.quant_tbl_ptrs[0]);
    img.xdpi = c.X_density;
    img.ydpi = c.Y_density;
    jpeg_start_decompress(&c);
    img.Reshape(static_cast<int>(c.output_width), static_cast<int>(c.output_height));
    while (c.output_scanline < c.output_height) {
        // The file holds the top row first; the image keeps it last.
        JSAMPROW row = img.Row(img.height - 1 - static_cast<int>(c.output_scanline));
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return true;
}

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int Floor(int rounds, int argc, char** argv)
{
    std::vector<zelvo::Image> panels;
    for (int i = 0; i < argc; ++i)
        for (const auto& e : std::filesystem::directory_iterator(argv[i])) {
            if (e.path().extension() != ".jpg")
                continue;
            FILE* f = std::fopen(e.path().c_str(), "rb");
            if (!f)
                return 1;
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(e.file_size()));
            const bool read = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
            std::fclose(f);
            panels.emplace_back();
            if (!read || !Decode(bytes, panels.back())) {
                std::fprintf(stderr, "%s: cannot decode\n", e.path().c_str());
                return 1;
            }
        }
    if (panels.empty())
        return 1;
    std::vector<std::uint8_t> out;
    std::string error;
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = CpuSeconds();
        for (const auto& p : panels)
            zelvo::EncodeJpeg(p, out, error);
        times.push_back(CpuSeconds() - t0);
    }
    std::sort(times.begin(), times.end());
    std::printf("%.6f %zu\n", times[times.size() / 2], panels.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "run") == 0 && std::strcmp(argv[3], "--") == 0)
        return Run(argv[2], argv + 4);
    if (argc == 2 && std::strcmp(argv[1], "targets") == 0) {
        const auto targets = zelvo::simd::Targets();
        for (std::size_t i = 0; i < targets.size(); ++i)
            std::printf("%s%s", i ? " " : "", targets[i].c_str());
        std::printf("\n");
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "floor") == 0)
        return Floor(std::max(1, std::atoi(argv[2])), argc - 3, argv + 3);
    std::fprintf(stderr, "usage: process-probe run OUT -- CMD ARGS... | targets | floor ROUNDS CARD-DIR...\n");
    return 2;
}

// imagetoqel: a JPEG or PNG card design in, card print data out. The job
// flow is rastertoqel's; only the page comes from the picture.
#include <cstdlib>

#include "filter/RasterJob.h"
#include "filter/StdioHost.h"

int main(int argc, char* argv[])
{
    zelvo::StdioHost host;
    const zelvo::FilterEnv env{std::getenv("PPD"),    std::getenv("FINAL_CONTENT_TYPE"),
                               std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                               std::getenv("LANG"),   std::getenv("CHARSET"),
                               std::getenv("CUPS_CACHEDIR"), std::getenv("PRINTER"),
                               std::getenv("DEVICE_URI")};
    const int status = zelvo::RunPictureFilter(argc, argv, host, env);
    // Pending partial text ends as a whole line before the exit.
    host.Finish();
    return status;
}

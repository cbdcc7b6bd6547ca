// imagetoqel: a JPEG or PNG card design in, card print data out. The job
// flow is rastertoqel's; only the page comes from the picture.
#include <cstdlib>

#include "filter/RasterJob.h"
#include "filter/StdioHost.h"

int main(int argc, char* argv[])
{
    zelvo::StdioHost host;
    const zelvo::FilterEnv env{std::getenv("PPD"), std::getenv("FINAL_CONTENT_TYPE")};
    return zelvo::RunPictureFilter(argc, argv, host, env);
}

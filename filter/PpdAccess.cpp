#include "filter/PpdAccess.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

namespace zelvo {

void PpdFile::Closer::operator()(void* p) const { ppdClose(static_cast<ppd_file_t*>(p)); }

PpdFile PpdFile::Open(const char* path)
{
    PpdFile f;
    ppd_file_t* ppd = path ? ppdOpenFile(path) : nullptr;
    if (ppd) {
        f.m_ppd.reset(ppd);
    } else {
        int line = 0;
        const ppd_status_t status = ppdLastError(&line);
        f.error = ppdErrorString(status);
        f.line = line;
    }
    return f;
}

std::string PpdFile::PwgNameOf(const char* name) const
{
    if (!m_ppd || !name || !*name)
        return {};
    auto* ppd = static_cast<ppd_file_t*>(m_ppd.get());
    ppd_size_t* size = ppdPageSize(ppd, name);
    if (!size)
        return {};
    if (const pwg_media_t* media = pwgMediaForPPD(size->name))
        return media->pwg;
    // A custom PPD size: the PWG name made from its dimensions.
    if (const pwg_media_t* media = pwgMediaForSize(PWG_FROM_POINTS(size->width), PWG_FROM_POINTS(size->length)))
        return media->pwg;
    return {};
}

}  // namespace zelvo

#pragma GCC diagnostic pop

/*
 * Wraps the deprecated libcups PPD API behind PpdFile so the rest of the filter never handles
 * ppd_file_t. Open either loads the file or keeps libcups' error text and the line where parsing
 * stopped. Mark applies the PPD defaults and then the job's options, and the query methods read
 * the marked state afterwards. The handle is a type-erased pointer that ppdClose releases, so the
 * header needs no PPD declarations. Each method returns empty or false on a file that did not
 * open.
 */
#include "filter/PpdAccess.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

namespace zelvo {

// Called only for a non-null pointer, because unique_ptr skips its deleter when it is empty.
void PpdFile::Closer::operator()(void* p) const { ppdClose(static_cast<ppd_file_t*>(p)); }

PpdFile PpdFile::Open(const char* path)
{
    PpdFile f;
    // Without a path libcups still says why (its own error text).
    ppd_file_t* ppd = ppdOpenFile(path);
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
    // A standard PPD size name maps straight to its PWG media; only when it does not is the size
    // looked up by its width and length in points.
    if (const pwg_media_t* media = pwgMediaForPPD(size->name))
        return media->pwg;
    // A custom PPD size: the PWG name made from its dimensions.
    if (const pwg_media_t* media = pwgMediaForSize(PWG_FROM_POINTS(size->width), PWG_FROM_POINTS(size->length)))
        return media->pwg;
    return {};
}

void PpdFile::Mark(int num_options, cups_option_t* options)
{
    if (!m_ppd)
        return;
    auto* ppd = static_cast<ppd_file_t*>(m_ppd.get());
    ppdMarkDefaults(ppd);
    cupsMarkOptions(ppd, num_options, options);
}

std::vector<std::pair<std::string, std::string>> PpdFile::UnnamedChoices(int num_options, cups_option_t* options) const
{
    std::vector<std::pair<std::string, std::string>> out;
    if (!m_ppd)
        return out;
    auto* ppd = static_cast<ppd_file_t*>(m_ppd.get());
    // Options the job named are skipped. Every other option reports its marked choice, or the PPD
    // default when nothing is marked, so the list follows the job only after Mark.
    for (ppd_option_t* o = ppdFirstOption(ppd); o; o = ppdNextOption(ppd)) {
        if (cupsGetOption(o->keyword, num_options, options))
            continue;
        const ppd_choice_t* c = ppdFindMarkedChoice(ppd, o->keyword);
        out.emplace_back(o->keyword, c ? c->choice : o->defchoice);
    }
    return out;
}

std::string PpdFile::MarkedChoice(const char* keyword) const
{
    if (!m_ppd)
        return {};
    const ppd_choice_t* c = ppdFindMarkedChoice(static_cast<ppd_file_t*>(m_ppd.get()), keyword);
    return c ? c->choice : std::string{};
}

bool PpdFile::MarkedSize(Size& out) const
{
    if (!m_ppd)
        return false;
    // A null name asks libcups for the marked size.
    const ppd_size_t* s = ppdPageSize(static_cast<ppd_file_t*>(m_ppd.get()), nullptr);
    if (!s)
        return false;
    out = {s->name, s->width, s->length, s->left, s->bottom, s->right, s->top};
    return true;
}

}  // namespace zelvo

#pragma GCC diagnostic pop

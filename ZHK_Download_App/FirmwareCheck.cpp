/*
 * Classifies a chosen firmware path: the platform probe rules out missing, unreadable and
 * non-regular files with a reason, an empty file is refused too, and any other file is Usable or
 * OtherName by its extension alone.
 */
#include "ZHK_Download_App/FirmwareCheck.h"

#include "control/TextCodec.h"
#include "platform/Files.h"
#include "platform/Folders.h"

#include <algorithm>
#include <cctype>

namespace zelvo::app {

FirmwareFileCheck CheckFirmwareFile(const std::string& path, const DialogTexts& texts)
{
    FirmwareFileCheck check;
    // The platform layer takes the UTF-8 path to the system whole: any
    // letter of a folder's name, and long paths on Windows.
    std::string why;
    switch (platform::ProbeFile(path, check.size, why)) {
    case platform::FileState::Missing:
    case platform::FileState::Unreadable: check.reason = path + ": " + why; return check;
    case platform::FileState::NotRegular: check.reason = StrPrintf(texts.notRegular, path.c_str()); return check;
    case platform::FileState::Regular: break;
    }
    // The verdict stays at its default, Unusable.
    if (check.size == 0) {
        check.reason = StrPrintf(texts.emptyFile, path.c_str());
        return check;
    }
    // Finds the name after the last separator and lowercases it; "/fw/A.RBN" gives "a.rbn", which
    // is Usable.
    std::size_t from = path.size();
    while (from > 0 && !platform::IsPathSeparator(path[from - 1]))
        --from;
    std::string name = path.substr(from);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    check.verdict = name.ends_with(".rbn") ? FirmwareFileCheck::Verdict::Usable : FirmwareFileCheck::Verdict::OtherName;
    return check;
}

}  // namespace zelvo::app

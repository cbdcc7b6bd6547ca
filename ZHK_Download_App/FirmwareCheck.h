// The one check of a chosen firmware file, for the dialog and the command
// line alike: nothing is sent from a file that cannot be an image, and a
// name that is not "*.rbn" needs the user's word.
#pragma once

#include "ZHK_Download_App/DialogTexts.h"

#include <cstdint>
#include <string>

namespace zelvo::app {

struct FirmwareFileCheck {
    enum class Verdict {
        Usable,
        Unusable,  // missing, unreadable, not a regular file or empty
        OtherName,  // usable, but the name does not end in .rbn (any case)
    };
    Verdict verdict = Verdict::Unusable;
    std::string reason;  // why it is unusable, in the user's language
    std::uint64_t size = 0;
};

[[nodiscard]] FirmwareFileCheck CheckFirmwareFile(const std::string& path, const DialogTexts& texts);

}  // namespace zelvo::app

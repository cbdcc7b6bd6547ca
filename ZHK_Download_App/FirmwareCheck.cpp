#include "ZHK_Download_App/FirmwareCheck.h"

#include "control/TextCodec.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace zelvo::app {

FirmwareFileCheck CheckFirmwareFile(const std::string& path, const DialogTexts& texts)
{
    namespace fs = std::filesystem;
    FirmwareFileCheck check;
    std::error_code ec;
    // The type first: opening a FIFO or a device to test it could block.
    const fs::file_status st = fs::status(path, ec);
    if (ec) {
        check.reason = path + ": " + ec.message();
        return check;
    }
    if (!fs::is_regular_file(st)) {
        check.reason = StrPrintf(texts.notRegular, path.c_str());
        return check;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        check.reason = path + ": " + std::strerror(errno);
        return check;
    }
    check.size = fs::file_size(path, ec);
    if (ec) {
        check.reason = path + ": " + ec.message();
        return check;
    }
    if (check.size == 0) {
        check.reason = StrPrintf(texts.emptyFile, path.c_str());
        return check;
    }
    std::string name = fs::path(path).filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    check.verdict = name.ends_with(".rbn") ? FirmwareFileCheck::Verdict::Usable : FirmwareFileCheck::Verdict::OtherName;
    return check;
}

}  // namespace zelvo::app

#include "ZHK_Download_App/FirmwareCheck.h"

#include "control/TextCodec.h"
#include "platform/Files.h"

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
    // UTF-8 in, the system's own path type out: any letter of a folder's
    // name reaches the file (Windows would read a plain string as ANSI).
    const fs::path file = platform::SystemPath(path);
    // The type first: opening a FIFO or a device to test it could block.
    const fs::file_status st = fs::status(file, ec);
    if (ec) {
        check.reason = path + ": " + ec.message();
        return check;
    }
    if (!fs::is_regular_file(st)) {
        check.reason = StrPrintf(texts.notRegular, path.c_str());
        return check;
    }
#ifdef _WIN32
    std::FILE* const opened = ::_wfopen(file.c_str(), L"rb");
#else
    std::FILE* const opened = std::fopen(file.c_str(), "rb");
#endif
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> readable(opened, std::fclose);
    if (!readable) {
        check.reason = path + ": " + std::strerror(errno);
        return check;
    }
    check.size = fs::file_size(file, ec);
    if (ec) {
        check.reason = path + ": " + ec.message();
        return check;
    }
    if (check.size == 0) {
        check.reason = StrPrintf(texts.emptyFile, path.c_str());
        return check;
    }
    std::string name = platform::Utf8FromPath(file.filename());
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    check.verdict = name.ends_with(".rbn") ? FirmwareFileCheck::Verdict::Usable : FirmwareFileCheck::Verdict::OtherName;
    return check;
}

}  // namespace zelvo::app

#include "platform/Folders.h"

#include <windows.h>
#include <shlobj.h>

#include <array>
#include <cstdlib>

#include "platform/Acl_win32.h"

namespace zelvo::platform {

namespace {

std::string FolderOf(const std::string& file)
{
    const auto at = file.find_last_of("\\/");
    return at == std::string::npos ? std::string() : file.substr(0, at);
}

std::string ModuleFile(HMODULE module)
{
    std::array<char, MAX_PATH + 1> name{};
    const DWORD n = ::GetModuleFileNameA(module, name.data(), MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return {};
    return std::string(name.data(), n);
}

}  // namespace

std::string ConfigFolder()
{
    if (const char* dir = std::getenv("ZELVO_CONFIG_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    // Per user and per machine, never roamed: logs and dumps stay local.
    std::array<char, MAX_PATH> local{};
    if (SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local.data())))
        return std::string(local.data()) + "\\Zelvo";
    if (const char* env = std::getenv("LOCALAPPDATA"); env != nullptr && *env != '\0')
        return std::string(env) + "\\Zelvo";
    return "Zelvo";
}

std::string ModuleOrProgramFolder(std::span<const char* const> modules)
{
    for (const char* name : modules) {
        if (HMODULE module = ::GetModuleHandleA(name); module != nullptr) {
            const std::string file = ModuleFile(module);
            if (!file.empty())
                return FolderOf(file);
        }
    }
    return FolderOf(ModuleFile(nullptr));
}

bool IsFolder(const std::string& path)
{
    const DWORD a = ::GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PathExists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool FileSizeOf(const std::string& path, std::uint64_t& size)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    return true;
}

bool MakeFolder(const std::string& path)
{
    LogFilesSecurity security;
    if (::CreateDirectoryA(path.c_str(), security.attributes()))
        return true;
    // An existing folder counts; a refusal for lack of access does not.
    return ::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool RemoveFolder(const std::string& path) { return ::RemoveDirectoryA(path.c_str()) != 0; }

std::vector<std::string> ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry{};
    const HANDLE find = ::FindFirstFileA((path + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        names.emplace_back(entry.cFileName);
    } while (::FindNextFileA(find, &entry));
    ::FindClose(find);
    return names;
}

bool CopyNoOverwrite(const std::string& from, const std::string& to)
{
    return ::CopyFileA(from.c_str(), to.c_str(), TRUE) != 0;
}

void DeleteFileQuietly(const std::string& path)
{
    ::DeleteFileA(path.c_str());
    ::SetLastError(0);
}

}  // namespace zelvo::platform

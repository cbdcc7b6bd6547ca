/*
 * Windows versions of the folder routines, taking UTF-8 paths and converting them with WidePath
 * and WideToUtf8. The configuration folder comes from ZELVO_CONFIG_DIR, then the shell's local
 * application data, then LOCALAPPDATA, and finally the relative "Zelvo". The module folder is
 * looked up among modules already loaded, falling back to the program file. MakeFolder applies the
 * log files' security descriptor.
 */
#include "platform/Folders.h"

#include <windows.h>
#include <shlobj.h>

#include <array>
#include <cstdlib>

#include "platform/Acl_win32.h"
#include "platform/WidePath_win32.h"

namespace zelvo::platform {

namespace {

std::string FolderOf(const std::string& file)
{
    // Either separator ends the folder: "C:\a\b.exe" gives "C:\a"; a name without a separator
    // gives an empty string.
    const auto at = file.find_last_of("\\/");
    return at == std::string::npos ? std::string() : file.substr(0, at);
}

std::string ModuleFile(HMODULE module)
{
    // Programs may live in long paths; the call cuts the name to the size.
    std::wstring name(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    // A result equal to the buffer size means the name was cut, so it counts as failure rather
    // than returning a partial path.
    if (n == 0 || n >= name.size())
        return {};
    name.resize(n);
    return WideToUtf8(name);
}

// An environment variable in UTF-8; empty when unset.
std::string Environment(const wchar_t* name)
{
    const wchar_t* value = ::_wgetenv(name);
    return value != nullptr ? WideToUtf8(value) : std::string();
}

}  // namespace

std::string ConfigFolder()
{
    if (std::string dir = Environment(L"ZELVO_CONFIG_DIR"); !dir.empty())
        return dir;
    // Per user and per machine, never roamed: logs and dumps stay local.
    // The user's name may hold any letter: the wide call.
    std::array<wchar_t, MAX_PATH> local{};
    // SHGetFolderPathW writes into a buffer of MAX_PATH wide characters.
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local.data())))
        return WideToUtf8(local.data()) + "\\Zelvo";
    if (std::string env = Environment(L"LOCALAPPDATA"); !env.empty())
        return env + "\\Zelvo";
    // A relative result resolves against the current folder.
    return "Zelvo";
}

std::string ModuleOrProgramFolder(std::span<const char* const> modules)
{
    for (const char* name : modules) {
        // GetModuleHandleA finds only modules already loaded and loads none; the first named
        // module whose file name can be read wins.
        if (HMODULE module = ::GetModuleHandleA(name); module != nullptr) {
            const std::string file = ModuleFile(module);
            if (!file.empty())
                return FolderOf(file);
        }
    }
    // A null module means the program's own file; if its name cannot be read, FolderOf gets an
    // empty string and returns empty.
    return FolderOf(ModuleFile(nullptr));
}

bool IsFolder(const std::string& path)
{
    const DWORD a = ::GetFileAttributesW(WidePath(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PathExists(const std::string& path)
{
    return ::GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FileSizeOf(const std::string& path, std::uint64_t& size)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    return true;
}

bool MakeFolder(const std::string& path)
{
    LogFilesSecurity security;
    // The security descriptor applies only to a newly created folder.
    if (::CreateDirectoryW(WidePath(path).c_str(), security.attributes()))
        return true;
    // An existing folder counts; a refusal for lack of access does not.
    return ::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool RemoveFolder(const std::string& path) { return ::RemoveDirectoryW(WidePath(path).c_str()) != 0; }

std::vector<std::string> ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    // The pattern "\*" matches every entry, "." and ".." included; FindFirstFileW already fills
    // the first one, hence the do-while.
    const HANDLE find = ::FindFirstFileW(WidePath(path + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        names.push_back(WideToUtf8(entry.cFileName));
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    return names;
}

bool CopyNoOverwrite(const std::string& from, const std::string& to)
{
    // TRUE makes the copy fail when the target exists.
    return ::CopyFileW(WidePath(from).c_str(), WidePath(to).c_str(), TRUE) != 0;
}

void DeleteFileQuietly(const std::string& path)
{
    ::DeleteFileW(WidePath(path).c_str());
    ::SetLastError(0);
}

}  // namespace zelvo::platform

// What the Win32 layer takes from the system: the configuration folder,
// the default language (ctest runs this program once per language, with
// ZELVO_EXPECT_LANG naming the identifier Wine must report), and the
// Korean code page of older message files.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <vector>
#include <string>

#include "control/CKXMessage.h"
#include "control/TextCodec.h"
#include "platform/Console_win32.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Language.h"
#include "platform/WidePath_win32.h"

namespace zp = zelvo::platform;

namespace {

TEST(Win32System, ConfigFolderIsLocalAppDataUnlessOverridden)
{
    ::_putenv_s("ZELVO_CONFIG_DIR", "C:\\cfg");
    EXPECT_EQ(zp::ConfigFolder(), "C:\\cfg");
    ::_putenv_s("ZELVO_CONFIG_DIR", "");
    const std::string folder = zp::ConfigFolder();
    const std::string tail = "\\AppData\\Local\\Zelvo";
    ASSERT_GE(folder.size(), tail.size());
    EXPECT_EQ(folder.substr(folder.size() - tail.size()), tail) << folder;
}

TEST(Win32System, ProgramFolderWhenNoProfileModuleIsLoaded)
{
    const char* none[] = {"zelvo_absent.dll"};
    char self[MAX_PATH]{};
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string expected(self);
    expected.resize(expected.find_last_of('\\'));
    EXPECT_EQ(zp::ModuleOrProgramFolder(none), expected);
    // kernel32 is always loaded: its folder wins.
    const char* loaded[] = {"zelvo_absent.dll", "kernel32.dll"};
    EXPECT_NE(zp::ModuleOrProgramFolder(loaded), expected);
}

TEST(Win32System, SystemLanguageSelectsTheTexts)
{
    const char* expected = std::getenv("ZELVO_EXPECT_LANG");
    if (expected == nullptr || *expected == '\0')
        GTEST_SKIP() << "ZELVO_EXPECT_LANG not set";
    const auto id = static_cast<std::uint16_t>(std::strtoul(expected, nullptr, 16));
    EXPECT_EQ(CKXMessage::LanguageFromEnvironment(), id);
    const CKXMessage message;
    EXPECT_EQ(message.GetResultMessage(21), id == 0x0412 ? "매개변수 오류" : "Invalid Parameter");
}

TEST(Win32System, CodePage949AsIconvReadsIt)
{
    const std::string cp949 = "\xb8\xc5\xb0\xb3\xba\xaf\xbc\xf6 \xbf\xc0\xb7\xf9";
    EXPECT_EQ(zelvo::Cp949ToUtf8(cp949), std::optional<std::string>("매개변수 오류"));
    EXPECT_EQ(zelvo::Cp949ToUtf8("OK"), std::optional<std::string>("OK"));
    EXPECT_EQ(zelvo::Cp949ToUtf8(""), std::optional<std::string>(""));
    // A lead byte without its trail byte does not decode.
    const auto cut = zelvo::Cp949ToUtf8("A\xb8");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->substr(0, 1), "A");
    EXPECT_NE(cut->find('?'), std::string::npos);
}

// Korean, accented and emoji folder names, and a path beyond 260
// characters: every file call of the platform layer reaches the file.
TEST(Win32System, FilesInAnyFolderNameAndBeyondTheOldPathLimit)
{
    wchar_t temp[MAX_PATH]{};
    ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    const std::string base =
        zp::WideToUtf8(temp) + "zelvo-wide-" + std::to_string(::GetCurrentProcessId());
    std::string folder = base;
    ASSERT_TRUE(zp::MakeFolder(folder));
    for (const char* name : {"펌웨어", "Café Crème", "🖨️ printer"}) {
        folder += "\\" + std::string(name);
        ASSERT_TRUE(zp::MakeFolder(folder)) << "error " << ::GetLastError() << " for " << folder.size();
    }
    while (folder.size() <= 300) {
        folder += "\\" + std::string(60, 'd');
        ASSERT_TRUE(zp::MakeFolder(folder)) << folder.size();
    }
    const std::string file = folder + "\\새 펌웨어.rbn";
    const std::string bytes = "ESC!DFW image";
    ASSERT_TRUE(zp::AppendToFile(file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    std::string back;
    EXPECT_TRUE(zp::ReadWholeFile(file, back, 1024));
    EXPECT_EQ(back, bytes);
    std::uint64_t size = 0;
    EXPECT_TRUE(zp::FileSizeOf(file, size));
    EXPECT_EQ(size, bytes.size());
    EXPECT_TRUE(zp::PathExists(file));
    const auto names = zp::ListFolder(folder);
    EXPECT_NE(std::find(names.begin(), names.end(), "새 펌웨어.rbn"), names.end());
    // The firmware file's check before a download.
    std::string why;
    size = 0;
    EXPECT_EQ(zp::ProbeFile(file, size, why), zp::FileState::Regular) << why;
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(zp::ProbeFile(folder, size, why), zp::FileState::NotRegular);
    EXPECT_EQ(zp::ProbeFile(folder + "\\없음.rbn", size, why), zp::FileState::Missing);
    EXPECT_FALSE(why.empty());

    zp::DeleteFileQuietly(file);
    EXPECT_FALSE(zp::PathExists(file));
    while (folder.size() >= base.size()) {
        EXPECT_TRUE(zp::RemoveFolder(folder)) << folder;
        folder.resize(folder.find_last_of('\\') == std::string::npos ? 0 : folder.find_last_of('\\'));
    }
}

// Wine does not enforce the old limit, so the prefix itself is checked.
TEST(Win32System, LongPathsGetTheExtendedForm)
{
    const std::wstring shortPath = L"C:\\fw\\펌웨어\\a.rbn";
    EXPECT_EQ(zp::LongPathForm(shortPath), shortPath);
    const std::wstring tail(300, L'x');
    EXPECT_EQ(zp::LongPathForm(L"C:\\fw\\" + tail), L"\\\\?\\C:\\fw\\" + tail);
    // '/' and ".." are resolved first: the extended form takes names literally.
    EXPECT_EQ(zp::LongPathForm(L"C:/fw/old/../" + tail), L"\\\\?\\C:\\fw\\" + tail);
    EXPECT_EQ(zp::LongPathForm(L"\\\\server\\share\\" + tail), L"\\\\?\\UNC\\server\\share\\" + tail);
    // Device names and paths already in the extended form stay as they are.
    const std::wstring pipe = L"\\\\.\\pipe\\" + tail;
    EXPECT_EQ(zp::LongPathForm(pipe), pipe);
    const std::wstring extended = L"\\\\?\\C:\\" + tail;
    EXPECT_EQ(zp::LongPathForm(extended), extended);
    // A relative long path becomes absolute.
    const std::wstring relative = zp::LongPathForm(tail);
    EXPECT_EQ(relative.substr(0, 4), L"\\\\?\\");
    EXPECT_EQ(relative.substr(relative.size() - tail.size()), tail);
    EXPECT_EQ(zp::WidePath("C:\\fw\\펌웨어"), L"C:\\fw\\펌웨어");
}

// What Explorer's Properties show and what Windows reads before a program
// starts: the version resource and the manifest of both programs (ctest
// names them in ZELVO_PROGRAMS).
TEST(Win32System, ProgramsCarryVersionAndManifest)
{
    const char* programs = std::getenv("ZELVO_PROGRAMS");
    const char* version = std::getenv("ZELVO_EXPECT_VERSION");
    if (programs == nullptr || version == nullptr)
        GTEST_SKIP() << "ZELVO_PROGRAMS and ZELVO_EXPECT_VERSION not set";
    std::string list = programs;
    while (!list.empty()) {
        const std::string program = list.substr(0, list.find(';'));
        list.erase(0, std::min(list.size(), program.size() + 1));
        SCOPED_TRACE(program);
        const std::wstring path = zp::Utf8ToWide(program);
        DWORD unused = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &unused);
        ASSERT_GT(size, 0u) << "no version resource";
        std::vector<std::uint8_t> info(size);
        ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
        for (const wchar_t* field : {L"FileVersion", L"ProductVersion"}) {
            void* value = nullptr;
            UINT length = 0;
            const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + field;
            ASSERT_TRUE(::VerQueryValueW(info.data(), query.c_str(), &value, &length));
            EXPECT_EQ(zp::WideToUtf8(static_cast<const wchar_t*>(value)), version);
        }
        void* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", &fixed, &length));
        EXPECT_EQ(static_cast<VS_FIXEDFILEINFO*>(fixed)->dwSignature, 0xFEEF04BDu);

        HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr);
        HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        ASSERT_NE(found, nullptr) << "no manifest";
        const char* text = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
        const std::string manifest(text, ::SizeofResource(module, found));
        EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
        if (program.find("Zelvo_Download") != std::string::npos) {
            EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
            EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
        }
        ::FreeLibrary(module);
    }
}

// Korean through a console whose code page is 949 reads back as written,
// and the console's code page is left as it was; a file gets UTF-8.
TEST(Win32System, KoreanOnAConsoleAndInAFile)
{
    const std::string line = "[iError] 1002 - 0: [장치] 찾기 실패 C:\\fw\\펌웨어\\새 펌웨어.rbn\n";
    const std::wstring expected = L"[iError] 1002 - 0: [장치] 찾기 실패 C:\\fw\\펌웨어\\새 펌웨어.rbn";
    // The console the program runs in (Wine makes one on a terminal), else
    // a new one.
    const auto openConsole = [] {
        return ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    };
    HANDLE console = openConsole();
    if (console == INVALID_HANDLE_VALUE && ::AllocConsole())
        console = openConsole();
    if (console == INVALID_HANDLE_VALUE && std::getenv("ZELVO_NEED_CONSOLE") != nullptr)
        FAIL() << "no console (error " << ::GetLastError() << ")";
    if (console == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "no console here (error " << ::GetLastError() << "); ctest runs this on a terminal";
    ASSERT_TRUE(::SetConsoleOutputCP(949));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(console, &info));
    COORD at{0, info.dwCursorPosition.Y};
    if (info.dwCursorPosition.X != 0) {
        DWORD n = 0;
        ::WriteConsoleW(console, L"\n", 1, &n, nullptr);
        ++at.Y;
    }
    {
        zp::ConsoleStream out(console);
        ASSERT_TRUE(out.IsConsole());
        // Written in two pieces that split a Hangul syllable's bytes.
        out << line.substr(0, 24) << std::flush << line.substr(24) << std::flush;
    }
    std::wstring shown(expected.size(), L'\0');
    DWORD got = 0;
    ASSERT_TRUE(::ReadConsoleOutputCharacterW(console, shown.data(), static_cast<DWORD>(shown.size()), at, &got));
    shown.resize(got);
    // A cell holds a character; wide ones may take two cells on some consoles.
    shown.erase(std::remove(shown.begin(), shown.end(), L'\0'), shown.end());
    EXPECT_EQ(shown.substr(0, expected.size()), expected.substr(0, shown.size()));
    EXPECT_EQ(::GetConsoleOutputCP(), 949u);
    ::CloseHandle(console);

    wchar_t temp[MAX_PATH]{};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"zelvo-console-" + std::to_wstring(::GetCurrentProcessId()) + L".txt";
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        zp::ConsoleStream out(file);
        EXPECT_FALSE(out.IsConsole());
        out << line << std::flush;
    }
    ::CloseHandle(file);
    std::string bytes;
    EXPECT_TRUE(zp::ReadWholeFile(zp::WideToUtf8(path), bytes, 4096));
    EXPECT_EQ(bytes, line);
    ::DeleteFileW(path.c_str());
}

}  // namespace

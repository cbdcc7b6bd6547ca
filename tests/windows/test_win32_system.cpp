// What the Win32 layer takes from the system: the configuration folder,
// the default language (ctest runs this program once per language, with
// ZELVO_EXPECT_LANG naming the identifier Wine must report), and the
// Korean code page of older message files.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "control/CKXMessage.h"
#include "control/TextCodec.h"
#include "platform/Folders.h"
#include "platform/Language.h"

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

}  // namespace

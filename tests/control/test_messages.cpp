/*
 * Checks CKXMessage, which turns result codes into texts. It looks first in a qelmsg<lang>.msg
 * file in its folder, then in the English file, and then in a built-in table for its language.
 * Texts are cut on UTF-8 character boundaries to fit the file value size and the caller's buffer.
 * Also covered: the display-code tables, which depend on firmware version, the log lines and
 * return value of ReportOutcome, and how the language is chosen from the locale variables. Each
 * test builds its messages on a fresh temporary folder, and the message files are reread on every
 * lookup.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <string>
#include <vector>

#include "control/CKXMessage.h"
#include "../support/TempDir.h"
#include "control/TextCodec.h"

namespace {

constexpr std::uint16_t kEn = CKXMessage::kLangEnglish;
constexpr std::uint16_t kKo = CKXMessage::kLangKorean;

// Every lookup in these tests goes through a folder of its own, so a
// message file lying in the build directory cannot change the results.
class Messages : public ::testing::Test {
protected:
    TempDir dir;
    CKXMessage English() const { return CKXMessage(kEn, dir.path()); }
    CKXMessage Korean() const { return CKXMessage(kKo, dir.path()); }
};

TEST_F(Messages, BuiltInTexts)
{
    struct Case {
        int code;
        std::uint16_t lang;
        const char* text;
    };
    // Some codes share a text, such as 13872 and 69, or 14128, 70 and 71. Codes without an entry,
    // including 99, 255, 1020 and -1, get the language's unknown-error text, and a few codes keep
    // their English text in Korean.
    const Case cases[] = {
        {21, kEn, "Invalid Parameter"},
        {21, kKo, "매개변수 오류"},
        {13872, kEn, "[MS] Track or Data Error"},
        {69, kEn, "[MS] Track or Data Error"},
        {14128, kEn, "Image Process Failure"},
        {70, kEn, "Image Process Failure"},
        {71, kEn, "Image Process Failure"},
        {14128, kKo, "이미지 처리 실패"},
        {12336, kEn, "Success"},
        {12336, kKo, "성공"},
        {99, kEn, "Unknown Error"},
        {255, kEn, "Unknown Error"},
        {1020, kEn, "Unknown Error"},
        {-1, kEn, "Unknown Error"},
        {-1, kKo, "알 수 없는 오류 발생"},
        {33, kEn, "Card Eject Error"},
        {188, kEn, "Card Not Exist"},
        {203, kEn, "AES DECRYPT ERROR"},
        // Codes whose English text stays on Korean systems.
        {19, kKo, "I2C Timeout"},
        {203, kKo, "AES DECRYPT ERROR"},
        {1002, kEn, "[Device] Device not found"},
        {1011, kKo, "[장치] 오류 발생"},
        {1018, kEn, "[Device] Error Occurred"},
        {107, kEn, "[Laminator] error"},
    };
    for (const auto& c : cases) {
        CKXMessage m(c.lang, dir.path());
        std::array<char, CKXMessage::kTextSize> text{};
        // The return value is the byte length of the text without its terminator, checked here
        // against the UTF-8 size of the expected string.
        int n = m.GetResultMessage(c.code, text);
        EXPECT_EQ(std::string(text.data()), c.text) << c.code << " lang " << c.lang;
        EXPECT_EQ(n, static_cast<int>(std::string_view(c.text).size())) << c.code;
    }
}

TEST_F(Messages, EveryBuiltInTextFitsAndIsUtf8)
{
    // Every code from 0 to 1100, plus the packed codes and both int extremes, must give 1 to 255
    // bytes of valid UTF-8 in both languages.
    std::vector<int> codes{12336, 13872, 14128, -1, INT32_MIN, INT32_MAX};
    for (int c = 0; c <= 1100; ++c)
        codes.push_back(c);
    for (auto m : {English(), Korean()}) {
        for (int code : codes) {
            std::array<char, CKXMessage::kTextSize> text{};
            int n = m.GetResultMessage(code, text);
            ASSERT_GE(n, 1) << code;
            ASSERT_LE(n, 255) << code;
            EXPECT_TRUE(zelvo::IsValidUtf8(std::string_view(text.data(), static_cast<std::size_t>(n)))) << code;
        }
    }
}

TEST_F(Messages, KoreanFileFirstThenEnglishFallback)
{
    // The "||" starts a note, and the note is not part of the text.
    dir.Write("qelmsg0412.msg", "[STATUS]\n21=Korean text||translator note\n");
    EXPECT_EQ(Korean().GetResultMessage(21), "Korean text");
    // The Korean file is not read on an English system.
    EXPECT_EQ(English().GetResultMessage(21), "Invalid Parameter");

    std::filesystem::remove(dir.path() / "qelmsg0412.msg");
    // Both the section name and the key match despite case and blanks. The value "Fallback " keeps
    // the space that comes before "||", while the blank after '=' is trimmed.
    dir.Write("qelmsg0409.msg", "[Status]\n21 = Fallback || note\n33=100% sure\n");
    // With no Korean file present, a Korean lookup falls to the English file before its built-in
    // table.
    EXPECT_EQ(Korean().GetResultMessage(21), "Fallback ");
    EXPECT_EQ(English().GetResultMessage(21), "Fallback ");
    // A percent sign is text, not a format.
    EXPECT_EQ(English().GetResultMessage(33), "100% sure");
    // Codes the file does not name keep their built-in texts.
    EXPECT_EQ(Korean().GetResultMessage(4), "응답 시간 초과");
}

TEST_F(Messages, FileIsReadAnewAndPackedCodesUseTheirPlainKey)
{
    auto m = English();
    EXPECT_EQ(m.GetResultMessage(69), "[MS] Track or Data Error");
    // The file appears after the first lookup and is changed between calls on the same object, so
    // the texts prove it is reread each time. Code 13872 is found under the key 69.
    dir.Write("qelmsg0409.msg", "[STATUS]\n69=first\n");
    EXPECT_EQ(m.GetResultMessage(13872), "first");
    dir.Write("qelmsg0409.msg", "[STATUS]\n69=second\n");
    EXPECT_EQ(m.GetResultMessage(69), "second");
}

TEST_F(Messages, EmptyValuesFallBack)
{
    // An empty value in the Korean file lets the English file answer; a
    // value that is only a note gives the built-in text.
    dir.Write("qelmsg0412.msg", "[STATUS]\n21=\n33=||note\n");
    dir.Write("qelmsg0409.msg", "[STATUS]\n21=from 0409\n33=not used\n");
    auto m = Korean();
    // The empty Korean value for 21 falls through to the 0409 file. The note-only value for 33
    // stops that search and gives the Korean built-in text, so "not used" is never read.
    EXPECT_EQ(m.GetResultMessage(21), "from 0409");
    EXPECT_EQ(m.GetResultMessage(33), "카드 배출 오류");
    std::array<char, CKXMessage::kTextSize> text{};
    // LoadResultMessage reports 0 bytes when the files give no text, whether the value holds only
    // a note or the code is not named, while GetResultMessage still falls back to the built-in
    // text.
    EXPECT_EQ(m.LoadResultMessage(33, text), 0);
    EXPECT_EQ(m.LoadResultMessage(4, text), 0);
}

TEST_F(Messages, Cp949FileIsDecoded)
{
    // "매개변수 오류" in code page 949.
    const std::string cp949 = "\xb8\xc5\xb0\xb3\xba\xaf\xbc\xf6\x20\xbf\xc0\xb7\xf9";
    dir.Write("qelmsg0412.msg", "[STATUS]\n21=" + cp949 + "||x\n");
    EXPECT_EQ(Korean().GetResultMessage(21), "매개변수 오류");
}

TEST_F(Messages, LongTextsAreCutOnCharacterBoundaries)
{
    // 400 bytes of three-byte characters after one ASCII byte: the file
    // value stops within 307 bytes, the caller's buffer within 255, and
    // neither cut splits a character.
    std::string value = "a";
    // One 'a' and then 133 three-byte characters make exactly 400 bytes.
    while (value.size() < 400)
        value += "한";
    dir.Write("qelmsg0409.msg", "[STATUS]\n21=" + value + "\n");

    auto m = English();
    std::array<char, CKXMessage::kFileValueSize> wide{};
    int n = m.LoadResultMessage(21, wide);
    EXPECT_EQ(n, 307);  // 1 + 102 * 3
    std::array<char, CKXMessage::kTextSize> text{};
    n = m.GetResultMessage(21, text);
    EXPECT_EQ(n, 253);  // 1 + 84 * 3
    EXPECT_EQ(text[static_cast<std::size_t>(n)], '\0');
    EXPECT_TRUE(zelvo::IsValidUtf8(std::string_view(text.data(), static_cast<std::size_t>(n))));

    std::array<char, 3> tiny{};
    // A three-byte buffer holds "a" and the terminator; the next character needs three bytes of
    // its own, so the cut comes before it and the result is 1.
    EXPECT_EQ(m.GetResultMessage(21, tiny), 1);
    EXPECT_STREQ(tiny.data(), "a");
}

TEST(DisplayCode, BothTables)
{
    struct Case {
        int code;
        int version;
        unsigned value;
    };
    // Versions up to 399, including -1 and 0, read one table, and 400 and above read the other, as
    // code 188 shows: 0x3D31 at version 0 and 0x3341 at 400. 0xFFFF is what codes get when the
    // 400-and-above table has no entry for them, such as 69, 300 and -1 there.
    const Case cases[] = {
        {7, -1, 0x3037},     {21, -1, 0x3231},   {123, 399, 0x3C33},   {178, 399, 0x3D30},  {188, 0, 0x3D31},
        {203, 0, 0x3D35},    {210, 0, 0x3936},   {222, 0, 0x3D39},     {250, 0, 0x3D3C},    {1004, -1, 0x9434},
        {1002, -1, 0x9432},  {-1, -1, 0x302F},   {85, 400, 0x3BFE},    {160, 400, 0x3A30},  {176, 400, 0x3A40},
        {1004, 400, 0x3933}, {300, 400, 0xFFFF}, {21, 400, 0x3231},    {69, 400, 0xFFFF},   {70, 400, 0x3730},
        {71, 500, 0x3730},   {1, 400, 0xFFFF},   {90, 400, 0x3C5A},    {109, 400, 0x3910},  {132, 400, 0x3AA0},
        {188, 400, 0x3341},  {205, 400, 0x3C3D}, {254, 400, 0x3F38},   {1000, 400, 0x9430}, {1018, 400, 0x393F},
        {1040, 400, 0x393C}, {-1, 400, 0xFFFF},  {12336, 400, 0xFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CKXMessage::GetDisplayCode(c.code, c.version).Value(), c.value)
            << c.code << " at version " << c.version;
    }
}

TEST_F(Messages, ReportOutcomeLines)
{
    std::vector<std::string> lines;
    zelvo::LogSink sink = [&](std::string_view l) { lines.emplace_back(l); };
    auto m = English();

    // Codes 98 and 0 return 0 and log one line each, as "[E] name - code: text"; code 0 prints
    // "OK" rather than the built-in "Success".
    EXPECT_EQ(zelvo::ReportOutcome(m, "DownloadFWErase", 98, 98, -1, sink), 0);
    EXPECT_EQ(zelvo::ReportOutcome(m, "DownloadFWErase", 0, 0, -1, sink), 0);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"[E] DownloadFWErase - 98: API NOT SUPPORT", "[E] DownloadFWErase - 0: OK"}));

    lines.clear();
    // 1002 returns its display code 0x9432, which is 37938 in decimal. It logs three lines, and
    // the display code also takes the place of the number in the "[E]" line.
    EXPECT_EQ(zelvo::ReportOutcome(m, "ListDevices", 1002, 1002, -1, sink), 37938);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[iError] 1002 - 0: [Device] Device not found",
                         "[E] ListDevices - 9432h: [Device] Device not found",
                         "[E] 37938 9432h",
                     }));
}

TEST(Language, FromLocaleVariables)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::uint16_t id;
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty value is skipped. "C" and
    // the too-short "k" give English, as does having no variable set.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 0x0409},
        {nullptr, nullptr, "ko_KR.UTF-8", 0x0412},
        {"en_US.UTF-8", nullptr, "ko_KR.UTF-8", 0x0409},
        {"", "ko", "en_US", 0x0412},
        {nullptr, "C", "ko_KR", 0x0409},
        {nullptr, nullptr, "k", 0x0409},
    };
    auto set = [](const char* name, const char* value) {
        if (value == nullptr) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value, 1);
        }
    };
    for (const auto& c : cases) {
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        EXPECT_EQ(CKXMessage::LanguageFromEnvironment(), c.id) << (c.lang ? c.lang : "-");
    }
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANG");
}

}  // namespace

/*
 * Turns result codes into message texts and two-byte display codes, and builds the report lines
 * from them. A text comes from the message file of the chosen language, then from the English
 * file, then from the built-in table, so a file entry always overrides the built-in text. The
 * display code is picked from one of two tables by firmware version. The zelvo report functions
 * combine both lookups: ReportOutcome logs a single line for 0 and kResultNotSupported, and
 * otherwise takes the message and display code of lastResult and logs three lines through
 * LogFailure.
 */
#include "control/CKXMessage.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "control/IniFile.h"
#include "platform/Language.h"
#include "control/TextCodec.h"
#include "protocol/ResultCodes.h"

namespace {

// The printer reports these as two ASCII digits; they share the texts of
// the plain codes.
int Unpack(int code)
{
    if (code == 13872)
        return 69;  // "60"
    if (code == 14128)
        return 70;  // "70"
    return code;
}

// One value of section "STATUS", as a 308-byte read would hold it. Nothing
// when the file, the key or a value is missing.
std::optional<std::string> ReadStatusValue(const std::filesystem::path& file, const char* key)
{
    std::string text;
    // ReadSmallFile uses its default size limit, so an oversized message file reads as missing and
    // the lookup falls back.
    if (!zelvo::ReadSmallFile(file, text))
        return std::nullopt;
    // Older message files were written in the Korean code page.
    if (!zelvo::IsValidUtf8(text)) {
        std::optional<std::string> converted = zelvo::Cp949ToUtf8(text);
        // A file that is neither valid UTF-8 nor convertible yields nothing, so the English file
        // or built-in text is used instead.
        if (!converted)
            return std::nullopt;
        text = std::move(*converted);
    }
    std::optional<std::string> value = zelvo::FindProfileValue(text, "STATUS", key);
    // An empty value counts as missing, so a blank entry cannot hide the English file or the
    // built-in text.
    if (!value || value->empty())
        return std::nullopt;
    // The cut keeps at most kFileValueSize - 1 bytes and never splits a multi-byte UTF-8
    // character.
    value->resize(zelvo::Utf8FitLength(*value, CKXMessage::kFileValueSize - 1));
    return value;
}

using zelvo::DisplayCode;

constexpr DisplayCode kNone{0xFF, 0xFF};

// Example: 42 gives {0x34, 0x32}; 1000 gives {0x94, 0x30}, because 100 + 0x30 = 148 = 0x94.
DisplayCode Decimal(int code)
{
    // Truncating division, kept modulo 256 like the byte it is stored in.
    return {static_cast<std::uint8_t>(code / 10 + 0x30), static_cast<std::uint8_t>(code % 10 + 0x30)};
}

DisplayCode Pair(int high, int low) { return {static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(low)}; }

// Firmware below 400.
DisplayCode OldDisplayCode(int code)
{
    // The listed single codes are checked before the ranges; any code in neither falls back to
    // Decimal. Example: 201 is in the range 200..203 and gives {0x3D, 0x33}.
    switch (code) {
    case 178: return Pair(0x3D, 0x30);
    case 188: return Pair(0x3D, 0x31);
    case 210: return Pair(0x39, 0x36);
    case 233: return Pair(0x3D, 0x3A);
    case 234: return Pair(0x3D, 0x3B);
    case 250: return Pair(0x3D, 0x3C);
    default: break;
    }
    if (code >= 200 && code <= 203)
        return Pair(0x3D, 0x32 + (code - 200));
    if (code >= 220 && code <= 222)
        return Pair(0x3D, 0x37 + (code - 220));
    return Decimal(code);
}

// Firmware 400 and later.
DisplayCode NewDisplayCode(int code)
{
    // Unlike the old table, a code matched by no branch gets kNone, whose Value() is 0xFFFF. For
    // example 1, 2, 69 and 80 are in no range and no case.
    if (code == 0 || (code >= 3 && code <= 68) || (code >= 72 && code <= 78))
        return Decimal(code);
    if (code == 70 || code == 71)
        return Pair(0x37, 0x30);
    if (code >= 81 && code <= 84)
        return Pair(0x3B, code - 80);
    // The low byte is the code itself, so 93 gives {0x3C, 93}.
    if (code >= 90 && code <= 97)
        return Pair(0x3C, code);
    if (code >= 100 && code <= 108)
        return Pair(0x39, code - 99);
    if (code >= 109 && code <= 115)
        return Pair(0x39, 0x10 + (code - 109));
    if (code >= 121 && code <= 125)
        return Pair(0x3A, code - 120);
    if (code >= 132 && code <= 140)
        return Pair(0x3A, 0xA0 + (code - 132));
    if (code >= 149 && code <= 151)
        return Pair(0x3A, 0x21 + (code - 149));
    if (code >= 153 && code <= 157)
        return Pair(0x3A, 0x24 + (code - 153));
    // Example: 165 gives {0x3A, 165 - 112} = {0x3A, 0x35}.
    if (code >= 160 && code <= 176)
        return Pair(0x3A, code - 112);
    if (code >= 192 && code <= 205)
        return Pair(0x3C, 0x30 + (code - 192));
    if (code >= 240 && code <= 243)
        return Pair(0x3C, 0x40 + (code - 240));
    if (code >= 1001 && code <= 1004)
        return Pair(0x39, 0x30 + (code - 1001));
    if ((code >= 1005 && code <= 1016) || code == 1018)
        return Pair(0x39, 0x3F);
    switch (code) {
    case 85: return Pair(0x3B, 0xFE);
    case 86: return Pair(0x3B, 0xF0);
    case 87: return Pair(0x3B, 0xF1);
    case 88: return Pair(0x3B, 0x80);
    case 89: return Pair(0x3B, 0xFF);
    case 126: return Pair(0x3A, 0x10);
    case 127: return Pair(0x3A, 0x12);
    case 128: return Pair(0x3A, 0x13);
    case 129: return Pair(0x3A, 0x15);
    case 130: return Pair(0x3A, 0x1B);
    case 131: return Pair(0x3A, 0x1D);
    case 141: return Pair(0x3A, 0xB0);
    case 142: return Pair(0x3A, 0xE4);
    case 143: return Pair(0x3A, 0xE5);
    case 145: return Pair(0x3A, 0xE7);
    case 146: return Pair(0x3A, 0xF7);
    case 147: return Pair(0x3A, 0xF8);
    case 148: return Pair(0x3A, 0xFB);
    case 159: return Pair(0x3A, 0xFF);
    case 185: return Pair(0x3B, 0x39);
    case 187: return Pair(0x33, 0x40);
    case 188: return Pair(0x33, 0x41);
    case 190: return Pair(0x3B, 0x3E);
    case 191: return Pair(0x3B, 0x3F);
    case 210: return Pair(0x3C, 0xD2);
    case 223: return Pair(0x3C, 0x20);
    case 224: return Pair(0x3C, 0x21);
    case 250: return Pair(0x3C, 0x50);
    case 251: return Pair(0x3F, 0x31);
    case 252: return Pair(0x3F, 0x32);
    case 253: return Pair(0x3F, 0x34);
    case 254: return Pair(0x3F, 0x38);
    case 1000: return Decimal(code);
    case 1017: return Pair(0x39, 0x3A);
    case 1019: return Pair(0x39, 0x3B);
    case 1040: return Pair(0x39, 0x3C);
    default: return kNone;
    }
}

}  // namespace

CKXMessage::CKXMessage(std::uint16_t langId, std::filesystem::path folder)
    : m_wLangId(langId), m_folder(std::move(folder))
{
}

std::uint16_t CKXMessage::LanguageFromEnvironment() { return zelvo::platform::DefaultLanguageId(); }

// The key is the code in decimal and the file name carries the language id as four uppercase hex
// digits, so 0x0412 reads "qelmsg0412.msg" from m_folder.
int CKXMessage::LoadResultMessage(int code, std::span<char> text) const
{
    std::array<char, 16> key{};
    std::snprintf(key.data(), key.size(), "%d", code);
    std::array<char, 24> name{};
    std::snprintf(name.data(), name.size(), "qelmsg%04X.msg", static_cast<unsigned>(m_wLangId));

    std::optional<std::string> value = ReadStatusValue(m_folder / name.data(), key.data());
    // The English file is tried second only for other languages, so an English lookup does not
    // read the same file twice.
    if (!value && m_wLangId != kLangEnglish)
        value = ReadStatusValue(m_folder / "qelmsg0409.msg", key.data());
    // 0 tells GetResultMessage to use the built-in text.
    if (!value)
        return 0;

    // Translators keep notes behind "||"; only the part before is shown.
    std::string_view shown = *value;
    // Without "||", find returns npos and the whole value is kept. A value such as "||note" leaves
    // nothing shown, the call returns 0, and GetResultMessage then uses the built-in text.
    shown = shown.substr(0, shown.find("||"));
    return static_cast<int>(zelvo::CopyText(shown, text));
}

int CKXMessage::GetResultMessage(int code, std::span<char> text) const
{
    // Unpacking happens before both lookups, so a packed code uses the same file key and built-in
    // text as its plain code.
    code = Unpack(code);
    if (int n = LoadResultMessage(code, text); n > 0)
        return n;
    // Only kLangKorean selects the Korean table; every other language gets the English built-in
    // text.
    return static_cast<int>(zelvo::CopyText(BuiltinText(code, m_wLangId == kLangKorean), text));
}

std::string CKXMessage::GetResultMessage(int code) const
{
    // With a kTextSize buffer, the returned string holds at most 255 bytes.
    std::array<char, kTextSize> text{};
    int n = GetResultMessage(code, text);
    return std::string(text.data(), static_cast<std::size_t>(n));
}

zelvo::DisplayCode CKXMessage::GetDisplayCode(int code, int fwVersion)
{
    // 399 and every lower value, including 0 and negatives, use the old table; 400 and above use
    // the new one.
    return fwVersion < 400 ? OldDisplayCode(code) : NewDisplayCode(code);
}

namespace zelvo {

void LogErrorLine(int code, std::string_view text, const LogSink& log)
{
    if (log) {
        // The second number is always the literal 0.
        log(StrPrintf("[iError] %d - %d: %.*s", code, 0, static_cast<int>(text.size()), text.data()));
    }
}

bool LogPlainOutcome(std::string_view name, int result, const LogSink& log)
{
    // Only these two results count as plain outcomes; the caller logs everything else as a
    // failure.
    if (result != protocol::kResultNotSupported && result != protocol::kResultOk)
        return false;
    if (log) {
        log(StrPrintf("[E] %.*s - %d: %s", static_cast<int>(name.size()), name.data(), result,
                      result == protocol::kResultNotSupported ? "API NOT SUPPORT" : "OK"));
    }
    return true;
}

int LogFailure(std::string_view name, int code, unsigned display, std::string_view text, const LogSink& log)
{
    LogErrorLine(code, text, log);
    if (log) {
        log(StrPrintf("[E] %.*s - %04Xh: %.*s", static_cast<int>(name.size()), name.data(), display,
                      static_cast<int>(text.size()), text.data()));
        // The same display code is printed in decimal and in hex, e.g. 0x3A10 gives "[E] 14864
        // 3A10h".
        log(StrPrintf("[E] %d %04Xh", static_cast<int>(display), display));
    }
    return static_cast<int>(display);
}

void ReportError(const CKXMessage& messages, int code, std::span<char> text, const LogSink& log)
{
    const int n = messages.GetResultMessage(code, text);
    LogErrorLine(code, std::string_view(text.data(), static_cast<std::size_t>(n)), log);
}

int ReportOutcome(const CKXMessage& messages, std::string_view name, int result, int lastResult, int fwVersion,
                  const LogSink& log)
{
    // result only decides whether the outcome is plain; the message and display code of a failure
    // come from lastResult.
    if (LogPlainOutcome(name, result, log))
        return 0;
    const unsigned display = CKXMessage::GetDisplayCode(lastResult, fwVersion).Value();
    std::array<char, CKXMessage::kTextSize> text{};
    const int n = messages.GetResultMessage(lastResult, text);
    return LogFailure(name, lastResult, display, std::string_view(text.data(), static_cast<std::size_t>(n)), log);
}

}  // namespace zelvo

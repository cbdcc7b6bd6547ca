// Result codes of the download tool and their texts: built-in English and
// Korean tables, message files that override them, and the two-byte display
// code a failing result is shown with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zelvo {

// Receives one log line (no time prefix, no line end).
using LogSink = std::function<void(std::string_view)>;

struct DisplayCode {
    std::uint8_t high = 0;
    std::uint8_t low = 0;
    // As ReportResult shows it: high byte first.
    constexpr unsigned Value() const { return high * 256u + low; }
    friend constexpr bool operator==(const DisplayCode&, const DisplayCode&) = default;
};

}  // namespace zelvo

class CKXMessage {
public:
    static constexpr std::uint16_t kLangEnglish = 0x0409;
    static constexpr std::uint16_t kLangKorean = 0x0412;
    // Callers' message buffers: 255 bytes of text and the zero.
    static constexpr std::size_t kTextSize = 256;
    // A message-file value is read into this many bytes (307 of text).
    static constexpr std::size_t kFileValueSize = 308;

    // folder: where the message files are looked for; empty is the current
    // directory.
    explicit CKXMessage(std::uint16_t langId = LanguageFromEnvironment(), std::filesystem::path folder = {});
    virtual ~CKXMessage() = default;
    CKXMessage(const CKXMessage&) = default;
    CKXMessage& operator=(const CKXMessage&) = default;

    std::uint16_t LanguageId() const { return m_wLangId; }

    // Writes the text of code into text (zero-terminated, cut on a character
    // boundary) and returns its length in bytes.
    int GetResultMessage(int code, std::span<char> text) const;
    std::string GetResultMessage(int code) const;

    // The message-file text of code, or 0 when neither file has it. The
    // files are read anew on every call.
    int LoadResultMessage(int code, std::span<char> text) const;

    static zelvo::DisplayCode GetDisplayCode(int code, int fwVersion);

    // LC_ALL, else LC_MESSAGES, else LANG: "ko..." is Korean, all else
    // English.
    static std::uint16_t LanguageFromEnvironment();

    // The built-in text of code (not looking at message files).
    static std::string_view BuiltinText(int code, bool korean);

private:
    std::uint16_t m_wLangId;
    std::filesystem::path m_folder;
};

namespace zelvo {

// The report lines themselves, for callers that find the message text and
// display code their own way.
// "[iError] <code> - 0: <text>".
void LogErrorLine(int code, std::string_view text, const LogSink& log);
// The single line of a success (0) or an unsupported call (98); false, and
// nothing logged, for any other result.
bool LogPlainOutcome(std::string_view name, int result, const LogSink& log);
// The three lines of a failure; returns the display code.
int LogFailure(std::string_view name, int code, unsigned display, std::string_view text, const LogSink& log);

// Writes the message of code into text and logs
// "[iError] <code> - 0: <text>".
void ReportError(const CKXMessage& messages, int code, std::span<char> text, const LogSink& log);

// Logs the outcome of the operation name. result is the operation's return
// value; lastResult and fwVersion are the connection's last result and
// firmware version, which pick the message and display code of a failure.
// Returns 0 for success and 98, else the display code.
int ReportOutcome(const CKXMessage& messages, std::string_view name, int result, int lastResult, int fwVersion,
                  const LogSink& log);

}  // namespace zelvo

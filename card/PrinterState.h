// What a printer's result code means for a print job: whether printing can
// go on, which printer-state-reasons keyword names it, and its text. Pure
// (no print-system call), so a printer application can use it too.
#pragma once

#include <span>
#include <string_view>

namespace zelvo {

enum class Severity {
    Ok,  // printing goes on
    Warning,  // printing goes on; the reason is shown as a warning
    Busy,  // the printer is working for someone else: wait and ask again
    Error,  // the printer cannot print until someone fixes it
};

struct PrinterState {
    Severity severity = Severity::Ok;
    // printer-state-reasons keyword, or empty when none is set.
    std::string_view reason;
    // The code's text in the chosen language (UTF-8).
    std::string_view text;
};

[[nodiscard]] PrinterState DescribeResult(int code, bool korean);

// Every keyword DescribeResult can give, so that a job that finds the
// printer fine can clear what an earlier job set.
[[nodiscard]] std::span<const std::string_view> PrinterStateReasons();

// Korean texts when the job's language asks for them: the first set of
// LC_ALL, LC_MESSAGES, LANG starts with "ko", and CHARSET, when set,
// names UTF-8.
[[nodiscard]] bool WantsKorean(const char* lcAll, const char* lcMessages, const char* lang, const char* charset);

}  // namespace zelvo

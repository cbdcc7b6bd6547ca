// What the download tool's window shows, seen from the dialog logic. The Qt
// dialog, the command line and the tests' fake each implement it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::app {

struct LocalTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// "[hh:mm:ss.mmm] ", the prefix of every log line.
[[nodiscard]] std::string TimeStamp(const LocalTime& t);

// Clock and sleep are injected so that the logic runs without waiting.
struct DialogServices {
    std::function<LocalTime()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    // A monotonic clock for the download's time limits; empty: the
    // system's steady clock.
    std::function<std::chrono::milliseconds()> ticks;

    static DialogServices System();
};

// Where the download stands, for views that show more than the dialog's
// bar (the terminal's).
enum class DownloadPhase { Sending, Erasing, Loading, Verifying, Restarting, Done };

// The window's own words in the user's language (the language of the result
// texts), UTF-8, handed to the view once by OnInitDialog.
struct ViewTexts {
    std::string search;  // button 1001
    std::string exit;  // button 1
    std::string fwVersion;  // label 1033
    std::string download;  // button 1024
    std::string ok;  // the button of MessageBox and FailureBox
    std::string yes;  // the buttons of AskYesNo
    std::string no;
};

// Labels, log lines, message, question and progress texts are UTF-8; a
// file path comes back as FileEditText or ChooseFirmwareFile gave it.
class IDownloadView {
public:
    virtual ~IDownloadView() = default;

    // Runs fn on the user-interface thread and returns when it has run.
    // Every window change of the logic goes through here, so that the
    // worker's changes keep their order and never race the window.
    virtual void InvokeOnUi(const std::function<void()>& fn) = 0;

    // Log view (control 1028). text carries its own line end.
    virtual void ClearLog() = 0;
    virtual void AppendLogText(std::string_view text) = 0;
    // A log that only scrolls past (the command line) never overflows.
    [[nodiscard]] virtual bool LogHasLimit() const { return true; }

    // Serial-number list (control 1002).
    virtual void ClearSerials() = 0;
    virtual void AddSerial(const std::string& serial) = 0;
    [[nodiscard]] virtual int SerialCount() const = 0;
    virtual void SelectSerial(int index) = 0;
    [[nodiscard]] virtual std::string SelectedSerial() const = 0;

    // "FW Ver" field (control 1032).
    virtual void ShowVersion(const std::string& version) = 0;

    // Firmware page: file edit 1022 (the user may type a path), hidden
    // version edit 1021, progress text 1027 (the logic composes it: phase
    // and bar position, the restart's seconds left, or the phase that
    // failed), progress bar 1025.
    [[nodiscard]] virtual std::string FileEditText() const = 0;
    virtual void ShowPageFields(const std::string& version, const std::string& file, const std::string& progress) = 0;
    virtual void SetProgressBar(int position) = 0;
    // From the worker at each step and status answer: the phase and its
    // percentage (0..100). The dialog's window does not use it.
    virtual void ShowPhase(DownloadPhase phase, int percent) { (void)phase, (void)percent; }

    virtual void MessageBox(const std::string& text) = 0;
    // A message box that reports a failure (a warning icon where the
    // toolkit has one); modal like MessageBox.
    virtual void FailureBox(const std::string& text) { MessageBox(text); }
    // A modal question with the buttons texts.yes and texts.no; true only
    // when the user chose yes (closing the box is no).
    [[nodiscard]] virtual bool AskYesNo(const std::string& text) = 0;
    // Enables or disables the buttons that start a printer command: Search,
    // Open, Close, Exit, Version and Download. "..." and the file edit stay
    // usable. Disabled while a download runs.
    virtual void EnableCommands(bool enabled) = 0;
    // The labels of the window's controls and its box buttons.
    virtual void SetTexts(const ViewTexts& texts) = 0;
    // The open-file dialog for "*.rbn"; nullopt when the user cancels.
    [[nodiscard]] virtual std::optional<std::string> ChooseFirmwareFile() = 0;
    virtual void EndDialog() = 0;
};

}  // namespace zelvo::app

// Main dialog of the firmware download tool, without a toolkit: Search,
// Open, Close, Exit, the log view and the result reports. The window itself
// is an IDownloadView.
#pragma once

#include "ZHK_Download_App/DialogTexts.h"
#include "ZHK_Download_App/DownloadControl.h"
#include "ZHK_Download_App/DownloadView.h"

#include <atomic>
#include <memory>
#include <string>

namespace zelvo::app {

class CZHKDownDlg;

inline constexpr const char* kGuardText = "Do not execute command while downloading !!";
inline constexpr const char* kOverflowText = "Overflow - Removes all items\r\n";
inline constexpr int kLogLineLimit = 1000;

class CZHK_DownloadDlg {
public:
    CZHK_DownloadDlg(IDownloadControl& ctrl, IDownloadView& view, DialogServices services);
    ~CZHK_DownloadDlg();
    CZHK_DownloadDlg(const CZHK_DownloadDlg&) = delete;
    CZHK_DownloadDlg& operator=(const CZHK_DownloadDlg&) = delete;

    // Creates the firmware page and clears the flags.
    void OnInitDialog();

    void OnSearch();
    void OnOpen();
    void OnClose();
    void OnExit();
    // Every other way of closing the window (Escape, the close button):
    // refused while a download runs or its worker has not ended.
    [[nodiscard]] bool CanClose();

    // Search's listing steps alone (no open); the command line's `list`.
    void ListPrinters();

    // Callable from any thread.
    void AppendLog(const std::string& text);
    int ReportResult(const char* name, int result);
    // After a failure line: the result's text in the user's language.
    // The words for why the printer could not be opened, read or written.
    void LogDeviceFailure(const std::string& serial);
    // "Please, Device checking !!" and, on the screen, what to check.
    void NoPrinter();
    void LogResultText(int result);

    // The user's words: the language of the control object's result texts.
    [[nodiscard]] const DialogTexts& Texts() const { return TextsFor(m_ctrl.LanguageId()); }

    [[nodiscard]] CZHKDownDlg& Page() { return *m_pPage; }
    [[nodiscard]] IDownloadControl& Ctrl() { return m_ctrl; }
    [[nodiscard]] IDownloadView& View() { return m_view; }
    [[nodiscard]] const DialogServices& Services() const { return m_services; }

    // True while a download runs or its worker thread has not yet ended.
    [[nodiscard]] bool Busy() const;

    std::string m_strFWFile;  // user-interface thread only
    std::string m_strFWVersion;  // user-interface thread only
    std::string m_strSerial;  // of the open printer; user-interface thread only
    std::atomic<int> m_bDeviceOpen{0};
    std::atomic<int> m_bDownloading{0};

private:
    void iError(int code);
    [[nodiscard]] bool Guarded();

    IDownloadControl& m_ctrl;
    IDownloadView& m_view;
    DialogServices m_services;
    std::unique_ptr<CZHKDownDlg> m_pPage;
    // AppendLog as the control layer's line writers take it.
    const std::function<void(std::string_view)> m_logSink = [this](std::string_view line) {
        AppendLog(std::string(line));
    };
    int m_nLogLines = 0;  // touched on the user-interface thread only
};

}  // namespace zelvo::app

// The Win32 window of Zelvo_Download: the main dialog (template 102) with
// the firmware page (template 129) in its tab control, over the same
// toolkit-free dialog logic as the Qt window.
#pragma once

#include <windows.h>
// windows.h names MessageBox as a macro; the view's member keeps its name.
#undef MessageBox

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ZHK_Download_App/DownloadView.h"
#include "ZHK_Download_App/ZHK_DownloadDlg.h"

namespace zelvo::app {

class DownloadDialog : public IDownloadView {
public:
    DownloadDialog(IDownloadControl& ctrl, DialogServices services);
    ~DownloadDialog() override;

    // Runs the dialog modally; returns when it has closed.
    INT_PTR Run(HINSTANCE instance);

    // Tests answer the modal dialogs through these, and are called once the
    // dialog stands (on the window's thread).
    void SetMessageBoxHandler(std::function<void(const std::string&)> handler);
    void SetFileChooser(std::function<std::optional<std::string>()> chooser);
    void SetQuestionHandler(std::function<bool(const std::string&)> handler);
    void SetOnShown(std::function<void(HWND dialog)> onShown);

    [[nodiscard]] CZHK_DownloadDlg& Logic() { return *m_logic; }
    [[nodiscard]] HWND Window() const { return m_dialog; }
    // The DPI the layout was last made for.
    [[nodiscard]] UINT Dpi() const { return m_dpi; }

    // IDownloadView
    void InvokeOnUi(const std::function<void()>& fn) override;
    void ClearLog() override;
    void AppendLogText(std::string_view text) override;
    void ClearSerials() override;
    void AddSerial(const std::string& serial) override;
    [[nodiscard]] int SerialCount() const override;
    void SelectSerial(int index) override;
    [[nodiscard]] std::string SelectedSerial() const override;
    void ShowVersion(const std::string& version) override;
    [[nodiscard]] std::string FileEditText() const override;
    void ShowPageFields(const std::string& version, const std::string& file, const std::string& progress) override;
    void SetProgressBar(int position) override;
    void MessageBox(const std::string& text) override;
    void FailureBox(const std::string& text) override;
    [[nodiscard]] bool AskYesNo(const std::string& text) override;
    void EnableCommands(bool enabled) override;
    void SetTexts(const ViewTexts& texts) override;
    [[nodiscard]] std::optional<std::string> ChooseFirmwareFile() override;
    void EndDialog() override;

private:
    static INT_PTR CALLBACK MainProc(HWND dialog, UINT message, WPARAM w, LPARAM l);
    static INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM w, LPARAM l);
    void OnInitDialog(HWND dialog);
    // Places the firmware page and sizes the title font for dpi.
    void Layout(UINT dpi);
    bool OnMainCommand(int id);
    void OnPageCommand(int id);

    IDownloadControl& m_ctrl;
    DialogServices m_services;
    std::unique_ptr<CZHK_DownloadDlg> m_logic;
    std::function<void(const std::string&)> m_messageBoxHandler;
    std::function<std::optional<std::string>()> m_fileChooser;
    std::function<bool(const std::string&)> m_questionHandler;
    std::function<void(HWND)> m_onShown;
    HINSTANCE m_instance = nullptr;
    HWND m_dialog = nullptr;
    HWND m_page = nullptr;
    HFONT m_titleFont = nullptr;
    UINT m_dpi = 96;
    DWORD m_uiThread = 0;
};

// UTF-8 and the window's UTF-16.
[[nodiscard]] std::wstring Widen(std::string_view text);
[[nodiscard]] std::string Narrow(std::wstring_view text);

}  // namespace zelvo::app

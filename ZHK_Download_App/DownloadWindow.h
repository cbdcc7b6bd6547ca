// The Qt window of Zelvo_Download: main dialog (template 102) with the
// firmware page (template 129) in its tab control, and the log view below.
#pragma once

#include "ZHK_Download_App/DownloadView.h"
#include "ZHK_Download_App/ZHK_DownloadDlg.h"

#include <QDialog>
#include <QRect>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;

namespace zelvo::app {

// Dialog units to pixels: x by the dialog font's average character width
// / 4, y by its character height / 8.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    [[nodiscard]] QRect Rect(int x, int y, int w, int h) const;
    [[nodiscard]] int X(int du) const;
    [[nodiscard]] int Y(int du) const;

private:
    int m_baseX;
    int m_baseY;
};

class DownloadWindow : public QDialog, public IDownloadView {
    Q_OBJECT
public:
    DownloadWindow(IDownloadControl& ctrl, DialogServices services, QWidget* parent = nullptr);
    // Waits for a running worker, keeping its window requests served.
    ~DownloadWindow() override;

    [[nodiscard]] CZHK_DownloadDlg& Logic() { return *m_logic; }

    // Tests answer the modal dialogs through these; nullptr restores them.
    void SetMessageBoxHandler(std::function<void(const QString&)> handler);
    void SetFileChooser(std::function<std::optional<std::string>()> chooser);
    // Failure boxes go to the message-box handler too; questions to this.
    void SetQuestionHandler(std::function<bool(const QString&)> handler);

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

public slots:
    // Escape and the window's close button end up here.
    void reject() override;

private:
    void BuildMainDialog(const DialogUnits& du);
    QWidget* BuildPage(QWidget* parent, const DialogUnits& du);
    void ShowBox(int icon, const std::string& text);

    std::unique_ptr<CZHK_DownloadDlg> m_logic;
    std::function<void(const QString&)> m_messageBoxHandler;
    std::function<std::optional<std::string>()> m_fileChooser;
    std::function<bool(const QString&)> m_questionHandler;
    ViewTexts m_texts{"Search", "Exit", "FW Ver", "Download Zelvo F/W", "OK", "Yes", "No"};

    QPushButton* m_search = nullptr;  // 1001
    QPushButton* m_exit = nullptr;  // 1
    QPushButton* m_open = nullptr;  // 1003
    QPushButton* m_close = nullptr;  // 1004
    QPushButton* m_download = nullptr;  // 1024
    QPushButton* m_versionButton = nullptr;  // 1020
    QLabel* m_fwVerLabel = nullptr;  // 1033
    QComboBox* m_combo = nullptr;  // 1002
    QLabel* m_version = nullptr;  // 1032
    QTabWidget* m_tab = nullptr;  // 1000
    QPlainTextEdit* m_log = nullptr;  // 1028
    QLineEdit* m_fileEdit = nullptr;  // 1022
    QLabel* m_progressText = nullptr;  // 1027
    QProgressBar* m_bar = nullptr;  // 1025
    QLineEdit* m_pageVersion = nullptr;  // 1021
    QTimer* m_timer = nullptr;  // 1009
};

}  // namespace zelvo::app

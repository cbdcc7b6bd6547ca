/*
 * Builds the tool's fixed-size Qt dialog from dialog-unit coordinates and implements the view
 * interface on it, so the download logic object it owns drives every widget through these methods.
 * The constructor lays out the widgets, then creates the logic, runs its initialisation and starts
 * a timer whose ticks feed the page's OnTimer. A worker thread reaches the widgets only through
 * InvokeOnUi, which blocks it until the window's thread has run the call; the destructor keeps
 * pumping events until the worker ends so those blocked calls still finish. Handler functions can
 * stand in for the modal boxes and the file dialog.
 */
#include "ZHK_Download_App/DownloadWindow.h"

#include "ZHK_Download_App/ZHKDownDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace zelvo::app {

namespace {

// Dialog template sizes in dialog units.
constexpr int kDialogWidth = 238;
// The log view sits below the tab control (which ends at 94).
constexpr int kLogTop = 97;
constexpr int kLogHeight = 90;
constexpr int kDialogHeight = kLogTop + kLogHeight + 3;

// Converts between the logic's std::string texts and QString through Qt's local 8-bit file-name
// encoding, the same way in both directions.
QString FromLocal(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }
std::string ToLocal(const QString& s) { return QFile::encodeName(s).toStdString(); }

// Creates a child widget at a pixel rectangle and names it after its control id, so id 1001 gives
// "ctl1001". Qt's parent ownership deletes it with the dialog.
template <typename W>
W* Control(QWidget* parent, int id, const QRect& rect, bool visible = true)
{
    auto* w = new W(parent);
    w->setObjectName(QStringLiteral("ctl%1").arg(id));
    w->setGeometry(rect);
    w->setVisible(visible);
    return w;
}

QPushButton* Button(QWidget* parent, int id, const char* text, const QRect& rect, bool visible = true)
{
    auto* b = Control<QPushButton>(parent, id, rect, visible);
    b->setText(QString::fromUtf8(text));
    // Not auto-default, so a focused button does not become the Enter target; only Exit is made
    // the default.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font)
{
    // The average width of the 52 letters, as dialog units are defined.
    const QFontMetrics fm(font);
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Rounds the average letter width to the nearest pixel: a 52-letter run 312 pixels wide gives
    // 312/26 = 12, then (12+1)/2 = 6. Both bases are kept at 1 or more.
    m_baseX = std::max(1, (letters / 26 + 1) / 2);
    m_baseY = std::max(1, fm.height());
}

// Integer division truncates: with a base of 6, 238 units give 238*6/4 = 357 pixels; with a height
// of 13, 190 units give 190*13/8 = 308.
int DialogUnits::X(int du) const { return du * m_baseX / 4; }
int DialogUnits::Y(int du) const { return du * m_baseY / 8; }

QRect DialogUnits::Rect(int x, int y, int w, int h) const { return {X(x), Y(y), X(w), Y(h)}; }

DownloadWindow::DownloadWindow(IDownloadControl& ctrl, DialogServices services, QWidget* parent) : QDialog(parent)
{
    // The 8-point font is set before the units are measured, so every rectangle scales with the
    // font the widgets draw in.
    QFont font = QApplication::font();
    font.setPointSize(8);
    setFont(font);
    const DialogUnits du(font);

    // A modal frame with a caption, no system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(du.X(kDialogWidth), du.Y(kDialogHeight));
    BuildMainDialog(du);

    // The logic is created only after all widgets exist, because its initialisation writes to them
    // through the view methods.
    m_logic = std::make_unique<CZHK_DownloadDlg>(ctrl, *this, std::move(services));
    setWindowTitle(QStringLiteral("Zelvo"));
    m_logic->OnInitDialog();

    // Started last, since each tick calls into the logic's page.
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("timer1009"));
    m_timer->setInterval(kTimerTick);
    connect(m_timer, &QTimer::timeout, this, [this] { m_logic->Page().OnTimer(); });
    m_timer->start();
}

DownloadWindow::~DownloadWindow()
{
    // Stopped first so no tick reaches the page while it is being torn down.
    m_timer->stop();
    // The worker may be waiting for this thread to change a window.
    while (m_logic->Page().WorkerRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The logic is released only once the timer is stopped and no worker runs.
    m_logic.reset();
}

void DownloadWindow::BuildMainDialog(const DialogUnits& du)
{
    m_search = Button(this, 1001, "Search", du.Rect(6, 3, 31, 14));
    m_combo = Control<QComboBox>(this, 1002, du.Rect(42, 4, 55, 12));
    m_fwVerLabel = Control<QLabel>(this, 1033, du.Rect(103, 5, 28, 12));
    m_fwVerLabel->setText(QStringLiteral("FW Ver"));
    m_version = Control<QLabel>(this, 1032, du.Rect(137, 5, 46, 12));
    m_version->setText(QStringLiteral("Static"));
    // The button with id 1, and the only one made the dialog's default.
    m_exit = Button(this, 1, "Exit", du.Rect(198, 2, 34, 14));
    m_exit->setDefault(true);
    m_tab = Control<QTabWidget>(this, 1000, du.Rect(2, 18, 229, 76));
    // Open and Close are created hidden; their clicks still go to the logic, and EnableCommands
    // switches them with the others.
    m_open = Button(this, 1003, "Open", du.Rect(0, 16, 10, 14), false);
    m_close = Button(this, 1004, "Close", du.Rect(0, 2, 6, 14), false);

    // The read-only log pane below the tab control; no wrapping, and no undo history is kept for
    // appended text.
    m_log = Control<QPlainTextEdit>(this, 1028, du.Rect(2, kLogTop, 229, kLogHeight));
    m_log->setReadOnly(true);
    m_log->setUndoRedoEnabled(false);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    m_tab->addTab(BuildPage(m_tab, du), QStringLiteral("Zelvo"));

    connect(m_search, &QPushButton::clicked, this, [this] { m_logic->OnSearch(); });
    connect(m_open, &QPushButton::clicked, this, [this] { m_logic->OnOpen(); });
    connect(m_close, &QPushButton::clicked, this, [this] { m_logic->OnClose(); });
    connect(m_exit, &QPushButton::clicked, this, [this] { m_logic->OnExit(); });
}

QWidget* DownloadWindow::BuildPage(QWidget* parent, const DialogUnits& du)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("page129"));

    m_fileEdit = Control<QLineEdit>(page, 1022, du.Rect(2, 2, 195, 16));
    auto* choose = Button(page, 1023, "...", du.Rect(198, 3, 21, 14));
    m_download = Button(page, 1024, "Download Zelvo F/W", du.Rect(2, 22, 100, 14));
    m_progressText = Control<QLabel>(page, 1027, du.Rect(108, 24, 82, 8));
    m_bar = Control<QProgressBar>(page, 1025, du.Rect(2, 40, 214, 14));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_versionButton = Button(page, 1020, "Version", du.Rect(51, 5, 50, 14), false);
    m_pageVersion = Control<QLineEdit>(page, 1021, du.Rect(110, 5, 67, 12), false);

    auto* title = Control<QLabel>(page, 1026, du.Rect(68, 4, 155, 10), false);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::Light);
    titleFont.setPixelSize(30);
    title->setFont(titleFont);
    title->setText(QString::fromUtf8(kPageTitle));

    connect(choose, &QPushButton::clicked, this, [this] { m_logic->Page().OnChooseFile(); });
    // OnDownload's result only tells whether a worker started; the button ignores it.
    connect(m_download, &QPushButton::clicked, this, [this] { (void)m_logic->Page().OnDownload(); });
    connect(m_versionButton, &QPushButton::clicked, this, [this] { m_logic->Page().OnVersion(); });
    return page;
}

void DownloadWindow::SetMessageBoxHandler(std::function<void(const QString&)> handler)
{
    m_messageBoxHandler = std::move(handler);
}

void DownloadWindow::SetFileChooser(std::function<std::optional<std::string>()> chooser)
{
    m_fileChooser = std::move(chooser);
}

void DownloadWindow::SetQuestionHandler(std::function<bool(const QString&)> handler)
{
    m_questionHandler = std::move(handler);
}

void DownloadWindow::InvokeOnUi(const std::function<void()>& fn)
{
    // On the window's own thread the function runs at once, since a blocking queued call to the
    // same thread would deadlock.
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    // The worker waits here, so its log lines keep their order.
    QMetaObject::invokeMethod(
        this, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void DownloadWindow::ClearLog() { m_log->clear(); }

void DownloadWindow::AppendLogText(std::string_view text)
{
    // One paragraph per line; the pane shows no carriage returns.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    m_log->appendPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // Scrolls to the newest line after each append.
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

void DownloadWindow::ClearSerials() { m_combo->clear(); }
void DownloadWindow::AddSerial(const std::string& serial) { m_combo->addItem(FromLocal(serial)); }
int DownloadWindow::SerialCount() const { return m_combo->count(); }
void DownloadWindow::SelectSerial(int index) { m_combo->setCurrentIndex(index); }
std::string DownloadWindow::SelectedSerial() const { return ToLocal(m_combo->currentText()); }
void DownloadWindow::ShowVersion(const std::string& version) { m_version->setText(FromLocal(version)); }
std::string DownloadWindow::FileEditText() const { return ToLocal(m_fileEdit->text()); }

void DownloadWindow::ShowPageFields(const std::string& version, const std::string& file, const std::string& progress)
{
    m_pageVersion->setText(FromLocal(version));
    // Setting the same text again would move the cursor and clear the edit's undo, so only a
    // different path is written.
    if (m_fileEdit->text() != FromLocal(file))
        m_fileEdit->setText(FromLocal(file));
    m_progressText->setText(FromLocal(progress));
}

void DownloadWindow::SetProgressBar(int position) { m_bar->setValue(position); }

void DownloadWindow::ShowBox(int icon, const std::string& text)
{
    const QString message = QString::fromUtf8(text);
    // With a handler set, no box is built and the handler alone gets the text.
    if (m_messageBoxHandler) {
        m_messageBoxHandler(message);
        return;
    }
    // The int icon is cast straight to QMessageBox::Icon, so callers pass values of that enum.
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), windowTitle(), message, QMessageBox::NoButton, this);
    // The OK caption comes from the last SetTexts.
    box.addButton(QString::fromUtf8(m_texts.ok), QMessageBox::AcceptRole);
    box.exec();
}

void DownloadWindow::MessageBox(const std::string& text) { ShowBox(QMessageBox::Information, text); }

void DownloadWindow::FailureBox(const std::string& text) { ShowBox(QMessageBox::Warning, text); }

bool DownloadWindow::AskYesNo(const std::string& text)
{
    const QString question = QString::fromUtf8(text);
    if (m_questionHandler)
        return m_questionHandler(question);
    QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::NoButton, this);
    QPushButton* yes = box.addButton(QString::fromUtf8(m_texts.yes), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QString::fromUtf8(m_texts.no), QMessageBox::NoRole);
    // Enter alone must not send firmware.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    // Escape or the frame's close counts as No, since only a click on Yes returns true.
    return box.clickedButton() == yes;
}

void DownloadWindow::EnableCommands(bool enabled)
{
    // All six buttons, the hidden ones included, are switched together.
    for (QPushButton* b : {m_search, m_exit, m_open, m_close, m_download, m_versionButton})
        b->setEnabled(enabled);
}

void DownloadWindow::SetTexts(const ViewTexts& texts)
{
    // Kept for the captions of later message boxes; Open, Close and the page's Version button keep
    // their texts.
    m_texts = texts;
    m_search->setText(QString::fromUtf8(texts.search));
    m_exit->setText(QString::fromUtf8(texts.exit));
    m_fwVerLabel->setText(QString::fromUtf8(texts.fwVersion));
    m_download->setText(QString::fromUtf8(texts.download));
}

std::optional<std::string> DownloadWindow::ChooseFirmwareFile()
{
    if (m_fileChooser)
        return m_fileChooser();
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("F/W File(*.rbn)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return std::nullopt;
    return ToLocal(path);
}

void DownloadWindow::EndDialog() { QDialog::accept(); }

void DownloadWindow::reject()
{
    // The dialog closes only when the logic agrees; with no logic nothing closes.
    if (m_logic && m_logic->CanClose())
        QDialog::reject();
}

}  // namespace zelvo::app

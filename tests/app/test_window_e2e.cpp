// Zelvo_Download's window on the real control object against a virtual
// USB printer: Search fills the list and the version, Download runs the
// whole update with the bar and the log following it; a printer that fails
// the load shows the failure box. With ZELVO_SHOT_DIR set (under Xvfb) the
// window is captured there during the download, after it, and with each
// failure box (English and Korean).
#include "control/CKXCtrl.h"
#include "ZHK_Download_App/CtrlControl.h"
#include "ZHK_Download_App/DownloadWindow.h"
#include "ZHK_Download_App/ZHKDownDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace zelvo::app::test {
namespace {

namespace fs = std::filesystem;

class VirtualUsbPrinter {
public:
    explicit VirtualUsbPrinter(const fs::path& root, const std::vector<std::string>& extra = {})
        : m_log(root / "vp.log")
    {
        const std::string rootArg = (root / "vp").string();
        const std::string outArg = (root / "out").string();
        std::vector<std::string> args{VIRTUAL_PRINTER, "usb",  "--root",       rootArg, "--out",      outArg,
                                      "--phase-ms",    "2500", "--restart-ms", "2000",  "--lifetime", "120"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 100 && m_pid > 0 && !Ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        setenv("ZELVO_SYSFS", (root / "vp" / "sys").c_str(), 1);
        setenv("ZELVO_DEVFS", (root / "vp" / "dev").c_str(), 1);
    }
    ~VirtualUsbPrinter()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Ready() const
    {
        std::ifstream in(m_log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str().find("ready") != std::string::npos;
    }

private:
    fs::path m_log;
    pid_t m_pid = -1;
};

// Captures the screen into ZELVO_SHOT_DIR/name when set, after the window
// has had time to paint.
void Shot(const char* name)
{
    const char* dir = std::getenv("ZELVO_SHOT_DIR");
    if (dir == nullptr)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const std::string command = std::string("import -window root '") + dir + "/" + name + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

class WindowE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "zelvo-window-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        setenv("ZELVO_CONFIG_DIR", (root / "config").c_str(), 1);
        std::ofstream fw(root / "new.rbn", std::ios::binary);
        for (int i = 0; i < 3000; ++i)
            fw.put(static_cast<char>(i * 7));
    }
    void TearDown() override { fs::remove_all(root); }

    // Search, choose the file, press Download and confirm; serves the
    // window until the worker has ended. tick runs every 100 ms meanwhile.
    void Download(DownloadWindow& window, const std::function<void()>& tick = [] {})
    {
        window.SetQuestionHandler([](const QString&) { return true; });
        window.show();
        window.findChild<QPushButton*>("ctl1001")->click();
        auto* combo = window.findChild<QComboBox*>("ctl1002");
        ASSERT_EQ(combo->count(), 1);
        EXPECT_EQ(combo->currentText(), "12345678");
        EXPECT_EQ(window.findChild<QLabel*>("ctl1032")->text(), "00000300");

        window.findChild<QLineEdit*>("ctl1022")->setText(QString::fromStdString((root / "new.rbn").string()));
        window.findChild<QPushButton*>("ctl1024")->click();
        // A timer, not this loop: a message box runs its own event loop.
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, tick);
        ticker.start(100);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (window.Logic().Page().WorkerRunning() && std::chrono::steady_clock::now() < giveUp)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ticker.stop();
        ASSERT_FALSE(window.Logic().Page().WorkerRunning());
    }

    // Answers the real message boxes: records their text, captures the
    // first one under shotName, closes them.
    static void CloseBoxes(std::vector<std::string>& boxes, const char* shotName)
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        boxes.push_back(box->text().toStdString());
        if (boxes.size() == 1)
            Shot(shotName);
        box->buttons().front()->click();
    }

    fs::path root;
};

TEST_F(WindowE2E, SearchAndDownloadAgainstAVirtualPrinter)
{
    VirtualUsbPrinter printer(root);
    ASSERT_TRUE(printer.Ready());

    CKXCtrl::Options options;
    options.langId = 0x0409;
    CKXCtrl ctrl(options);
    CtrlControl control(ctrl);
    DownloadWindow window(control, DialogServices::System());
    std::vector<std::string> boxes;
    window.SetMessageBoxHandler([&](const QString& t) { boxes.push_back(t.toStdString()); });
    std::vector<int> positions;
    auto* bar = window.findChild<QProgressBar*>("ctl1025");
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { positions.push_back(v); });
    auto* progress = window.findChild<QLabel*>("ctl1027");
    std::vector<std::string> texts;
    bool shot = false;
    Download(window, [&] {
        if (texts.empty() || texts.back() != progress->text().toStdString())
            texts.push_back(progress->text().toStdString());
        // The window mid-download: loading, buttons off.
        if (!shot && progress->text().startsWith("Loading ... ") && bar->value() > 40) {
            shot = true;
            Shot("dialog-download.png");
        }
    });

    EXPECT_EQ(boxes, (std::vector<std::string>{"Please, Search Device and Open again!!"}));
    EXPECT_TRUE(window.Logic().Page().LastDownloadSucceeded());
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(progress->text(), "Done ... 100");
    // The bar moved through the phases on its way, and the restart was
    // counted down beside it.
    EXPECT_TRUE(std::any_of(positions.begin(), positions.end(), [](int v) { return v > 10 && v < 100; }));
    for (const char* seen : {"Restarting ... 9 s", "Restarting ... 1 s"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), seen), texts.end()) << seen;
    const QString log = window.findChild<QPlainTextEdit*>("ctl1028")->toPlainText();
    EXPECT_TRUE(log.endsWith("Firmware Download Completed!!")) << log.toStdString();
    EXPECT_TRUE(log.contains("[E]DownloadFWVerify - OK"));
    EXPECT_EQ(window.Logic().m_bDeviceOpen, 0);
    Shot("dialog-done.png");
}

// The printer refuses the load: the log names the text, the failure box
// says which phase failed and what to do, in English and in Korean.
TEST_F(WindowE2E, AFailedLoadShowsTheFailureBox)
{
    VirtualUsbPrinter printer(root, {"--fault", "!DFD:error=48"});
    ASSERT_TRUE(printer.Ready());

    struct Case {
        std::uint16_t lang;
        const char* shot;
        const char* box;
        const char* text;
    };
    const Case cases[] = {
        {0x0409, "dialog-failure.png", "Loading failed: Laminator I/F Not Ready (48).", "Loading failed"},
        {0x0412, "dialog-failure-ko.png", "로드 실패: ", "로드 실패"},
    };
    for (const Case& c : cases) {
        CKXCtrl::Options options;
        options.langId = c.lang;
        CKXCtrl ctrl(options);
        CtrlControl control(ctrl);
        DownloadWindow window(control, DialogServices::System());
        std::vector<std::string> boxes;
        Download(window, [&] { CloseBoxes(boxes, c.shot); });
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].starts_with(c.box)) << boxes[0];
        EXPECT_EQ(window.findChild<QLabel*>("ctl1027")->text().toStdString(), c.text);
        EXPECT_EQ(window.findChild<QProgressBar*>("ctl1025")->value(), 0);
        const QString log = window.findChild<QPlainTextEdit*>("ctl1028")->toPlainText();
        EXPECT_TRUE(log.contains("[E]DownloadFWDataLoad - Fail (48)\n")) << log.toStdString();
        EXPECT_FALSE(window.Logic().Page().LastDownloadSucceeded());
        EXPECT_EQ(window.Logic().m_bDeviceOpen, 1);
    }
}

}  // namespace
}  // namespace zelvo::app::test

// Zelvo_Download's window on the real control object against a virtual
// USB printer: Search fills the list and the version, Download runs the
// whole update with the bar and the log following it. With ZELVO_SHOT set
// (under Xvfb) the finished window is captured into that file.
#include "control/CKXCtrl.h"
#include "ZHK_Download_App/CtrlControl.h"
#include "ZHK_Download_App/DownloadWindow.h"
#include "ZHK_Download_App/ZHKDownDlg.h"

#include <QComboBox>
#include <QCoreApplication>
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
    explicit VirtualUsbPrinter(const fs::path& root) : m_log(root / "vp.log")
    {
        const std::string rootArg = (root / "vp").string();
        const std::string outArg = (root / "out").string();
        std::vector<std::string> args{VIRTUAL_PRINTER, "usb",  "--root",       rootArg, "--out",      outArg,
                                      "--phase-ms",    "2500", "--restart-ms", "2000",  "--lifetime", "120"};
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

TEST(WindowE2E, SearchAndDownloadAgainstAVirtualPrinter)
{
    std::string tmpl = (fs::temp_directory_path() / "zelvo-window-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path root = tmpl;
    setenv("ZELVO_CONFIG_DIR", (root / "config").c_str(), 1);
    {
        std::ofstream fw(root / "new.rbn", std::ios::binary);
        for (int i = 0; i < 3000; ++i)
            fw.put(static_cast<char>(i * 7));
    }
    VirtualUsbPrinter printer(root);
    ASSERT_TRUE(printer.Ready());

    CKXCtrl ctrl;
    CtrlControl control(ctrl);
    DownloadWindow window(control, DialogServices::System());
    std::vector<std::string> boxes;
    window.SetMessageBoxHandler([&](const QString& t) { boxes.push_back(t.toStdString()); });
    std::vector<int> positions;
    auto* bar = window.findChild<QProgressBar*>("ctl1025");
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { positions.push_back(v); });
    window.show();

    window.findChild<QPushButton*>("ctl1001")->click();
    auto* combo = window.findChild<QComboBox*>("ctl1002");
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentText(), "12345678");
    EXPECT_EQ(window.findChild<QLabel*>("ctl1032")->text(), "00000300");

    window.findChild<QLineEdit*>("ctl1022")->setText(QString::fromStdString((root / "new.rbn").string()));
    window.findChild<QPushButton*>("ctl1024")->click();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (window.Logic().Page().WorkerRunning() && std::chrono::steady_clock::now() < giveUp)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(window.Logic().Page().WorkerRunning());

    EXPECT_EQ(boxes, (std::vector<std::string>{"Please, Search Device and Open again!!"}));
    EXPECT_TRUE(window.Logic().Page().LastDownloadSucceeded());
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(window.findChild<QLabel*>("ctl1027")->text(), "DOWNLOAD ... 100");
    // The bar moved through the phases on its way.
    EXPECT_TRUE(std::any_of(positions.begin(), positions.end(), [](int v) { return v > 10 && v < 100; }));
    const QString log = window.findChild<QPlainTextEdit*>("ctl1028")->toPlainText();
    EXPECT_TRUE(log.endsWith("Firmware Download Completed!!")) << log.toStdString();
    EXPECT_TRUE(log.contains("[E]DownloadFWVerify - OK"));
    EXPECT_EQ(window.Logic().m_bDeviceOpen, 0);

    if (const char* shot = std::getenv("ZELVO_SHOT")) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const std::string command = std::string("import -window root '") + shot + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace zelvo::app::test

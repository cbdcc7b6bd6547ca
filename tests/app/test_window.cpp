// The Qt window under the offscreen platform: the controls of both
// templates, and the buttons driving the logic with a scripted printer;
// the worker's window requests must come through in order.
#include "ZHK_Download_App/DownloadWindow.h"
#include "Fakes.h"
#include "ZHK_Download_App/ZHKDownDlg.h"

#include "control/CKXMessage.h"
#include "tests/support/TempDir.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zelvo::app::test {
namespace {

// Builds a DownloadWindow on a FakeControl with system dialog services, except that the worker's
// sleep is routed to the test's sleep hook; message boxes and questions are recorded instead of
// shown, and every question is answered yes.
class WindowTest : public ::testing::Test {
protected:
    WindowTest() { Create(); }

    // Can be called again after changing ctrl, as the Korean test does; the old window is
    // destroyed before the new one is made on the same control.
    void Create()
    {
        window.reset();
        DialogServices services = DialogServices::System();
        // The lambda calls the member sleep at call time, so a test that reassigns sleep after
        // Create still takes effect; it runs on the worker thread.
        services.sleep = [this](std::chrono::milliseconds) { sleep(); };
        window = std::make_unique<DownloadWindow>(ctrl, services);
        window->SetMessageBoxHandler([this](const QString& t) { boxes.push_back(t.toStdString()); });
        window->SetQuestionHandler([this](const QString& t) {
            questions.push_back(t.toStdString());
            return true;
        });
        window->show();
    }

    // Controls are found by the object name "ctl<id>"; EXPECT rather than ASSERT lets the test go
    // on, and the caller then gets null.
    template <typename W>
    W* Find(int id) const
    {
        auto* w = window->findChild<W*>(QStringLiteral("ctl%1").arg(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }

    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        for (const QString& l : Find<QPlainTextEdit>(1028)->toPlainText().split('\n'))
            lines.push_back(l.mid(15).toStdString());  // drop "[hh:mm:ss.mmm] "
        return lines;
    }

    // Serves the worker's window requests until it has ended.
    void WaitForWorker()
    {
        // A 20-second limit turns a hung worker into a failure instead of a hung test.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Processing events here is what runs the worker's requests to the UI thread, such as
        // InvokeOnUi calls; without it the worker would wait forever.
        while (window->Logic().Page().WorkerRunning() && std::chrono::steady_clock::now() < giveUp)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_FALSE(window->Logic().Page().WorkerRunning());
    }

    TempDir dir;
    // Declared after dir because members initialise in declaration order and fw writes its
    // three-byte file into dir.
    const QString fw = QString::fromStdString(dir.Write("new.rbn", "\x01\x02\x03").string());
    FakeControl ctrl;
    std::vector<std::string> boxes;
    std::vector<std::string> questions;
    std::function<void()> sleep = [] {};  // runs on the worker
    // Declared last so the window is destroyed first, before the control, the hooks and the
    // vectors its handlers write into.
    std::unique_ptr<DownloadWindow> window;
};

TEST_F(WindowTest, ControlsOfBothTemplates)
{
    EXPECT_EQ(window->windowTitle(), "Zelvo");
    struct Case {
        int id;
        const char* text;
        bool visible;
    };
    // Open, Close and Version belong to the other template: they exist but stay hidden.
    for (const Case c :
         {Case{1001, "Search", true}, Case{1, "Exit", true}, Case{1003, "Open", false}, Case{1004, "Close", false},
          Case{1023, "...", true}, Case{1024, "Download Zelvo F/W", true}, Case{1020, "Version", false}}) {
        auto* b = Find<QPushButton>(c.id);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text().toStdString(), c.text);
        EXPECT_EQ(b->isVisible(), c.visible) << c.id;
    }
    EXPECT_TRUE(Find<QPushButton>(1)->isDefault());
    EXPECT_EQ(Find<QLabel>(1033)->text(), "FW Ver");
    EXPECT_EQ(Find<QLabel>(1026)->text(), "Download Zelvo F/W");
    EXPECT_FALSE(Find<QLabel>(1026)->isVisible());
    EXPECT_FALSE(Find<QLineEdit>(1021)->isVisible());
    auto* tab = Find<QTabWidget>(1000);
    EXPECT_EQ(tab->count(), 1);
    EXPECT_EQ(tab->tabText(0), "Zelvo");
    auto* bar = Find<QProgressBar>(1025);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);

    // Positions come from dialog units; the log pane sits below the tab.
    const DialogUnits du(window->font());
    EXPECT_EQ(Find<QPushButton>(1001)->geometry(), du.Rect(6, 3, 31, 14));
    EXPECT_EQ(tab->geometry(), du.Rect(2, 18, 229, 76));
    auto* log = Find<QPlainTextEdit>(1028);
    EXPECT_TRUE(log->isVisible());
    EXPECT_TRUE(log->isReadOnly());
    // The log pane's top must lie below the tab's bottom and its bottom inside the window.
    EXPECT_GT(log->geometry().top(), tab->geometry().bottom());
    EXPECT_LE(log->geometry().bottom(), window->height());
    EXPECT_GT(du.X(4), 0);
}

TEST_F(WindowTest, SearchThenDownloadThroughTheButtons)
{
    // With two serials the combo lists both and selects the first.
    ctrl.serials = {"12345678", "87654321"};
    ctrl.ScriptHappyStatuses();
    Find<QPushButton>(1001)->click();
    auto* combo = Find<QComboBox>(1002);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), "12345678");
    EXPECT_EQ(Find<QLabel>(1032)->text(), "00010234");

    // While the worker runs, the buttons that start a command are off.
    std::atomic<int> enabledDuring{-1};
    sleep = [&] {
        if (enabledDuring < 0)
            window->InvokeOnUi([&] { enabledDuring = Find<QPushButton>(1001)->isEnabled() ? 1 : 0; });
    };
    Find<QLineEdit>(1022)->setText(fw);
    Find<QPushButton>(1024)->click();
    WaitForWorker();
    // Joined after WaitForWorker so the thread has fully ended before its effects are checked.
    window->Logic().Page().JoinWorker();
    EXPECT_EQ(enabledDuring, 0);
    for (int id : {1001, 1, 1024})
        EXPECT_TRUE(Find<QPushButton>(id)->isEnabled()) << id;
    EXPECT_TRUE(Find<QPushButton>(1023)->isEnabled());
    // Exactly one confirmation question is asked before the download starts.
    EXPECT_EQ(questions.size(), 1u);

    const auto lines = LogLines();
    const auto enter = std::find(lines.begin(), lines.end(), "*** Enter ExecutionThreadProc ***");
    ASSERT_NE(enter, lines.end());
    // Counting starts at the worker's entry line so status lines logged earlier are not included.
    EXPECT_EQ(std::count(enter, lines.end(), "[S]DownloadFWStatus"), 7);
    EXPECT_EQ(lines.back(), "Firmware Download Completed!!");
    EXPECT_EQ(std::count(ctrl.calls.begin(), ctrl.calls.end(), "DownloadFWFile " + fw.toStdString()), 1);
    EXPECT_EQ(Find<QProgressBar>(1025)->value(), 100);
    EXPECT_EQ(Find<QLabel>(1027)->text(), "Done ... 100");
    EXPECT_EQ(boxes, (std::vector<std::string>{"Please, Search Device and Open again!!"}));
}

TEST_F(WindowTest, ClosingIsRefusedWhileDownloading)
{
    // Setting the flag directly stands in for a running download; both reject and the Exit click
    // are refused, each logging the refusal once, hence the count of 2.
    window->Logic().m_bDownloading = 1;
    window->reject();  // Escape and the close button
    Find<QPushButton>(1)->click();
    EXPECT_TRUE(window->isVisible());
    const auto lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Do not execute command while downloading !!"), 2);

    // With the flag cleared the same reject closes the window.
    window->Logic().m_bDownloading = 0;
    window->reject();
    EXPECT_FALSE(window->isVisible());
}

// A failed step: the failure box, the bar at 0 and the failed phase beside it.
TEST_F(WindowTest, AFailureShowsItsPhaseAndText)
{
    ctrl.serials = {"12345678"};
    ctrl.ScriptHappyStatuses();
    // Makes the load step report 48, so the download fails in the loading phase and the box starts
    // with that phase and the text for 48.
    ctrl.stepResults["load"] = 48;
    Find<QPushButton>(1001)->click();
    Find<QLineEdit>(1022)->setText(fw);
    Find<QPushButton>(1024)->click();
    WaitForWorker();
    window->Logic().Page().JoinWorker();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].starts_with("Loading failed: Laminator I/F Not Ready (48).")) << boxes[0];
    EXPECT_EQ(Find<QProgressBar>(1025)->value(), 0);
    EXPECT_EQ(Find<QLabel>(1027)->text(), "Loading failed");
    // Download is enabled again after the failure so the user can retry.
    EXPECT_TRUE(Find<QPushButton>(1024)->isEnabled());
}

// Korean result texts: the window's own labels are Korean, in a font that
// has the glyphs (fonts-noto-cjk).
TEST_F(WindowTest, KoreanLabels)
{
    // The language must be set before Create because the labels are chosen when the window is
    // built.
    ctrl.langId = CKXMessage::kLangKorean;
    Create();
    EXPECT_EQ(Find<QPushButton>(1001)->text(), QStringLiteral("검색"));
    EXPECT_EQ(Find<QPushButton>(1)->text(), QStringLiteral("종료"));
    EXPECT_EQ(Find<QLabel>(1033)->text(), QStringLiteral("FW 버전"));
    EXPECT_EQ(Find<QPushButton>(1024)->text(), QStringLiteral("Zelvo F/W 다운로드"));
    // The skip comes after the text checks, so those still run; it only flags that the glyphs
    // cannot be drawn.
    if (QFontDatabase::families(QFontDatabase::Korean).isEmpty())
        GTEST_SKIP() << "no font with Korean glyphs; install fonts-noto-cjk";
}

}  // namespace
}  // namespace zelvo::app::test

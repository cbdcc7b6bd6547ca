// The printer lock that jobs of several queues on one printer take turns
// with: the name a device URI gets, the holder in the file, and the real
// flock between holders, waiters and a holder that dies.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "card/DeviceLock.h"
#include "tests/support/FakeHost.h"
#include "tests/support/TempDir.h"

namespace {

using zelvo::DeviceLock;
using zelvo::DeviceLockName;
using zelvo::LockHolder;

struct Messages final : zelvo::JobReport {
    void ReasonsCleared() override { }
    void ReasonCleared(std::string_view) override { }
    void ReasonSet(std::string_view, zelvo::Severity) override { }
    void Error(std::string_view) override { }
    void Warning(std::string_view) override { }
    void Info(std::string_view text) override { said.emplace_back(text); }
    void PageCounted(int) override { }
    void Ribbon(int) override { }
    void Stopped(zelvo::StopKind) override { }
    std::vector<std::string> said;
};

// A waiter's host: each sleep runs the next step of the world around it.
struct StepHost final : zelvo::test::FakeHost {
    std::vector<std::function<void()>> steps;
    std::size_t sleeps = 0;
    void Sleep(std::chrono::milliseconds d) override
    {
        FakeHost::Sleep(d);
        if (sleeps < steps.size())
            steps[sleeps]();
        ++sleeps;
        if (sleeps > 100)
            canceled = true;  // a test that went wrong ends
    }
};

TEST(DeviceLockName, OnePrinterOneNameHoweverSpelled)
{
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"socket://127.0.0.1:9100", "socket://127.0.0.1:9100", true},
        {"socket://Card-Printer.local", "SOCKET://card-printer.local:9100/", true},
        {"socket://10.0.0.5:9100?waiteof=false", "socket://10.0.0.5", true},
        {"socket://[::1]:9100", "socket://[::1]", true},
        {"socket://10.0.0.5:9100", "socket://10.0.0.5:9101", false},
        {"socket://10.0.0.5", "socket://10.0.0.6", false},
        // CUPS's USB backend and the application name a printer apart; its
        // serial number is the printer.
        {"usb://Zelvo/QEL?serial=QEL0001", "usb://vid_066f/pid_5100?serial=QEL0001", true},
        {"usb://Zelvo/QEL?serial=QEL0001", "usb://Zelvo/QEL?serial=QEL0002", false},
        {"usb://Zelvo/QEL", "usb://Zelvo/QEL2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceLockName(c.a) == DeviceLockName(c.b), c.same) << c.a << " / " << c.b;
    const std::string name = DeviceLockName("socket://user:secret@10.0.0.5");
    EXPECT_EQ(name, DeviceLockName("socket://10.0.0.5"));
    EXPECT_EQ(name.find("secret"), std::string::npos);
    EXPECT_TRUE(name.starts_with("card-") && name.ends_with(".lock")) << name;
}

TEST(DeviceLockHolder, WrittenReadBackAndNamedInTheWait)
{
    const auto h = zelvo::ParseHolder(zelvo::HolderText({"42", "colour\nqueue=evil"}));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->job, "42");
    EXPECT_EQ(h->queue, "colourqueue=evil");
    EXPECT_FALSE(zelvo::ParseHolder(""));  // released
    EXPECT_FALSE(zelvo::ParseHolder("job=4"));  // still being written
    EXPECT_FALSE(zelvo::ParseHolder("queue=mono\n"));
    EXPECT_EQ(zelvo::WaitingText(LockHolder{"12", "mono"}, false), "Waiting for job 12 on queue mono");
    EXPECT_EQ(zelvo::WaitingText(LockHolder{"12", "mono"}, true), "대기열 mono의 작업 12이(가) 끝나기를 기다리는 중");
    EXPECT_EQ(zelvo::WaitingText(std::nullopt, false), "Waiting for another job on this printer");
}

TEST(DeviceLock, SecondJobWaitsSayingForWhomUntilTheFirstLetsGo)
{
    TempDir dir;
    const std::string locks = (dir.path() / "locks").string();
    zelvo::test::FakeHost firstHost;
    Messages firstSaid, secondSaid;
    DeviceLock first, second, other;
    ASSERT_EQ(first.Take(locks, "socket://127.0.0.1:9100", {"7", "colour"}, firstHost, firstSaid, false),
              DeviceLock::Result::Held);
    EXPECT_TRUE(firstSaid.said.empty());
    struct stat st { };
    ASSERT_EQ(::stat(locks.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02775u);  // made for the filters and the application alike

    // Another printer is not held up.
    EXPECT_EQ(other.Take(locks, "socket://127.0.0.1:9101", {"8", "other"}, firstHost, firstSaid, false),
              DeviceLock::Result::Held);

    StepHost secondHost;
    secondHost.steps = {[] {}, [&] { first.Release(); }};
    ASSERT_EQ(second.Take(locks, "socket://127.0.0.1:9100/", {"9", "mono"}, secondHost, secondSaid, false),
              DeviceLock::Result::Held);
    EXPECT_EQ(secondSaid.said, std::vector<std::string>{"Waiting for job 7 on queue colour"});
    EXPECT_EQ(secondHost.sleeps, 2u);
    EXPECT_TRUE(second.Held());

    // A waiter canceled meanwhile ends without it.
    StepHost thirdHost;
    thirdHost.steps = {[&] { thirdHost.canceled = true; }};
    DeviceLock third;
    Messages thirdSaid;
    EXPECT_EQ(third.Take(locks, "socket://127.0.0.1:9100", {"10", "colour"}, thirdHost, thirdSaid, true),
              DeviceLock::Result::Canceled);
    EXPECT_FALSE(third.Held());
    EXPECT_EQ(thirdSaid.said, std::vector<std::string>{"대기열 mono의 작업 9이(가) 끝나기를 기다리는 중"});
}

TEST(DeviceLock, AHolderThatDiesLetsGo)
{
    TempDir dir;
    const std::string locks = dir.path().string();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        zelvo::test::FakeHost host;
        Messages said;
        DeviceLock held;
        const bool ok =
            held.Take(locks, "socket://10.0.0.5", {"3", "killed"}, host, said, false) == DeviceLock::Result::Held;
        (void)!::write(ready[1], ok ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    // Held by the child: a canceled waiter learns whose it is.
    StepHost waiting;
    waiting.canceled = true;
    Messages said;
    DeviceLock lock;
    EXPECT_EQ(lock.Take(locks, "socket://10.0.0.5", {"4", "next"}, waiting, said, false), DeviceLock::Result::Canceled);
    EXPECT_EQ(said.said, std::vector<std::string>{"Waiting for job 3 on queue killed"});

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    zelvo::test::FakeHost host;
    EXPECT_EQ(lock.Take(locks, "socket://10.0.0.5", {"4", "next"}, host, said, false), DeviceLock::Result::Held);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(DeviceLock, NoFolderToBeHadIsNoLock)
{
    TempDir dir;
    zelvo::test::FakeHost host;
    Messages said;
    DeviceLock lock;
    // Open to everyone: anyone could have put files there.
    const std::string open = (dir.path() / "open").string();
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    EXPECT_EQ(lock.Take(open, "socket://10.0.0.5", {"1", "q"}, host, said, false), DeviceLock::Result::Unavailable);
    EXPECT_EQ(lock.Take((dir.path() / "no/such").string(), "socket://10.0.0.5", {"1", "q"}, host, said, false),
              DeviceLock::Result::Unavailable);
    EXPECT_TRUE(host.Logged("No printer lock"));
    EXPECT_FALSE(lock.Held());
}

}  // namespace

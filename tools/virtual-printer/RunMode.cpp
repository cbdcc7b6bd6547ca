// run: start the command the way CUPS starts a filter, with the printer on
// the far end of its standard output and its answers on fd 3.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "Loop.h"
#include "Modes.h"

namespace vprinter {

namespace {

// Set only by the signal handler and read through StopRequested; sig_atomic_t keeps that access
// well defined.
volatile sig_atomic_t g_stop = 0;

void OnStop(int) { g_stop = 1; }

// Puts fd on target without close-on-exec, also when it already is target.
bool PlaceFd(int fd, int target)
{
    // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
    // cleared directly. A dup2 to another number makes a new descriptor without the flag.
    if (fd == target)
        return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, target) == target;
}

// Moves fd above the standard descriptors and fd 3, so dup2 cannot clobber it.
int High(int fd)
{
    if (fd > 3)
        return fd;
    // The copy lands on the lowest free number from 10 up, with close-on-exec set. If fcntl fails,
    // -1 is returned and the original is still closed.
    const int h = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return h;
}

}  // namespace

bool StopRequested() { return g_stop != 0; }

bool Prepare(Output& out, Options& o)
{
    out.dir = o.outDir;
    out.verbose = o.verbose;
    out.stateFile = o.stateFile;
    out.controlFile = o.controlFile;
    // This must run before the Printer is built, since Printer copies the configuration and
    // counter.
    if (!o.stateFile.empty() && !LoadCount(o.stateFile, o.printer.cards.count)) {
        std::fprintf(stderr, "virtual-printer: %s: not a counter record\n", o.stateFile.c_str());
        return false;
    }
    // With an output directory, card numbering continues from what Resume reports; otherwise it
    // starts at 1.
    o.printer.firstCard = out.dir.empty() ? 1 : out.Resume();
    if (o.offAtStartMs > 0)
        o.printer.cards.offAtStartMs = NowMs() + o.offAtStartMs;
    return true;
}

void InstallStopHandlers()
{
    // With no flags, blocking calls can fail with EINTR when a signal arrives; waitpid below
    // retries for that reason.
    struct sigaction sa { };
    sa.sa_handler = OnStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Ignored, so writing to a vanished child gives EPIPE instead of ending this process.
    signal(SIGPIPE, SIG_IGN);
}

int RunMode(Options& o)
{
    if (o.command.empty()) {
        std::fprintf(stderr, "virtual-printer run: no command after --\n");
        return 2;
    }
    Output output;
    if (!Prepare(output, o))
        return 1;
    int in = -1;
    if (!o.input.empty()) {
        in = open(o.input.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            std::perror(o.input.c_str());
            return 1;
        }
        in = High(in);
    }
    // out carries the child's standard output to the printer, back carries answers to the child's
    // fd 3, and err carries the child's standard error.
    int out[2], back[2], err[2];
    if (pipe2(out, O_CLOEXEC) || pipe2(back, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
        std::perror("pipe");
        return 1;
    }
    // All ends are raised above 3 so the child's dup2 calls onto 0 to 3 cannot overwrite an end
    // not yet placed.
    for (int* p : {out, back, err})
        p[0] = High(p[0]), p[1] = High(p[1]);
    FILE* log = nullptr;
    if (!o.outDir.empty())
        log = std::fopen((o.outDir + "/filter-stderr.log").c_str(), "w");

    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        // An ignored SIGPIPE would survive exec, so the child gets the default back.
        signal(SIGPIPE, SIG_DFL);
        // Unplaced ends carry close-on-exec and vanish at exec; 127 marks a failed start, as the
        // shell uses.
        if ((in >= 0 && !PlaceFd(in, 0)) || !PlaceFd(out[1], 1) || !PlaceFd(err[1], 2) || !PlaceFd(back[0], 3))
            _exit(127);
        std::vector<char*> argv;
        for (auto& s : o.command)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "virtual-printer: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    if (in >= 0)
        close(in);
    // The parent closes the child's ends so that out[0] reaches EOF once the child has closed its
    // output.
    close(out[1]);
    close(back[0]);
    close(err[1]);
    // Answer writes then fail with EAGAIN instead of blocking when the child does not read fd 3.
    fcntl(back[1], F_SETFL, O_NONBLOCK);

    Printer printer(o.printer);
    Session session("filter", printer, output, out[0], back[1]);
    const std::vector<Session*> sessions{&session};
    std::vector<bool> eof;
    bool errOpen = true;
    // A timeout of 0 means no deadline.
    const int64_t deadline = o.timeoutSec ? NowMs() + int64_t(o.timeoutSec) * 1000 : INT64_MAX;
    bool killed = false;
    // Only the first wait uses waitMs; after a read the wait drops to 0, so it empties what is
    // ready and returns. A read of 0 or an error marks the pipe closed.
    auto drainErr = [&](int waitMs) {
        pollfd p{err[0], POLLIN, 0};
        while (errOpen && poll(&p, 1, waitMs) > 0) {
            char buf[4096];
            const ssize_t n = read(err[0], buf, sizeof buf);
            if (n <= 0) {
                errOpen = false;
                break;
            }
            if (log)
                std::fwrite(buf, 1, size_t(n), log);
            if (o.echoStderr)
                (void)!write(2, buf, size_t(n));
            waitMs = 0;
        }
    };
    // Runs until the single session's EOF flag is set, polling every 50 ms.
    while (!(eof.size() && eof[0])) {
        PollOnce(sessions, eof, 50);
        drainErr(0);
        if (StopRequested() || NowMs() > deadline) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
    }
    // Cards still in the printer come out after the host has gone, unless
    // the printer stopped.
    while (!killed && printer.cards().Working() && printer.cards().error() == 0 && printer.On(NowMs()) &&
           !StopRequested() && NowMs() <= deadline) {
        // A 20 ms sleep, then time-driven card events are written out.
        poll(nullptr, 0, 20);
        output.Tick(printer, NowMs());
    }
    // Closing the answer pipe gives the child EOF on fd 3 if it is still reading.
    close(back[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Up to 100 ms to collect the child's last error output.
    drainErr(100);
    close(out[0]);
    close(err[0]);
    if (log)
        std::fclose(log);
    output.Save();
    if (killed) {
        std::fprintf(stderr, "virtual-printer: command stopped after %s\n",
                     StopRequested() ? "a signal" : "the time-out");
        return 124;
    }
    if (output.badCards)
        std::fprintf(stderr, "virtual-printer: %u card(s) with a malformed \"$PTS\"\n", output.badCards);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by a signal gives 128 plus its number, e.g. SIGSEGV (11) gives 139.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace vprinter

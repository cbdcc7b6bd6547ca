// socket: an AppSocket printer on loopback. CUPS's socket backend writes
// the job to the connection and passes what we answer back to the filter.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "Loop.h"
#include "Modes.h"

namespace vprinter {

int PrintFreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len)) {
        std::perror("virtual-printer: free-port");
        return 1;
    }
    std::printf("%d\n", ntohs(a.sin_port));
    close(s);
    return 0;
}

namespace {

// A loopback socket bound to port (0: any); listening only when asked. A
// bound socket that does not listen refuses connections, as a printer
// that is switched off does.
int Bound(int port, bool listening)
{
    const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ls < 0)
        return -1;
    const int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) || (listening && listen(ls, 4))) {
        close(ls);
        return -1;
    }
    return ls;
}

}  // namespace

int SocketMode(Options& o)
{
    Output output;
    if (!Prepare(output, o))
        return 1;
    Printer printer(o.printer);
    bool listening = printer.On(NowMs());
    int ls = Bound(o.port, listening);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (ls < 0 || getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len)) {
        std::perror("virtual-printer: listen");
        return 1;
    }
    const int port = ntohs(a.sin_port);
    if (!o.portFile.empty()) {
        // Written under a temporary name first, so a waiting script never reads half.
        const std::string tmp = o.portFile + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "w");
        if (!f || std::fprintf(f, "%d\n", port) < 0 || std::fclose(f) != 0 ||
            std::rename(tmp.c_str(), o.portFile.c_str())) {
            std::perror(o.portFile.c_str());
            return 1;
        }
    }
    std::printf("virtual-printer: %s socket://127.0.0.1:%d\n", listening ? "listening on" : "switched off at", port);
    std::fflush(stdout);

    output.Save();
    // Switched on or off: listen again, or refuse.
    auto follow = [&]() {
        const bool on = printer.On(NowMs());
        if (on == listening)
            return;
        if (on) {
            listening = listen(ls, 4) == 0;
            if (!listening)
                std::perror("virtual-printer: listen");
        } else {
            close(ls);
            ls = Bound(port, false);
            if (ls < 0)
                std::perror("virtual-printer: rebind");
            listening = false;
        }
        std::printf("virtual-printer: switched %s\n", listening ? "on" : "off");
        std::fflush(stdout);
    };
    int served = 0;
    const int64_t end = o.lifetimeSec ? NowMs() + int64_t(o.lifetimeSec) * 1000 : INT64_MAX;
    while (!StopRequested() && NowMs() < end && (o.jobs == 0 || served < o.jobs) && ls >= 0) {
        output.Tick(printer, NowMs());
        follow();
        if (!listening) {
            poll(nullptr, 0, 100);
            continue;
        }
        pollfd p{ls, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        const int c = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        ++served;
        Session s("job" + std::to_string(served), printer, output, c, c);
        const std::vector<Session*> sessions{&s};
        std::vector<bool> eof;
        // The backend half-closes when the job is written and then waits for
        // our side to close: answer what is still due, then hang up. A
        // printer switched off drops the link at once.
        while (!StopRequested() && (eof.empty() || !eof[0] || s.Pending())) {
            PollOnce(sessions, eof, 200);
            if (!printer.On(NowMs())) {
                s.Drop();
                break;
            }
            if (o.idleCloseMs > 0 && !s.Pending() && NowMs() - s.lastInputMs() >= o.idleCloseMs) {
                std::printf("virtual-printer: closing the idle connection job%d\n", served);
                std::fflush(stdout);
                break;
            }
        }
        shutdown(c, SHUT_RDWR);
        close(c);
        output.Save();
    }
    if (ls >= 0)
        close(ls);
    output.Save();
    return output.badCards ? 3 : 0;
}

}  // namespace vprinter

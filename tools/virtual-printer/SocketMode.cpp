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

int SocketMode(Options& o)
{
    const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ls < 0) {
        std::perror("socket");
        return 1;
    }
    const int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(o.port));
    socklen_t len = sizeof a;
    if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) || listen(ls, 4) ||
        getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len)) {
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
    std::printf("virtual-printer: listening on socket://127.0.0.1:%d\n", port);
    std::fflush(stdout);

    Output output;
    output.dir = o.outDir;
    output.verbose = o.verbose;
    output.Save();
    Printer printer(o.printer);
    int served = 0;
    const int64_t end = o.lifetimeSec ? NowMs() + int64_t(o.lifetimeSec) * 1000 : INT64_MAX;
    while (!StopRequested() && NowMs() < end && (o.jobs == 0 || served < o.jobs)) {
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
        // our side to close: answer what is still due, then hang up.
        while (!StopRequested() && (eof.empty() || !eof[0] || s.Pending()))
            PollOnce(sessions, eof, 200);
        shutdown(c, SHUT_RDWR);
        close(c);
        output.Save();
    }
    close(ls);
    output.Save();
    return output.badCards ? 3 : 0;
}

}  // namespace vprinter

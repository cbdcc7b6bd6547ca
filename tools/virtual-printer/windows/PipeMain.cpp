// virtual-printer-pipe: the virtual printer's core on a Windows named pipe.
//
//   virtual-printer-pipe --pipe NAME [--serial SN] [--phase-ms MS]
//                        [--restart-ms MS] [--fault SPEC]... [--out DIR]
//                        [--verbose]
//
// One client at a time, as a USB printer has one host: while one holds it,
// a second open fails with ERROR_PIPE_BUSY, as Windows fails the open of a
// printer that another program holds. "!DFR" makes the
// printer vanish (no pipe of that name) for --restart-ms, then it comes
// back with the new firmware. Runs until killed; traffic.json in --out.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "Faults.h"
#include "Printer.h"
#include "Traffic.h"
#include "Wire.h"

namespace {

using namespace vprinter;

// Returns milliseconds since the first call, because the static start point is set then, so the
// first call yields 0; the steady clock keeps the value from going backwards.
int64_t NowMs()
{
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Filled by main; pipe must be non-empty before a Server is built, and printer is handed unchanged
// to the Printer.
struct Options {
    std::string pipe;
    std::string out;
    int restartMs = 3000;
    bool verbose = false;
    PrinterConfig printer;
};

// A reply chunk waiting in the send queue until NowMs() reaches at.
struct Due {
    int64_t at;
    std::vector<uint8_t> bytes;
};

// Keeps o_ as a reference, so the Options passed in must outlive the Server; main's local does.
class Server {
public:
    // The event is manual-reset and starts unsignalled; it serves both the pending connect and the
    // pending reads, which never overlap in time.
    explicit Server(const Options& o) : o_(o), printer_(o.printer), event_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) { }

    [[noreturn]] void Run()
    {
        for (;;) {
            // A fresh pipe is created for every client with at most one instance, so a second open
            // fails as busy; while the loop sleeps for a restart no pipe of that name exists at
            // all.
            HANDLE pipe = ::CreateNamedPipeA(("\\\\.\\pipe\\" + o_.pipe).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
            if (pipe == INVALID_HANDLE_VALUE) {
                std::fprintf(stderr, "virtual-printer-pipe: cannot create pipe %s (error %lu)\n", o_.pipe.c_str(),
                             ::GetLastError());
                std::exit(1);
            }
            OVERLAPPED ov{};
            ov.hEvent = event_;
            ::ResetEvent(event_);
            DWORD n = 0;
            // An overlapped connect normally returns false; ERROR_PIPE_CONNECTED means a client
            // opened the pipe before the call, and ERROR_IO_PENDING blocks until one arrives. Any
            // other error skips Serve and the pipe is simply recreated.
            const bool connected =
                ::ConnectNamedPipe(pipe, &ov) ? true
                : ::GetLastError() == ERROR_PIPE_CONNECTED
                    ? true
                    : ::GetLastError() == ERROR_IO_PENDING && ::GetOverlappedResult(pipe, &ov, &n, TRUE);
            bool restart = false;
            if (connected)
                restart = Serve(pipe);
            ::DisconnectNamedPipe(pipe);
            ::CloseHandle(pipe);
            if (restart) {
                // Gone from the bus while the printer starts its new firmware.
                Log("restart: gone for %d ms", o_.restartMs);
                ::Sleep(static_cast<DWORD>(o_.restartMs));
            }
        }
    }

private:
    // Takes exactly one int, so every format passed here must consume exactly one integer
    // conversion.
    void Log(const char* format, int value)
    {
        if (o_.verbose) {
            std::fprintf(stderr, "virtual-printer-pipe: ");
            std::fprintf(stderr, format, value);
            std::fprintf(stderr, "\n");
        }
    }

    // Uses its own event because event_ may be tied to a read still pending on the same pipe;
    // blocks until done, and a short write counts as failure.
    bool Write(HANDLE pipe, const std::vector<uint8_t>& bytes)
    {
        OVERLAPPED ov{};
        ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        DWORD n = 0;
        const bool ok = (::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) ||
                         ::GetLastError() == ERROR_IO_PENDING) &&
                        ::GetOverlappedResult(pipe, &ov, &n, TRUE) && n == bytes.size();
        ::CloseHandle(ov.hEvent);
        return ok;
    }

    // Rewrites the whole traffic file after every frame when --out is set; a failed save is only
    // reported and serving continues.
    void Record(const Frame& f, const Reply& r, int64_t now)
    {
        TrafficEntry e = EntryOf(f, r, now, o_.pipe);
        if (o_.verbose)
            std::fprintf(stderr, "virtual-printer-pipe: %7lld ms %s len %llu -> %s\n", static_cast<long long>(now),
                         f.code.c_str(), static_cast<unsigned long long>(e.length), e.answer.c_str());
        traffic_.Add(std::move(e));
        if (!o_.out.empty() && !Save(o_.out + "\\traffic.json"))
            std::fprintf(stderr, "virtual-printer-pipe: cannot write %s\\traffic.json\n", o_.out.c_str());
    }

    // Whole through a temporary file; the C runtime's rename does not
    // replace an existing file on Windows.
    bool Save(const std::string& path) const
    {
        // On a failed write or rename the .tmp file is left behind and the previous traffic.json
        // stays as it was.
        const std::string tmp = path + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "wb");
        if (f == nullptr)
            return false;
        const std::string j = traffic_.ToJson();
        const bool ok = std::fwrite(j.data(), 1, j.size(), f) == j.size();
        if (std::fclose(f) != 0 || !ok)
            return false;
        return ::MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }

    // One host connection; true when it ended with an accepted restart.
    bool Serve(HANDLE pipe)
    {
        FrameReader reader;
        std::deque<Due> queue;
        bool restart = false;
        // The buffer and ov stay in use by the kernel while a read is pending, so at most one read
        // is outstanding and both must outlive it.
        std::vector<uint8_t> buffer(65536);
        OVERLAPPED ov{};
        ov.hEvent = event_;
        bool reading = false;
        for (;;) {
            const int64_t now = NowMs();
            // Due replies go out before anything else; a failed write ends the connection with no
            // restart even if one was accepted.
            while (!queue.empty() && queue.front().at <= now) {
                if (!Write(pipe, queue.front().bytes))
                    return false;
                queue.pop_front();
            }
            // A restart waits until every queued reply has been written; the pending read is
            // cancelled and awaited so the kernel no longer touches the local buffer and ov after
            // return.
            if (restart && queue.empty()) {
                if (reading) {
                    ::CancelIo(pipe);
                    DWORD n = 0;
                    ::GetOverlappedResult(pipe, &ov, &n, TRUE);
                }
                return true;
            }
            if (!reading) {
                ::ResetEvent(event_);
                if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &ov) &&
                    ::GetLastError() != ERROR_IO_PENDING)
                    return false;  // the host closed the device
                reading = true;
            }
            // Sleeps until the next reply is due or at most 1 s; a timeout loops back to send due
            // replies without consuming read data.
            const int64_t wait = queue.empty() ? 1000 : std::max<int64_t>(0, queue.front().at - NowMs());
            if (::WaitForSingleObject(event_, static_cast<DWORD>(wait)) != WAIT_OBJECT_0)
                continue;
            reading = false;
            DWORD n = 0;
            // A failed read result, such as the host closing its end, ends the connection.
            if (!::GetOverlappedResult(pipe, &ov, &n, FALSE))
                return false;
            std::vector<Frame> frames;
            // The reader keeps partial frames between reads, so one read can yield zero, one or
            // several complete frames.
            reader.Feed(std::span<const uint8_t>(buffer.data(), n), frames);
            for (const Frame& f : frames) {
                const int64_t at = NowMs();
                Reply r = printer_.Handle(f, at);
                Record(f, r, at);
                // Delays count from the time the frame was handled, e.g. a piece with delay 50
                // handled at 100 ms is due at 150 ms, and stable_sort keeps equal-time pieces in
                // the order queued.
                for (Piece& p : r.pieces)
                    queue.push_back({at + p.delayMs, std::move(p.bytes)});
                std::stable_sort(queue.begin(), queue.end(), [](const Due& a, const Due& b) { return a.at < b.at; });
                // Once any frame asks for a restart the flag stays set for the rest of the
                // connection.
                restart = restart || r.restart;
            }
        }
    }

    const Options& o_;
    Printer printer_;
    HANDLE event_;
    Traffic traffic_;
};

// Accepts only a whole decimal string within lo..hi inclusive; "12ms" or an empty string fails and
// out is left unchanged.
bool ParseNum(const char* text, long long lo, long long hi, long long& out)
{
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    // Every option but --verbose takes the next argument as its value, even if that argument looks
    // like another option.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        long long n = 0;
        if (a == "--verbose") {
            o.verbose = true;
            continue;
        }
        if (v == nullptr) {
            std::fprintf(stderr, "virtual-printer-pipe: %s needs a value\n", a.c_str());
            return 2;
        }
        ++i;
        if (a == "--pipe") {
            o.pipe = v;
        } else if (a == "--serial") {
            o.printer.serial = v;
        } else if (a == "--out") {
            o.out = v;
        } else if (a == "--phase-ms" && ParseNum(v, 0, 3600000, n)) {
            o.printer.phaseMs = n;
        } else if (a == "--restart-ms" && ParseNum(v, 0, 600000, n)) {
            o.restartMs = static_cast<int>(n);
        } else if (a == "--fault") {
            FaultRule r;
            std::string err;
            if (!ParseFault(v, r, err)) {
                std::fprintf(stderr, "virtual-printer-pipe: %s\n", err.c_str());
                return 2;
            }
            o.printer.faults.push_back(r);
        } else {
            std::fprintf(stderr, "virtual-printer-pipe: bad option %s %s\n", a.c_str(), v);
            return 2;
        }
    }
    // Only --pipe is required; every other setting keeps its default.
    if (o.pipe.empty()) {
        std::fprintf(stderr, "usage: virtual-printer-pipe --pipe NAME [--serial SN] [--phase-ms MS] "
                             "[--restart-ms MS] [--fault SPEC]... [--out DIR] [--verbose]\n");
        return 2;
    }
    Server server(o);
    // Run never returns; the process ends on exit(1) or when killed.
    server.Run();
}

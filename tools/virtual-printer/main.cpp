// virtual-printer: a stand-in card printer for tests and the demo.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "Modes.h"
#include "Pictures.h"

namespace {

// Prints the usage text and returns 2, which main uses as the exit status for any malformed
// command line.
int Usage()
{
    std::fprintf(
        stderr,
        "usage: virtual-printer run    [options] [--input FILE] [--timeout SEC] -- CMD ARGS...\n"
        "       virtual-printer socket [options] [--port N] [--port-file FILE] [--jobs N] [--idle-close SEC]\n"
        "       virtual-printer usb    [options] --root DIR [--printer SPEC]... [--restart-ms MS]\n"
        "       virtual-printer free-port   (prints a loopback TCP port that is free now)\n"
        "       virtual-printer compare PRINTED.png ORIGINAL.png MAX-MEAN-DIFFERENCE\n"
        "options:\n"
        "  --out DIR            traffic.json and one card-NNN folder per \"$PTS\" (pictures, card.json)\n"
        "  --version HEX        \"!GVT\" version: 4 digits (0300) or 8 (00000300)\n"
        "  --new-version HEX    version after a verified firmware update (0310)\n"
        "  --ribbon N           \"!CRS\" sensed ribbon code (0)\n"
        "  --ribbon-kind N      \"!LRM\" ribbon kind (0)\n"
        "  --job N              \"$PJS\" job number (1)\n"
        "  --busy-polls N       \"$PJS\" reports the job in progress N times after each card (1)\n"
        "  --stuck              \"$PJS\" reports the job in progress for ever\n"
        "  --phase-ms MS        length of the erase, load and verify phases (3000)\n"
        "  --fault CODE:KIND[=ARG[,ARG2]][@N|@N+]\n"
        "                       KIND: none nak busy error=N split=PIECES,GAP_MS fill=N late delay=MS echo=CODE jam=N\n"
        "                       CODE: four characters or *; @N only the Nth such frame, @N+ from the Nth on\n"
        "  --verbose            one line per frame on standard error\n"
        "cards (N: the Nth card to reach the print head since the start; SEC may have a fraction):\n"
        "  --state FILE         the card counter (\"!GPC\"), read at start, kept across restarts\n"
        "  --count N            the counter when there is no state file yet (0)\n"
        "  --print-time SEC     each card takes this long at the head; \"$PJS\" reports the job in progress (0)\n"
        "  --jam-at N           card N jams (status 80 0C); only \"clear\" frees the printer\n"
        "  --jam-clears SEC     a jam of --jam-at clears itself SEC later; the later cards go on\n"
        "  --counter MODE       \"!GPC\": counts (default), nodata (OK, no data), short (2 bytes), still (never moves)\n"
        "  --ribbon-end-at N    the ribbon ends at card N (status 80 24); only \"clear\" frees it\n"
        "  --off-after N:SEC    switched off once card N is done, on again SEC later (0: on \"on\")\n"
        "  --off-at-start SEC   switched off for the first SEC seconds\n"
        "  --busy-for SEC       every answer is busy (80 FB) for SEC from the first \"$PJS\"\n"
        "  --control FILE       lines: clear, off [SEC], on, busy SEC (default OUT/control)\n"
        "socket: --idle-close SEC  hang up on a connection that sent nothing for SEC\n"
        "run:    --echo-stderr  also copy the command's standard error to ours\n"
        "usb:    --printer SERIAL[:noserial|:other]   (default one printer 12345678)\n"
        "usb, socket: --lifetime SEC  stop after SEC seconds (0: until SIGTERM)\n");
    return 2;
}

// Exit 0 when the printed side is within the given mean difference.
int ComparePictures(const char* printed, const char* original, double maxMean)
{
    vprinter::Rgb a, b;
    std::string err;
    // Both reads share err, which ends up holding the message of whichever read failed; the second
    // read is skipped when the first fails.
    if (!vprinter::ReadPng(printed, a, err) || !vprinter::ReadPng(original, b, err)) {
        std::fprintf(stderr, "virtual-printer: %s\n", err.c_str());
        return 2;
    }
    const vprinter::Difference d = vprinter::Compare(a, b);
    std::printf("mean difference %.2f, pixels far off %.2f%%\n", d.mean, d.farShare * 100);
    // A mean exactly equal to the limit passes; a mean over the limit returns 1, and an unreadable
    // picture returns 2.
    return d.mean <= maxMean ? 0 : 1;
}

// Accepts four or eight hex digits, read as byte pairs. Four digits fill the last two bytes and
// leave the first two zero, so "0310" and "00000310" both give 00 00 03 10.
bool ParseVersion(const char* v, std::array<uint8_t, 4>& out)
{
    const size_t n = std::strlen(v);
    if (n != 4 && n != 8)
        return false;
    std::array<uint8_t, 4> b{};
    for (size_t i = 0; i < n; i += 2) {
        char pair[3] = {v[i], v[i + 1], 0};
        char* end = nullptr;
        const long x = std::strtol(pair, &end, 16);
        // strtol must consume both characters, so a pair such as "0g" fails the whole version and
        // leaves out untouched.
        if (*end)
            return false;
        b[(n == 4 ? 2 : 0) + i / 2] = uint8_t(x);
    }
    out = b;
    return true;
}

// Base 0 accepts decimal, 0x hex and leading-zero octal, so "010" parses as 8. Empty text,
// trailing characters or a value outside lo..hi fail.
bool ParseNum(const char* v, long lo, long hi, long& out)
{
    char* end = nullptr;
    out = std::strtol(v, &end, 0);
    return *v && !*end && out >= lo && out <= hi;
}

// Seconds, fractions allowed, as milliseconds.
bool ParseSec(const char* v, int64_t& ms)
{
    char* end = nullptr;
    // !(s >= 0) also rejects NaN. Values from 0 to 86400 seconds pass and are rounded to the
    // nearest millisecond, so 0.0016 gives 2.
    const double s = std::strtod(v, &end);
    if (!*v || *end || !(s >= 0) || s > 86400)
        return false;
    ms = int64_t(s * 1000 + 0.5);
    return true;
}

// N:SEC
bool ParseOffAfter(const char* v, std::map<unsigned, int64_t>& out)
{
    // The card number before the colon must be 1 to 1000000. A later --off-after for the same card
    // replaces the earlier delay, because the map keeps one entry per card.
    const char* colon = std::strchr(v, ':');
    long n = 0;
    int64_t ms = 0;
    if (!colon || !ParseNum(std::string(v, colon).c_str(), 1, 1000000, n) || !ParseSec(colon + 1, ms))
        return false;
    out[unsigned(n)] = ms;
    return true;
}

}  // namespace

namespace {

// Maps the four mode names to CounterMode; any other text leaves mode unchanged and fails.
bool ParseCounter(const char* v, vprinter::CounterMode& mode)
{
    const std::string m = v;
    if (m == "counts")
        mode = vprinter::CounterMode::Counts;
    else if (m == "nodata")
        mode = vprinter::CounterMode::NoData;
    else if (m == "short")
        mode = vprinter::CounterMode::Short;
    else if (m == "still")
        mode = vprinter::CounterMode::Still;
    else
        return false;
    return true;
}

}  // namespace

// Usage errors return 2 and a failed --out directory returns 1; otherwise main returns the status
// of the chosen mode.
int main(int argc, char** argv)
{
    using namespace vprinter;
    if (argc < 2)
        return Usage();
    Options o;
    o.mode = argv[1];
    // free-port and compare take no options and return before the option loop.
    if (o.mode == "free-port")
        return PrintFreePort();
    if (o.mode == "compare")
        return argc == 5 ? ComparePictures(argv[2], argv[3], std::atof(argv[4])) : Usage();
    if (o.mode != "run" && o.mode != "socket" && o.mode != "usb")
        return Usage();
    // The three flags take no value, every other option consumes the next argument, and everything
    // after -- becomes the command.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            for (++i; i < argc; ++i)
                o.command.push_back(argv[i]);
            break;
        }
        if (a == "--stuck") {
            o.printer.stuck = true;
            continue;
        }
        if (a == "--verbose") {
            o.verbose = true;
            continue;
        }
        if (a == "--echo-stderr") {
            o.echoStderr = true;
            continue;
        }
        // A value-taking option in last place has no value, which is a usage error.
        if (i + 1 >= argc)
            return Usage();
        // v is the value; n, ms and err are scratch results filled by whichever parser the
        // matching branch calls.
        const char* v = argv[++i];
        long n = 0;
        int64_t ms = 0;
        std::string err;
        // Most branches test the name and parse the value in one condition, so a known option with
        // a bad value falls through to the final else and prints the usage. --version,
        // --new-version and --fault parse inside their own branch, and --fault prints its own
        // message instead.
        if (a == "--out")
            o.outDir = v;
        else if (a == "--version") {
            if (!ParseVersion(v, o.printer.version))
                return Usage();
        } else if (a == "--new-version") {
            if (!ParseVersion(v, o.printer.newVersion))
                return Usage();
        } else if (a == "--ribbon" && ParseNum(v, 0, 255, n))
            o.printer.ribbonCode = uint8_t(n);
        else if (a == "--ribbon-kind" && ParseNum(v, 0, 255, n))
            o.printer.ribbonKind = uint8_t(n);
        else if (a == "--job" && ParseNum(v, 0, 255, n))
            o.printer.jobNumber = uint8_t(n);
        else if (a == "--busy-polls" && ParseNum(v, 0, 1000000, n))
            o.printer.busyPolls = unsigned(n);
        else if (a == "--phase-ms" && ParseNum(v, 0, 3600000, n))
            o.printer.phaseMs = n;
        else if (a == "--state")
            o.stateFile = v;
        else if (a == "--control")
            o.controlFile = v;
        else if (a == "--count" && ParseNum(v, 0, 0x7FFFFFFF, n))
            o.printer.cards.count = uint32_t(n);
        else if (a == "--print-time" && ParseSec(v, ms))
            o.printer.cards.printMs = ms;
        else if (a == "--jam-at" && ParseNum(v, 1, 1000000, n))
            o.printer.cards.jamAt.insert(unsigned(n));
        else if (a == "--jam-clears" && ParseSec(v, ms))
            o.printer.cards.jamClearsMs = ms;
        else if (a == "--counter" && ParseCounter(v, o.printer.counter))
            ;
        else if (a == "--ribbon-end-at" && ParseNum(v, 1, 1000000, n))
            o.printer.cards.ribbonEndAt.insert(unsigned(n));
        else if (a == "--off-after" && ParseOffAfter(v, o.printer.cards.offAfter))
            ;
        else if (a == "--off-at-start" && ParseSec(v, ms))
            o.offAtStartMs = ms;
        else if (a == "--busy-for" && ParseSec(v, ms))
            o.printer.busyForMs = ms;
        else if (a == "--idle-close" && ParseSec(v, ms))
            o.idleCloseMs = ms;
        else if (a == "--fault") {
            // --fault may be given many times, and the rules are kept in command-line order.
            FaultRule r;
            if (!ParseFault(v, r, err)) {
                std::fprintf(stderr, "virtual-printer: %s\n", err.c_str());
                return 2;
            }
            o.printer.faults.push_back(r);
        } else if (a == "--input")
            o.input = v;
        else if (a == "--timeout" && ParseNum(v, 0, 86400, n))
            o.timeoutSec = int(n);
        else if (a == "--port" && ParseNum(v, 0, 65535, n))
            o.port = int(n);
        else if (a == "--port-file")
            o.portFile = v;
        else if (a == "--jobs" && ParseNum(v, 0, 1000000, n))
            o.jobs = int(n);
        else if (a == "--root")
            o.root = v;
        else if (a == "--restart-ms" && ParseNum(v, 0, 600000, n))
            o.restartMs = int(n);
        else if (a == "--lifetime" && ParseNum(v, 0, 86400, n))
            o.lifetimeSec = int(n);
        else if (a == "--printer") {
            UsbPrinterSpec p;
            std::string s = v;
            // The text after the first colon is the flag, and only noserial or other is known.
            // Only one flag can be given, because a second colon stays in the flag and fails the
            // comparison.
            const auto colon = s.find(':');
            if (colon != std::string::npos) {
                const std::string flag = s.substr(colon + 1);
                s.resize(colon);
                if (flag == "noserial")
                    p.sysfsSerial = false;
                else if (flag == "other")
                    p.otherVendor = true;
                else
                    return Usage();
            }
            // The serial must be 1 to 31 characters; "12345678:other" gives serial 12345678 with
            // the alternative vendor IDs.
            if (s.empty() || s.size() > 31)
                return Usage();
            p.serial = s;
            o.usb.push_back(p);
        } else
            return Usage();
    }
    // Only the last directory level is created, so a missing parent fails here with the perror
    // message.
    if (!o.outDir.empty() && mkdir(o.outDir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(o.outDir.c_str());
        return 1;
    }
    // The control file defaults into the output directory only when one was given; with neither
    // option it stays empty.
    if (o.controlFile.empty() && !o.outDir.empty())
        o.controlFile = o.outDir + "/control";
    // Stop handlers are installed after parsing, just before the chosen mode starts.
    InstallStopHandlers();
    if (o.mode == "run")
        return RunMode(o);
    if (o.mode == "socket")
        return SocketMode(o);
    // The mode was checked earlier, so anything reaching this point is usb.
    return UsbMode(o);
}

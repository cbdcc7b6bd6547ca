// The three ways the virtual printer meets a host.
#pragma once

#include <string>
#include <vector>

#include "Printer.h"

namespace vprinter {

struct UsbPrinterSpec {
    std::string serial = "12345678";
    bool sysfsSerial = true;  // false: the host must ask the printer ("!GPS")
    bool otherVendor = false;  // a USB printer of another maker
};

struct Options {
    std::string mode;
    PrinterConfig printer;
    std::string outDir;
    bool verbose = false;
    std::string stateFile;
    std::string controlFile;
    int64_t offAtStartMs = 0;
    // run
    std::string input;
    int timeoutSec = 0;
    bool echoStderr = false;
    std::vector<std::string> command;
    // socket
    int port = 0;
    std::string portFile;
    int jobs = 0;
    // usb
    std::string root;
    std::vector<UsbPrinterSpec> usb;
    int restartMs = 3000;
    int lifetimeSec = 0;
    int64_t idleCloseMs = 0;  // socket: hang up on a connection silent this long
};

struct Output;
// The output's record, counter and control file as the options say; the
// printer's counter and first card number from earlier runs. False when the
// state file cannot be read.
[[nodiscard]] bool Prepare(Output& out, Options& o);

int RunMode(Options& o);
int SocketMode(Options& o);
int UsbMode(Options& o);
int PrintFreePort();

// Set by SIGTERM and SIGINT: the modes save their record and stop.
bool StopRequested();
void InstallStopHandlers();

}  // namespace vprinter

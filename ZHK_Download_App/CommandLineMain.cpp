// zelvo-download: the firmware download tool for scripts and headless
// machines. See CommandLine.h for the commands and exit codes.
#include "control/CKXCtrl.h"
#include "ZHK_Download_App/CommandLine.h"
#include "ZHK_Download_App/CtrlControl.h"

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace zelvo::app;
    const std::vector<std::string> args(argv + 1, argv + argc);
    CKXCtrl ctrl;
    CtrlControl control(ctrl);
    const CommandLineIo io{std::cout,  std::cerr, isatty(STDERR_FILENO) == 1,
                           kTimerTick, &std::cin, isatty(STDIN_FILENO) == 1};
    return RunCommandLine(args, control, DialogServices::System(), io);
}

// zelvo-download: the firmware download tool for scripts and headless
// machines. See CommandLine.h for the commands and exit codes.
#include "control/CKXCtrl.h"
#include "ZHK_Download_App/CommandLine.h"
#include "ZHK_Download_App/CtrlControl.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/Console_win32.h"
#include "platform/WidePath_win32.h"
#else
#include <unistd.h>
#endif

#include <iostream>
#include <string>
#include <vector>

namespace {

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal,
        bool inIsTerminal)
{
    using namespace zelvo::app;
    CKXCtrl ctrl;
    CtrlControl control(ctrl);
    const CommandLineIo io{out, err, errIsTerminal, kTimerTick, &std::cin, inIsTerminal};
    return RunCommandLine(args, control, DialogServices::System(), io);
}

}  // namespace

#ifdef _WIN32
// The arguments as UTF-16 (wmain, linked with -municode): the ANSI argv
// would turn every letter outside the code page into '?'.
int wmain(int argc, wchar_t** argv)
{
    namespace zp = zelvo::platform;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(zp::WideToUtf8(argv[i]));
    zp::ConsoleStream out(zp::StandardHandle(1));
    zp::ConsoleStream err(zp::StandardHandle(2));
    DWORD mode = 0;
    const bool inIsConsole = ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    return Run(args, out, err, err.IsConsole(), inIsConsole);
}
#else
int main(int argc, char** argv)
{
    return Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, isatty(STDERR_FILENO) == 1,
               isatty(STDIN_FILENO) == 1);
}
#endif

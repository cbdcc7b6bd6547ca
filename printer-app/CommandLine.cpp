/*
 * Scans PAPPL's argument list the way its option parser splits it. Each option that TakesValue
 * accepts consumes the next word, and "--" ends the scan, so words after it are never rewritten or
 * read.
 */
#include "printer-app/CommandLine.h"

#include <cstring>

namespace zelvo::app {

bool TakesValue(const std::string& a) { return a.size() == 2 && a[0] == '-' && std::strchr("dhjmnotuv", a[1]); }

std::vector<std::string> CopiesAsOption(int argc, char* argv[])
{
    std::vector<std::string> args(argv, argv + argc);
    // The i + 1 bound leaves a trailing option that has no value untouched.
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--")
            break;
        if (!TakesValue(args[i]))
            continue;
        // Both words are replaced in place: "-n 2" becomes "-o copies=2", so the argument count
        // stays the same.
        if (args[i] == "-n") {
            args[i] = "-o";
            args[i + 1] = "copies=" + args[i + 1];
        }
        ++i;
    }
    return args;
}

std::string OptionValue(const std::vector<std::string>& args, const char* opt)
{
    std::string value;
    for (std::size_t i = 1; i + 1 < args.size() && args[i] != "--"; ++i)
        if (TakesValue(args[i])) {
            // There is no early return, so the last occurrence wins.
            if (args[i] == opt)
                value = args[i + 1];
            ++i;
        }
    return value;
}

std::string SubCommand(const std::vector<std::string>& args)
{
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--")
            return {};
        if (TakesValue(a)) {
            ++i;
            continue;
        }
        if (a.empty() || a[0] != '-')
            return a;
    }
    return {};
}

}  // namespace zelvo::app

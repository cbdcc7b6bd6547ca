// What the app changes on PAPPL's command line before papplMainloop reads
// it, and what it reads from it first. Pure: arguments in, words out.
#pragma once

#include <string>
#include <vector>

namespace zelvo::app {

// Options of PAPPL's command line that take the next word as their value.
bool TakesValue(const std::string& arg);

// libpappl 1.3.1 keeps "submit -n COPIES" as an option no request
// carries: it becomes "-o copies=COPIES", the job attribute it stands for.
std::vector<std::string> CopiesAsOption(int argc, char* argv[]);

// The sub-command PAPPL will run: the first word that is neither an option
// nor an option's value (empty when none).
std::string SubCommand(const std::vector<std::string>& args);

// The value of the last option opt (such as "-d"), empty when not given.
std::string OptionValue(const std::vector<std::string>& args, const char* opt);

}  // namespace zelvo::app

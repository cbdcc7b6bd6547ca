// "delete -d NAME" through the control socket. libpappl 1.3.1 finds the
// printer by its printer-id attribute, which it writes before it gives a
// printer made in the same run its ID: such a printer answers 0 until a
// restart and cannot be deleted. The system's list of printers carries the
// real ID; this asks it.
#pragma once

#include <string>

namespace zelvo::app {

// The exit status, as libpappl's own sub-command gives it.
int DeletePrinterByName(const std::string& baseName, const std::string& socketPath, const std::string& printer);

}  // namespace zelvo::app

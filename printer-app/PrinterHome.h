// The printer's home page, the app's own. libpappl 1.3.1's page acts on its
// forms (pause, resume, identify, test page, hold and release new jobs,
// set as default) without asking for a login and lists every job's name
// and owner to anyone, and its handler is not exported. The app's page
// asks an administrator for every action and a logged-in user to see
// jobs once others can reach the server (on loopback it asks no one, as
// before), tells what came of Identify Printer, and shows each job's
// message in the list.
#pragma once

#include <pappl/pappl.h>

#include "printer-app/Access.h"

namespace zelvo::app {

// The operation code an IPP Identify-Printer request is given once read
// (IppReadHook), so that libpappl, which runs Identify-Printer for anyone,
// hands it to the app's operation callback instead.
inline constexpr ipp_op_t kCheckedIdentify = static_cast<ipp_op_t>(0x4f10);

// Logins as the server takes them; null on loopback.
void UseAccessPolicy(const AccessPolicy* policy);

// A printer's home page path, "/NAME/", as libpappl registers it.
bool IsPrinterHomePath(const char* path);

// The resource callback that replaces libpappl's; data is the printer.
bool PrinterHomePage(pappl_client_t* client, void* data);

// papplSystemSetOperationCallback: Identify-Printer, checked.
bool CheckedOperation(pappl_client_t* client, void* data);

}  // namespace zelvo::app

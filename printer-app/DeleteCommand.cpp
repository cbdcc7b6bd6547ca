/*
 * Deletes a printer by name over the local control socket with two IPP requests on one connection.
 * PrinterIdOf asks the system object for its configured printers and returns the printer-id of the
 * one whose name matches. DeletePrinterByName then sends Delete-Printer with that id. Every
 * failure is printed to stderr, prefixed with baseName, and returns status 1.
 */
#include "printer-app/DeleteCommand.h"

#include <cstdio>
#include <cstring>
#include <sys/socket.h>

#include <cups/cups.h>

namespace zelvo::app {

namespace {

// Returns the printer-id of the first configured printer whose printer-name equals printer
// exactly, or 0 when none matches.
int PrinterIdOf(http_t* http, const std::string& printer)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_SYSTEM_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, "ipp://localhost/ipp/system");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "system-configured-printers");
    ipp_t* response = cupsDoRequest(http, request, "/ipp/system");
    int id = 0;
    ipp_attribute_t* printers = ippFindAttribute(response, "system-configured-printers", IPP_TAG_BEGIN_COLLECTION);
    // The loop ends at the first nonzero id. A matching entry whose printer-id is missing or 0
    // leaves id at 0, so the scan goes on.
    for (int i = 0; id == 0 && i < ippGetCount(printers); ++i) {
        ipp_t* col = ippGetCollection(printers, i);
        const char* name = ippGetString(ippFindAttribute(col, "printer-name", IPP_TAG_ZERO), 0, nullptr);
        // name is null when a collection has no printer-name; such entries are skipped.
        if (name && printer == name)
            id = ippGetInteger(ippFindAttribute(col, "printer-id", IPP_TAG_ZERO), 0);
    }
    // name points into the response, so the match is made and id copied out before the response is
    // freed.
    ippDelete(response);
    return id;
}

}  // namespace

int DeletePrinterByName(const std::string& baseName, const std::string& socketPath, const std::string& printer)
{
    http_t* http =
        httpConnect2(socketPath.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!http) {
        std::fprintf(stderr, "%s: Unable to connect to server: %s\n", baseName.c_str(), cupsLastErrorString());
        return 1;
    }
    const int id = PrinterIdOf(http, printer);
    // A zero id covers both a failed request and a name with no match.
    if (id <= 0) {
        std::fprintf(stderr, "%s: Unable to get information for printer: %s\n", baseName.c_str(),
                     cupsLastError() == IPP_STATUS_OK ? "no such printer" : cupsLastErrorString());
        httpClose(http);
        return 1;
    }
    ipp_t* request = ippNewRequest(IPP_OP_DELETE_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, "ipp://localhost/ipp/system");
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "printer-id", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // The answer is freed unread; whether the delete worked is judged afterwards from
    // cupsLastError.
    ippDelete(cupsDoRequest(http, request, "/ipp/system"));
    httpClose(http);
    if (cupsLastError() != IPP_STATUS_OK) {
        std::fprintf(stderr, "%s: Unable to delete printer: %s\n", baseName.c_str(), cupsLastErrorString());
        return 1;
    }
    return 0;
}

}  // namespace zelvo::app

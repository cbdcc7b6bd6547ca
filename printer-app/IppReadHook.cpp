// Functions of libcups and libpappl that the app provides in their place.
// libpappl reaches them through its dynamic symbol table, so these, linked
// into the program and exported (see CMakeLists.txt), are the ones it
// calls; each hands over to the library's own.
//
// ippRead: libcups 2.4.2 parses collections by recursion without a depth
// limit and builds any number of attributes, before libpappl looks at who
// is asking. Here the message's bytes are taken from the connection
// exactly as libcups would take them (document data after the message
// stays unread) and checked flat against limits (IppScan); only a message
// within them is parsed, by libcups' own ippReadIO from memory.
//
// ippDelete: memory of a large request goes back to the system once the
// request is freed; glibc keeps freed memory of each client thread's arena
// otherwise.
//
// papplSystemAddResourceCallback: each printer's home page is the app's
// (PrinterHome). libpappl adds the page while it creates the printer,
// after PAPPL_EVENT_PRINTER_CREATED and under no lock the app can wait for,
// so the page is swapped as it is added: no moment exists in which
// libpappl's page is served.
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <malloc.h>
#include <vector>

#include <pappl/pappl.h>

#include "printer-app/IppParse.h"
#include "printer-app/IppScan.h"
#include "printer-app/PrinterHome.h"

// libcups' own error setter (exported, not in its public headers): libpappl
// logs the reason as "IPP read error (...)".
extern "C" void _cupsSetError(ipp_status_t status, const char* message, int localize);

namespace {

using zelvo::app::IppScan;

// Requests larger than this give their memory back when freed.
constexpr std::size_t kTrimAbove = 64 * 1024;
// After a refused request, what is still read and thrown away so that the
// client hears the answer instead of a reset connection.
constexpr std::size_t kDrainLimit = 16u << 20;

thread_local ipp_t* t_large = nullptr;

// Exactly size bytes from the connection, as libcups' ipp_read_http takes
// them (it waits up to 10 s on a non-blocking connection).
bool ReadHttp(http_t* http, std::uint8_t* to, std::size_t size)
{
    int idle = 0;
    while (size > 0) {
        if (httpGetState(http) == HTTP_STATE_WAITING)
            return false;
        if (!httpGetBlocking(http) && httpGetReady(http) == 0 && !httpWait(http, 10000))
            return false;
        const ssize_t got = httpRead2(http, reinterpret_cast<char*>(to), size);
        if (got < 0) {
            if ((errno == EAGAIN || errno == EINTR) && ++idle < 100)
                continue;
            return false;
        }
        if (got == 0)
            return false;
        idle = 0;
        to += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void Drain(http_t* http)
{
    char buffer[16384];
    std::size_t total = 0;
    while (total < kDrainLimit) {
        const ssize_t got = httpRead2(http, buffer, sizeof buffer);
        if (got <= 0)
            return;
        total += static_cast<std::size_t>(got);
    }
}

}  // namespace

extern "C" ipp_state_t ippRead(http_t* http, ipp_t* ipp)
{
    if (!http || !ipp)
        return IPP_STATE_ERROR;
    // A server reads requests in POST_RECV; a client reads answers later.
    const bool request = httpGetState(http) == HTTP_STATE_POST_RECV;
    std::vector<std::uint8_t> message;
    const IppScan scan = zelvo::app::ScanIppMessage(
        [http](std::uint8_t* to, std::size_t size) { return ReadHttp(http, to, size); },
        request ? zelvo::app::kRequestLimits : zelvo::app::kAnswerLimits, message);
    if (scan != IppScan::Complete) {
        _cupsSetError(IPP_STATUS_ERROR_REQUEST_ENTITY, zelvo::app::IppScanText(scan), 0);
        if (request && scan != IppScan::Cut)
            Drain(http);
        const bool large = message.capacity() > kTrimAbove;
        std::vector<std::uint8_t>().swap(message);
        if (large)
            malloc_trim(0);
        return IPP_STATE_ERROR;
    }
    const ipp_state_t state = zelvo::app::ParseScannedMessage(message, ipp);
    // libpappl runs Identify-Printer for anyone: its new code takes it to
    // the app's operation callback, which asks for a login.
    if (request && state == IPP_STATE_DATA && ippGetOperation(ipp) == IPP_OP_IDENTIFY_PRINTER)
        ippSetOperation(ipp, zelvo::app::kCheckedIdentify);
    if (message.size() > kTrimAbove)
        t_large = ipp;
    return state;
}

extern "C" void ippDelete(ipp_t* ipp)
{
    static const auto real = reinterpret_cast<void (*)(ipp_t*)>(dlsym(RTLD_NEXT, "ippDelete"));
    real(ipp);
    if (ipp && ipp == t_large) {
        t_large = nullptr;
        malloc_trim(0);
    }
}

extern "C" void papplSystemAddResourceCallback(pappl_system_t* system, const char* path, const char* format,
                                               pappl_resource_cb_t cb, void* data)
{
    using Add = void (*)(pappl_system_t*, const char*, const char*, pappl_resource_cb_t, void*);
    static const auto real = reinterpret_cast<Add>(dlsym(RTLD_NEXT, "papplSystemAddResourceCallback"));
    // libpappl adds "/NAME/" with the printer as data; no other page of
    // it or of the app has that form.
    if (format && !std::strcmp(format, "text/html") && zelvo::app::IsPrinterHomePath(path))
        cb = zelvo::app::PrinterHomePage;
    real(system, path, format, cb, data);
}

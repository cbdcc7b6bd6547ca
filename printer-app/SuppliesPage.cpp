/*
 * Serves one printer's Supplies page through a resource callback that gets the printer as its data
 * pointer. For each supply, the description is parsed into a ribbon name and a count. The name is
 * looked up in the client's language, and the level is shown as unknown, used up or a percentage.
 * The page sits between PAPPL's printer header and footer.
 */
#include "printer-app/SuppliesPage.h"

#include <algorithm>
#include <string>

#include "printer-app/PrinterQuery.h"

namespace zelvo::app {

namespace {

bool Page(pappl_client_t* client, void* data)
{
    auto* printer = static_cast<pappl_printer_t*>(data);
    // Any method but GET gets 405 and no page.
    if (papplClientGetMethod(client) != HTTP_STATE_GET) {
        papplClientRespond(client, HTTP_STATUS_METHOD_NOT_ALLOWED, nullptr, nullptr, 0, 0);
        return true;
    }
    const auto text = [client](const char* key) { return papplClientGetLocString(client, key); };
    pappl_supply_t supplies[8];
    // min keeps the loop inside the eight-entry array whatever count the call returns.
    const int count = std::min(papplPrinterGetSupplies(printer, 8, supplies), 8);

    papplClientHTMLPrinterHeader(client, printer, text("Supplies"), 0, nullptr, nullptr);
    papplClientHTMLPrintf(client,
                          "          <table class=\"list\" summary=\"%s\">\n"
                          "            <thead><tr><th>%s</th><th>%s</th><th>%s</th></tr></thead>\n"
                          "            <tbody>\n",
                          text("Supplies"), text("Supply"), text("Level"), text("Ribbon count"));
    for (int i = 0; i < count; ++i) {
        const RibbonDescription d = ParseRibbonDescription(supplies[i].description);
        papplClientHTMLPuts(client, "              <tr><td>");
        // The parsed name is used as a key into the localized strings, then escaped for HTML.
        const std::string name = text(d.name.c_str());
        papplClientHTMLEscape(client, name.c_str(), 0);
        papplClientHTMLPuts(client, "</td><td>");
        // A negative level means nobody knows it and 0 means used up. Any other value prints with
        // a literal percent sign, e.g. 40 shows "40%".
        if (supplies[i].level < 0)
            papplClientHTMLEscape(client, text("Unknown"), 0);
        else if (supplies[i].level == 0)
            papplClientHTMLEscape(client, text("Used up"), 0);
        else
            papplClientHTMLPrintf(client, "%d%%", supplies[i].level);
        papplClientHTMLPuts(client, "</td><td>");
        // A negative count means the printer has not reported one yet.
        if (d.count >= 0)
            papplClientHTMLPrintf(client, "%d", d.count);
        else
            papplClientHTMLEscape(client, text("Not reported yet"), 0);
        papplClientHTMLPuts(client, "</td></tr>\n");
    }
    papplClientHTMLPrintf(client,
                          "            </tbody>\n"
                          "          </table>\n"
                          "          <p>%s</p>\n",
                          text("The ribbon count is the number the printer reports for the loaded ribbon. No "
                               "capacity per ribbon is known, so the level stays unknown until the printer "
                               "reports the ribbon used up."));
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace

void AddSuppliesPage(pappl_printer_t* printer)
{
    char path[256];
    // When the printer's path for "supplies" cannot be built, no page is added.
    if (!papplPrinterGetPath(printer, "supplies", path, sizeof path))
        return;
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", Page, printer);
}

}  // namespace zelvo::app

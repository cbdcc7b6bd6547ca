/*
 * Serves a printer's home web page and an Identify-Printer IPP operation, adding logins and
 * owner-only job details when an access policy is set. UseAccessPolicy stores the policy in an
 * atomic that every request reads; PrinterHomePage builds a Viewer from the login, runs a posted
 * form's action through Act, then writes the Status, Configuration and Jobs sections in that
 * order, so the action's banner sits under the status and the page already shows its effect.
 * JobRow writes one table row per job through papplPrinterIterateAllJobs, hiding names, owners and
 * messages from viewers who are neither administrators nor the job's owner. CheckedOperation
 * answers kCheckedIdentify with an IPP status drawn from the same IdentifyNow result and texts the
 * page uses.
 */
#include "printer-app/PrinterHome.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include <ctime>
#include <string>

#include "printer-app/PrinterQuery.h"
#include "printer-app/TestPage.h"

namespace zelvo::app {

namespace {

// A function-local static, made on first use; it is atomic because requests read it while
// UseAccessPolicy may set it, and null means no logins.
std::atomic<const AccessPolicy*>& Policy()
{
    static std::atomic<const AccessPolicy*> policy{nullptr};
    return policy;
}

// What the page shows to whom. On loopback everyone sees and does all, as
// on libpappl's page.
struct Viewer {
    // These defaults stand when no policy is set: every viewer is an administrator with no user
    // name.
    bool admin = true;
    std::string user;  // empty on loopback
    bool restricted = false;  // logins are on
};

// printer-state-reasons keywords of PAPPL's bits, in its order.
constexpr const char* kReasons[] = {
    "other",           "cover-open",  "input-tray-missing", "marker-supply-empty", "marker-supply-low",
    "marker-waste-almost-full", "marker-waste-full", "media-empty", "media-jam", "media-low",
    "media-needed",    "offline",     "spool-area-full",    "toner-empty",         "toner-low",
};

// A keyword's text as libpappl's page gives it: the translation of
// "ATTRIBUTE.KEYWORD", else the keyword.
std::string Localized(pappl_client_t* client, const char* attribute, const char* keyword)
{
    // A text equal to the key counts as untranslated and the raw keyword is shown instead:
    // printer-state 3 shows as the translation of printer-state.3, or else as 3.
    const std::string key = std::string(attribute) + "." + keyword;
    const char* text = papplClientGetLocString(client, key.c_str());
    return text && key != text ? text : keyword;
}

// "/NAME/sub"; sub null: "/NAME".
std::string Path(pappl_printer_t* printer, const char* sub)
{
    char buffer[1024];
    papplPrinterGetPath(printer, sub, buffer, sizeof buffer);
    return buffer;
}

std::string Clock(std::time_t t)
{
    // localtime_r fills a local tm, so concurrent requests share no static result; %X gives the
    // locale's time of day alone, without the date.
    std::tm date{};
    localtime_r(&t, &date);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%X", &date);
    return buffer;
}

void Button(pappl_client_t* client, const std::string& uri, const char* action, const char* label, int jobId = 0)
{
    // Each button is a one-field form posting back to uri with its action keyword; a jobId of 0
    // leaves out the job-id field, so printer-wide actions carry only the action.
    papplClientHTMLStartForm(client, uri.c_str(), false);
    papplClientHTMLPrintf(client, "<input type=\"hidden\" name=\"action\" value=\"%s\">", action);
    if (jobId)
        papplClientHTMLPrintf(client, "<input type=\"hidden\" name=\"job-id\" value=\"%d\">", jobId);
    // The label is looked up as a key of the string tables for the button's text.
    papplClientHTMLPrintf(client, "<input type=\"submit\" value=\"%s\"></form>", papplClientGetLocString(client, label));
}

const char* FormatOf(const char* file)
{
    // Only the last dot counts and case is ignored: test.PNG gives image/png, while card.png.gz
    // gives application/octet-stream.
    const char* ext = std::strrchr(file, '.');
    if (ext && (!strcasecmp(ext, ".jpg") || !strcasecmp(ext, ".jpeg")))
        return "image/jpeg";
    if (ext && !strcasecmp(ext, ".png"))
        return "image/png";
    return "application/octet-stream";
}

const char* IdentifyText(IdentifyResult result)
{
    // NotAsked, like any value outside the listed cases, falls through to the general text after
    // the switch.
    switch (result) {
    case IdentifyResult::Identified:
        return "Printer identified.";
    case IdentifyResult::Busy:
        return "Not identified: a job is using the printer.";
    case IdentifyResult::Unreachable:
        return "Not identified: the printer cannot be reached.";
    case IdentifyResult::Failed:
        return "Not identified: the printer refused the signal.";
    case IdentifyResult::NotAsked:
        break;
    }
    return "Unable to identify printer.";
}

// The form's action; returns the banner's text (a key of the strings).
const char* Act(pappl_client_t* client, pappl_printer_t* printer, const std::string& user)
{
    // The parsed form is freed once at the end whichever branch ran; every status returned is a
    // string literal, so nothing points into the form afterwards.
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    const char* status = nullptr;
    const char* action = cupsGetOption("action", count, form);
    // Checks run in order, an empty form, then one failing the validity check, then one without an
    // action; only a form passing all three reaches an action.
    if (count == 0)
        status = "Invalid form data.";
    else if (!papplClientIsValidForm(client, count, form))
        status = "Invalid form submission.";
    else if (!action)
        status = "Missing action.";
    else if (!std::strcmp(action, "hold-new-jobs")) {
        papplPrinterHoldNewJobs(printer);
        status = "Holding new jobs.";
    } else if (!std::strcmp(action, "release-held-new-jobs")) {
        // The releasing user is passed as given, the empty string when no policy is set.
        papplPrinterReleaseHeldNewJobs(printer, user.c_str());
        status = "Released held new jobs.";
    } else if (!std::strcmp(action, "identify-printer")) {
        // The web page always asks for sound alone, whatever the driver's default identify actions
        // are.
        status = IdentifyText(IdentifyNow(printer, PAPPL_IDENTIFY_ACTIONS_SOUND));
    } else if (!std::strcmp(action, "print-test-page")) {
        char buffer[1024];
        const char* file = TestPage(printer, buffer, sizeof buffer);
        // The path TestPage gives must be readable before a job refers to it; the job is owned by
        // guest when the viewer has no user name, and its format follows the file's extension
        // through FormatOf.
        if (!file || ::access(file, R_OK) != 0)
            status = "Unable to access test print file.";
        else if (!papplJobCreateWithFile(printer, user.empty() ? "guest" : user.c_str(), FormatOf(file), "Test Page", 0,
                                         nullptr, file))
            status = "Unable to create test print job.";
        else
            status = "Test page printed.";
    } else if (!std::strcmp(action, "pause-printer")) {
        papplPrinterPause(printer);
        // Pausing may wait for a running job, so the banner says paused only when the state is
        // already stopped right after the call.
        status = papplPrinterGetState(printer) == IPP_PSTATE_STOPPED ? "Printer paused." : "Printer pausing.";
    } else if (!std::strcmp(action, "resume-printer")) {
        papplPrinterResume(printer);
        status = "Printer resuming.";
    } else if (!std::strcmp(action, "set-as-default")) {
        papplSystemSetDefaultPrinterID(papplPrinterGetSystem(printer), papplPrinterGetID(printer));
        status = "Default printer set.";
    } else {
        status = "Unknown action.";
    }
    cupsFreeOptions(count, form);
    return status;
}

void Status(pappl_client_t* client, pappl_printer_t* printer, const Viewer& viewer)
{
    pappl_system_t* system = papplPrinterGetSystem(printer);
    const std::string home = Path(printer, "");
    const ipp_pstate_t state = papplPrinterGetState(printer);
    // A bit mask; the loop below turns each set bit into a keyword.
    const pappl_preason_t reasons = papplPrinterGetReasons(printer);
    const int active = papplPrinterGetNumberOfActiveJobs(printer);

    papplClientHTMLPrintf(client, "          <h1 class=\"title\">%s</h1>\n", papplClientGetLocString(client, "Status"));
    char jobs[256];
    // The count picks the singular or plural format: 1 gives 1 job, 0 and 3 give 0 jobs and 3
    // jobs.
    papplLocFormatString(papplClientGetLoc(client), jobs, sizeof jobs, active == 1 ? "%d job" : "%d jobs", active);
    // The icon's class is the state's keyword for styling; the state's text is looked up as
    // printer-state.N with N the enum's number, such as printer-state.3 for idle.
    papplClientHTMLPrintf(client, "          <p><img class=\"%s\" src=\"%s/icon-md.png\">%s, %s",
                          ippEnumString("printer-state", state), Path(printer, nullptr).c_str(),
                          Localized(client, "printer-state", std::to_string(static_cast<int>(state)).c_str()).c_str(),
                          jobs);
    if (papplPrinterGetID(printer) == papplSystemGetDefaultPrinterID(system))
        papplClientHTMLPrintf(client, ", %s", papplClientGetLocString(client, "default printer"));
    if (papplPrinterIsHoldingNewJobs(printer))
        papplClientHTMLPrintf(client, ", %s", papplClientGetLocString(client, "holding new jobs"));
    // Bit i stands for kReasons[i], so bit 0 is other and bit 7 media-empty; bits past the fifteen
    // in the table are not shown.
    for (std::size_t i = 0; i < std::size(kReasons); ++i)
        if (reasons & (1u << i))
            papplClientHTMLPrintf(client, ", %s", Localized(client, "printer-state-reasons", kReasons[i]).c_str());
    pappl_pr_driver_data_t data;
    // The driver data supplies the model text and decides which links and buttons apply.
    papplPrinterGetDriverData(printer, &data);
    papplClientHTMLPrintf(client, ".<br>%s</p>\n", data.make_and_model);

    papplClientHTMLPuts(client, "          <div class=\"btn\">");
    const char* links[][2] = {{"media", "Media"}, {"printing", "Printing Defaults"}, {"supplies", "Supplies"}};
    for (const auto& [sub, label] : links) {
        // The Supplies link is left out for drivers that report no supplies.
        if (!std::strcmp(sub, "supplies") && !data.has_supplies)
            continue;
        papplClientHTMLPrintf(client, "<a class=\"btn\" href=\"%s\">%s</a> ", Path(printer, sub).c_str(),
                              papplClientGetLocString(client, label));
    }
    if (viewer.admin) {
        const bool holding = papplPrinterIsHoldingNewJobs(printer);
        // Holding and releasing new jobs are not offered when at most one job may be active.
        if (!holding && papplPrinterGetMaxActiveJobs(printer) != 1)
            Button(client, home, "hold-new-jobs", "Hold New Jobs");
        if (data.identify_supported)
            Button(client, home, "identify-printer", "Identify Printer");
        if (data.testpage_cb)
            Button(client, home, "print-test-page", "Print Test Page");
        if (holding && papplPrinterGetMaxActiveJobs(printer) != 1)
            Button(client, home, "release-held-new-jobs", "Release Held New Jobs");
        // The state read at the top of this section chooses Resume or Pause, so a printer still
        // pausing shows Pause again.
        if (state == IPP_PSTATE_STOPPED)
            Button(client, home, "resume-printer", "Resume Printing");
        else
            Button(client, home, "pause-printer", "Pause Printing");
        if (papplPrinterGetID(printer) != papplSystemGetDefaultPrinterID(system))
            Button(client, home, "set-as-default", "Set as Default");
        // Deleting is a link to its own page, not a form posted here.
        papplClientHTMLPrintf(client, " <a class=\"btn\" href=\"%s\">%s</a>", Path(printer, "delete").c_str(),
                              papplClientGetLocString(client, "Delete Printer"));
    }
    papplClientHTMLPuts(client, "<br clear=\"all\"></div>\n");
}

void Configuration(pappl_client_t* client, pappl_printer_t* printer, const Viewer& viewer)
{
    papplClientHTMLPrintf(client, "          <h1 class=\"title\">%s", papplClientGetLocString(client, "Configuration"));
    if (viewer.admin)
        papplClientHTMLPrintf(client, " <a class=\"btn\" href=\"%s\">%s</a>", Path(printer, "config").c_str(),
                              papplClientGetLocString(client, "Change"));
    papplClientHTMLPuts(client, "</h1>\n          <table class=\"form\">\n            <tbody>\n");
    // Buffers start empty so a getter that writes nothing still leaves an empty string to print.
    char name[256] = "", location[256] = "", geo[256] = "", org[256] = "", unit[256] = "";
    papplPrinterGetDNSSDName(printer, name, sizeof name);
    papplPrinterGetLocation(printer, location, sizeof location);
    papplPrinterGetGeoLocation(printer, geo, sizeof geo);
    papplPrinterGetOrganization(printer, org, sizeof org);
    papplPrinterGetOrganizationalUnit(printer, unit, sizeof unit);
    // The contact is zeroed before it is filled, for the same reason: its name, email and
    // telephone are read as strings below.
    const pappl_contact_t contact = [&] {
        pappl_contact_t c{};
        papplPrinterGetContact(printer, &c);
        return c;
    }();
    auto row = [&](const char* label, const std::string& value) {
        papplClientHTMLPrintf(client, "              <tr><th>%s:</th><td>%s</td></tr>\n",
                              papplClientGetLocString(client, label), value.c_str());
    };
    row("Name", name);
    // The geo location is added in brackets only when set; an empty one leaves the location alone,
    // and the unit after the organization works the same way.
    row("Location", *geo ? std::string(location) + " (" + geo + ")" : location);
    row("Organization", *unit ? std::string(org) + ", " + unit : org);
    std::string who = contact.name;
    // Email and telephone are joined with commas, empty ones skipped: a contact with only a
    // telephone shows just the number.
    for (const char* more : {contact.email, contact.telephone})
        if (*more)
            who += (who.empty() ? "" : ", ") + std::string(more);
    row("Contact", who);
    papplClientHTMLPuts(client, "            </tbody>\n          </table>\n");
}

// The context JobRow gets through the iteration's void pointer; it lives on Jobs's stack for the
// whole iteration.
struct JobList {
    pappl_client_t* client;
    const Viewer* viewer;
    std::string jobsUri;
};

void JobRow(pappl_job_t* job, void* data)
{
    auto& list = *static_cast<JobList*>(data);
    pappl_client_t* client = list.client;
    const Viewer& viewer = *list.viewer;
    const char* owner = papplJobGetUsername(job);
    // Job names are often people's names: only the job's owner and the
    // administrators see them, once logins are on.
    const bool shown = viewer.admin || (owner && viewer.user == owner);
    // The job's state decides which buttons the row offers and which time it shows.
    bool cancel = false, hold = false, release = false;
    char when[256] = "";
    pappl_loc_t* loc = papplClientGetLoc(client);
    switch (papplJobGetState(job)) {
    case IPP_JSTATE_PENDING:
        cancel = true;
        // A pending job can be held only when more than one job may be active, matching the
        // printer-wide hold buttons.
        hold = papplPrinterGetMaxActiveJobs(papplJobGetPrinter(job)) != 1;
        papplLocFormatString(loc, when, sizeof when, "Queued at %s", Clock(papplJobGetTimeCreated(job)).c_str());
        break;
    case IPP_JSTATE_HELD:
        cancel = release = true;
        papplLocFormatString(loc, when, sizeof when, "Queued at %s", Clock(papplJobGetTimeCreated(job)).c_str());
        break;
    case IPP_JSTATE_PROCESSING:
    case IPP_JSTATE_STOPPED:
        // A processing or stopped job already being canceled shows Canceling and offers no cancel
        // button.
        if (papplJobIsCanceled(job)) {
            std::snprintf(when, sizeof when, "%s", papplClientGetLocString(client, "Canceling"));
        } else {
            cancel = true;
            papplLocFormatString(loc, when, sizeof when, "Started at %s", Clock(papplJobGetTimeProcessed(job)).c_str());
        }
        break;
    case IPP_JSTATE_ABORTED:
        papplLocFormatString(loc, when, sizeof when, "Aborted at %s", Clock(papplJobGetTimeCompleted(job)).c_str());
        break;
    case IPP_JSTATE_CANCELED:
        papplLocFormatString(loc, when, sizeof when, "Canceled at %s", Clock(papplJobGetTimeCompleted(job)).c_str());
        break;
    case IPP_JSTATE_COMPLETED:
        papplLocFormatString(loc, when, sizeof when, "Completed at %s", Clock(papplJobGetTimeCompleted(job)).c_str());
        break;
    }
    // Hidden names and owners print as empty cells; the pages column is the impressions completed,
    // which the card filters raise one side at a time.
    papplClientHTMLPrintf(client, "              <tr><td>%d</td><td>%s</td><td>%s</td><td>%d</td><td>%s",
                          papplJobGetID(job), shown ? papplJobGetName(job) : "", shown && owner ? owner : "",
                          papplJobGetImpressionsCompleted(job), when);
    // What the printer or the card path said of the job (a jam, a ribbon).
    const char* message = papplJobGetMessage(job);
    if (shown && message && *message)
        papplClientHTMLPrintf(client, "<br>%s", message);
    papplClientHTMLPuts(client, "</td><td>");
    // Only administrators get buttons; each posts to the jobs page with the job's id.
    if (viewer.admin) {
        if (cancel)
            Button(client, list.jobsUri, "cancel-job", "Cancel Job", papplJobGetID(job));
        if (hold)
            Button(client, list.jobsUri, "hold-job", "Hold Job", papplJobGetID(job));
        if (release)
            Button(client, list.jobsUri, "release-job", "Release Job", papplJobGetID(job));
        // By IPP's numbering only aborted and completed jobs pass this test, and a reprint is
        // offered only while the job's file is still kept.
        if (papplJobGetState(job) >= IPP_JSTATE_ABORTED && papplJobGetFilename(job))
            Button(client, list.jobsUri, "reprint-job", "Reprint Job", papplJobGetID(job));
    }
    papplClientHTMLPuts(client, "</td></tr>\n");
}

void Jobs(pappl_client_t* client, pappl_printer_t* printer, const Viewer& viewer)
{
    papplClientHTMLPrintf(client, "          <h1 class=\"title\"><a href=\"%s\">%s</a>", Path(printer, "jobs").c_str(),
                          papplClientGetLocString(client, "Jobs"));
    // With no jobs at all the heading is closed early and no table is written.
    if (papplPrinterGetNumberOfJobs(printer) <= 0) {
        papplClientHTMLPrintf(client, "</h1>\n        <p>%s</p>\n", papplClientGetLocString(client, "No jobs in history."));
        return;
    }
    // Cancel All is offered only while some job is active.
    if (viewer.admin && papplPrinterGetNumberOfActiveJobs(printer) > 0)
        papplClientHTMLPrintf(client, " <a class=\"btn\" href=\"%s\">%s</a>", Path(printer, "cancelall").c_str(),
                              papplClientGetLocString(client, "Cancel All Jobs"));
    papplClientHTMLPrintf(client,
                          "</h1>\n"
                          "          <table class=\"list\" summary=\"Jobs\">\n"
                          "            <thead>\n"
                          "              <tr><th>%s</th><th>%s</th><th>%s</th><th>%s</th><th>%s</th><th></th></tr>\n"
                          "            </thead>\n"
                          "            <tbody>\n",
                          papplClientGetLocString(client, "Job #"), papplClientGetLocString(client, "Name"),
                          papplClientGetLocString(client, "Owner"), papplClientGetLocString(client, "Pages"),
                          papplClientGetLocString(client, "Status"));
    JobList list{client, &viewer, Path(printer, "jobs")};
    // At most 20 jobs are listed, starting at index 1, each written by one JobRow call.
    papplPrinterIterateAllJobs(printer, JobRow, &list, 1, 20);
    papplClientHTMLPuts(client, "            </tbody>\n          </table>\n");
}

}  // namespace

void UseAccessPolicy(const AccessPolicy* policy) { Policy() = policy; }

// Examples: /card/ is a home path; /card, /, //card/ and /a/b/ are not, the last because the
// second slash must end the string.
bool IsPrinterHomePath(const char* path)
{
    // "/NAME/": two slashes, something between them.
    if (!path || path[0] != '/' || !path[1] || path[1] == '/')
        return false;
    const char* second = std::strchr(path + 1, '/');
    return second && second[1] == '\0';
}

bool PrinterHomePage(pappl_client_t* client, void* data)
{
    // data is the printer the handler was registered with.
    auto* printer = static_cast<pappl_printer_t*>(data);
    const AccessPolicy* policy = Policy();
    Viewer viewer;
    if (policy) {
        viewer.restricted = true;
        // Actions are the administrators'; seeing the jobs needs a login.
        const http_status_t login = papplClientGetMethod(client) == HTTP_STATE_POST
                                        ? papplClientIsAuthorized(client)
                                        : LogIn(client, *policy);
        // A POST is only checked for authorization while other methods go through LogIn; any
        // answer other than continue is sent as the response and ends the page.
        if (login != HTTP_STATUS_CONTINUE)
            return papplClientRespond(client, login, nullptr, nullptr, 0, 0);
        const char* user = papplClientGetUsername(client);
        viewer.user = user ? user : "";
        // Administrators are decided by the policy for the logged-in user; everyone else sees the
        // page without buttons.
        viewer.admin = IsAdministrator(*policy, viewer.user.c_str());
    }
    const char* status = nullptr;
    // The action runs before any HTML is written, so the status and job list below already reflect
    // it.
    if (papplClientGetMethod(client) == HTTP_STATE_POST)
        status = Act(client, printer, viewer.user);

    // While printing, the header asks the browser to refresh every 10 seconds; 0 turns refreshing
    // off.
    const bool busy = papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING;
    papplClientHTMLPrinterHeader(client, printer, nullptr, busy ? 10 : 0, nullptr, nullptr);
    papplClientHTMLPuts(client, "      <div class=\"row\">\n        <div class=\"col-6\">\n");
    Status(client, printer, viewer);
    if (status)
        papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", papplClientGetLocString(client, status));
    Configuration(client, printer, viewer);
    papplClientHTMLPuts(client, "        </div>\n        <div class=\"col-6\">\n");
    Jobs(client, printer, viewer);
    papplClientHTMLPrinterFooter(client);
    return true;
}

bool CheckedOperation(pappl_client_t* client, void* /*data*/)
{
    // False tells the caller this operation was not handled here, so any other operation passes
    // on.
    if (papplClientGetOperation(client) != kCheckedIdentify)
        return false;
    pappl_printer_t* printer = papplClientGetPrinter(client);
    if (!printer) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_FOUND, "No printer found.");
        return true;
    }
    // libpappl runs Identify-Printer for anyone: here it is an
    // administrator's once logins are on.
    if (Policy().load()) {
        const http_status_t code = papplClientIsAuthorized(client);
        if (code != HTTP_STATUS_CONTINUE) {
            papplClientRespond(client, code, nullptr, nullptr, 0, 0);
            return true;
        }
    }
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    pappl_identify_actions_t actions = data.identify_default;
    // With identify-actions present, only the four known keywords are set and others are ignored,
    // so an attribute naming only unknown keywords asks for none; without it the driver's default
    // actions apply.
    if (ipp_attribute_t* attr = ippFindAttribute(papplClientGetRequest(client), "identify-actions", IPP_TAG_KEYWORD)) {
        actions = PAPPL_IDENTIFY_ACTIONS_NONE;
        for (int i = 0; i < ippGetCount(attr); ++i) {
            const char* a = ippGetString(attr, i, nullptr);
            if (a && !std::strcmp(a, "sound"))
                actions |= PAPPL_IDENTIFY_ACTIONS_SOUND;
            else if (a && !std::strcmp(a, "display"))
                actions |= PAPPL_IDENTIFY_ACTIONS_DISPLAY;
            else if (a && !std::strcmp(a, "flash"))
                actions |= PAPPL_IDENTIFY_ACTIONS_FLASH;
            else if (a && !std::strcmp(a, "speak"))
                actions |= PAPPL_IDENTIFY_ACTIONS_SPEAK;
        }
    }
    // The client hears what came of it, as the web page says it.
    const IdentifyResult result = IdentifyNow(printer, actions);
    // NotAsked is answered OK like success; a busy printer gets a busy error and an unreachable or
    // refusing one a device error, each with the page's text as the message.
    switch (result) {
    case IdentifyResult::Identified:
    case IdentifyResult::NotAsked:
        papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
        break;
    case IdentifyResult::Busy:
        papplClientRespondIPP(client, IPP_STATUS_ERROR_BUSY, "%s", IdentifyText(result));
        break;
    case IdentifyResult::Unreachable:
    case IdentifyResult::Failed:
        papplClientRespondIPP(client, IPP_STATUS_ERROR_DEVICE, "%s", IdentifyText(result));
        break;
    }
    return true;
}

}  // namespace zelvo::app

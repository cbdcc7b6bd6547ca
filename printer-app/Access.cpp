/*
 * Logs users in with Basic credentials through PAM and decides, request by request, whether a
 * logged-in user may go on. Authorize, the PAPPL callback, first runs LogInBasic, which decodes
 * the header, runs the PAM authentication and account check, and sets the name on the client. It
 * then gathers group membership, the operation, the owner of the named job, my-jobs and
 * requesting-user-name into an AccessRequest. It hands that request to Decide, which holds the
 * rules without calling PAPPL. LogIn is the lighter gate for pages any logged-in user may see.
 */
#include "printer-app/Access.h"

#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <vector>

namespace zelvo::app {

namespace {

// Reaches Converse through pam_conv's data pointer; both strings live in PamLogin's frame for the
// whole PAM transaction.
struct Credentials {
    const char* user;
    const char* password;
};

// PAM asks for the name and the password; everything else gets no answer.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data)
{
    const auto* c = static_cast<const Credentials*>(data);
    // Replies are allocated with calloc and strdup because PAM releases them with free(). The
    // zeroed entries leave a null answer for every style other than the two prompts.
    auto* replies = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!replies)
        return PAM_CONV_ERR;
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON)
            replies[i].resp = ::strdup(c->user);
        else if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF)
            replies[i].resp = ::strdup(c->password);
    }
    *responses = replies;
    return PAM_SUCCESS;
}

bool PamLogin(const std::string& service, const char* user, const char* password, const char* host)
{
    Credentials c{user, password};
    const pam_conv conv{Converse, &c};
    pam_handle_t* pamh = nullptr;
    // Tests bring their own PAM configuration instead of the machine's.
    const char* confdir = std::getenv("ZELVO_PAM_CONFDIR");
    // pam_start_confdir reads the service's configuration from the given folder instead of the
    // system one.
    int r = confdir && *confdir ? pam_start_confdir(service.c_str(), user, &conv, confdir, &pamh)
                                : pam_start(service.c_str(), user, &conv, &pamh);
    // Each step runs only while the previous one succeeded, so r carries the first failure both to
    // pam_end and to the result.
    if (r == PAM_SUCCESS && host)
        r = pam_set_item(pamh, PAM_RHOST, host);
    // The flag refuses accounts whose password is empty; the account check then runs only after
    // the password has been accepted.
    if (r == PAM_SUCCESS)
        r = pam_authenticate(pamh, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (r == PAM_SUCCESS)
        r = pam_acct_mgmt(pamh, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (pamh)
        pam_end(pamh, r);
    return r == PAM_SUCCESS;
}

bool InGroup(const char* user, gid_t gid)
{
    // (gid_t)-1 is AccessPolicy's default, set when no administrators' group was resolved; in that
    // case nobody counts as administrator.
    if (gid == static_cast<gid_t>(-1))
        return false;
    passwd pw{}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(user, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    // The primary group answers without a group-list lookup.
    if (pw.pw_gid == gid)
        return true;
    // The list holds up to 256 groups; getgrouplist returns -1 when the user has more, and the
    // answer is then false.
    int count = 256;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (getgrouplist(user, pw.pw_gid, groups.data(), &count) < 0)
        return false;
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid)
            return true;
    return false;
}

void NoteProcessing(pappl_job_t* job, void* data)
{
    // Called for each active job; a job that is processing is stored through data, and a later one
    // replaces an earlier one.
    if (papplJobGetState(job) == IPP_JSTATE_PROCESSING)
        *static_cast<pappl_job_t**>(data) = job;
}

std::string JobOwner(pappl_client_t* client)
{
    // The job is taken from the client first, then, for Cancel-Current-Job, from the printer's
    // processing job, then from the request's job-id. When none is found the owner is empty and
    // Decide's owner rule does not apply.
    pappl_job_t* job = papplClientGetJob(client);
    // PAPPL checks Cancel-Current-Job against no job: the job is the one
    // printing, whoever sent it.
    if (!job && papplClientGetOperation(client) == IPP_OP_CANCEL_CURRENT_JOB && papplClientGetPrinter(client))
        papplPrinterIterateActiveJobs(papplClientGetPrinter(client), NoteProcessing, &job, 1, 0);
    if (!job) {
        ipp_attribute_t* id = ippFindAttribute(papplClientGetRequest(client), "job-id", IPP_TAG_INTEGER);
        pappl_printer_t* printer = papplClientGetPrinter(client);
        if (id && printer)
            job = papplPrinterFindJob(printer, ippGetInteger(id, 0));
    }
    const char* owner = job ? papplJobGetUsername(job) : nullptr;
    return owner ? owner : "";
}

}  // namespace

http_status_t Decide(const AccessRequest& r)
{
    // When PAPPL asks about the administrators' group, membership alone decides: for example,
    // adminCheck set without isAdmin gives 403. An administrator passes every other rule at once.
    if (r.adminCheck || r.isAdmin)
        return r.isAdmin ? HTTP_STATUS_CONTINUE : HTTP_STATUS_FORBIDDEN;
    // PAPPL lets anyone who may print stop or start the whole printer.
    if (r.op == IPP_OP_DISABLE_PRINTER || r.op == IPP_OP_ENABLE_PRINTER)
        return HTTP_STATUS_FORBIDDEN;
    // Job names are often people's names: others' jobs stay out of sight.
    // PAPPL picks "my" jobs by requesting-user-name: it must be the login.
    const bool othersName = !r.requestingUser.empty() && r.requestingUser != r.user;
    // Get-Jobs passes only with my-jobs true and no other user's name, so PAPPL's filter lists
    // just the login's jobs.
    if (r.op == IPP_OP_GET_JOBS && (!r.myJobs || othersName))
        return HTTP_STATUS_FORBIDDEN;
    if (r.op == IPP_OP_CANCEL_MY_JOBS && othersName)
        return HTTP_STATUS_FORBIDDEN;
    // Any operation naming a job owned by someone else is refused; requests that name no job pass.
    if (!r.jobOwner.empty() && r.jobOwner != r.user)
        return HTTP_STATUS_FORBIDDEN;
    return HTTP_STATUS_CONTINUE;
}

// The user of the request's Basic credentials, logged in through PAM and
// set on the client; 401 (or 400) when there is none.
static http_status_t LogInBasic(pappl_client_t* client, const AccessPolicy& policy, std::string& user)
{
    const char* header = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    // A missing header or another scheme gives 401, so the client asks for credentials.
    if (!header || std::strncmp(header, "Basic ", 6) != 0)
        return HTTP_STATUS_UNAUTHORIZED;
    header += 6;
    while (*header == ' ')
        ++header;
    char decoded[512];
    // length hands the buffer's size to the decoder.
    int length = sizeof decoded;
    httpDecode64_2(decoded, &length, header);
    // The first ':' splits name from password: "ann:a:b" gives user "ann" and password "a:b". Text
    // without a colon gives 400.
    char* password = std::strchr(decoded, ':');
    if (!password)
        return HTTP_STATUS_BAD_REQUEST;
    *password++ = '\0';
    // An empty name is refused before PAM is asked. The client's host name reaches PAM as
    // PAM_RHOST.
    if (!*decoded || !PamLogin(policy.service, decoded, password, papplClientGetHostName(client))) {
        papplLogClient(client, PAPPL_LOGLEVEL_INFO, "Login of '%s' refused.", decoded);
        return HTTP_STATUS_UNAUTHORIZED;
    }
    papplClientSetUsername(client, decoded);
    user = decoded;
    return HTTP_STATUS_CONTINUE;
}

http_status_t Authorize(pappl_client_t* client, const char* group, gid_t /*groupId*/, void* data)
{
    const auto& policy = *static_cast<const AccessPolicy*>(data);
    std::string user;
    if (const http_status_t login = LogInBasic(client, policy, user); login != HTTP_STATUS_CONTINUE)
        return login;
    const char* decoded = user.c_str();

    AccessRequest r;
    // Set only when PAPPL names exactly the configured administrators' group; a null or empty
    // group means an ordinary check. The groupId argument goes unused, and membership comes from
    // policy.adminGid.
    r.adminCheck = group && *group && policy.adminGroup == group;
    r.isAdmin = InGroup(decoded, policy.adminGid);
    r.op = papplClientGetOperation(client);
    r.user = decoded;
    r.jobOwner = JobOwner(client);
    ipp_attribute_t* mine = ippFindAttribute(papplClientGetRequest(client), "my-jobs", IPP_TAG_BOOLEAN);
    r.myJobs = mine && ippGetBoolean(mine, 0);
    ipp_attribute_t* asked = ippFindAttribute(papplClientGetRequest(client), "requesting-user-name", IPP_TAG_NAME);
    if (const char* name = asked ? ippGetString(asked, 0, nullptr) : nullptr)
        r.requestingUser = name;
    const http_status_t answer = Decide(r);
    papplLogClient(client, PAPPL_LOGLEVEL_DEBUG, "'%s' (%s) for %s: %s.", decoded,
                   r.isAdmin ? "administrator" : "user", ippOpString(r.op), httpStatus(answer));
    return answer;
}

http_status_t LogIn(pappl_client_t* client, const AccessPolicy& policy)
{
    http_t* http = papplClientGetHTTP(client);
    // Unencrypted connections are accepted only from the local host; others get 426 before any
    // password is read.
    if (!httpIsEncrypted(http) && !httpAddrLocalhost(httpGetAddress(http)))
        return HTTP_STATUS_UPGRADE_REQUIRED;
    std::string user;
    return LogInBasic(client, policy, user);
}

// A null user is refused without a lookup.
bool IsAdministrator(const AccessPolicy& policy, const char* user) { return user && InGroup(user, policy.adminGid); }

}  // namespace zelvo::app

// Who may do what once the server is reachable from other machines.
// PAPPL 1.3.1 lets any authenticated user cancel any job (it checks only
// the print group) and list every job; its authentication callback is the
// one place the app decides, so the callback logs users in through PAM
// itself and adds the rules on jobs: an administrator may do everything,
// another user only what concerns their own jobs.
#pragma once

#include <string>
#include <sys/types.h>

#include <pappl/pappl.h>

namespace zelvo::app {

struct AccessRequest {
    bool adminCheck = false;  // PAPPL asks for the administrators' group
    bool isAdmin = false;  // the user is in that group
    ipp_op_t op = IPP_OP_CUPS_NONE;
    std::string user;  // the user logged in
    // Owner of the job the request names; empty when it names none.
    std::string jobOwner;
    bool myJobs = false;  // Get-Jobs asked for the user's own jobs only
    // requesting-user-name, which PAPPL's my-jobs filter goes by.
    std::string requestingUser;
};

// Pure: the answer for a user who logged in.
http_status_t Decide(const AccessRequest& request);

struct AccessPolicy {
    std::string service;  // PAM service
    std::string adminGroup;
    gid_t adminGid = static_cast<gid_t>(-1);
};

// The callback for papplSystemSetAuthCallback; data is an AccessPolicy
// that outlives the system.
http_status_t Authorize(pappl_client_t* client, const char* group, gid_t groupId, void* data);

// For what any user may see once logged in: 426 from another machine
// without TLS, 401 without a valid login. On success the client carries
// the user's name.
http_status_t LogIn(pappl_client_t* client, const AccessPolicy& policy);

// The user is in the administrators' group.
bool IsAdministrator(const AccessPolicy& policy, const char* user);

}  // namespace zelvo::app

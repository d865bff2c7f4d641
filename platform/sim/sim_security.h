// Security identifiers on the simulated machine. A SID made by AllocateAndInitializeSid has the Windows
// layout (revision, sub-authority count, six authority bytes, the sub-authorities); the machine knows the
// groups of its accounts by their SIDs' text.
#pragma once

#include <string>

namespace plat::sim {

class Machine;

// "S-1-5-32-544"; empty for no SID or one that is not well formed.
std::string SidText(const void* sid);

// True when the account that runs the process is, or belongs to, the SID: Everyone, Users and
// Authenticated Users for every account; Administrators for an administrator or the system account;
// the local system account for the system account; Interactive for the user.
bool AccountHasSid(const Machine& machine, const std::string& sidText);

}  // namespace plat::sim

// Who may open a kernel object of the simulated machine: the accounts' security identifiers, the access
// lists that security descriptors carry, and the access check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/objects.h"
#include "platform/sim/objects_table.h"

namespace plat::sim::objects {

// The identity a process acts with.
struct Account {
    std::u16string user;  // the interactive user's name; ignored for the system account
    bool system = false;
    bool administrator = false;
};

// The binary SID of a user of the machine: S-1-5-21-a-b-c-1000, a, b and c drawn from the name with its
// letter case ignored, so that every process of the machine gives one user the same SID.
std::string UserSid(const std::u16string& user);
// The groups and the user that a process of the account carries in its token.
std::vector<std::string> TokenSids(const Account& account);

// The length of a valid SID at sid, 0 when it is not one.
size_t SidLength(const void* sid);

// Fills the access list of a new object from the caller's security attributes: none, or a descriptor
// without an access list, gives the account's default list (the account and the system account); a
// present but null list grants everyone everything. False with a Win32 error for a descriptor that is not
// an absolute one of revision 1, or an access list that is not valid or too long for the table.
bool SetAccessList(ObjectRecord* object, const SECURITY_ATTRIBUTES* attributes, const Account& creator,
                   uint32_t* error);

// The object kind's own rights for access, generic rights mapped.
uint32_t MapGenericRights(Kind kind, uint32_t access);
// True when the token's SIDs are granted all of the (mapped) rights desired.
bool AccessAllowed(const ObjectRecord& object, const std::vector<std::string>& token, uint32_t desired);

// advapi32's descriptor and access-list calls, on memory.
bool InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* descriptor, uint32_t revision, uint32_t* error);
bool SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* descriptor, bool present, ACL* dacl, bool defaulted,
                               uint32_t* error);
bool InitializeAcl(ACL* acl, uint32_t length, uint32_t revision, uint32_t* error);
bool AddAccessAllowedAce(ACL* acl, uint32_t revision, uint32_t mask, const void* sid, uint32_t* error);

}  // namespace plat::sim::objects

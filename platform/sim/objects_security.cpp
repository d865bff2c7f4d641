/*
 * Decides who may open a kernel object. Security identifiers are kept as binary strings, so
 * matching two of them is a plain string comparison. The descriptor and list calls at the end
 * build an ACL in the caller's memory; SetAccessList checks that memory and copies its entries
 * into the object's record, with generic rights already turned into the kind's own; AccessAllowed
 * later walks the copied entries against the SIDs from TokenSids. The object's kind must be set
 * before both steps, because the mapping of rights depends on it.
 */
#include "platform/sim/objects_security.h"

#include <algorithm>
#include <cstring>

#include "platform/constants.h"
#include "platform/sim/encoding.h"

namespace plat::sim::objects {

namespace {

// Marks an entry that is only handed down to children and does not govern the object itself, so
// SetAccessList passes over it.
constexpr uint8_t kInheritOnlyAce = 0x08;
constexpr uint32_t kAceHeaderBytes = 8;  // type, flags, size and the access mask
// AclSize is a 16-bit field, so a longer list could not state its own length.
constexpr uint32_t kMaxAclBytes = 0xFFFF;

// Builds the binary form: revision 1, the count, a six-byte big-endian authority of which only the
// last byte is used, then each sub-authority in little-endian order. Sid(5, {32, 544}) gives 16
// bytes: 01 02, 00 00 00 00 00 05, 20 00 00 00, 20 02 00 00.
std::string Sid(uint8_t authority, std::initializer_list<uint32_t> subAuthorities) {
    std::string sid(8, '\0');
    sid[0] = 1;
    sid[1] = static_cast<char>(subAuthorities.size());
    sid[7] = static_cast<char>(authority);
    for (uint32_t sub : subAuthorities) {
        for (int i = 0; i < 4; ++i) {
            sid.push_back(static_cast<char>((sub >> (8 * i)) & 0xFF));
        }
    }
    return sid;
}

const std::string& SystemSid() {
    static const std::string sid = Sid(5, {18});
    return sid;
}
const std::string& AdministratorsSid() {
    static const std::string sid = Sid(5, {32, 544});
    return sid;
}

// FNV-1a over the low and then the high byte of each unit, relying on unsigned wrap-around. The
// seed changes the starting value, so one name yields several different numbers.
uint32_t Fnv(const std::u16string& text, uint32_t seed) {
    uint32_t hash = 2166136261u ^ seed;
    for (char16_t c : text) {
        hash = (hash ^ (c & 0xFF)) * 16777619u;
        hash = (hash ^ (c >> 8)) * 16777619u;
    }
    return hash;
}

// Entries are read and written byte by byte because they sit at arbitrary offsets in the caller's
// buffer; this fixes the byte order and needs no alignment.
uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Write16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Write32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
    }
}

// Checks the header alone. AclSize is the caller's word for how much memory follows, and AceEnd
// keeps its walk inside that figure.
bool ValidAclHeader(const ACL* acl) {
    return acl != nullptr && acl->AclRevision >= 2 && acl->AclRevision <= 4 && acl->AclSize >= sizeof(ACL);
}

// Where the access entries of a valid list end (bytes from its start); 0 when an entry does not fit.
uint32_t AceEnd(const ACL* acl) {
    // An empty list ends at sizeof(ACL), which is 8, so 0 is free to mean failure. One entry of 24
    // bytes gives 32.
    const auto* bytes = reinterpret_cast<const uint8_t*>(acl);
    uint32_t at = sizeof(ACL);
    for (uint32_t i = 0; i < acl->AceCount; ++i) {
        // The four header bytes must fit before the size in them can be read.
        if (at + 4 > acl->AclSize) {
            return 0;
        }
        const uint16_t aceSize = Read16(bytes + at + 2);
        // A size below 4 could not even cover the entry's own header, and a size of 0 would keep
        // the walk on the same spot.
        if (aceSize < 4 || at + aceSize > acl->AclSize) {
            return 0;
        }
        at += aceSize;
    }
    return at;
}

// Checks no bounds: the caller makes sure that aceCount is below kMaxAces. A SID has at most 15
// sub-authorities, so at most 68 bytes are copied.
void AddAce(ObjectRecord* object, uint8_t type, const std::string& sid, uint32_t mask) {
    Ace& ace = object->aces[object->aceCount++];
    ace.type = type;
    ace.sidLength = static_cast<uint8_t>(sid.size());
    ace.mask = mask;
    std::memcpy(ace.sid, sid.data(), sid.size());
}

}  // namespace

std::string UserSid(const std::u16string& user) {
    std::u16string folded;
    for (char16_t c : user) {
        folded.push_back(FoldCase(c));
    }
    return Sid(5, {21, Fnv(folded, 1), Fnv(folded, 2), Fnv(folded, 3), 1000});
}

// The order of the SIDs does not matter, since AccessAllowed only asks whether one is present. The
// system account returns early and never gets a user's SID.
std::vector<std::string> TokenSids(const Account& account) {
    std::vector<std::string> sids{Sid(1, {0}) /* Everyone */, Sid(5, {11}) /* Authenticated Users */};
    if (account.system) {
        sids.push_back(SystemSid());
        sids.push_back(AdministratorsSid());
        return sids;
    }
    sids.push_back(UserSid(account.user));
    sids.push_back(Sid(5, {4}));        // Interactive
    sids.push_back(Sid(5, {32, 545}));  // Users
    if (account.administrator) {
        sids.push_back(AdministratorsSid());
    }
    return sids;
}

// Looks at the first two bytes only, the revision and the count; two sub-authorities give 8 + 4 *
// 2 = 16. The caller must check that this many bytes are really there.
size_t SidLength(const void* sid) {
    if (sid == nullptr) {
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(sid);
    if (bytes[0] != 1 || bytes[1] > 15) {
        return 0;
    }
    return 8 + 4 * static_cast<size_t>(bytes[1]);
}

bool SetAccessList(ObjectRecord* object, const SECURITY_ATTRIBUTES* attributes, const Account& creator,
                   uint32_t* error) {
    // The record starts from an empty list. After a failure it may hold some of the entries, so
    // the caller must not use the object then.
    object->nullDacl = 0;
    object->aceCount = 0;
    const auto* descriptor = attributes != nullptr
                                 ? static_cast<const SECURITY_DESCRIPTOR*>(attributes->lpSecurityDescriptor)
                                 : nullptr;
    if (descriptor != nullptr && descriptor->Revision != SECURITY_DESCRIPTOR_REVISION) {
        *error = ERROR_UNKNOWN_REVISION;
        return false;
    }
    if (descriptor != nullptr && (descriptor->Control & SE_SELF_RELATIVE) != 0) {
        // Only the absolute form that InitializeSecurityDescriptor makes is understood here.
        *error = ERROR_INVALID_SECURITY_DESCR;
        return false;
    }
    if (descriptor == nullptr || (descriptor->Control & SE_DACL_PRESENT) == 0) {
        // The account's default list, as Windows gives a user's token: the account and the system.
        if (creator.system) {
            // The system account's default gives Administrators less than full rights: on an event
            // they may query, wait and read the descriptor, but not set it.
            AddAce(object, ACCESS_ALLOWED_ACE_TYPE, SystemSid(),
                   MapGenericRights(Kind(object->kind), GENERIC_ALL));
            AddAce(object, ACCESS_ALLOWED_ACE_TYPE, AdministratorsSid(),
                   MapGenericRights(Kind(object->kind), GENERIC_READ | GENERIC_EXECUTE | READ_CONTROL));
        } else {
            AddAce(object, ACCESS_ALLOWED_ACE_TYPE, UserSid(creator.user),
                   MapGenericRights(Kind(object->kind), GENERIC_ALL));
            AddAce(object, ACCESS_ALLOWED_ACE_TYPE, SystemSid(),
                   MapGenericRights(Kind(object->kind), GENERIC_ALL));
        }
        return true;
    }
    const ACL* acl = descriptor->Dacl;
    // A null list differs from an empty one: null lets everyone in, while a list without entries
    // leaves aceCount at 0 and so refuses every request for a right.
    if (acl == nullptr) {
        object->nullDacl = 1;
        return true;
    }
    // The whole list is walked before anything is copied, so the loop below can step by each
    // entry's size without checking it against the list's end again.
    if (!ValidAclHeader(acl) || AceEnd(acl) == 0) {
        *error = ERROR_INVALID_ACL;
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(acl);
    uint32_t at = sizeof(ACL);
    for (uint32_t i = 0; i < acl->AceCount; ++i) {
        const uint8_t* ace = bytes + at;
        const uint16_t aceSize = Read16(ace + 2);
        // Moves on before the entry is judged, so that the continue below still reaches the next
        // one.
        at += aceSize;
        const uint8_t type = ace[0];
        if ((type != ACCESS_ALLOWED_ACE_TYPE && type != ACCESS_DENIED_ACE_TYPE) ||
            (ace[1] & kInheritOnlyAce) != 0) {
            continue;
        }
        // An entry too short for a mask and a SID counts as having no SID. The second test keeps
        // the SID inside its own entry, not merely inside the list.
        const size_t sidLength = aceSize >= kAceHeaderBytes ? SidLength(ace + kAceHeaderBytes) : 0;
        if (sidLength == 0 || kAceHeaderBytes + sidLength > aceSize) {
            *error = ERROR_INVALID_ACL;
            return false;
        }
        // Too many entries fail the call instead of being cut off, because a dropped entry could
        // be one that denies access.
        if (object->aceCount == kMaxAces) {
            *error = ERROR_NOT_ENOUGH_MEMORY;
            return false;
        }
        AddAce(object, type, std::string(reinterpret_cast<const char*>(ace + kAceHeaderBytes), sidLength),
               MapGenericRights(Kind(object->kind), Read32(ace + 4)));
    }
    return true;
}

// Removes the generic bits and adds what they stand for on this kind; specific bits pass through.
// GENERIC_READ | SYNCHRONIZE on an event becomes READ_CONTROL | EVENT_QUERY_STATE | SYNCHRONIZE.
// Mapping a result again changes nothing, so callers may pass rights that are already mapped.
uint32_t MapGenericRights(Kind kind, uint32_t access) {
    struct Mapping {
        uint32_t read, write, execute, all;
    };
    Mapping m{};
    switch (kind) {
        case kEvent:
            m = {READ_CONTROL | EVENT_QUERY_STATE, READ_CONTROL | EVENT_MODIFY_STATE,
                 READ_CONTROL | SYNCHRONIZE, EVENT_ALL_ACCESS};
            break;
        case kMutex:
            m = {READ_CONTROL | MUTANT_QUERY_STATE, READ_CONTROL, READ_CONTROL | SYNCHRONIZE,
                 MUTEX_ALL_ACCESS};
            break;
        case kMapping:
            m = {READ_CONTROL | SECTION_QUERY | SECTION_MAP_READ, READ_CONTROL | SECTION_MAP_WRITE,
                 READ_CONTROL | SECTION_MAP_EXECUTE, SECTION_ALL_ACCESS};
            break;
        // The mapping stays all zero here, so generic rights on a free record turn into no rights.
        case kFree:
            break;
    }
    uint32_t mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if ((access & GENERIC_READ) != 0) {
        mapped |= m.read;
    }
    if ((access & GENERIC_WRITE) != 0) {
        mapped |= m.write;
    }
    if ((access & GENERIC_EXECUTE) != 0) {
        mapped |= m.execute;
    }
    if ((access & GENERIC_ALL) != 0) {
        mapped |= m.all;
    }
    return mapped;
}

bool AccessAllowed(const ObjectRecord& object, const std::vector<std::string>& token, uint32_t desired) {
    if (object.nullDacl != 0) {
        return true;
    }
    // Entries count in list order, and the walk stops once nothing remains. If EVENT_MODIFY_STATE
    // | SYNCHRONIZE is wanted and the first matching entry allows SYNCHRONIZE, a later denial of
    // SYNCHRONIZE has no effect, but one of EVENT_MODIFY_STATE still refuses. A request for no
    // rights succeeds.
    uint32_t remaining = MapGenericRights(Kind(object.kind), desired);
    for (uint32_t i = 0; i < object.aceCount && remaining != 0; ++i) {
        const Ace& ace = object.aces[i];
        const std::string sid(reinterpret_cast<const char*>(ace.sid), ace.sidLength);
        if (std::find(token.begin(), token.end(), sid) == token.end()) {
            continue;
        }
        if (ace.type == ACCESS_DENIED_ACE_TYPE) {
            if ((ace.mask & remaining) != 0) {
                return false;
            }
        } else {
            remaining &= ~ace.mask;
        }
    }
    return remaining == 0;
}

bool InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* descriptor, uint32_t revision, uint32_t* error) {
    if (descriptor == nullptr) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (revision != SECURITY_DESCRIPTOR_REVISION) {
        *error = ERROR_UNKNOWN_REVISION;
        return false;
    }
    *descriptor = SECURITY_DESCRIPTOR{};
    // No list is marked present yet, so SetAccessList would apply the account's default list to
    // this descriptor.
    descriptor->Revision = SECURITY_DESCRIPTOR_REVISION;
    return true;
}

bool SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* descriptor, bool present, ACL* dacl, bool defaulted,
                               uint32_t* error) {
    if (descriptor == nullptr) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (descriptor->Revision != SECURITY_DESCRIPTOR_REVISION) {
        *error = ERROR_UNKNOWN_REVISION;
        return false;
    }
    if ((descriptor->Control & SE_SELF_RELATIVE) != 0) {
        *error = ERROR_INVALID_SECURITY_DESCR;
        return false;
    }
    // Both flags and the pointer are cleared first, so a second call replaces the earlier list
    // completely.
    descriptor->Control = static_cast<uint16_t>(descriptor->Control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    descriptor->Dacl = nullptr;
    if (present) {
        descriptor->Control |= SE_DACL_PRESENT;
        // Only the pointer is stored. The list must stay alive and in place until SetAccessList
        // has read it.
        descriptor->Dacl = dacl;
        if (defaulted) {
            descriptor->Control |= SE_DACL_DEFAULTED;
        }
    }
    return true;
}

bool InitializeAcl(ACL* acl, uint32_t length, uint32_t revision, uint32_t* error) {
    if (acl == nullptr || revision < 2 || revision > 4 || length > kMaxAclBytes) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (length < sizeof(ACL)) {
        *error = ERROR_INSUFFICIENT_BUFFER;
        return false;
    }
    acl->AclRevision = static_cast<uint8_t>(revision);
    acl->Sbz1 = 0;
    // Rounds down to a multiple of 4, so 30 becomes 28. The result cannot fall below the header,
    // whose 8 bytes are such a multiple.
    acl->AclSize = static_cast<uint16_t>(length & ~3u);
    acl->AceCount = 0;
    acl->Sbz2 = 0;
    return true;
}

bool AddAccessAllowedAce(ACL* acl, uint32_t revision, uint32_t mask, const void* sid, uint32_t* error) {
    const size_t sidLength = SidLength(sid);
    if (sidLength == 0) {
        *error = ERROR_INVALID_SID;
        return false;
    }
    if (!ValidAclHeader(acl) || revision < 2 || revision > 4) {
        *error = ERROR_INVALID_ACL;
        return false;
    }
    const uint32_t end = AceEnd(acl);
    if (end == 0) {
        *error = ERROR_INVALID_ACL;
        return false;
    }
    // The new entry goes right behind the last one. In an empty list, a 16-byte SID makes an entry
    // of 24 bytes at offset 8, so AclSize must be at least 32.
    const uint32_t aceSize = kAceHeaderBytes + static_cast<uint32_t>(sidLength);
    if (end + aceSize > acl->AclSize) {
        *error = ERROR_ALLOTTED_SPACE_EXCEEDED;
        return false;
    }
    uint8_t* ace = reinterpret_cast<uint8_t*>(acl) + end;
    ace[0] = ACCESS_ALLOWED_ACE_TYPE;
    ace[1] = 0;
    Write16(ace + 2, static_cast<uint16_t>(aceSize));
    // The mask is stored as given, generic bits included, because the kind of object is not known
    // until SetAccessList maps it.
    Write32(ace + 4, mask);
    std::memcpy(ace + kAceHeaderBytes, sid, sidLength);
    ++acl->AceCount;
    return true;
}

}  // namespace plat::sim::objects

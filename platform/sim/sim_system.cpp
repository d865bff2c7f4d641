// What the simulated machine says about itself and the running process: version checks, system metrics,
// the process's session, security identifiers and tokens. (The last error and GetVersionExW are in
// sim_services.cpp.)
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/constants.h"
#include "platform/sim/machine.h"
#include "platform/sim/process_table.h"
#include "platform/sim/services.h"
#include "platform/sim/sim_security.h"

namespace plat::sim {

namespace {

// The type bits in the order of their conditions in a condition mask (three bits each).
constexpr uint32_t kTypeBits[] = {VER_MINORVERSION, VER_MAJORVERSION,     VER_BUILDNUMBER,
                                  VER_PLATFORMID,   VER_SERVICEPACKMINOR, VER_SERVICEPACKMAJOR,
                                  VER_SUITENAME,    VER_PRODUCT_TYPE};

// A type's index in kTypeBits times three is where its condition starts in the mask:
// VER_BUILDNUMBER has index 2, so its condition is in bits 6 to 8. A type that is not in the table
// gives 0, the same as a condition that was not set.
uint8_t ConditionOf(uint64_t mask, uint32_t typeBit) {
    for (size_t i = 0; i < sizeof kTypeBits / sizeof kTypeBits[0]; ++i) {
        if (kTypeBits[i] == typeBit) {
            return static_cast<uint8_t>((mask >> (3 * i)) & 7);
        }
    }
    return 0;
}

// A condition that is not one of the five comparisons, 0 included, counts as a mismatch.
bool Compare(uint64_t system, uint64_t wanted, uint8_t condition) {
    switch (condition) {
        case VER_EQUAL:
            return system == wanted;
        case VER_GREATER:
            return system > wanted;
        case VER_GREATER_EQUAL:
            return system >= wanted;
        case VER_LESS:
            return system < wanted;
        case VER_LESS_EQUAL:
            return system <= wanted;
        default:
            return false;
    }
}

// The pseudo handle of the calling thread, as on Windows.
Handle const kCurrentThread = reinterpret_cast<Handle>(static_cast<intptr_t>(-2));

}  // namespace

// Builds the text that AccountHasSid compares. The SID gives its own length, so the caller must
// pass 8 + 4 * bytes[1] readable bytes. On a little-endian host the bytes 01 02, 00 00 00 00 00
// 05, 20 00 00 00, 20 02 00 00 become S-1-5-32-544. Null or a malformed head gives an empty text.
std::string SidText(const void* sid) {
    if (sid == nullptr) {
        return {};
    }
    const auto* bytes = static_cast<const uint8_t*>(sid);
    // The SID format has revision 1 and at most 15 sub-authorities; the count is checked before it
    // steers the loop below.
    if (bytes[0] != 1 || bytes[1] > 15) {
        return {};
    }
    uint64_t authority = 0;
    // The authority is stored highest byte first, unlike the sub-authorities, which are read in
    // the host's byte order.
    for (int i = 2; i < 8; ++i) {
        authority = (authority << 8) | bytes[i];
    }
    std::string text = "S-1-" + std::to_string(authority);
    for (uint8_t i = 0; i < bytes[1]; ++i) {
        uint32_t sub = 0;
        // Copied because a SID pointer need not be aligned for a uint32_t.
        std::memcpy(&sub, bytes + 8 + 4 * i, 4);
        text += "-" + std::to_string(sub);
    }
    return text;
}

// Answers from the machine's configuration, by the exact text that SidText makes. A group not
// named here is one the account does not have.
bool AccountHasSid(const Machine& machine, const std::string& sidText) {
    const MachineConfig& config = machine.config();
    // Everyone, Users and Authenticated Users hold for whatever account is configured.
    if (sidText == "S-1-1-0" || sidText == "S-1-5-32-545" || sidText == "S-1-5-11") {
        return true;
    }
    // The system account counts as an administrator even when the administrator setting is off.
    if (sidText == "S-1-5-32-544") {
        return config.administrator || config.runsAsSystem;
    }
    if (sidText == "S-1-5-18") {
        return config.runsAsSystem;
    }
    // Interactive is the opposite of running as the system, so one of this and S-1-5-18 holds, but
    // not both.
    if (sidText == "S-1-5-4") {
        return !config.runsAsSystem;
    }
    return false;
}

// Returns the new mask, so calls are chained, each taking the result of the one before.
// VER_MAJORVERSION (index 1) with VER_GREATER_EQUAL (3) turns an empty mask into 3 << 3, or 0x18.
uint64_t SimSystem::VerSetConditionMask(uint64_t conditionMask, uint32_t typeMask, uint8_t condition) {
    for (size_t i = 0; i < sizeof kTypeBits / sizeof kTypeBits[0]; ++i) {
        if ((typeMask & kTypeBits[i]) != 0) {
            // Clears the old three bits first; otherwise a second call for the same type would mix
            // both conditions.
            conditionMask &= ~(uint64_t{7} << (3 * i));
            conditionMask |= uint64_t{condition & 7u} << (3 * i);
        }
    }
    return conditionMask;
}

// Every part named in typeMask has to match. The system's side comes from GetVersionExW, so both
// calls tell a program the same version.
bool SimSystem::VerifyVersionInfoW(OSVERSIONINFOEXW* info, uint32_t typeMask, uint64_t conditionMask) {
    if (info == nullptr || typeMask == 0 || conditionMask == 0) {
        return SimFail(ERROR_BAD_ARGUMENTS, false);
    }
    OSVERSIONINFOEXW system{};
    // The size tells GetVersionExW that it was given the longer structure, with service pack,
    // suite and product type.
    system.dwOSVersionInfoSize = sizeof system;
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&system));
    bool match = true;
    // Major, minor and service pack numbers compare as one version, under the condition of the highest
    // part named.
    const uint32_t versionParts[] = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR,
                                     VER_SERVICEPACKMINOR};
    const uint64_t systemParts[] = {system.dwMajorVersion, system.dwMinorVersion, system.wServicePackMajor,
                                    system.wServicePackMinor};
    const uint64_t wantedParts[] = {info->dwMajorVersion, info->dwMinorVersion, info->wServicePackMajor,
                                    info->wServicePackMinor};
    uint8_t versionCondition = 0;
    uint64_t systemVersion = 0;
    uint64_t wantedVersion = 0;
    // Packs the parts into 16 bits each, the highest first. System 5.1 service pack 3 against a
    // wanted 5.1 service pack 2 compares 0x0005000100030000 with 0x0005000100020000, so
    // VER_GREATER_EQUAL holds. Parts that are not named stay zero on both sides and cannot decide.
    for (size_t i = 0; i < 4; ++i) {
        systemVersion <<= 16;
        wantedVersion <<= 16;
        if ((typeMask & versionParts[i]) != 0) {
            // A named part whose condition is 0 leaves the choice to the next lower named part.
            if (versionCondition == 0) {
                versionCondition = ConditionOf(conditionMask, versionParts[i]);
            }
            systemVersion |= systemParts[i] & 0xFFFF;
            wantedVersion |= wantedParts[i] & 0xFFFF;
        }
    }
    if (versionCondition != 0) {
        match = match && Compare(systemVersion, wantedVersion, versionCondition);
    }
    if ((typeMask & VER_BUILDNUMBER) != 0) {
        match = match && Compare(system.dwBuildNumber, info->dwBuildNumber,
                                 ConditionOf(conditionMask, VER_BUILDNUMBER));
    }
    if ((typeMask & VER_PLATFORMID) != 0) {
        match = match &&
                Compare(system.dwPlatformId, info->dwPlatformId, ConditionOf(conditionMask, VER_PLATFORMID));
    }
    if ((typeMask & VER_PRODUCT_TYPE) != 0) {
        match = match && Compare(system.wProductType, info->wProductType,
                                 ConditionOf(conditionMask, VER_PRODUCT_TYPE));
    }
    if ((typeMask & VER_SUITENAME) != 0) {
        // The suite mask is a set of flags: VER_OR asks for at least one of the wanted flags, any
        // other condition for all of them.
        const uint8_t condition = ConditionOf(conditionMask, VER_SUITENAME);
        const uint16_t wanted = info->wSuiteMask;
        const uint16_t present = system.wSuiteMask & wanted;
        match = match && (condition == VER_OR ? present != 0 : present == wanted);
    }
    return match ? true : SimFail(ERROR_OLD_WIN_VERSION, false);
}

int SimSystem::GetSystemMetrics(int index) {
    return index == SM_REMOTESESSION && machine_.config().remoteSession ? 1 : 0;
}

bool SimSystem::ProcessIdToSessionId(uint32_t processId, uint32_t* sessionId) {
    if (sessionId == nullptr) {
        return SimFail(ERROR_INVALID_PARAMETER, false);
    }
    // The running process is answered before the process table is searched, so it needs no entry
    // there.
    if (processId == static_cast<uint32_t>(getpid())) {
        *sessionId = machine_.SessionId();
        return true;
    }
    const std::optional<ProcessEntry> entry = FindProcessEntry(machine_, processId);
    if (!entry) {
        return SimFail(ERROR_INVALID_PARAMETER, false);
    }
    *sessionId = entry->session;
    return true;
}

// Lays the SID out as SidText reads it: revision, count, six authority bytes, then the
// sub-authorities. The count ends at 8 because there are eight parameters for them. The caller
// owns the result and gives it back to FreeSid; on failure *sid is not written.
bool SimSystem::AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, uint8_t count,
                                         uint32_t sub0, uint32_t sub1, uint32_t sub2, uint32_t sub3,
                                         uint32_t sub4, uint32_t sub5, uint32_t sub6, uint32_t sub7,
                                         void** sid) {
    if (authority == nullptr || sid == nullptr || count == 0 || count > 8) {
        return SimFail(ERROR_INVALID_PARAMETER, false);
    }
    auto* bytes = new (std::nothrow) uint8_t[8 + 4 * count];
    if (bytes == nullptr) {
        return SimFail(ERROR_NOT_ENOUGH_MEMORY, false);
    }
    bytes[0] = 1;
    bytes[1] = count;
    std::memcpy(bytes + 2, authority->Value, 6);
    const uint32_t subs[] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
    std::memcpy(bytes + 8, subs, 4 * count);
    *sid = bytes;
    return true;
}

void SimSystem::FreeSid(void* sid) {
    // Pairs with the array new in AllocateAndInitializeSid, so the pointer must come from there or
    // be null.
    delete[] static_cast<uint8_t*>(sid);
}

// *isMember is written only on success; after a failure the caller must not read it.
bool SimSystem::CheckTokenMembership(Handle token, void* sid, bool* isMember) {
    if (isMember == nullptr) {
        return SimFail(ERROR_INVALID_PARAMETER, false);
    }
    // The machine hands out no tokens: only the caller's own is known.
    if (token != nullptr) {
        return SimFail(ERROR_INVALID_HANDLE, false);
    }
    const std::string text = SidText(sid);
    if (text.empty()) {
        return SimFail(ERROR_INVALID_PARAMETER, false);
    }
    *isMember = AccountHasSid(machine_, text);
    return true;
}

Handle SimSystem::GetCurrentThread() {
    return kCurrentThread;
}

// The programs never impersonate, so a thread has no token of its own.
bool SimSystem::OpenThreadToken(Handle thread, uint32_t, bool, Handle* token) {
    if (token == nullptr) {
        return SimFail(ERROR_INVALID_PARAMETER, false);
    }
    *token = nullptr;
    // The two errors let a caller tell a thread without a token from a wrong handle.
    return SimFail(thread == kCurrentThread ? ERROR_NO_TOKEN : ERROR_INVALID_HANDLE, false);
}

}  // namespace plat::sim

// The thread's last error, the version of the system, and what the system says about the running
// process: its session, its token's groups and the thread's token.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace plat {

struct SID_IDENTIFIER_AUTHORITY {
    uint8_t Value[6];
};

class System {
  public:
    virtual ~System() = default;

    virtual uint32_t GetLastError() = 0;
    virtual void SetLastError(uint32_t error) = 0;

    // info->dwOSVersionInfoSize chooses the basic or the extended record, as on Windows.
    virtual bool GetVersionExW(OSVERSIONINFOW* info) = 0;
    // The condition mask of VerifyVersionInfoW: the condition (VER_EQUAL ... VER_OR) of one type bit.
    virtual uint64_t VerSetConditionMask(uint64_t conditionMask, uint32_t typeMask, uint8_t condition) = 0;
    // True when the system matches the members of info that typeMask names, under their conditions;
    // false with ERROR_OLD_WIN_VERSION when it does not.
    virtual bool VerifyVersionInfoW(OSVERSIONINFOEXW* info, uint32_t typeMask, uint64_t conditionMask) = 0;
    // SM_REMOTESESSION is not 0 when the process runs in a remote session.
    virtual int GetSystemMetrics(int index) = 0;
    virtual bool ProcessIdToSessionId(uint32_t processId, uint32_t* sessionId) = 0;

    // A security identifier with up to eight sub-authorities (count says how many are used), released
    // with FreeSid.
    virtual bool AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, uint8_t count,
                                          uint32_t sub0, uint32_t sub1, uint32_t sub2, uint32_t sub3,
                                          uint32_t sub4, uint32_t sub5, uint32_t sub6, uint32_t sub7,
                                          void** sid) = 0;
    virtual void FreeSid(void* sid) = 0;
    // No token: the caller's effective token.
    virtual bool CheckTokenMembership(Handle token, void* sid, bool* isMember) = 0;
    // The calling thread (a pseudo handle) and its token, which it has only while it impersonates
    // (ERROR_NO_TOKEN otherwise).
    virtual Handle GetCurrentThread() = 0;
    virtual bool OpenThreadToken(Handle thread, uint32_t desiredAccess, bool openAsSelf, Handle* token) = 0;
};

}  // namespace plat

// The logon sessions: the Terminal Services calls, which the programs load at run time because a system
// may lack them ("wtsapi32.dll" is missing on Windows 2000 without Terminal Services, and kernel32 has
// WTSGetActiveConsoleSessionId from Windows XP on). Each call takes the address that
// Modules::GetProcAddress found for the function it stands for.
#pragma once

#include <cstdint>

#include "platform/modules.h"
#include "platform/types.h"

namespace plat {

struct WTS_SESSION_INFOW {
    uint32_t SessionId;
    char16_t* pWinStationName;
    uint32_t State;  // WTSActive, WTSConnected, WTSDisconnected, ...
};

class Sessions {
  public:
    virtual ~Sessions() = default;

    // "WTSEnumerateSessionsW" of "wtsapi32.dll": the sessions of a server (WTS_CURRENT_SERVER_HANDLE, the
    // local one), in one block that WTSFreeMemory releases.
    virtual bool WTSEnumerateSessionsW(ProcAddress function, Handle server, uint32_t reserved,
                                       uint32_t version, WTS_SESSION_INFOW** sessions, uint32_t* count) = 0;
    // "WTSQuerySessionInformationW": for WTSUserName and WTSWinStationName a terminated text, released with
    // WTSFreeMemory; *bytes counts its bytes with the terminator.
    virtual bool WTSQuerySessionInformationW(ProcAddress function, Handle server, uint32_t sessionId,
                                             uint32_t infoClass, char16_t** buffer, uint32_t* bytes) = 0;
    // "WTSFreeMemory".
    virtual void WTSFreeMemory(ProcAddress function, void* memory) = 0;
    // "WTSGetActiveConsoleSessionId" of "kernel32.dll": the session attached to the physical console,
    // 0xFFFFFFFF while none is.
    virtual uint32_t WTSGetActiveConsoleSessionId(ProcAddress function) = 0;
};

}  // namespace plat

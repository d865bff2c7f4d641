// Libraries loaded at run time (kernel32, user32) and the Terminal Services calls, reached through the
// addresses that GetProcAddress found: the programs never link wtsapi32.dll, which Windows 2000 may
// lack, nor import WTSGetActiveConsoleSessionId, which it lacks.
#include "platform/modules.h"
#include "platform/sessions.h"
#include "platform/win32/win32_services.h"

#include "platform/win32/win32_wide.h"

#include <wtsapi32.h>

namespace plat::win32 {

namespace {

using EnumerateSessions = BOOL(WINAPI*)(HANDLE, DWORD, DWORD, PWTS_SESSION_INFOW*, DWORD*);
using QuerySessionInformation = BOOL(WINAPI*)(HANDLE, DWORD, WTS_INFO_CLASS, LPWSTR*, DWORD*);
using FreeMemory = void(WINAPI*)(PVOID);
using ActiveConsoleSessionId = DWORD(WINAPI*)();

class Win32Modules final : public Modules {
  public:
    // The system counts loads per library, so each successful load needs its own FreeLibrary. Null
    // means failure.
    Handle LoadLibraryW(const char16_t* fileName) override { return ::LoadLibraryW(W(fileName)); }
    // Once the last load is released, addresses that GetProcAddress gave for this library must not
    // be called any more.
    bool FreeLibrary(Handle module) override { return ::FreeLibrary(static_cast<HMODULE>(module)) != FALSE; }
    ProcAddress GetProcAddress(Handle module, const char* procName) override {
        // The result has lost its real signature; it must be cast back to the function's exact
        // type before a call, as Win32Sessions does.
        return reinterpret_cast<ProcAddress>(::GetProcAddress(static_cast<HMODULE>(module), procName));
    }
    int LoadStringW(Handle module, uint32_t id, char16_t* buffer, int size) override {
        // Size counts characters and longer text is cut; 0 means no such string. A size of 0 is
        // special: the system then stores a pointer to the resource in buffer instead of copying
        // text.
        return ::LoadStringW(static_cast<HINSTANCE>(module), id, W(buffer), size);
    }
};

// Each method calls the address it is given without testing it, so the caller must have a non-null
// address of the export that the method is named after.
class Win32Sessions final : public Sessions {
  public:
    bool WTSEnumerateSessionsW(ProcAddress function, Handle server, uint32_t reserved, uint32_t version,
                               plat::WTS_SESSION_INFOW** sessions, uint32_t* count) override {
        DWORD listed = 0;
        // The cast must match the export in parameters and in WINAPI: on 32-bit x86 the called
        // function removes its arguments, so a mismatch upsets the stack. On success the system
        // allocates the array, which the caller gives back through WTSFreeMemory.
        const bool ok = reinterpret_cast<EnumerateSessions>(function)(
                            static_cast<HANDLE>(server), reserved, version,
                            reinterpret_cast<PWTS_SESSION_INFOW*>(sessions), &listed) != FALSE;
        // A failed call reports 0 sessions, so a loop over the count does not touch the array.
        if (count != nullptr) {
            *count = ok ? listed : 0;
        }
        return ok;
    }
    bool WTSQuerySessionInformationW(ProcAddress function, Handle server, uint32_t sessionId,
                                     uint32_t infoClass, char16_t** buffer, uint32_t* bytes) override {
        DWORD returned = 0;
        // The size returned is in bytes, not characters. Despite the type of buffer, infoClass
        // decides what it points to: WTSConnectState, for one, yields a number and not text. The
        // block is released with WTSFreeMemory.
        const bool ok = reinterpret_cast<QuerySessionInformation>(function)(
                            static_cast<HANDLE>(server), sessionId, static_cast<WTS_INFO_CLASS>(infoClass),
                            reinterpret_cast<LPWSTR*>(buffer), &returned) != FALSE;
        if (bytes != nullptr) {
            *bytes = ok ? returned : 0;
        }
        return ok;
    }
    void WTSFreeMemory(ProcAddress function, void* memory) override {
        reinterpret_cast<FreeMemory>(function)(memory);
    }
    uint32_t WTSGetActiveConsoleSessionId(ProcAddress function) override {
        // The result is 0xFFFFFFFF while no session is attached to the console, for instance
        // during a switch, so it must be checked before use as a session id.
        return reinterpret_cast<ActiveConsoleSessionId>(function)();
    }
};

}  // namespace

Modules& modules() {
    static Win32Modules instance;
    return instance;
}

Sessions& sessions() {
    static Win32Sessions instance;
    return instance;
}

}  // namespace plat::win32

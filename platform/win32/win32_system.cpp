// The thread's last error, the version, the process's session and token, debugger output, the clock
// and message boxes.
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "platform/win32/win32_services.h"

#include "platform/win32/win32_wide.h"

namespace plat::win32 {

namespace {

// Four small services that forward to the system: process and version queries, debugger output,
// time, and message boxes. They keep no state of their own. Where the system's output type differs
// from the caller's, as with BOOL and bool, the value goes through a local and is copied out
// afterwards. Failures of the bool methods are explained by the thread's last error, so a caller
// must read it before making another call that may change it.
class Win32System final : public System {
  public:
    uint32_t GetLastError() override { return ::GetLastError(); }
    void SetLastError(uint32_t error) override { ::SetLastError(error); }
    // The record passes as it is: its dwOSVersionInfoSize tells the system which of the two it is.
    bool GetVersionExW(plat::OSVERSIONINFOW* info) override {
        // The system reads the size field from the record, so a null pointer is turned into an
        // ordinary failure here.
        if (info == nullptr) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        return ::GetVersionExW(reinterpret_cast<::OSVERSIONINFOW*>(info)) != FALSE;
    }
    uint64_t VerSetConditionMask(uint64_t conditionMask, uint32_t typeMask, uint8_t condition) override {
        // Masks are built step by step: each call takes the mask so far, starting from 0, and
        // returns it with one more condition. VerifyVersionInfoW takes the finished mask.
        return ::VerSetConditionMask(conditionMask, typeMask, condition);
    }
    bool VerifyVersionInfoW(plat::OSVERSIONINFOEXW* info, uint32_t typeMask,
                            uint64_t conditionMask) override {
        return ::VerifyVersionInfoW(reinterpret_cast<::OSVERSIONINFOEXW*>(info), typeMask, conditionMask) !=
               FALSE;
    }
    int GetSystemMetrics(int index) override { return ::GetSystemMetrics(index); }
    bool ProcessIdToSessionId(uint32_t processId, uint32_t* sessionId) override {
        DWORD session = 0;
        const bool ok = ::ProcessIdToSessionId(processId, &session) != FALSE;
        // On failure the caller's variable is left alone, since 0 is itself a valid session.
        if (ok && sessionId != nullptr) {
            *sessionId = session;
        }
        return ok;
    }
    bool AllocateAndInitializeSid(const plat::SID_IDENTIFIER_AUTHORITY* authority, uint8_t count,
                                  uint32_t sub0, uint32_t sub1, uint32_t sub2, uint32_t sub3, uint32_t sub4,
                                  uint32_t sub5, uint32_t sub6, uint32_t sub7, void** sid) override {
        // The count says how many of the eight sub-authorities are used: with a count of 2 only
        // sub0 and sub1 matter. The SID is allocated by the system and must be released with
        // FreeSid, not delete or free.
        return ::AllocateAndInitializeSid(reinterpret_cast<::PSID_IDENTIFIER_AUTHORITY>(
                                              const_cast<plat::SID_IDENTIFIER_AUTHORITY*>(authority)),
                                          count, sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7,
                                          sid) != FALSE;
    }
    void FreeSid(void* sid) override { ::FreeSid(sid); }
    bool CheckTokenMembership(Handle token, void* sid, bool* isMember) override {
        // BOOL is four bytes wide and bool is one, so passing the caller's pointer directly would
        // overwrite its neighbours.
        BOOL member = FALSE;
        // The return value tells whether the check worked; membership is the separate answer in
        // member. A null token means the calling thread's own identity.
        const bool ok = ::CheckTokenMembership(static_cast<HANDLE>(token), sid, &member) != FALSE;
        if (ok && isMember != nullptr) {
            *isMember = member != FALSE;
        }
        return ok;
    }
    // This is a pseudo handle that means whichever thread uses it, and it needs no closing.
    Handle GetCurrentThread() override { return ::GetCurrentThread(); }
    bool OpenThreadToken(Handle thread, uint32_t desiredAccess, bool openAsSelf, Handle* token) override {
        HANDLE opened = nullptr;
        const bool ok = ::OpenThreadToken(static_cast<HANDLE>(thread), desiredAccess,
                                          openAsSelf ? TRUE : FALSE, &opened) != FALSE;
        // Null on failure, which is common: a thread has a token of its own only while it
        // impersonates. A token that is returned must be closed by the caller.
        if (token != nullptr) {
            *token = ok ? opened : nullptr;
        }
        return ok;
    }
};

class Win32Debug final : public Debug {
  public:
    void OutputDebugStringA(const char* text) override { ::OutputDebugStringA(text); }
    void OutputDebugStringW(const char16_t* text) override { ::OutputDebugStringW(W(text)); }
};

class Win32Clock final : public Clock {
  public:
    void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }
    // Wraps to 0 after about 49.7 days. Unsigned subtraction still gives the right interval: from
    // 0xFFFFFFF0 to 0x10 is 0x20, or 32 milliseconds.
    uint32_t GetTickCount() override { return ::GetTickCount(); }
};

class Win32Ui final : public Ui {
  public:
    int MessageBoxW(Handle owner, const char16_t* text, const char16_t* caption, uint32_t type) override {
        // Blocks until the user answers and returns the chosen button's identifier, or 0 if the
        // box could not be shown.
        return ::MessageBoxW(static_cast<HWND>(owner), W(text), W(caption), type);
    }
};

}  // namespace

System& system() {
    static Win32System instance;
    return instance;
}

Debug& debug() {
    static Win32Debug instance;
    return instance;
}

Clock& clock() {
    static Win32Clock instance;
    return instance;
}

Ui& ui() {
    static Win32Ui instance;
    return instance;
}

}  // namespace plat::win32

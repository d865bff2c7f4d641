// The thread's last error, the version, debugger output, the clock and message boxes.
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "platform/win32/win32_services.h"

#include "platform/win32/win32_wide.h"

namespace plat::win32 {

namespace {

class Win32System final : public System {
  public:
    uint32_t GetLastError() override { return ::GetLastError(); }
    void SetLastError(uint32_t error) override { ::SetLastError(error); }
    // The record passes as it is: its dwOSVersionInfoSize tells the system which of the two it is.
    bool GetVersionExW(plat::OSVERSIONINFOW* info) override {
        if (info == nullptr) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        return ::GetVersionExW(reinterpret_cast<::OSVERSIONINFOW*>(info)) != FALSE;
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
    uint32_t GetTickCount() override { return ::GetTickCount(); }
};

class Win32Ui final : public Ui {
  public:
    int MessageBoxW(Handle owner, const char16_t* text, const char16_t* caption, uint32_t type) override {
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

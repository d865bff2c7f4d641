// Processes and the process status calls (kernel32, psapi). Records pass as they are; their layouts are
// checked in win32_layout.cpp.
#include "platform/processes.h"
#include "platform/win32/win32_services.h"

#include "platform/win32/win32_wide.h"

#include <psapi.h>

namespace plat::win32 {

namespace {

// A null handle passes through unchanged, so the system call itself reports it as invalid.
HANDLE H(Handle handle) {
    return static_cast<HANDLE>(handle);
}

class Win32Processes final : public Processes {
  public:
    bool CreateProcessW(const char16_t* applicationName, char16_t* commandLine, bool inheritHandles,
                        uint32_t creationFlags, const char16_t* currentDirectory,
                        const STARTUPINFOW* startupInfo, PROCESS_INFORMATION* information) override {
        // The system may write into commandLine, so it must be a writable buffer, not a literal.
        // The null environment lets the child inherit this process's own. On success information
        // holds a process and a thread handle, and both need CloseHandle.
        return ::CreateProcessW(W(applicationName), W(commandLine), nullptr, nullptr,
                                inheritHandles ? TRUE : FALSE, creationFlags, nullptr, W(currentDirectory),
                                reinterpret_cast<::STARTUPINFOW*>(const_cast<STARTUPINFOW*>(startupInfo)),
                                reinterpret_cast<::PROCESS_INFORMATION*>(information)) != FALSE;
    }
    uint32_t WaitForSingleObject(Handle process, uint32_t milliseconds) override {
        return ::WaitForSingleObject(H(process), milliseconds);
    }
    bool GetExitCodeProcess(Handle process, uint32_t* exitCode) override {
        DWORD code = 0;
        const bool ok = ::GetExitCodeProcess(H(process), &code) != FALSE;
        // On failure the caller's value is left as it was. A running process gives STILL_ACTIVE
        // (259), so wait for its end before trusting the code.
        if (ok && exitCode != nullptr) {
            *exitCode = code;
        }
        return ok;
    }
    uint32_t WaitForInputIdle(Handle process, uint32_t milliseconds) override {
        // Returns 0 once the process waits for input, WAIT_TIMEOUT when time runs out, and
        // WAIT_FAILED on an error.
        return ::WaitForInputIdle(H(process), milliseconds);
    }
    uint32_t GetCurrentProcessId() override { return ::GetCurrentProcessId(); }
    Handle OpenProcess(uint32_t desiredAccess, bool inheritHandle, uint32_t processId) override {
        // Failure is null here, not INVALID_HANDLE_VALUE as with CreateFileW.
        return ::OpenProcess(desiredAccess, inheritHandle ? TRUE : FALSE, processId);
    }
    bool TerminateProcess(Handle process, uint32_t exitCode) override {
        // Termination is only started when this returns; wait on the handle to know that the
        // process is gone.
        return ::TerminateProcess(H(process), exitCode) != FALSE;
    }
    bool CloseHandle(Handle handle) override { return ::CloseHandle(H(handle)) != FALSE; }

    bool EnumProcesses(uint32_t* processIds, uint32_t bytes, uint32_t* bytesReturned) override {
        DWORD returned = 0;
        // Sizes are in bytes: 400 returned means 100 ids. Nothing tells that the array was too
        // small, so when returned equals bytes, retry with a larger one.
        const bool ok = ::EnumProcesses(reinterpret_cast<DWORD*>(processIds), bytes, &returned) != FALSE;
        if (bytesReturned != nullptr) {
            *bytesReturned = returned;
        }
        return ok;
    }
    bool EnumProcessModules(Handle process, Handle* modules, uint32_t bytes, uint32_t* bytesNeeded) override {
        DWORD needed = 0;
        const bool ok =
            ::EnumProcessModules(H(process), reinterpret_cast<HMODULE*>(modules), bytes, &needed) != FALSE;
        if (bytesNeeded != nullptr) {
            *bytesNeeded = needed;
        }
        return ok;
    }
    uint32_t GetModuleBaseNameW(Handle process, Handle module, char16_t* baseName, uint32_t size) override {
        // A null module names the process's executable. The handle needs the rights to query the
        // process and read its memory; 0 means failure.
        return ::GetModuleBaseNameW(H(process), static_cast<HMODULE>(module), W(baseName), size);
    }
};

}  // namespace

Processes& processes() {
    // Initialized at the first call, and shared by all callers; it has no fields, so they share no
    // data through it.
    static Win32Processes instance;
    return instance;
}

}  // namespace plat::win32

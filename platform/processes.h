// Processes: starting programs, waiting for them, their exit codes, and the process status calls
// (psapi) that list the running processes, name their executables and end them.
//
// Handles of this service (processes and the thread handle CreateProcessW returns) are closed with its
// CloseHandle.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace plat {

struct STARTUPINFOW {
    uint32_t cb;
    char16_t* lpReserved;
    char16_t* lpDesktop;
    char16_t* lpTitle;
    uint32_t dwX;
    uint32_t dwY;
    uint32_t dwXSize;
    uint32_t dwYSize;
    uint32_t dwXCountChars;
    uint32_t dwYCountChars;
    uint32_t dwFillAttribute;
    uint32_t dwFlags;
    uint16_t wShowWindow;
    uint16_t cbReserved2;
    uint8_t* lpReserved2;
    Handle hStdInput;
    Handle hStdOutput;
    Handle hStdError;
};

struct PROCESS_INFORMATION {
    Handle hProcess;
    Handle hThread;
    uint32_t dwProcessId;
    uint32_t dwThreadId;
};

class Processes {
  public:
    virtual ~Processes() = default;

    // CreateProcessW without process and thread security attributes and with the caller's environment.
    // No application name: the first token of the command line names the program (quoted, or up to
    // the first blank, trying longer runs of the unquoted text when that names no file, as Windows does).
    // The command line may be changed by the call, as on Windows.
    virtual bool CreateProcessW(const char16_t* applicationName, char16_t* commandLine, bool inheritHandles,
                                uint32_t creationFlags, const char16_t* currentDirectory,
                                const STARTUPINFOW* startupInfo, PROCESS_INFORMATION* information) = 0;

    // WAIT_OBJECT_0 when the process has ended, WAIT_TIMEOUT, or WAIT_FAILED; INFINITE waits without
    // limit.
    virtual uint32_t WaitForSingleObject(Handle process, uint32_t milliseconds) = 0;
    // STILL_ACTIVE while the process runs.
    virtual bool GetExitCodeProcess(Handle process, uint32_t* exitCode) = 0;
    // 0 once the process waits for input, WAIT_TIMEOUT, or WAIT_FAILED.
    virtual uint32_t WaitForInputIdle(Handle process, uint32_t milliseconds) = 0;

    virtual uint32_t GetCurrentProcessId() = 0;
    // Null with ERROR_INVALID_PARAMETER for a process that does not exist, ERROR_ACCESS_DENIED when the
    // caller may not open it.
    virtual Handle OpenProcess(uint32_t desiredAccess, bool inheritHandle, uint32_t processId) = 0;
    virtual bool TerminateProcess(Handle process, uint32_t exitCode) = 0;
    virtual bool CloseHandle(Handle handle) = 0;

    // The ids of the running processes; *bytesReturned counts the bytes filled. A full buffer may mean
    // that there are more.
    virtual bool EnumProcesses(uint32_t* processIds, uint32_t bytes, uint32_t* bytesReturned) = 0;
    // The process's modules, its executable first; bytes and *bytesNeeded count bytes of Handle.
    virtual bool EnumProcessModules(Handle process, Handle* modules, uint32_t bytes,
                                    uint32_t* bytesNeeded) = 0;
    // The module's file name without its folder (no module: the executable); the number of characters
    // copied, 0 on failure. A name cut to the size may stay unterminated on Windows (and Wine 8 writes a
    // terminator one beyond the size): give one less than the buffer and terminate at the result.
    virtual uint32_t GetModuleBaseNameW(Handle process, Handle module, char16_t* baseName, uint32_t size) = 0;
};

}  // namespace plat

// Named kernel objects: events, mutexes and shared memories (file mappings of the paging file), the waits
// on them, and the security descriptors that let the processes of other accounts and sessions open them.
//
// Names: "Global\name" lies in the name space that all sessions share; "Local\name" and a name without a
// prefix lie in the name space of the caller's session (on Windows 2000, XP and 2003 the one of session 0
// is the global one). Names are compared with letter case. A second create of an existing name gives the
// existing object with ERROR_ALREADY_EXISTS (183); a name taken by an object of another kind gives
// ERROR_INVALID_HANDLE (6); an object whose access list does not grant what the caller asks cannot be
// created again or opened by it (ERROR_ACCESS_DENIED, 5).
//
// Handles of this service are closed with its CloseHandle and waited on with its waits; they are not the
// handles of files or processes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace plat {

// The Win32 security records, in their 32-bit layout on Windows.
struct SECURITY_ATTRIBUTES {
    uint32_t nLength;
    void* lpSecurityDescriptor;
    int32_t bInheritHandle;
};

struct ACL {
    uint8_t AclRevision;
    uint8_t Sbz1;
    uint16_t AclSize;
    uint16_t AceCount;
    uint16_t Sbz2;
    // AclSize - 8 bytes of access entries follow.
};

// The absolute form that InitializeSecurityDescriptor makes.
struct SECURITY_DESCRIPTOR {
    uint8_t Revision;
    uint8_t Sbz1;
    uint16_t Control;
    void* Owner;
    void* Group;
    ACL* Sacl;
    ACL* Dacl;
};

struct MEMORY_BASIC_INFORMATION {
    void* BaseAddress;
    void* AllocationBase;
    uint32_t AllocationProtect;
    size_t RegionSize;
    uint32_t State;
    uint32_t Protect;
    uint32_t Type;
};

class Objects {
  public:
    virtual ~Objects() = default;

    // Events. manualReset false: a wait that it ends resets it (it releases one waiter).
    virtual Handle CreateEventW(const SECURITY_ATTRIBUTES* attributes, bool manualReset, bool initialState,
                                const char16_t* name) = 0;
    virtual Handle OpenEventW(uint32_t access, bool inherit, const char16_t* name) = 0;
    virtual bool SetEvent(Handle event) = 0;
    virtual bool ResetEvent(Handle event) = 0;

    // Mutexes, owned by a thread; a mutex whose owner ends without releasing it is abandoned, and the next
    // wait that takes it returns WAIT_ABANDONED. initialOwner counts only when the mutex is new.
    virtual Handle CreateMutexW(const SECURITY_ATTRIBUTES* attributes, bool initialOwner,
                                const char16_t* name) = 0;
    virtual Handle OpenMutexW(uint32_t access, bool inherit, const char16_t* name) = 0;
    // ERROR_NOT_OWNER (288) when the calling thread does not own it.
    virtual bool ReleaseMutex(Handle mutex) = 0;

    // Shared memory backed by the paging file (CreateFileMappingW with INVALID_HANDLE_VALUE), of
    // protection PAGE_READWRITE or PAGE_READONLY and a size above 0. An existing one keeps its size.
    virtual Handle CreateFileMappingW(const SECURITY_ATTRIBUTES* attributes, uint32_t protect,
                                      uint32_t maximumSizeHigh, uint32_t maximumSizeLow,
                                      const char16_t* name) = 0;
    virtual Handle OpenFileMappingW(uint32_t access, bool inherit, const char16_t* name) = 0;
    // bytes 0 maps from the offset to the end. Null on failure. A view keeps the memory alive after its
    // handle is closed.
    virtual void* MapViewOfFile(Handle mapping, uint32_t access, uint32_t offsetHigh, uint32_t offsetLow,
                                size_t bytes) = 0;
    virtual bool UnmapViewOfFile(const void* view) = 0;
    // Describes the region of a mapped view from the page that holds address on: RegionSize is how many
    // bytes can be reached from BaseAddress. Windows counts whole pages; the simulated machine counts the
    // memory's own size, so that a memory shorter than a record shows as short. The size of the record,
    // or 0 on failure.
    virtual size_t VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info, size_t size) = 0;

    // WAIT_OBJECT_0 (+ index), WAIT_ABANDONED (+ index), WAIT_TIMEOUT or WAIT_FAILED. milliseconds
    // INFINITE waits without limit.
    virtual uint32_t WaitForSingleObject(Handle handle, uint32_t milliseconds) = 0;
    virtual uint32_t WaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                            uint32_t milliseconds) = 0;

    virtual bool CloseHandle(Handle handle) = 0;

    // Security descriptors with an access list, as advapi32 builds them.
    virtual bool InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* descriptor, uint32_t revision) = 0;
    virtual bool SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* descriptor, bool daclPresent, ACL* dacl,
                                           bool daclDefaulted) = 0;
    virtual bool InitializeAcl(ACL* acl, uint32_t length, uint32_t revision) = 0;
    virtual bool AddAccessAllowedAce(ACL* acl, uint32_t revision, uint32_t accessMask, void* sid) = 0;
    virtual uint32_t GetLengthSid(void* sid) = 0;
};

}  // namespace plat

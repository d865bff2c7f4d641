// The named kernel objects of the simulated machine (see objects_table.h for where they live).
//
// Waits and the machine's clock. A wait never lasts the time-out it is given for real. It ends
//   - as soon as its object is signalled, by whichever process of the machine signals it;
//   - at once, when no other process of the machine can act any more: every other process that uses the
//     objects waits on one itself, and no other process of the machine's process table runs (a program
//     just started, which has not opened the objects yet, runs). The rest of the time-out then passes
//     on the machine's clock (GetTickCount, clock.log) and the wait gives WAIT_TIMEOUT;
//   - after at most kRealWaitBoundMs of real time while other processes stay busy; the rest of the
//     time-out passes on the machine's clock.
// So a server that answers is always seen, and a time-out path takes no real time. A wait without a
// time-out (INFINITE) waits for real. A waiter looks every kPollMs for processes that ended (their mutexes
// are then abandoned) and for the machine going idle; a process that starts waiting wakes the waiters with
// a time-out at once so that they look again. The rule counts processes, not threads: the programs have
// one thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/objects.h"
#include "platform/sim/objects_table.h"

namespace plat::sim {

class Machine;
class SimClock;

class SimObjects final : public Objects {
  public:
    static constexpr uint32_t kPollMs = 20;
    static constexpr uint32_t kRealWaitBoundMs = 5000;

    SimObjects(Machine& machine, SimClock& clock) : machine_(machine), clock_(clock) {}
    ~SimObjects() override;

    Handle CreateEventW(const SECURITY_ATTRIBUTES* attributes, bool manualReset, bool initialState,
                        const char16_t* name) override;
    Handle OpenEventW(uint32_t access, bool inherit, const char16_t* name) override;
    bool SetEvent(Handle event) override;
    bool ResetEvent(Handle event) override;
    Handle CreateMutexW(const SECURITY_ATTRIBUTES* attributes, bool initialOwner,
                        const char16_t* name) override;
    Handle OpenMutexW(uint32_t access, bool inherit, const char16_t* name) override;
    bool ReleaseMutex(Handle mutex) override;
    Handle CreateFileMappingW(const SECURITY_ATTRIBUTES* attributes, uint32_t protect,
                              uint32_t maximumSizeHigh, uint32_t maximumSizeLow,
                              const char16_t* name) override;
    Handle OpenFileMappingW(uint32_t access, bool inherit, const char16_t* name) override;
    void* MapViewOfFile(Handle mapping, uint32_t access, uint32_t offsetHigh, uint32_t offsetLow,
                        size_t bytes) override;
    bool UnmapViewOfFile(const void* view) override;
    size_t VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info, size_t size) override;
    uint32_t WaitForSingleObject(Handle handle, uint32_t milliseconds) override;
    uint32_t WaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                    uint32_t milliseconds) override;
    bool CloseHandle(Handle handle) override;
    bool InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* descriptor, uint32_t revision) override;
    bool SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* descriptor, bool daclPresent, ACL* dacl,
                                   bool daclDefaulted) override;
    bool InitializeAcl(ACL* acl, uint32_t length, uint32_t revision) override;
    bool AddAccessAllowedAce(ACL* acl, uint32_t revision, uint32_t accessMask, void* sid) override;
    uint32_t GetLengthSid(void* sid) override;

  private:
    struct HandleEntry {
        uint32_t object;
        uint32_t generation;
        objects::Kind kind;
        uint32_t access;
    };
    struct View {
        uint32_t object;
        size_t length;
        bool writable;
    };
    struct Request;

    // Opens the machine's table and registers this process; needs the table lock. False (error set) when
    // that cannot be done.
    bool Ready();
    bool OpenTable();
    Handle CreateObject(const Request& request);
    Handle OpenObject(objects::Kind kind, uint32_t access, const char16_t* name);
    Handle NewHandle(uint32_t object, objects::Kind kind, uint32_t access);
    // The entry of a handle of this service; false (ERROR_INVALID_HANDLE) for any other.
    bool Lookup(Handle handle, HandleEntry* entry);
    // Checks a handle's kind and rights; sets the error and gives false when they do not fit.
    bool Usable(Handle handle, objects::Kind kind, uint32_t rights, HandleEntry* entry);
    // Sets or resets an event; a set one lets its waiters go on.
    bool SetSignaled(Handle event, bool signaled);

    Machine& machine_;
    SimClock& clock_;
    objects::Table table_;
    bool tableFailed_ = false;
    std::mutex mutex_;  // guards the maps below; never held while waiting
    std::map<Handle, HandleEntry> handles_;
    std::map<uintptr_t, View> views_;
    uintptr_t nextHandle_ = 0;
};

}  // namespace plat::sim

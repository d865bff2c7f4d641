/*
 * Runs events, mutexes and file mappings on a table of records shared between processes, with
 * Linux files, mmap and futexes beneath. Creating and opening parse the name, find or make a
 * record, take a reference on it and give out a handle known to this process alone. Later calls
 * turn the handle back into a record index and check its rights before they lock the table.
 * Table::Lock guards the records and mutex_ guards handles_ and views_; where both are held, the
 * table lock is taken first. A wait that can't be met at once queues a waiter record and sleeps in
 * short slices until it is satisfied or times out.
 */
#include "platform/sim/sim_objects.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/constants.h"
#include "platform/sim/machine.h"
#include "platform/sim/objects_security.h"
#include "platform/sim/services.h"

namespace plat::sim {

using objects::Kind;
using objects::ObjectRecord;
using objects::Table;
using objects::WaiterRecord;

namespace {

// Handles count up from here in steps of 4, so the first one is 0x6B000004.
constexpr uintptr_t kHandleBase = 0x6B000000;
constexpr size_t kPageBytes = 4096;
// The offset of a view must be a multiple of this, although mmap itself would accept any page
// boundary.
constexpr uint64_t kAllocationGranularity = 65536;
// The most a shared memory of this machine's paging file may hold.
constexpr uint64_t kMaxMemoryBytes = 1ull << 30;
constexpr size_t kMaxNameUnits = 260;

// Lets a failing path set the last error and return its result in one statement.
template <typename T>
T Fail(uint32_t error, T result) {
    SetSimError(error);
    return result;
}

// The steady clock does not jump when the time of day is changed, so differences between two
// readings are true waiting times.
uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The kernel's thread id is unique across processes, unlike a pthread_t, so it can be stored in
// records that other processes read.
int32_t ThreadId() {
    return static_cast<int32_t>(syscall(SYS_gettid));
}

objects::Account AccountOf(const Machine& machine) {
    const MachineConfig& config = machine.config();
    return objects::Account{config.user, config.runsAsSystem, config.administrator};
}

uint32_t SessionOf(const Machine& machine) {
    return machine.config().session;
}

// The name space and the name inside it. An empty rest is an object without a name.
bool ParseName(const char16_t* name, uint32_t session, uint32_t* space, std::u16string* rest,
               uint32_t* error) {
    rest->clear();
    *space = session == 0 ? objects::kGlobalSpace : session;
    if (name == nullptr || name[0] == 0) {
        return true;
    }
    std::u16string text(name);
    // The prefix counts towards the length: with it, a name may have at most 259 units.
    if (text.size() >= kMaxNameUnits) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    // The prefixes are matched with exact case. In session 2, "Global\Ready" is "Ready" in the
    // global space, while "Local\Ready" and plain "Ready" both mean "Ready" in space 2. In session
    // 0 all three meet in the global space.
    if (text.compare(0, 7, u"Global\\") == 0) {
        *space = objects::kGlobalSpace;
        text.erase(0, 7);
    } else if (text.compare(0, 6, u"Local\\") == 0) {
        text.erase(0, 6);
    }
    // A prefix with nothing behind it is an error, whereas a null or empty name was accepted above
    // as no name.
    if (text.empty()) {
        *error = ERROR_INVALID_NAME;
        return false;
    }
    // The prefix is gone by now, so a backslash left over would name a folder of objects, which
    // this name space does not have.
    if (text.find(u'\\') != std::u16string::npos) {
        *error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    *rest = std::move(text);
    return true;
}

// Any kind other than event and mutex gets the rights of a mapping.
uint32_t AllAccess(Kind kind) {
    return kind == objects::kEvent   ? EVENT_ALL_ACCESS
           : kind == objects::kMutex ? MUTEX_ALL_ACCESS
                                     : SECTION_ALL_ACCESS;
}

}  // namespace

// What a create asks for, beyond the kind and the name.
struct SimObjects::Request {
    Kind kind;
    const SECURITY_ATTRIBUTES* attributes;
    const char16_t* name;
    // The two state flags are set for events, initialOwner for mutexes, size and protect for
    // mappings. The defaults let each create call fill in just its own fields.
    bool manualReset = false;
    bool initialState = false;
    bool initialOwner = false;
    uint64_t size = 0;
    uint32_t protect = 0;
};

// The views are mappings of this process's own memory, so they are undone here.
SimObjects::~SimObjects() {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [base, view] : views_) {
        munmap(reinterpret_cast<void*>(base), view.length);
    }
    views_.clear();
    handles_.clear();
    // The table gives back this process's slot, and with it every handle and view it held.
}

// A failure is remembered: after one failed attempt, later calls fail at once without trying the
// folder again.
bool SimObjects::OpenTable() {
    if (table_.IsOpen()) {
        return true;
    }
    if (tableFailed_ || !table_.Open(machine_.folder())) {
        tableFailed_ = true;
        return false;
    }
    return true;
}

// Must be called with the table locked. The first create or open registers this process and so
// gets it a slot; later ones reap the table instead. On failure the last error is already set.
bool SimObjects::Ready() {
    if (table_.slot() >= 0) {
        table_.Reap();
        return true;
    }
    if (table_.Register(SessionOf(machine_), machine_.AccountName()) < 0) {
        SetSimError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

// Must be called with the table locked, since it reads the record's generation. Every call makes a
// new handle, even for an object this process already has open, and each handle carries its own
// rights.
Handle SimObjects::NewHandle(uint32_t object, Kind kind, uint32_t access) {
    std::lock_guard<std::mutex> guard(mutex_);
    const Handle handle = reinterpret_cast<Handle>(kHandleBase + 4 * (++nextHandle_));
    handles_[handle] = HandleEntry{object, table_.record().objects[object].generation, kind, access};
    return handle;
}

// Copies the entry out, so the caller holds no lock afterwards and can take the table lock without
// breaking the lock order.
bool SimObjects::Lookup(Handle handle, HandleEntry* entry) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = handles_.find(handle);
    if (it == handles_.end()) {
        return Fail(ERROR_INVALID_HANDLE, false);
    }
    *entry = it->second;
    return true;
}

// All the bits in rights must be granted, not just one of them; 0 asks for nothing beyond the
// right kind. Each failure sets its own last error.
bool SimObjects::Usable(Handle handle, Kind kind, uint32_t rights, HandleEntry* entry) {
    if (!Lookup(handle, entry)) {
        return false;
    }
    if (entry->kind != kind) {
        return Fail(ERROR_INVALID_HANDLE, false);
    }
    if ((entry->access & rights) != rights) {
        return Fail(ERROR_ACCESS_DENIED, false);
    }
    return true;
}

// Opens the named object if it exists and otherwise builds a new one. The table stays locked from
// the search to the reference, so two processes that create the same name at once can't both make
// a record.
Handle SimObjects::CreateObject(const Request& request) {
    uint32_t space = 0;
    std::u16string name;
    uint32_t error = 0;
    if (!ParseName(request.name, SessionOf(machine_), &space, &name, &error)) {
        return Fail<Handle>(error, nullptr);
    }
    const objects::Account account = AccountOf(machine_);
    if (!OpenTable()) {
        return Fail<Handle>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    Table::Lock lock(table_);
    if (!Ready()) {
        return nullptr;
    }
    objects::TableRecord& t = table_.record();
    const int existing = table_.Find(space, name);
    if (existing >= 0) {
        ObjectRecord& o = t.objects[existing];
        // All kinds share one set of names: creating a mutex under the name of an existing event
        // fails.
        if (o.kind != request.kind) {
            return Fail<Handle>(ERROR_INVALID_HANDLE, nullptr);
        }
        // Creating always asks for full access to an existing object. A caller who may have less
        // must use the open call with the rights it needs.
        if (!objects::AccessAllowed(o, objects::TokenSids(account), AllAccess(request.kind))) {
            return Fail<Handle>(ERROR_ACCESS_DENIED, nullptr);
        }
        if (!table_.AddRef(static_cast<uint32_t>(existing))) {
            return Fail<Handle>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
        }
        const Handle handle =
            NewHandle(static_cast<uint32_t>(existing), request.kind, AllAccess(request.kind));
        // The handle is valid all the same. The error tells the caller that the object was there
        // before and that its own attributes, initial state and size were not applied.
        SetSimError(ERROR_ALREADY_EXISTS);
        return handle;
    }
    const int index = table_.NewObject(request.kind);
    if (index < 0) {
        return Fail<Handle>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    ObjectRecord& o = t.objects[index];
    o.space = space;
    std::copy(name.begin(), name.end(), o.name);
    o.name[name.size()] = 0;
    if (!objects::SetAccessList(&o, request.attributes, account, &error)) {
        // The record was already claimed by NewObject, so each failure from here on must mark it
        // free again or the table would lose a place.
        o.kind = objects::kFree;
        return Fail<Handle>(error, nullptr);
    }
    o.manualReset = request.manualReset ? 1 : 0;
    o.signaled = request.initialState ? 1 : 0;
    if (request.kind == objects::kMutex && request.initialOwner) {
        // The slot is stored plus one, because 0 means no owner: slot 0 is written as 1.
        // ReleaseMutex compares with the same sum.
        o.ownerProcess = static_cast<uint32_t>(table_.slot() + 1);
        o.ownerThread = ThreadId();
        o.recursion = 1;
    }
    o.size = request.size;
    o.protect = request.protect;
    o.creatorPid = getpid();
    o.creatorSession = SessionOf(machine_);
    // A long account name is cut to leave room for the terminating zero.
    const std::u16string user = machine_.AccountName().substr(0, objects::kUserUnits - 1);
    std::copy(user.begin(), user.end(), o.creatorUser);
    o.creatorUser[user.size()] = 0;
    if (request.kind == objects::kMapping) {
        const std::string path = table_.MemoryPath(static_cast<uint32_t>(index));
        // Truncating first and then growing the file makes the memory start as zeros, even if an
        // older file was left at this path.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(request.size)) == 0;
        // The descriptor is not kept: MapViewOfFile opens the file again by its path.
        if (fd >= 0) {
            close(fd);
        }
        if (!sized) {
            unlink(path.c_str());
            o.kind = objects::kFree;
            return Fail<Handle>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
        }
    }
    // The count must start at zero before AddRef adds the reference of the handle about to be
    // made.
    o.refs = 0;
    if (!table_.AddRef(static_cast<uint32_t>(index))) {
        // Undoes the steps above: the mapping's file goes before the record is marked free.
        if (request.kind == objects::kMapping) {
            unlink(table_.MemoryPath(static_cast<uint32_t>(index)).c_str());
        }
        o.kind = objects::kFree;
        return Fail<Handle>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    const Handle handle = NewHandle(static_cast<uint32_t>(index), request.kind, AllAccess(request.kind));
    // Clears any older error, so that a caller who tests for ERROR_ALREADY_EXISTS can tell that
    // the object is new.
    SetSimError(ERROR_SUCCESS);
    return handle;
}

// Never creates anything, and needs a name, since an object without one can't be looked up.
Handle SimObjects::OpenObject(Kind kind, uint32_t access, const char16_t* name) {
    if (name == nullptr || name[0] == 0) {
        return Fail<Handle>(ERROR_INVALID_PARAMETER, nullptr);
    }
    uint32_t space = 0;
    std::u16string rest;
    uint32_t error = 0;
    if (!ParseName(name, SessionOf(machine_), &space, &rest, &error)) {
        return Fail<Handle>(error, nullptr);
    }
    // Generic rights are turned into the kind's own bits first. The handle stores these bits, and
    // the later checks in Usable and the wait compare against them.
    const uint32_t rights = objects::MapGenericRights(kind, access);
    if (!OpenTable()) {
        // Without a table there are no objects to find, so this reads as a missing object, where
        // CreateObject reports a lack of memory.
        return Fail<Handle>(ERROR_FILE_NOT_FOUND, nullptr);
    }
    Table::Lock lock(table_);
    if (!Ready()) {
        return nullptr;
    }
    const int index = table_.Find(space, rest);
    if (index < 0) {
        return Fail<Handle>(ERROR_FILE_NOT_FOUND, nullptr);
    }
    const ObjectRecord& o = table_.record().objects[index];
    if (o.kind != kind) {
        return Fail<Handle>(ERROR_INVALID_HANDLE, nullptr);
    }
    if (!objects::AccessAllowed(o, objects::TokenSids(AccountOf(machine_)), rights)) {
        return Fail<Handle>(ERROR_ACCESS_DENIED, nullptr);
    }
    if (!table_.AddRef(static_cast<uint32_t>(index))) {
        return Fail<Handle>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    const Handle handle = NewHandle(static_cast<uint32_t>(index), kind, rights);
    SetSimError(ERROR_SUCCESS);
    return handle;
}

Handle SimObjects::CreateEventW(const SECURITY_ATTRIBUTES* attributes, bool manualReset, bool initialState,
                                const char16_t* name) {
    Request request{objects::kEvent, attributes, name};
    request.manualReset = manualReset;
    request.initialState = initialState;
    return CreateObject(request);
}

// The unnamed flag, here and in the other two open calls, is ignored.
Handle SimObjects::OpenEventW(uint32_t access, bool, const char16_t* name) {
    return OpenObject(objects::kEvent, access, name);
}

bool SimObjects::SetEvent(Handle event) {
    return SetSignaled(event, true);
}

bool SimObjects::ResetEvent(Handle event) {
    return SetSignaled(event, false);
}

// Setting the event dispatches under the same lock, so waiters are served before another call can
// change the state. Resetting can't satisfy a wait and needs no dispatch.
bool SimObjects::SetSignaled(Handle event, bool signaled) {
    HandleEntry entry{};
    if (!Usable(event, objects::kEvent, EVENT_MODIFY_STATE, &entry)) {
        return false;
    }
    Table::Lock lock(table_);
    table_.record().objects[entry.object].signaled = signaled ? 1 : 0;
    if (signaled) {
        table_.Dispatch();
    }
    return true;
}

Handle SimObjects::CreateMutexW(const SECURITY_ATTRIBUTES* attributes, bool initialOwner,
                                const char16_t* name) {
    Request request{objects::kMutex, attributes, name};
    request.initialOwner = initialOwner;
    return CreateObject(request);
}

Handle SimObjects::OpenMutexW(uint32_t access, bool, const char16_t* name) {
    return OpenObject(objects::kMutex, access, name);
}

bool SimObjects::ReleaseMutex(Handle mutex) {
    HandleEntry entry{};
    // Asks for no particular right: ownership, tested below, decides who may release.
    if (!Usable(mutex, objects::kMutex, 0, &entry)) {
        return false;
    }
    Table::Lock lock(table_);
    ObjectRecord& o = table_.record().objects[entry.object];
    // Both parts must match, so another thread of the owning process is refused too.
    if (o.ownerProcess != static_cast<uint32_t>(table_.slot() + 1) || o.ownerThread != ThreadId()) {
        return Fail(ERROR_NOT_OWNER, false);
    }
    // A mutex taken three times by its owner needs three releases. The last one clears the owner
    // before Dispatch, so that a waiter can find the mutex free.
    if (--o.recursion == 0) {
        o.ownerProcess = 0;
        o.ownerThread = 0;
        table_.Dispatch();
    }
    return true;
}

Handle SimObjects::CreateFileMappingW(const SECURITY_ATTRIBUTES* attributes, uint32_t protect,
                                      uint32_t maximumSizeHigh, uint32_t maximumSizeLow,
                                      const char16_t* name) {
    // The low byte holds the page protection; section flags above it are dropped. SEC_COMMIT |
    // PAGE_READWRITE, 0x8000004, becomes 0x04.
    const uint32_t pageProtection = protect & 0xFF;
    if (pageProtection != PAGE_READONLY && pageProtection != PAGE_READWRITE) {
        return Fail<Handle>(ERROR_INVALID_PARAMETER, nullptr);
    }
    const uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    // There is no file whose length could be used instead, so the size must be given.
    if (size == 0) {
        return Fail<Handle>(ERROR_INVALID_PARAMETER, nullptr);
    }
    // Exactly 1 GiB still passes. A high part of 1 with a low part of 0 means 4 GiB and is
    // refused.
    if (size > kMaxMemoryBytes) {
        return Fail<Handle>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    Request request{objects::kMapping, attributes, name};
    request.size = size;
    request.protect = pageProtection;
    return CreateObject(request);
}

Handle SimObjects::OpenFileMappingW(uint32_t access, bool, const char16_t* name) {
    return OpenObject(objects::kMapping, access, name);
}

void* SimObjects::MapViewOfFile(Handle mapping, uint32_t access, uint32_t offsetHigh, uint32_t offsetLow,
                                size_t bytes) {
    // Write wins over copy, so a mask with all the bits set gives a shared writable view. Copy
    // counts as reading, because its changes stay in this process and the handle needs no write
    // right for them.
    const bool write = (access & FILE_MAP_WRITE) != 0;
    const bool copy = (access & FILE_MAP_COPY) != 0 && !write;
    const bool read = (access & FILE_MAP_READ) != 0 || copy;
    if (!write && !read) {
        return Fail<void*>(ERROR_INVALID_PARAMETER, nullptr);
    }
    HandleEntry entry{};
    const uint32_t rights = (write ? SECTION_MAP_WRITE : 0) | (read ? SECTION_MAP_READ : 0);
    if (!Usable(mapping, objects::kMapping, rights, &entry)) {
        return nullptr;
    }
    const uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    // An offset of 65536 passes, 4096 does not.
    if (offset % kAllocationGranularity != 0) {
        return Fail<void*>(ERROR_MAPPED_ALIGNMENT, nullptr);
    }
    Table::Lock lock(table_);
    const ObjectRecord& o = table_.record().objects[entry.object];
    if (write && o.protect == PAGE_READONLY) {
        return Fail<void*>(ERROR_ACCESS_DENIED, nullptr);
    }
    // The offset is compared first, so the subtraction can't wrap, and no sum is formed that could
    // overflow. With a size of 100000 and an offset of 65536, up to 34464 bytes fit, and asking
    // for 0 bytes maps just those.
    if (offset >= o.size || (bytes != 0 && bytes > o.size - offset)) {
        return Fail<void*>(ERROR_ACCESS_DENIED, nullptr);
    }
    const size_t length = bytes != 0 ? bytes : static_cast<size_t>(o.size - offset);
    // A copy view gets by with a read-only descriptor, since a private mapping may be writable
    // without write access to the file.
    const int fd = open(table_.MemoryPath(entry.object).c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        return Fail<void*>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    void* view = mmap(nullptr, length, PROT_READ | (write || copy ? PROT_WRITE : 0),
                      copy ? MAP_PRIVATE : MAP_SHARED, fd, static_cast<off_t>(offset));
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (view == MAP_FAILED) {
        return Fail<void*>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    // The view holds a reference of its own, so the object outlives CloseHandle on the mapping
    // until the view is unmapped as well.
    if (!table_.AddRef(entry.object)) {
        munmap(view, length);
        return Fail<void*>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // Keyed by start address, which lets UnmapViewOfFile find the exact view and VirtualQuery the
    // one around an address.
    views_[reinterpret_cast<uintptr_t>(view)] = View{entry.object, length, write};
    SetSimError(ERROR_SUCCESS);
    return view;
}

// Takes just the start address of a view; an address further inside is not found.
bool SimObjects::UnmapViewOfFile(const void* view) {
    View found{};
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = views_.find(reinterpret_cast<uintptr_t>(view));
        if (it == views_.end()) {
            return Fail(ERROR_INVALID_ADDRESS, false);
        }
        found = it->second;
        // The entry must go before munmap. Once the memory is unmapped, another thread's
        // MapViewOfFile may get the same address, and erasing afterwards would remove that new
        // view's entry.
        views_.erase(it);
    }
    munmap(const_cast<void*>(view), found.length);
    // mutex_ was given up at the end of the block above, because the table lock must not be taken
    // while it is held.
    Table::Lock lock(table_);
    table_.Release(found.object);
    return true;
}

size_t SimObjects::VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info, size_t size) {
    if (info == nullptr || size < sizeof(MEMORY_BASIC_INFORMATION)) {
        return Fail<size_t>(ERROR_INVALID_PARAMETER, 0);
    }
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::lock_guard<std::mutex> guard(mutex_);
    // Finds the first view that starts after the address; the one before it is the sole candidate.
    // With views at 0x10000 and 0x30000, address 0x10010 finds the second and steps back to the
    // first. If nothing comes before, no view can hold the address.
    auto it = views_.upper_bound(at);
    if (it == views_.begin()) {
        return Fail<size_t>(ERROR_INVALID_PARAMETER, 0);
    }
    --it;
    const uintptr_t base = it->first;
    const uintptr_t end = base + it->second.length;
    // The address may lie in the gap behind the candidate view.
    if (at >= end) {
        return Fail<size_t>(ERROR_INVALID_PARAMETER, 0);
    }
    // Rounds down to the page. For a view of 0x3000 bytes at 0x10000, address 0x11234 gives page
    // 0x11000 and a region size of 0x2000, counted from that page to the end of the view.
    const uintptr_t page = at - (at - base) % kPageBytes;
    const uint32_t protect = it->second.writable ? PAGE_READWRITE : PAGE_READONLY;
    *info = MEMORY_BASIC_INFORMATION{reinterpret_cast<void*>(page),
                                     reinterpret_cast<void*>(base),
                                     protect,
                                     end - page,
                                     MEM_COMMIT,
                                     protect,
                                     MEM_MAPPED};
    return sizeof(MEMORY_BASIC_INFORMATION);
}

uint32_t SimObjects::WaitForSingleObject(Handle handle, uint32_t milliseconds) {
    return WaitForMultipleObjects(1, &handle, false, milliseconds);
}

// Checks every handle before the table is locked, then tries the wait once and queues it if that
// fails. A valid handle implies that the table is open and this process registered, so neither is
// done again here.
uint32_t SimObjects::WaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                            uint32_t milliseconds) {
    if (count == 0 || count > objects::kMaxWaitObjects || handles == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
    }
    uint32_t indices[objects::kMaxWaitObjects];
    for (uint32_t i = 0; i < count; ++i) {
        HandleEntry entry{};
        if (!Lookup(handles[i], &entry)) {
            return WAIT_FAILED;
        }
        // A mapping has no signaled state to wait for.
        if (entry.kind == objects::kMapping) {
            return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
        }
        if ((entry.access & SYNCHRONIZE) == 0) {
            return Fail(ERROR_ACCESS_DENIED, WAIT_FAILED);
        }
        indices[i] = entry.object;
        // Waiting for all refuses two handles to the same object, even if the handles differ.
        // Waiting for any one accepts them.
        if (waitAll && std::find(indices, indices + i, entry.object) != indices + i) {
            return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
        }
    }

    const uint64_t start = NowMs();
    const bool timed = milliseconds != INFINITE;
    std::optional<Table::Lock> lock;
    lock.emplace(table_);
    objects::TableRecord& t = table_.record();
    table_.Reap();
    WaiterRecord probe{};
    probe.process = static_cast<uint32_t>(table_.slot() + 1);
    probe.thread = ThreadId();
    probe.waitAll = waitAll ? 1 : 0;
    probe.count = count;
    std::copy(indices, indices + count, probe.objects);
    // The trial uses a record on the stack, so a wait that can be met at once takes no place among
    // the waiters. A timeout of 0 ends right after it.
    if (table_.TrySatisfy(probe, true)) {
        return probe.result;
    }
    if (milliseconds == 0) {
        return WAIT_TIMEOUT;
    }
    WaiterRecord* waiter = nullptr;
    for (WaiterRecord& w : t.waiters) {
        if (w.inUse == 0) {
            waiter = &w;
            break;
        }
    }
    // The table has a fixed set of waiter places, and a wait that finds none free fails instead of
    // blocking.
    if (waiter == nullptr) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY, WAIT_FAILED);
    }
    *waiter = probe;
    waiter->inUse = 1;
    waiter->timed = timed ? 1 : 0;
    // The growing number records which of the queued waits came first.
    waiter->order = ++t.nextOrder;
    // The others may be waiting for this process to wait too.
    table_.NudgeTimedWaiters();

    uint32_t result = WAIT_TIMEOUT;
    while (true) {
        // Tested before the timeout, so a wait that was satisfied just as its time ran out still
        // counts as satisfied and the signal it took is not lost.
        if (waiter->satisfied != 0) {
            result = waiter->result;
            break;
        }
        const uint64_t elapsed = NowMs() - start;
        // A timed wait ends early in real time, at kRealWaitBoundMs or when the others are idle.
        // An infinite one leaves the loop just by being satisfied.
        if (timed &&
            (elapsed >= std::min<uint64_t>(milliseconds, kRealWaitBoundMs) || table_.OthersIdle(machine_))) {
            // The time not really waited is passed on the simulated clock: a wait of 60000 ms
            // given up after 20 ms passes 59980.
            if (elapsed < milliseconds) {
                clock_.Pass(static_cast<uint32_t>(milliseconds - elapsed), "WaitForMultipleObjects");
            }
            break;
        }
        // The word is read while the table is still locked. If it changes between the unlock and
        // the sleep, FUTEX_WAIT sees a value other than expected and returns at once, so the
        // wake-up is not missed.
        const uint32_t expected = __atomic_load_n(&waiter->wake, __ATOMIC_SEQ_CST);
        lock.reset();
        timespec slice{0, static_cast<long>(kPollMs) * 1000000L};
        // The plain operation is needed, not the private one, because the word lies in memory
        // shared between processes. The slice bounds the sleep, so the loop gets to reap the table
        // and test the timeout even if nobody wakes it.
        syscall(SYS_futex, &waiter->wake, FUTEX_WAIT, expected, &slice, nullptr, 0);
        lock.emplace(table_);
        table_.Reap();
    }
    // The lock is held again on every way out of the loop, so the place is given back before
    // another process can look at it.
    waiter->inUse = 0;
    return result;
}

bool SimObjects::CloseHandle(Handle handle) {
    HandleEntry entry{};
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = handles_.find(handle);
        if (it == handles_.end()) {
            return Fail(ERROR_INVALID_HANDLE, false);
        }
        entry = it->second;
        // Erased under mutex_ first, so of two threads closing the same handle one gets
        // ERROR_INVALID_HANDLE and the reference is released once.
        handles_.erase(it);
    }
    Table::Lock lock(table_);
    table_.Release(entry.object);
    return true;
}

// This and the next three calls work on the caller's own structures and need no table. Fail runs
// just when the helper returns false, so success leaves the last error as it was.
bool SimObjects::InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* descriptor, uint32_t revision) {
    uint32_t error = 0;
    return objects::InitializeSecurityDescriptor(descriptor, revision, &error) || Fail(error, false);
}

bool SimObjects::SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* descriptor, bool daclPresent, ACL* dacl,
                                           bool daclDefaulted) {
    uint32_t error = 0;
    return objects::SetSecurityDescriptorDacl(descriptor, daclPresent, dacl, daclDefaulted, &error) ||
           Fail(error, false);
}

bool SimObjects::InitializeAcl(ACL* acl, uint32_t length, uint32_t revision) {
    uint32_t error = 0;
    return objects::InitializeAcl(acl, length, revision, &error) || Fail(error, false);
}

bool SimObjects::AddAccessAllowedAce(ACL* acl, uint32_t revision, uint32_t accessMask, void* sid) {
    uint32_t error = 0;
    return objects::AddAccessAllowedAce(acl, revision, accessMask, sid, &error) || Fail(error, false);
}

// Returns the helper's length as it is and does not touch the last error.
uint32_t SimObjects::GetLengthSid(void* sid) {
    return static_cast<uint32_t>(objects::SidLength(sid));
}

}  // namespace plat::sim

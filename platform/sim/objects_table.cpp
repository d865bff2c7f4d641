/*
 * Keeps the machine's kernel objects, handle counts and waits in one file that its processes map
 * as shared memory. A process opens the table, registers for a slot and holds a byte lock for that
 * slot while it runs; the kernel drops the lock when the process ends, which lets others find and
 * clear dead slots. Records store slot + 1 as the process number, so 0 means none. When objects
 * become available, Dispatch hands them to waiters and wakes these by futex. Open, Unregister and
 * ListObjects lock for themselves; the other methods that use the table rely on the caller's
 * Table::Lock.
 */
#include "platform/sim/objects_table.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/constants.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/process_table.h"

namespace plat::sim::objects {

namespace {

constexpr uint32_t kMagic = 0x314A424F;  // "OBJ1"
constexpr uint32_t kVersion = 1;

// The word changes before the wake: a waiter that read the old value but is not asleep yet fails
// the kernel's comparison and returns at once, so no wake is lost. The futex is not a private one,
// because the word lies in memory shared between processes.
void WakeFutex(uint32_t* word) {
    __atomic_add_fetch(word, 1, __ATOMIC_SEQ_CST);
    syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Describes the one byte at offset slot. The zeroed l_pid matters, since the F_OFD commands
// require it to be 0. The byte need not exist in the file to be locked.
struct flock ByteLock(short type, uint32_t slot) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(slot);
    lock.l_len = 1;
    return lock;
}

}  // namespace

Table::~Table() {
    if (table_ != nullptr) {
        // Unregister uses both the mapping and liveFd_, so it runs before either goes away. It
        // also takes the table's lock, so a Table must not be destroyed by a thread that holds a
        // Table::Lock on it.
        if (slot_ >= 0) {
            Unregister();
        }
        munmap(table_, sizeof(TableRecord));
    }
    if (liveFd_ >= 0) {
        close(liveFd_);
    }
    if (probeFd_ >= 0) {
        close(probeFd_);
    }
}

bool Table::Open(const std::string& machineFolder) {
    folder_ = machineFolder + "/objects";
    if (!MakeHostFolders(folder_)) {
        return false;
    }
    const std::string path = folder_ + "/table";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    void* mapped = MAP_FAILED;
    {
        // The lock covers sizing and initialising, so that two processes starting together cannot
        // both clear the table, one of them after the other has begun to use it.
        const int lockFd = open((folder_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd >= 0) {
            while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
        struct stat st {};
        // A new file has size 0 and is extended with zero bytes, which then fail the magic test
        // below and get initialised.
        if (lockFd >= 0 && fstat(fd, &st) == 0 &&
            (static_cast<size_t>(st.st_size) == sizeof(TableRecord) ||
             ftruncate(fd, sizeof(TableRecord)) == 0)) {
            mapped = mmap(nullptr, sizeof(TableRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (mapped != MAP_FAILED) {
                auto* record = static_cast<TableRecord*>(mapped);
                // A table of another layout is wiped completely, not converted.
                if (record->magic != kMagic || record->version != kVersion) {
                    std::memset(record, 0, sizeof(TableRecord));
                    record->magic = kMagic;
                    record->version = kVersion;
                    record->nextGeneration = 1;
                }
            }
        }
        if (lockFd >= 0) {
            // Closing the only descriptor also releases the flock.
            close(lockFd);
        }
    }
    // The mapping stays valid without the descriptor.
    close(fd);
    if (mapped == MAP_FAILED) {
        return false;
    }
    // The same file is opened twice on purpose. Open-file-description locks conflict only between
    // separate opens, so a probe through liveFd_ would not see locks taken through liveFd_ itself.
    liveFd_ = open((folder_ + "/live").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    probeFd_ = open((folder_ + "/live").c_str(), O_RDWR | O_CLOEXEC);
    // table_ is still null here, so the destructor will not unmap; the mapping is undone at once,
    // and whichever descriptor did open is left to the destructor.
    if (liveFd_ < 0 || probeFd_ < 0) {
        munmap(mapped, sizeof(TableRecord));
        return false;
    }
    table_ = static_cast<TableRecord*>(mapped);
    return true;
}

// Each Lock opens the file anew, so it also shuts out other threads of the same process. For the
// same reason it cannot be nested: a second Lock in one thread would wait for the first forever.
Table::Lock::Lock(Table& table) {
    fd_ = open((table.folder_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

Table::Lock::~Lock() {
    if (fd_ >= 0) {
        flock(fd_, LOCK_UN);
        close(fd_);
    }
}

int Table::Register(uint32_t session, const std::u16string& user) {
    if (slot_ >= 0) {
        return slot_;
    }
    // Clears the slots of ended processes first, so that they can be given out again.
    Reap();
    for (uint32_t i = 0; i < kMaxProcesses; ++i) {
        ProcessRecord& p = table_->processes[i];
        if (p.inUse != 0) {
            continue;
        }
        // The byte lock is the sign of life that Alive looks for. It is taken before the record is
        // filled in, so a slot in use has its lock from the start.
        struct flock lock = ByteLock(F_WRLCK, i);
        if (fcntl(liveFd_, F_OFD_SETLK, &lock) != 0) {
            continue;  // still held by an ending process that has not been dropped yet
        }
        std::memset(&p, 0, sizeof p);
        p.inUse = 1;
        p.pid = getpid();
        p.session = session;
        // A long name is cut to leave room for the terminating zero, which the memset has already
        // put there.
        const size_t n = std::min(user.size(), kUserUnits - 1);
        std::copy(user.begin(), user.begin() + static_cast<ptrdiff_t>(n), p.user);
        slot_ = static_cast<int>(i);
        // Remembered so that Unregister can tell a forked child, which inherits slot_ and shares
        // the lock, from the process that registered.
        owner_ = p.pid;
        return slot_;
    }
    return -1;
}

void Table::Unregister() {
    // A forked copy of the process that never became a program of its own leaves the slot to its parent.
    if (slot_ < 0 || getpid() != owner_) {
        return;
    }
    {
        Lock lock(*this);
        // Dropping the process can abandon mutexes, so Dispatch follows to pass them on. The byte
        // is unlocked last, once nothing in the table refers to the slot any more.
        DropProcess(static_cast<uint32_t>(slot_));
        Dispatch();
        struct flock unlock = ByteLock(F_UNLCK, static_cast<uint32_t>(slot_));
        fcntl(liveFd_, F_OFD_SETLK, &unlock);
    }
    slot_ = -1;
}

bool Table::Alive(uint32_t slot) const {
    if (static_cast<int>(slot) == slot_) {
        return true;
    }
    // F_OFD_GETLK takes no lock; it sets l_type to F_UNLCK when the byte could have been locked,
    // which means that no process holds the slot.
    struct flock lock = ByteLock(F_WRLCK, slot);
    if (fcntl(probeFd_, F_OFD_GETLK, &lock) != 0) {
        return true;  // cannot tell: keep it
    }
    return lock.l_type != F_UNLCK;
}

void Table::Reap() {
    bool dropped = false;
    for (uint32_t i = 0; i < kMaxProcesses; ++i) {
        if (table_->processes[i].inUse != 0 && !Alive(i)) {
            DropProcess(i);
            dropped = true;
        }
    }
    // Dispatch waits until every dead process is dropped; run any earlier, it could hand a mutex
    // to a waiter whose process has also ended.
    if (dropped) {
        Dispatch();
        NudgeTimedWaiters();
    }
}

// Waits go first, so that Dispatch cannot choose one of them. Mutexes the process owned become
// free but abandoned, which the next owner is told. Last, all its handles are given back, and
// objects that nobody else holds are freed. The process in slot 3 is found as number 4.
void Table::DropProcess(uint32_t slot) {
    const uint32_t process = slot + 1;
    for (WaiterRecord& w : table_->waiters) {
        if (w.inUse != 0 && w.process == process) {
            w.inUse = 0;
        }
    }
    for (ObjectRecord& o : table_->objects) {
        if (o.kind == kMutex && o.ownerProcess == process) {
            o.ownerProcess = 0;
            o.ownerThread = 0;
            o.recursion = 0;
            o.abandoned = 1;
        }
    }
    for (RefRecord& r : table_->refs) {
        if (r.process == process) {
            ObjectRecord& o = table_->objects[r.object];
            // The count stops at 0 instead of wrapping around to a huge number.
            o.refs = o.refs > r.count ? o.refs - r.count : 0;
            const uint32_t object = r.object;
            r = RefRecord{};
            if (o.refs == 0 && o.kind != kFree) {
                FreeObject(object);
            }
        }
    }
    table_->processes[slot].inUse = 0;
}

// The memory file is removed while the kind still says that there is one. Processes that have it
// mapped keep their view, since unlinking removes only the name.
void Table::FreeObject(uint32_t object) {
    if (table_->objects[object].kind == kMapping) {
        unlink(MemoryPath(object).c_str());
    }
    table_->objects[object].kind = kFree;
    table_->objects[object].name[0] = 0;
}

// Each pair of process and object has one record that counts its handles. The search goes on after
// a free record turns up, because the pair's own record may come later. With no record left it
// returns false and changes no count. The process must be registered, as number 0 marks free
// records.
bool Table::AddRef(uint32_t object) {
    const uint16_t process = static_cast<uint16_t>(slot_ + 1);
    RefRecord* free = nullptr;
    for (RefRecord& r : table_->refs) {
        if (r.process == process && r.object == object) {
            ++r.count;
            ++table_->objects[object].refs;
            return true;
        }
        if (r.process == 0 && free == nullptr) {
            free = &r;
        }
    }
    if (free == nullptr) {
        return false;
    }
    *free = RefRecord{process, static_cast<uint16_t>(object), 1};
    ++table_->objects[object].refs;
    return true;
}

void Table::Release(uint32_t object) {
    const uint16_t process = static_cast<uint16_t>(slot_ + 1);
    for (RefRecord& r : table_->refs) {
        if (r.process == process && r.object == object) {
            // The process's own count and the object's total fall together; the object is freed
            // only when the total reaches 0, so handles in other processes keep it alive.
            if (--r.count == 0) {
                r = RefRecord{};
            }
            ObjectRecord& o = table_->objects[object];
            if (o.refs > 0 && --o.refs == 0) {
                FreeObject(object);
            }
            return;
        }
    }
}

int Table::NewObject(Kind kind) {
    for (uint32_t i = 0; i < kMaxObjects; ++i) {
        ObjectRecord& o = table_->objects[i];
        if (o.kind == kFree) {
            // The generation sets this object apart from earlier ones in the same slot and gives
            // its memory file a name of its own. The new object has no references until AddRef is
            // called.
            const uint32_t generation = table_->nextGeneration++;
            std::memset(&o, 0, sizeof o);
            o.kind = kind;
            o.generation = generation;
            return static_cast<int>(i);
        }
    }
    return -1;
}

int Table::Find(uint32_t space, const std::u16string& name) const {
    // Unnamed objects store an empty name, so an empty search must not match one of them. Other
    // names are compared exactly, letter case included, within one space.
    if (name.empty()) {
        return -1;
    }
    for (uint32_t i = 0; i < kMaxObjects; ++i) {
        const ObjectRecord& o = table_->objects[i];
        if (o.kind != kFree && o.space == space && name == o.name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string Table::MemoryPath(uint32_t object) const {
    return folder_ + "/mem-" + std::to_string(object) + "-" +
           std::to_string(table_->objects[object].generation);
}

// Tells whether the waiter's condition holds now, and with consume also takes the objects and sets
// the result. Without consume nothing changes, which lets Dispatch compare candidates first.
bool Table::TrySatisfy(WaiterRecord& waiter, bool consume) {
    auto available = [&](const ObjectRecord& o) {
        if (o.kind == kEvent) {
            return o.signaled != 0;
        }
        // A mutex is also available to the thread that owns it already; taking it then only raises
        // the recursion count.
        return o.kind == kMutex &&
               (o.ownerProcess == 0 || (o.ownerProcess == waiter.process && o.ownerThread == waiter.thread));
    };
    // Takes the object; true when it was a mutex that its last owner abandoned.
    auto take = [&](ObjectRecord& o) {
        if (o.kind == kEvent) {
            if (o.manualReset == 0) {
                o.signaled = 0;
            }
            return false;
        }
        if (o.ownerProcess != 0) {
            ++o.recursion;
            return false;
        }
        o.ownerProcess = waiter.process;
        o.ownerThread = waiter.thread;
        o.recursion = 1;
        const bool abandoned = o.abandoned != 0;
        o.abandoned = 0;
        return abandoned;
    };
    if (waiter.waitAll == 0) {
        for (uint32_t i = 0; i < waiter.count; ++i) {
            ObjectRecord& o = table_->objects[waiter.objects[i]];
            if (available(o)) {
                if (consume) {
                    // The result carries the index of the object: an abandoned mutex at index 2
                    // gives WAIT_ABANDONED + 2, which is 0x82.
                    waiter.result = (take(o) ? WAIT_ABANDONED : WAIT_OBJECT_0) + i;
                }
                return true;
            }
        }
        return false;
    }
    // All objects are tested before one is taken, so a wait for all never holds a part of them
    // while it waits for the rest.
    for (uint32_t i = 0; i < waiter.count; ++i) {
        if (!available(table_->objects[waiter.objects[i]])) {
            return false;
        }
    }
    if (consume) {
        waiter.result = WAIT_OBJECT_0;
        for (uint32_t i = 0; i < waiter.count; ++i) {
            // take stands on the left so that it runs for every object; only the first abandoned
            // mutex sets the result.
            if (take(table_->objects[waiter.objects[i]]) && waiter.result == WAIT_OBJECT_0) {
                waiter.result = WAIT_ABANDONED + i;
            }
        }
    }
    return true;
}

// Serves one waiter per round, the lowest order among those that can go on, then tests all again
// because the objects have changed. If an automatic-reset event is set and waiters 4 and 7 want
// it, 4 takes it and the next round finds nothing for 7. Each round satisfies one waiter, so the
// loop ends.
void Table::Dispatch() {
    while (true) {
        WaiterRecord* first = nullptr;
        for (WaiterRecord& w : table_->waiters) {
            if (w.inUse != 0 && w.satisfied == 0 && TrySatisfy(w, false) &&
                (first == nullptr || w.order < first->order)) {
                first = &w;
            }
        }
        if (first == nullptr) {
            return;
        }
        TrySatisfy(*first, true);
        // Set before the wake, so that the woken thread finds its wait already decided.
        first->satisfied = 1;
        WakeFutex(&first->wake);
    }
}

// Wakes waiters that have a time limit in other processes without satisfying them, so a wake alone
// does not mean that the wait succeeded.
void Table::NudgeTimedWaiters() {
    for (WaiterRecord& w : table_->waiters) {
        if (w.inUse != 0 && w.satisfied == 0 && w.timed != 0 && static_cast<int>(w.process) != slot_ + 1) {
            WakeFutex(&w.wake);
        }
    }
}

bool Table::OthersIdle(const Machine& machine) {
    std::vector<pid_t> registered;
    for (uint32_t i = 0; i < kMaxProcesses; ++i) {
        const ProcessRecord& p = table_->processes[i];
        if (p.inUse == 0) {
            continue;
        }
        registered.push_back(p.pid);
        if (static_cast<int>(i) == slot_) {
            continue;
        }
        bool waiting = false;
        for (const WaiterRecord& w : table_->waiters) {
            // A wait that is already satisfied does not count, since its thread is about to run
            // on.
            if (w.inUse != 0 && w.process == i + 1 && w.satisfied == 0) {
                waiting = true;
                break;
            }
        }
        if (!waiting) {
            return false;
        }
    }
    // Processes of this machine that do not use the objects yet: a program that was just started is one.
    const pid_t self = getpid();
    for (const ProcessEntry& entry : ListProcessEntries(machine)) {
        const auto pid = static_cast<pid_t>(entry.pid);
        if (pid != self && std::find(registered.begin(), registered.end(), pid) == registered.end()) {
            return false;
        }
    }
    return true;
}

bool ListObjects(const std::string& machineFolder, std::vector<ObjectListing>* listing) {
    listing->clear();
    // Checked first because Open would create the folder and the table, and a listing should not.
    if (!HostFileExists(machineFolder + "/objects/table")) {
        return false;
    }
    Table table;
    if (!table.Open(machineFolder)) {
        return false;
    }
    // Declared after table, so it is released before the table is unmapped. Reap then removes
    // ended processes, so that their handles and mutexes are not listed as current.
    Table::Lock lock(table);
    table.Reap();
    const TableRecord& t = table.record();
    for (const ObjectRecord& o : t.objects) {
        if (o.kind == kFree) {
            continue;
        }
        ObjectListing item;
        item.kind = o.kind == kEvent ? "event" : o.kind == kMutex ? "mutex" : "memory";
        if (o.name[0] == 0) {
            item.name = u"(no name)";
        } else if (o.space == kGlobalSpace) {
            item.name = u"Global\\" + std::u16string(o.name);
        } else {
            const std::string prefix = "Session " + std::to_string(o.space) + "\\";
            item.name = std::u16string(prefix.begin(), prefix.end()) + o.name;
        }
        if (o.kind == kEvent) {
            item.state = std::string(o.manualReset != 0 ? "manual reset, " : "automatic reset, ") +
                         (o.signaled != 0 ? "set" : "not set");
        } else if (o.kind == kMutex) {
            if (o.ownerProcess != 0) {
                item.state = "owned by process " + std::to_string(t.processes[o.ownerProcess - 1].pid);
            } else {
                item.state = o.abandoned != 0 ? "abandoned" : "free";
            }
        } else {
            item.state =
                std::to_string(o.size) + " bytes" + (o.protect == PAGE_READONLY ? ", read-only" : "");
        }
        item.handles = o.refs;
        item.creatorPid = o.creatorPid;
        item.creatorUser = o.creatorUser;
        listing->push_back(std::move(item));
    }
    return true;
}

}  // namespace plat::sim::objects

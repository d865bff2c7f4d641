// The named kernel objects of a simulated machine, shared by its processes and by no other machine.
//
// The machine folder's objects/ holds them:
//   table      one record of all objects, the processes that hold handles to them and the threads that
//              wait on them, mapped by every process that uses the objects (MAP_SHARED)
//   lock       serialises every change of the table (flock, released by the kernel if a holder dies)
//   live       one byte per registered process, locked by that process for as long as it lives: a
//              process that ends (also when it is killed) leaves its byte free, and the next process
//              that takes the table lock drops its handles and abandons the mutexes it owned
//   mem-I-G    the bytes of a shared memory (object I of generation G), mapped by every view
//
// An object lives while a handle or a view of any process refers to it; when the last one goes, its name
// is free again and a shared memory's bytes are removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::sim {

class Machine;

namespace objects {

constexpr size_t kMaxObjects = 512;
constexpr size_t kMaxProcesses = 256;
constexpr size_t kMaxRefs = 8192;
constexpr size_t kMaxWaiters = 256;
constexpr size_t kMaxWaitObjects = 64;
constexpr size_t kMaxAces = 16;
constexpr size_t kMaxSidBytes = 68;  // a SID with 15 sub-authorities
constexpr size_t kNameUnits = 260;
constexpr size_t kUserUnits = 64;
// The name space of "Global\" names (and of session 0's local names); other sessions use their number.
constexpr uint32_t kGlobalSpace = 0xFFFFFFFF;

enum Kind : uint32_t { kFree = 0, kEvent = 1, kMutex = 2, kMapping = 3 };

struct Ace {
    uint8_t type;  // ACCESS_ALLOWED_ACE_TYPE or ACCESS_DENIED_ACE_TYPE
    uint8_t sidLength;
    uint16_t unused;
    uint32_t mask;  // generic rights already mapped to the object's own
    uint8_t sid[kMaxSidBytes];
};

struct ObjectRecord {
    uint32_t kind;
    uint32_t generation;
    uint32_t space;
    uint32_t refs;              // handles and views of all processes
    char16_t name[kNameUnits];  // without its prefix; empty for an object without a name
    // Events.
    uint32_t manualReset;
    uint32_t signaled;
    // Mutexes: the owning process (its slot + 1) and thread, how often it took the mutex, and whether
    // the last owner ended without releasing it.
    uint32_t ownerProcess;
    int32_t ownerThread;
    uint32_t recursion;
    uint32_t abandoned;
    // Shared memories.
    uint64_t size;
    uint32_t protect;
    // Who may do what: nullDacl grants everything to everyone, else the access entries in their order.
    uint32_t nullDacl;
    uint32_t aceCount;
    Ace aces[kMaxAces];
    // Shown by the machine tool.
    int32_t creatorPid;
    uint32_t creatorSession;
    char16_t creatorUser[kUserUnits];
};

struct ProcessRecord {
    uint32_t inUse;
    int32_t pid;
    uint32_t session;
    uint32_t unused;
    char16_t user[kUserUnits];
};

// What one process holds of one object (handles and views together).
struct RefRecord {
    uint16_t process;  // slot + 1; 0 marks a free record
    uint16_t object;
    uint32_t count;
};

// A thread inside a wait. The waiter sleeps on wake (a futex); whoever makes its wait succeed sets state
// and result, bumps wake and wakes it.
struct WaiterRecord {
    uint32_t inUse;
    uint32_t process;  // slot + 1
    int32_t thread;
    uint32_t wake;
    uint32_t satisfied;
    uint32_t result;
    uint32_t waitAll;
    uint32_t timed;
    uint64_t order;  // first come, first served
    uint32_t count;
    uint32_t objects[kMaxWaitObjects];
};

struct TableRecord {
    uint32_t magic;
    uint32_t version;
    uint32_t nextGeneration;
    uint32_t unused;
    uint64_t nextOrder;
    ObjectRecord objects[kMaxObjects];
    ProcessRecord processes[kMaxProcesses];
    RefRecord refs[kMaxRefs];
    WaiterRecord waiters[kMaxWaiters];
};

// One process's access to the table. Every call that reads or changes it runs inside a Lock.
class Table {
  public:
    Table() = default;
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Maps the table of the machine kept in machineFolder (created when missing). False when the
    // machine's objects folder cannot be used.
    bool Open(const std::string& machineFolder);
    bool IsOpen() const { return table_ != nullptr; }
    TableRecord& record() { return *table_; }
    const std::string& folder() const { return folder_; }

    class Lock {
      public:
        explicit Lock(Table& table);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        int fd_ = -1;
    };

    // Registers this process (once), with the session and user its objects are created and opened for.
    // Needs the lock. The slot index, or -1 when the table is full.
    int Register(uint32_t session, const std::u16string& user);
    // Gives up this process's slot: its handles and views are dropped as if it had ended.
    void Unregister();
    int slot() const { return slot_; }

    // Drops what ended processes held (abandoning their mutexes) and lets waiters that this frees go on.
    void Reap();
    // Lets every waiter whose wait can now succeed go on, first come first served.
    void Dispatch();
    // Wakes every waiter with a time-out, so that it looks again whether the machine has gone idle.
    void NudgeTimedWaiters();

    // True when no other process of the machine can act: each one that uses the objects waits on one,
    // and no other process of the machine's process table runs (one that was just started and has not
    // opened the objects yet counts as running).
    bool OthersIdle(const Machine& machine);

    // References of this process: a handle or view taken (the object's count grows) or given back (the
    // object is freed with its last one).
    bool AddRef(uint32_t object);
    void Release(uint32_t object);

    // A free object record of the given kind, with a new generation; -1 when the table is full.
    int NewObject(Kind kind);
    int Find(uint32_t space, const std::u16string& name) const;
    // The host path of a shared memory's bytes.
    std::string MemoryPath(uint32_t object) const;

    // True when the waiter's objects allow its wait now; with consume, takes them (an automatically reset
    // event is reset, a mutex owned) and sets the waiter's result.
    bool TrySatisfy(WaiterRecord& waiter, bool consume);

  private:
    bool Alive(uint32_t slot) const;
    void DropProcess(uint32_t slot);
    void FreeObject(uint32_t object);

    std::string folder_;
    int liveFd_ = -1;   // holds this process's byte
    int probeFd_ = -1;  // tests the bytes of others (a lock of one's own never conflicts with itself)
    TableRecord* table_ = nullptr;
    int slot_ = -1;
    int32_t owner_ = 0;  // the process that registered the slot
};

// The objects of a machine as the machine tool lists them.
struct ObjectListing {
    std::string kind;
    std::u16string name;  // with "Global\" or "Session N\"
    std::string state;
    uint32_t handles = 0;
    int32_t creatorPid = 0;
    std::u16string creatorUser;
};
// Reads the machine's objects without registering as a process of it. False when there is no table.
bool ListObjects(const std::string& machineFolder, std::vector<ObjectListing>* listing);

}  // namespace objects
}  // namespace plat::sim

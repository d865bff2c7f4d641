/*
 * Links a printing process with the server process of a printer in a session through named shared
 * memory, events and mutexes. Both sides must build equal object names, so names come from
 * util_SessionObjectName, and a control memory that can be opened is the sign that a server runs.
 * That memory holds a table of documents, which util_RegisterDocument fills under a mutex and
 * util_FindJobSession searches to learn which session a job belongs to. Commands take a second
 * path: Render holds the command mutex, fills the header and data memories, signals ready, waits
 * for done and copies the results back.
 */
#include "common/util_channel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/util_os.h"
#include "common/util_text.h"
#include "common/util_trace.h"
#include "platform/constants.h"

namespace {

// How long util_StartServer waits for the loaded event; running out of time is not treated as a
// failure there.
constexpr uint32_t kLoadedWaitMs = 20000;
constexpr uint32_t kLoadedSettleMs = 200;
// Together with the poll time this gives a new server up to 15 x 1000 ms, or 15 seconds, when
// there is no event to wait for.
constexpr int kRunningPolls = 15;
constexpr uint32_t kRunningPollMs = 1000;
constexpr uint32_t kControlMutexWaitMs = 20000;
// Three minutes for a caller to get its turn. A running command may take longer, and the waiting
// caller then gets false from Render.
constexpr uint32_t kCommandMutexWaitMs = 180000;
// The same slice as kDoneWaitSeconds, in milliseconds; the two must change together, or the total
// in Render no longer matches the time really spent.
constexpr uint32_t kDoneWaitMs = 10000;
constexpr uint32_t kDoneWaitSeconds = 10;
// The total is compared with "greater than" after each slice of 10 seconds, so the wait is given
// up at 1810 seconds, not at 1800.
constexpr uint32_t kDoneLimitSeconds = 1800;
constexpr uint32_t kStampWindow = 15000;
constexpr uint32_t kFarthestDistance = 0xFFFFFF00;
constexpr size_t kSessionCapacity = 32;

// A handle of the objects service, closed on every way out.
class ObjectHandle {
  public:
    // Takes over the handle; null means that there is nothing to close.
    explicit ObjectHandle(plat::Handle handle = nullptr) : handle_(handle) {}
    ~ObjectHandle() { Reset(); }
    ObjectHandle(const ObjectHandle&) = delete;
    ObjectHandle& operator=(const ObjectHandle&) = delete;

    plat::Handle get() const { return handle_; }
    // Closes the held handle before storing the new one, so it must not be passed the handle that
    // it already holds.
    void Reset(plat::Handle handle = nullptr) {
        if (handle_ != nullptr) {
            plat::objects().CloseHandle(handle_);
        }
        handle_ = handle;
    }

  private:
    plat::Handle handle_;
};

// A whole view of a shared memory, and how many bytes it reaches.
class MappedView {
  public:
    MappedView() = default;
    ~MappedView() { Reset(); }
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    // Opens the named memory with access and maps it whole; false when either fails.
    bool Open(const char16_t* name, uint32_t access) {
        // Lets one object be opened again under another name without leaking the former view.
        Reset();
        memory_.Reset(plat::objects().OpenFileMappingW(access, false, name));
        if (memory_.get() == nullptr) {
            return false;
        }
        // Offset 0 with length 0 maps the memory from its start to its end, so the size need not
        // be known beforehand.
        view_ = static_cast<uint8_t*>(plat::objects().MapViewOfFile(memory_.get(), access, 0, 0, 0));
        if (view_ == nullptr) {
            memory_.Reset();
            return false;
        }
        plat::MEMORY_BASIC_INFORMATION info{};
        // RegionSize counts whole pages, so a memory made for 100 bytes reports 4096 where pages
        // are 4 KB. When the query fails, the size stays 0 and Open still returns true; callers
        // that compare bytes() with what they need then refuse the view.
        if (plat::objects().VirtualQuery(view_, &info, sizeof info) != 0) {
            bytes_ = info.RegionSize;
        }
        return true;
    }
    void Reset() {
        if (view_ != nullptr) {
            plat::objects().UnmapViewOfFile(view_);
            view_ = nullptr;
        }
        // Goes back to 0 with the view, so that a closed object can't pass a size check on the
        // strength of its former mapping.
        bytes_ = 0;
        memory_.Reset();
    }
    uint8_t* data() const { return view_; }
    size_t bytes() const { return bytes_; }

  private:
    ObjectHandle memory_;
    uint8_t* view_ = nullptr;
    size_t bytes_ = 0;
};

// A mutex created or opened by name, released (when taken) and closed on every way out.
class SharedMutex {
  public:
    // Creating a mutex whose name exists opens the existing one. The false argument means that
    // creation doesn't take it, so Take has to succeed before shared data is touched.
    SharedMutex(const char16_t* name, const plat::SECURITY_ATTRIBUTES* attributes)
        : handle_(plat::objects().CreateMutexW(attributes, false, name)) {}
    ~SharedMutex() {
        // Just a taken mutex may be released. This runs before the member handle_ is destroyed, so
        // the handle is still open here.
        if (owned_) {
            plat::objects().ReleaseMutex(handle_.get());
        }
    }
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    bool exists() const { return handle_.get() != nullptr; }
    // True when the mutex was taken within the time (also when its last owner abandoned it).
    bool Take(uint32_t milliseconds) {
        // Call it once per object: Windows counts repeated takes by the same thread, while the
        // destructor releases a single time. An abandoned mutex passes to the waiter as well, so
        // it has to be released like any other.
        const uint32_t result = plat::objects().WaitForSingleObject(handle_.get(), milliseconds);
        owned_ = result == plat::WAIT_OBJECT_0 || result == plat::WAIT_ABANDONED;
        return owned_;
    }

  private:
    ObjectHandle handle_;
    bool owned_ = false;
};

// Copies the bytes instead of casting the pointer, so the address needs no alignment.
uint32_t Read32(const uint8_t* at) {
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Keeps the low 32 bits, so 0x100000024 becomes 0x24. Entries are written and searched with this
// same value, which is what makes them comparable.
uint32_t HandleValue(plat::Handle printer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(printer));
}

// Folds just the letters A to Z. The loop ends when either text does, and the last comparison is
// true only if both ended there: "SYSTEM" equals "system", but "systems" does not. Neither pointer
// may be null.
bool EqualAsciiNoCase(const char16_t* a, const char16_t* b) {
    auto lower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (lower(*a) != lower(*b)) {
            return false;
        }
    }
    return *a == *b;
}

// An entry's document name up to its terminator, or all 260 units when another program left none.
std::u16string_view StoredName(const ControlEntry& entry) {
    const char16_t* end = std::find(std::begin(entry.documentName), std::end(entry.documentName), u'\0');
    return std::u16string_view(entry.documentName, static_cast<size_t>(end - entry.documentName));
}

// Stamp 0 marks a free entry. An entry later than the given stamp is refused, which also keeps the
// subtraction in util_PickControlEntry from wrapping: for stamp 5000, an entry of 4800 matches and
// one of 5200 does not.
bool Matches(const ControlEntry& entry, uint32_t stamp, uint32_t handle) {
    return entry.printerHandle == handle && entry.stamp != 0 && entry.stamp <= stamp;
}

}  // namespace

// Builds an access list that gives three groups of accounts full access, so that processes under
// different accounts can open the same objects. Each failing step returns early, and built_ is set
// last, so it is true only for a complete result.
util_SharedSecurity::util_SharedSecurity() {
    // Authority 5 is the NT authority. The count says how many of the numbers belong to the SID:
    // {2, 32, 544} becomes S-1-5-32-544, while {1, 18, 0} becomes S-1-5-18 and its 0 is unused.
    plat::SID_IDENTIFIER_AUTHORITY nt{{0, 0, 0, 0, 0, 5}};
    const struct {
        uint8_t count;
        uint32_t first;
        uint32_t second;
    } principals[kSids] = {
        {1, 18, 0} /* local system */, {2, 32, 544} /* Administrators */, {1, 4, 0} /* interactive */};
    uint32_t aclBytes = sizeof(plat::ACL);
    for (size_t i = 0; i < kSids; ++i) {
        if (!plat::sys().AllocateAndInitializeSid(&nt, principals[i].count, principals[i].first,
                                                  principals[i].second, 0, 0, 0, 0, 0, 0, &sids_[i])) {
            return;
        }
        // An access-allowed entry: its header and mask, then the SID.
        aclBytes += 8 + plat::objects().GetLengthSid(sids_[i]);
    }
    auto* acl = reinterpret_cast<plat::ACL*>(acl_);
    // The needed size is tested against the fixed buffer first. On Windows the list header takes 8
    // bytes and the SIDs 12, 16 and 12, which makes 8 + 20 + 24 + 20 = 72 bytes; another principal
    // adds to that.
    if (aclBytes > sizeof acl_ || !plat::objects().InitializeAcl(acl, aclBytes, plat::ACL_REVISION)) {
        return;
    }
    for (void* sid : sids_) {
        if (!plat::objects().AddAccessAllowedAce(acl, plat::ACL_REVISION, plat::GENERIC_ALL, sid)) {
            return;
        }
    }
    if (!plat::objects().InitializeSecurityDescriptor(&descriptor_, plat::SECURITY_DESCRIPTOR_REVISION) ||
        !plat::objects().SetSecurityDescriptorDacl(&descriptor_, true, acl, false)) {
        return;
    }
    // The attributes point to the descriptor and the descriptor to the list, all inside this
    // object. It must therefore stay alive and in place while its attributes are in use.
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = 0;
    built_ = true;
}

// Also runs after a constructor that returned early, so SIDs allocated before the failing step are
// freed too.
util_SharedSecurity::~util_SharedSecurity() {
    for (void* sid : sids_) {
        if (sid != nullptr) {
            plat::sys().FreeSid(sid);
        }
    }
}

// Joins prefix, cleaned printer name and session number: "Test Printer" in session 2 gives the
// prefix followed by "testprinter2". Names that differ just in spaces or in the case of A to Z
// lead to the same objects. A null printer name counts as empty, and the name buffer must hold
// UTIL_TEXT_CAPACITY units.
uint32_t util_SessionObjectName(const char16_t* prefix, const char16_t* printerName, uint32_t sessionId,
                                char16_t* name) {
    char16_t cleaned[UTIL_TEXT_CAPACITY] = {};
    size_t length = 0;
    // The bound leaves the last unit untouched, and the zero fill of the array makes it the
    // terminator.
    for (const char16_t* c = printerName != nullptr ? printerName : u"";
         *c != 0 && length + 1 < UTIL_TEXT_CAPACITY; ++c) {
        if (*c == u' ') {
            continue;
        }
        cleaned[length++] = *c >= u'A' && *c <= u'Z' ? static_cast<char16_t>(*c - u'A' + u'a') : *c;
    }
    return util_FormatString(name, UTIL_TEXT_CAPACITY, u"%s%s%u", prefix, cleaned, sessionId);
}

// Tests whether the control memory can be opened and closes it at once. The answer holds for that
// moment only, so callers still check their own opening of the memory.
bool util_ServerRunning(const char16_t* printerName, uint32_t sessionId) {
    char16_t name[UTIL_TEXT_CAPACITY];
    util_SessionObjectName(UTIL_CONTROL_MEMORY_PREFIX, printerName, sessionId, name);
    ObjectHandle memory(plat::objects().OpenFileMappingW(plat::FILE_MAP_READ, false, name));
    return memory.get() != nullptr;
}

// Makes an auto-reset event that starts unsignalled, so one signal releases one waiter. The result
// is null when the access list could not be built, and the caller has to close the handle.
plat::Handle util_CreateLoadedEvent(const char16_t* printerName, uint32_t sessionId) {
    char16_t name[UTIL_TEXT_CAPACITY];
    util_SessionObjectName(UTIL_LOADED_EVENT_PREFIX, printerName, sessionId, name);
    util_SharedSecurity security;
    if (security.get() == nullptr) {
        return nullptr;
    }
    return plat::objects().CreateEventW(security.get(), false, false, name);
}

// Opens an existing event and never creates one, so null can simply mean that nobody is waiting
// for this server. The caller closes the handle.
plat::Handle util_OpenLoadedEvent(const char16_t* printerName, uint32_t sessionId) {
    char16_t name[UTIL_TEXT_CAPACITY];
    util_SessionObjectName(UTIL_LOADED_EVENT_PREFIX, printerName, sessionId, name);
    return plat::objects().OpenEventW(plat::EVENT_ALL_ACCESS, false, name);
}

// Returns true once the program was launched, or when the server already ran; it does not promise
// that a new server is ready. A caller that needs it ready asks util_ServerRunning again, as
// util_SendCommandToServer does.
bool util_StartServer(const char16_t* printerName, uint32_t sessionId) {
    if (util_ServerRunning(printerName, sessionId)) {
        return true;
    }
    // Made before the program starts, so a server that finishes loading quickly finds the event
    // and its signal is kept until the wait below.
    ObjectHandle loaded(util_CreateLoadedEvent(printerName, sessionId));

    // "path" -p"printer" -dN, whole or not at all; a printer name with a double quote in it would end
    // the quoted name early and put the rest on the server's command line as options of its own.
    char16_t path[UTIL_TEXT_CAPACITY] = {};
    char16_t commandLine[UTIL_TEXT_CAPACITY] = {};
    const char16_t* name = printerName != nullptr ? printerName : u"";
    if (util_InstallFilePath(u"dorvosrv.exe", path) != 0 ||
        std::char_traits<char16_t>::find(name, util_Length(name), u'"') != nullptr ||
        util_FormatString(commandLine, UTIL_TEXT_CAPACITY, u"\"%s\" -p\"%s\" -d%u", path, name, sessionId) !=
            UTIL_S_OK) {
        return false;
    }
    if (!util_StartProgram(commandLine)) {
        return false;
    }
    if (loaded.get() != nullptr) {
        if (plat::objects().WaitForSingleObject(loaded.get(), kLoadedWaitMs) == plat::WAIT_OBJECT_0) {
            plat::clock().Sleep(kLoadedSettleMs);
        }
    } else {
        // The fallback without an event. The test comes before each sleep, so a server that is
        // already up costs no delay.
        for (int i = 0; i < kRunningPolls && !util_ServerRunning(printerName, sessionId); ++i) {
            plat::clock().Sleep(kRunningPollMs);
        }
    }
    return true;
}

// Leaves an empty name on each failure, so callers can use the buffer without a result code. The
// buffer must hold UTIL_TEXT_CAPACITY units.
void util_PrinterNameOfHandle(plat::Handle printer, char16_t* name) {
    name[0] = 0;
    uint32_t needed = 0;
    // Asks for the size alone; a count that stays 0 means that the spooler knows nothing about
    // this handle.
    plat::spooler().GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed == 0) {
        return;
    }
    // Spare bytes beyond what the spooler asked for, in case the printer changes in between.
    std::vector<uint64_t> buffer((needed + 64) / sizeof(uint64_t) + 1);
    // The vector of 64-bit words gives the alignment needed to read the structure in place. A
    // needed size of 500 gives 564 / 8 + 1 = 71 words, or 568 bytes.
    auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
    if (!plat::spooler().GetPrinterW(printer, 2, bytes,
                                     static_cast<uint32_t>(buffer.size() * sizeof(uint64_t)), &needed)) {
        return;
    }
    const auto* info = reinterpret_cast<const plat::PRINTER_INFO_2W*>(bytes);
    if (info->pPrinterName != nullptr) {
        // The name lies inside the local buffer, so it must be copied before that is freed on
        // return.
        util_CopyString(name, UTIL_TEXT_CAPACITY, info->pPrinterName);
    }
}

namespace {

// The control memory of the server of the printer behind the handle, mapped whole with access, and the
// printer's name (260). False when the server does not run or its memory cannot be mapped, or holds
// less than a ControlBlock.
bool OpenControlMemory(plat::Handle printer, uint32_t sessionId, uint32_t access, MappedView* control,
                       char16_t* printerName) {
    // Done first, so printerName is filled even when the function returns false.
    util_PrinterNameOfHandle(printer, printerName);
    if (!util_ServerRunning(printerName, sessionId)) {
        return false;
    }
    char16_t name[UTIL_TEXT_CAPACITY];
    util_SessionObjectName(UTIL_CONTROL_MEMORY_PREFIX, printerName, sessionId, name);
    // The size test is what lets callers treat the mapped bytes as a ControlBlock without reading
    // past the view.
    return control->Open(name, access) && control->bytes() >= sizeof(ControlBlock);
}

}  // namespace

// True means that the server and its mutex were found. When the mutex can't be taken in time the
// entry is not written, yet the result is still true.
bool util_RegisterDocument(plat::Handle printer, uint32_t sessionId, uint32_t stamp,
                           const char16_t* documentName) {
    char16_t printerName[UTIL_TEXT_CAPACITY];
    MappedView control;
    if (!OpenControlMemory(printer, sessionId, plat::FILE_MAP_ALL_ACCESS, &control, printerName)) {
        return false;
    }
    char16_t name[UTIL_TEXT_CAPACITY];
    util_SessionObjectName(UTIL_CONTROL_MUTEX_PREFIX, printerName, sessionId, name);
    util_SharedSecurity security;
    // Declared after the view, so it is destroyed first: the mutex is released while the memory is
    // still mapped.
    SharedMutex mutex(name, security.get());
    if (!mutex.exists()) {
        return false;
    }
    if (mutex.Take(kControlMutexWaitMs)) {
        util_PutControlEntry(reinterpret_cast<ControlBlock*>(control.data()), printer, sessionId, stamp,
                             documentName);
    }
    return true;
}

// Expects the caller to hold the control mutex when the block is shared. Takes the first free
// entry or else overwrites one, so a new document always finds a place.
void util_PutControlEntry(ControlBlock* block, plat::Handle printer, uint32_t sessionId, uint32_t stamp,
                          const char16_t* documentName) {
    // A block without the signature has not been set up yet, so the first writer clears it and
    // signs it; later writers keep the entries they find.
    if (block->signature != CONTROL_BLOCK_SIGNATURE) {
        std::memset(block, 0, sizeof *block);
        block->signature = CONTROL_BLOCK_SIGNATURE;
    }
    size_t chosen = CONTROL_ENTRY_COUNT;
    for (size_t i = 0; i < CONTROL_ENTRY_COUNT; ++i) {
        if (block->entries[i].printerHandle == 0 || block->entries[i].stamp == 0) {
            chosen = i;
            break;
        }
    }
    if (chosen == CONTROL_ENTRY_COUNT) {
        // The entry whose stamp lies farthest from the new one, in 32-bit arithmetic as it wraps.
        auto distance = [&](size_t i) {
            // Squaring drops the sign, so entries before and after the new stamp are weighed
            // alike. For stamp 1000, entries of 900 and 400 give 10000 and 360000, and the one of
            // 400 is replaced.
            const uint32_t difference = block->entries[i].stamp - stamp;
            return static_cast<uint32_t>(difference * difference);
        };
        chosen = 0;
        for (size_t i = 1; i < CONTROL_ENTRY_COUNT; ++i) {
            if (distance(i) > distance(chosen)) {
                chosen = i;
            }
        }
    }
    ControlEntry& entry = block->entries[chosen];
    entry.printerHandle = HandleValue(printer);
    entry.stamp = stamp;
    entry.sessionId = sessionId;
    util_CopyString(entry.documentName, 260, documentName != nullptr ? documentName : u"");
}

// True when the block holds an entry of some printer no later than the stamp; the handle is
// compared later, in util_PickControlEntry. If the memory can't be opened, the caller's block is
// left untouched.
bool util_ReadControlBlock(plat::Handle printer, uint32_t sessionId, uint32_t stamp, ControlBlock* block) {
    char16_t printerName[UTIL_TEXT_CAPACITY];
    MappedView control;
    if (!OpenControlMemory(printer, sessionId, plat::FILE_MAP_READ, &control, printerName)) {
        return false;
    }
    // Works on a copy, so the signature test and the caller's later search see the same bytes even
    // if the server's memory changes.
    std::memcpy(block, control.data(), sizeof *block);
    if (block->signature != CONTROL_BLOCK_SIGNATURE) {
        std::memset(block, 0, sizeof *block);
        return false;
    }
    for (const ControlEntry& entry : block->entries) {
        if (entry.printerHandle != 0 && entry.stamp != 0 && entry.stamp <= stamp) {
            return true;
        }
    }
    return false;
}

// Picks the printer's latest entry at or before the stamp: with stamp 5000, entries of 4200 and
// 4800 lie 800 and 200 away, and the one of 4800 wins. Of equal stamps the first stays. The output
// entry is written only on success.
bool util_PickControlEntry(const ControlBlock* block, uint32_t stamp, plat::Handle printer,
                           ControlEntry* entry) {
    const uint32_t handle = HandleValue(printer);
    const ControlEntry* picked = nullptr;
    uint32_t best = kFarthestDistance;
    for (const ControlEntry& candidate : block->entries) {
        if (Matches(candidate, stamp, handle) && stamp - candidate.stamp < best) {
            best = stamp - candidate.stamp;
            picked = &candidate;
        }
    }
    if (picked == nullptr) {
        return false;
    }
    *entry = *picked;
    return true;
}

// Sorts the earliest stamp first; the stable sort leaves entries with equal stamps in the order
// they were collected.
void util_SortEntriesByStamp(ControlEntry* entries, size_t count) {
    std::stable_sort(entries, entries + count,
                     [](const ControlEntry& a, const ControlEntry& b) { return a.stamp < b.stamp; });
}

// Goes from the cheapest evidence to the weakest: a lone session is the answer at once, then the
// user name decides, and the control memories are searched just for jobs of the system account,
// whose name doesn't tell the session. Returns 0 when that search finds nothing.
uint32_t util_FindJobSession(uint32_t stamp, plat::Handle printer, const char16_t* documentName,
                             const char16_t* userName) {
    uint32_t sessions[kSessionCapacity] = {};
    uint32_t count = 0;
    util_ListSessions(kSessionCapacity, &count, sessions);
    if (count == 1) {
        return sessions[0];
    }
    const char16_t* user = userName != nullptr ? userName : u"";
    if (!EqualAsciiNoCase(user, u"system")) {
        return util_SessionOfUser(user);
    }
    std::vector<ControlEntry> found;
    // The array size limits the loop along with the count, so a larger count can't lead past the
    // sessions array.
    for (uint32_t i = 0; i < count && i < kSessionCapacity && found.size() < kSessionCapacity; ++i) {
        ControlBlock block;
        ControlEntry entry;
        if (util_ReadControlBlock(printer, sessions[i], stamp, &block) &&
            util_PickControlEntry(&block, stamp, printer, &entry)) {
            found.push_back(entry);
        }
    }
    if (found.empty()) {
        return 0;
    }
    if (found.size() == 1) {
        return found[0].sessionId;
    }
    util_SortEntriesByStamp(found.data(), found.size());
    // The earliest entry is the answer unless the comparison of document names below replaces it.
    uint32_t result = found[0].sessionId;
    if (documentName != nullptr && documentName[0] != 0) {
        for (const ControlEntry& entry : found) {
            if (stamp - entry.stamp > kStampWindow) {
                break;
            }
            if (StoredName(entry) == std::u16string_view(documentName)) {
                result = entry.sessionId;
                break;
            }
        }
    }
    return result;
}

// Only COMMAND_START_SERVER may launch a server; other commands fail when none runs for the
// session.
bool util_SendCommandToServer(uint32_t sessionId, const char16_t* printerName, CommandRecord* record,
                              const void* input, void* output) {
    if (!util_ServerRunning(printerName, sessionId)) {
        if (record->command != COMMAND_START_SERVER) {
            util_TraceW(u"util_SendCommandToServer: sessionid=%d, return false", sessionId);
            return false;
        }
        // Its result is not needed, because the next check looks for a running server. If the
        // wanted session still has none, the command goes to the on-demand session, and Render
        // checks that one itself.
        util_StartServer(printerName, ONDEMAND_SESSION_ID);
        if (!util_ServerRunning(printerName, sessionId)) {
            sessionId = ONDEMAND_SESSION_ID;
        }
    }
    return Render(sessionId, printerName, record, input, output);
}

bool Render(uint32_t sessionId, const char16_t* printerName, CommandRecord* record, const void* input,
            void* output) {
    if (!util_ServerRunning(printerName, sessionId)) {
        return false;
    }
    util_SharedSecurity security;
    char16_t name[UTIL_TEXT_CAPACITY];
    util_SessionObjectName(UTIL_COMMAND_MUTEX_PREFIX, printerName, sessionId, name);
    // Held until the function returns, so the header, the data memory and both events serve one
    // caller at a time, including while the results are read.
    SharedMutex turn(name, security.get());
    if (!turn.exists() || !turn.Take(kCommandMutexWaitMs)) {
        return false;
    }
    util_SessionObjectName(UTIL_COMMAND_READY_PREFIX, printerName, sessionId, name);
    ObjectHandle ready(plat::objects().CreateEventW(security.get(), false, false, name));
    util_SessionObjectName(UTIL_COMMAND_DONE_PREFIX, printerName, sessionId, name);
    ObjectHandle done(plat::objects().CreateEventW(security.get(), false, false, name));
    util_SessionObjectName(UTIL_COMMAND_HEADER_PREFIX, printerName, sessionId, name);
    MappedView header;
    // The events are created or opened, but the header memory is only opened, so it has to exist
    // already. The size test covers the later reads at the CommandHeader offsets.
    if (ready.get() == nullptr || done.get() == nullptr || !header.Open(name, plat::FILE_MAP_ALL_ACCESS) ||
        header.bytes() < sizeof(CommandHeader)) {
        return false;
    }
    // Raw bytes are copied, so the start of CommandRecord and of CommandHeader must keep the same
    // layout for COMMAND_COPY_BYTES.
    std::memcpy(header.data(), record, COMMAND_COPY_BYTES);

    // Needs both a length and a buffer; a command with neither input nor output never opens the
    // data memory.
    const bool hasInput = record->inputLength != 0 && input != nullptr;
    const bool hasOutput = record->outputCapacity != 0 && output != nullptr;
    MappedView data;
    // The data capacity the server gives; with the data memory mapped, only when it really holds that
    // much.
    auto capacity = [&](uint32_t* bytes) {
        *bytes = Read32(header.data() + offsetof(CommandHeader, dataCapacity));
        // With no data mapped there is nothing to copy, so the number is accepted unchecked;
        // otherwise it must not exceed the view, since it bounds both copies.
        return data.data() == nullptr || *bytes <= data.bytes();
    };
    uint32_t dataCapacity = 0;
    if (hasInput || hasOutput) {
        util_SessionObjectName(UTIL_COMMAND_DATA_PREFIX, printerName, sessionId, name);
        if (!data.Open(name, plat::FILE_MAP_ALL_ACCESS) || !capacity(&dataCapacity)) {
            return false;
        }
    }
    if (hasInput) {
        record->inputLength = std::min(record->inputLength, dataCapacity);
        std::memcpy(data.data(), input, record->inputLength);
    }
    // Signalled only once the header and data are filled in, because the server may start reading
    // at that moment.
    plat::objects().SetEvent(ready.get());

    uint32_t waitedSeconds = 0;
    // Waits in slices rather than once, so that a server that has gone away is noticed within
    // about 10 seconds instead of at the total limit.
    while (true) {
        const uint32_t result = plat::objects().WaitForSingleObject(done.get(), kDoneWaitMs);
        if (result == plat::WAIT_OBJECT_0) {
            break;
        }
        waitedSeconds += kDoneWaitSeconds;
        if (result != plat::WAIT_TIMEOUT) {
            return false;
        }
        if (!util_ServerRunning(printerName, sessionId)) {
            util_Trace("Render: dwWaitResult == WAIT_TIMEOUT");
            return false;
        }
        // Session 0 has no total limit: its wait lasts as long as the server runs and has not
        // answered.
        if (sessionId != 0 && waitedSeconds > kDoneLimitSeconds) {
            util_Trace("Render: dwTotalWaitSeconds > 1800, sessionid=%d", sessionId);
            return false;
        }
    }
    // The server may have written another capacity with its results.
    if (!capacity(&dataCapacity)) {
        return false;
    }
    // Tells the caller how many bytes of output it can use: 4096 asked for and 1000 given becomes
    // 1000.
    record->outputCapacity = std::min(record->outputCapacity, dataCapacity);
    record->result1 = Read32(header.data() + offsetof(CommandHeader, result1));
    record->result2 = Read32(header.data() + offsetof(CommandHeader, result2));
    record->result3 = Read32(header.data() + offsetof(CommandHeader, result3));
    // The minimum can only lower the capacity, so a value other than 0 here means that hasOutput
    // was true and the data memory is mapped.
    if (record->outputCapacity != 0 && output != nullptr) {
        std::memcpy(output, data.data(), record->outputCapacity);
    }
    return true;
}

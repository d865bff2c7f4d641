// The print server channel's readers and writers of shared memory, over memories as a print server could
// leave them: control memories of any size and content in several sessions, a command header of any size
// and content (its data capacity included) and a data memory of any size, made on the fuzz machine through
// the objects service. Over them run util_PickControlEntry (on a block as found), util_ReadControlBlock
// with util_PickControlEntry on its copy, util_FindJobSession for the system account, util_RegisterDocument
// (and util_PutControlEntry on the block as found) and Render, whose server the input plays while Render
// waits for its answer.
//
// The code under test sees every view it maps as a heap copy of exactly the memory's size (written back when
// it unmaps a writable one), so AddressSanitizer reports any byte read or written beyond a memory's end;
// a read-only view must come back unchanged. After each operation every handle and view it took is closed
// and no mutex is left held. What else must hold:
//   - util_PickControlEntry picks the entry of the printer nearest below or at the stamp, closer than
//     0xFFFFFF00 (ties: the lower one), as its exact bytes; none when there is no such entry;
//   - util_ReadControlBlock copies a control memory of at least a ControlBlock with a valid signature and
//     tells whether it holds an entry not newer than the stamp; a wrong signature gives zeros and false; a
//     missing or shorter memory gives false and leaves the caller's block alone;
//   - util_FindJobSession gives the session that the rules give for the entries that those two find in
//     the listed sessions;
//   - util_RegisterDocument fails on a missing or shorter control memory and leaves it as it was; otherwise
//     it writes one entry as util_PutControlEntry's rules say (a free one, else the farthest stamp; a block
//     with a wrong signature is made new) unless the mutex cannot be had, and never beyond the block;
//   - Render succeeds exactly when the server runs, the command's turn comes, the header holds a
//     CommandHeader, the data memory (when input or output needs it) holds the data capacity before and
//     after the answer, and the server answers in time; the server then saw the record's first 1128 bytes
//     and the input cut to the capacity; the record gets the header's results and the output capacity cut
//     to the capacity, the output buffer (of exactly the caller's capacity) gets that many bytes of the data
//     memory and nothing more; a failed command changes neither results nor output, and a memory that
//     proved too short is left as it was.
//
// Input, read from the front (what lies past its end reads as zeros):
//   u8   flags: bit 0 the command mutex is held elsewhere (its wait times out), bit 1 the same for the
//        control block's mutex, bit 2 Render gets an input buffer, bit 3 an output buffer, bit 4 the
//        document has no name
//   u8   sessions: bits 0-1 the session that is read and registered in, bits 2-3 the command's session
//        (indexes into kSessions)
//   u32  stamp of the reads and the search, u32 stamp of the registration
//   u16  n, then n UTF-16 units: the document name (n modulo 600)
//   u8   number of control memories (modulo 5), each: u8 session index, u8 entries whose printer handle
//        becomes the fuzz printer's (bits 0-4), a memory
//   u8   bit 0 the command header exists, bit 1 the data memory; then each that exists: a memory
//   the record: u32 command code, u32 input length, u32 output capacity, u8 seed of its other bytes
//   the rest: what the server does while Render waits for its answer, one action after another:
//        u8 0, u8 n   n + 1 waits time out
//        u8 1, u8 w   it answers: with results when w bit 0 (3 x u32), with a new data capacity when bit 1
//                     (u32), after filling its data memory with a byte when bit 2 (u8)
//        u8 2         it leaves (its control memory goes) and the wait times out
//        u8 3         the wait fails
//        (action codes modulo 4); when the actions end first, it answers without writing anything
//   a memory: u32 size (modulo 128 KiB, 0 taken as 1), u16 offset, u16 n, then n bytes placed at the offset
//   (the rest is zeros; what lies beyond the size is dropped)
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/util_channel.h"
#include "common/util_os.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/forwarding.h"

namespace {

constexpr char16_t kPrinter[] = u"Fuzz Printer(BW)";
// The fuzz printer's handle, as the spooler below knows it.
constexpr uint32_t kPrinterHandleValue = 0x5A000010;
const plat::Handle kPrinterHandle =
    reinterpret_cast<plat::Handle>(static_cast<uintptr_t>(kPrinterHandleValue));

// The machine is a terminal server: session 0 (nobody, connected), 1 and 2 (active) are listed, 3
// (disconnected) is not.
constexpr uint32_t kSessions[] = {0, 1, 2, 3};
constexpr uint32_t kListedSessions[] = {0, 1, 2};

constexpr uint32_t kMemorySizeMask = 0x1FFFF;
constexpr size_t kMostDocumentName = 600;
// The most a caller's input or output buffer is given; larger lengths are bounded by the data memory's
// size (at most 128 KiB) all the same.
constexpr uint32_t kMostBuffer = 1u << 18;
constexpr uint32_t kDoneLimitWaits = 181;  // 10 s each: the count passes 1800 s with the 181st
constexpr uint32_t kStampWindow = 15000;
constexpr uint32_t kFarthestDistance = 0xFFFFFF00;

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::u16string ObjectName(const char16_t* prefix, uint32_t session) {
    char16_t name[UTIL_TEXT_CAPACITY];
    util_SessionObjectName(prefix, kPrinter, session, name);
    return name;
}

bool StartsWith(const std::u16string& text, const char16_t* prefix) {
    return text.compare(0, util_Length(prefix), prefix) == 0;
}

// The fields of an input, read from the front.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), left_(size) {}

    template <typename T>
    T Take() {
        T value{};
        const size_t n = std::min(sizeof value, left_);
        std::memcpy(&value, data_, n);
        data_ += n;
        left_ -= n;
        return value;
    }
    std::string_view Bytes(size_t count) {
        const size_t n = std::min(count, left_);
        const std::string_view bytes(reinterpret_cast<const char*>(data_), n);
        data_ += n;
        left_ -= n;
        return bytes;
    }
    bool empty() const { return left_ == 0; }

  private:
    const uint8_t* data_;
    size_t left_;
};

// The spooler answers GetPrinterW at level 2 for the fuzz printer's handle with its name.
class PrinterSpooler final : public testsupport::ForwardingSpooler {
  public:
    using ForwardingSpooler::ForwardingSpooler;
    bool GetPrinterW(plat::Handle printer, uint32_t level, uint8_t* buffer, uint32_t size,
                     uint32_t* needed) override {
        if (printer != kPrinterHandle || level != 2) {
            return inner_->GetPrinterW(printer, level, buffer, size, needed);
        }
        const size_t nameBytes = sizeof kPrinter;
        *needed = static_cast<uint32_t>(sizeof(plat::PRINTER_INFO_2W) + nameBytes);
        if (buffer == nullptr || size < *needed) {
            plat::SetLastError(plat::ERROR_INSUFFICIENT_BUFFER);
            return false;
        }
        auto* info = reinterpret_cast<plat::PRINTER_INFO_2W*>(buffer);
        *info = plat::PRINTER_INFO_2W{};
        auto* name = reinterpret_cast<char16_t*>(buffer + sizeof(plat::PRINTER_INFO_2W));
        std::memcpy(name, kPrinter, nameBytes);
        info->pPrinterName = name;
        return true;
    }
};

// The objects service as the code under test sees it: views are exact heap copies of the memories, waits
// never block, the mutexes are held elsewhere when the input says so, and a wait for "apidone" is passed
// to the server that the input plays. Records every handle and view the code takes.
class WatchedObjects final : public testsupport::ForwardingObjects {
  public:
    using ForwardingObjects::ForwardingObjects;

    plat::Objects& real() { return *inner_; }

    // Set for each input.
    bool commandMutexBusy = false;
    bool controlMutexBusy = false;
    std::u16string doneEvent;
    std::function<uint32_t(plat::Handle)> server;

    plat::Handle CreateEventW(const plat::SECURITY_ATTRIBUTES* attributes, bool manualReset,
                              bool initialState, const char16_t* name) override {
        return Track(inner_->CreateEventW(attributes, manualReset, initialState, name), Kind::kEvent, name);
    }
    plat::Handle OpenEventW(uint32_t access, bool inherit, const char16_t* name) override {
        return Track(inner_->OpenEventW(access, inherit, name), Kind::kEvent, name);
    }
    plat::Handle CreateMutexW(const plat::SECURITY_ATTRIBUTES* attributes, bool initialOwner,
                              const char16_t* name) override {
        FUZZ_CHECK(!initialOwner, "a mutex was created owned");
        return Track(inner_->CreateMutexW(attributes, initialOwner, name), Kind::kMutex, name);
    }
    plat::Handle OpenMutexW(uint32_t access, bool inherit, const char16_t* name) override {
        return Track(inner_->OpenMutexW(access, inherit, name), Kind::kMutex, name);
    }
    bool ReleaseMutex(plat::Handle mutex) override {
        const bool released = inner_->ReleaseMutex(mutex);
        const auto it = handles_.find(mutex);
        if (released && it != handles_.end()) {
            FUZZ_CHECK(it->second.held > 0, "a mutex was released that was not taken");
            --it->second.held;
        }
        return released;
    }
    plat::Handle CreateFileMappingW(const plat::SECURITY_ATTRIBUTES* attributes, uint32_t protect,
                                    uint32_t maximumSizeHigh, uint32_t maximumSizeLow,
                                    const char16_t* name) override {
        return Track(inner_->CreateFileMappingW(attributes, protect, maximumSizeHigh, maximumSizeLow, name),
                     Kind::kMapping, name);
    }
    plat::Handle OpenFileMappingW(uint32_t access, bool inherit, const char16_t* name) override {
        return Track(inner_->OpenFileMappingW(access, inherit, name), Kind::kMapping, name);
    }

    void* MapViewOfFile(plat::Handle mapping, uint32_t access, uint32_t offsetHigh, uint32_t offsetLow,
                        size_t bytes) override {
        auto* real =
            static_cast<uint8_t*>(inner_->MapViewOfFile(mapping, access, offsetHigh, offsetLow, bytes));
        if (real == nullptr) {
            return nullptr;
        }
        plat::MEMORY_BASIC_INFORMATION info{};
        FUZZ_CHECK(inner_->VirtualQuery(real, &info, sizeof info) != 0, "a fresh view cannot be queried");
        View view;
        view.real = real;
        view.size = info.RegionSize;
        view.writable = (access & plat::FILE_MAP_WRITE) != 0;
        const auto handle = handles_.find(mapping);
        view.name = handle != handles_.end() ? handle->second.name : u"";
        view.copy.reset(new uint8_t[view.size]);
        std::memcpy(view.copy.get(), real, view.size);
        uint8_t* copy = view.copy.get();
        views_.emplace(copy, std::move(view));
        return copy;
    }
    bool UnmapViewOfFile(const void* address) override {
        const auto it = views_.find(static_cast<const uint8_t*>(address));
        if (it == views_.end()) {
            return inner_->UnmapViewOfFile(address);
        }
        View& view = it->second;
        if (view.writable) {
            std::memcpy(view.real, view.copy.get(), view.size);
        } else {
            FUZZ_CHECK(std::memcmp(view.real, view.copy.get(), view.size) == 0,
                       "a read-only view of " + fuzz::ToUtf8(view.name) + " was written");
        }
        const bool unmapped = inner_->UnmapViewOfFile(view.real);
        views_.erase(it);
        return unmapped;
    }
    size_t VirtualQuery(const void* address, plat::MEMORY_BASIC_INFORMATION* info, size_t size) override {
        const auto* at = static_cast<const uint8_t*>(address);
        for (auto& [copy, view] : views_) {
            if (at >= copy && at < copy + view.size) {
                const size_t answer = inner_->VirtualQuery(view.real + (at - copy), info, size);
                if (answer != 0) {
                    info->BaseAddress =
                        view.copy.get() + (static_cast<uint8_t*>(info->BaseAddress) - view.real);
                    info->AllocationBase = view.copy.get();
                }
                return answer;
            }
        }
        return inner_->VirtualQuery(address, info, size);
    }

    uint32_t WaitForSingleObject(plat::Handle handle, uint32_t) override {
        const auto it = handles_.find(handle);
        if (it == handles_.end()) {
            return inner_->WaitForSingleObject(handle, 0);
        }
        Tracked& object = it->second;
        if (object.kind == Kind::kMutex) {
            const bool busy = (commandMutexBusy && StartsWith(object.name, UTIL_COMMAND_MUTEX_PREFIX)) ||
                              (controlMutexBusy && StartsWith(object.name, UTIL_CONTROL_MUTEX_PREFIX));
            if (busy) {
                return plat::WAIT_TIMEOUT;
            }
            const uint32_t result = inner_->WaitForSingleObject(handle, 0);
            if (result == plat::WAIT_OBJECT_0 || result == plat::WAIT_ABANDONED) {
                ++object.held;
            }
            return result;
        }
        if (object.kind == Kind::kEvent && object.name == doneEvent && server) {
            return server(handle);
        }
        return inner_->WaitForSingleObject(handle, 0);
    }
    uint32_t WaitForMultipleObjects(uint32_t count, const plat::Handle* handles, bool waitAll,
                                    uint32_t) override {
        return inner_->WaitForMultipleObjects(count, handles, waitAll, 0);
    }

    bool CloseHandle(plat::Handle handle) override {
        const auto it = handles_.find(handle);
        if (it != handles_.end()) {
            FUZZ_CHECK(it->second.held == 0,
                       "a mutex was closed while still held: " + fuzz::ToUtf8(it->second.name));
            handles_.erase(it);
        }
        return inner_->CloseHandle(handle);
    }

    // The copy that the code has mapped of the named memory, or null.
    uint8_t* ClientView(const std::u16string& name, size_t* size) {
        for (auto& [copy, view] : views_) {
            if (view.name == name) {
                *size = view.size;
                return view.copy.get();
            }
        }
        return nullptr;
    }

    void CheckNothingLeft(const char* after) {
        for (const auto& [handle, object] : handles_) {
            fuzz::Fail(__FILE__, __LINE__, "no handle left",
                       std::string(after) + " left a handle of " + fuzz::ToUtf8(object.name) + " open");
        }
        for (const auto& [copy, view] : views_) {
            fuzz::Fail(__FILE__, __LINE__, "no view left",
                       std::string(after) + " left a view of " + fuzz::ToUtf8(view.name) + " mapped");
        }
    }

  private:
    enum class Kind { kEvent, kMutex, kMapping };
    struct Tracked {
        Kind kind;
        std::u16string name;
        int held = 0;
    };
    struct View {
        uint8_t* real = nullptr;
        size_t size = 0;
        bool writable = false;
        std::u16string name;
        std::unique_ptr<uint8_t[]> copy;
    };

    plat::Handle Track(plat::Handle handle, Kind kind, const char16_t* name) {
        if (handle != nullptr) {
            handles_[handle] = Tracked{kind, name != nullptr ? name : u"", 0};
        }
        return handle;
    }

    std::map<plat::Handle, Tracked> handles_;
    std::map<const uint8_t*, View> views_;
};

struct Services {
    PrinterSpooler spooler;
    WatchedObjects objects;
};

Services& Prepare() {
    static Services* services = [] {
        plat::sim::Machine& machine = fuzz::Machine();
        const bool configured = machine.SetConfig(u"machine", u"producttype", u"server") &&
                                machine.SetConfig(u"machine", u"terminalservices", u"1") &&
                                machine.SetConfig(u"sessions", u"0", u",connected") &&
                                machine.SetConfig(u"sessions", u"1", u"Anna,active") &&
                                machine.SetConfig(u"sessions", u"2", u"Bert,active") &&
                                machine.SetConfig(u"sessions", u"3", u"Cleo,disconnected");
        FUZZ_CHECK(configured, "the machine cannot be made a terminal server");
        plat::Platform& platform = plat::Current();
        auto* made = new Services{PrinterSpooler(platform.spooler), WatchedObjects(platform.objects)};
        platform.spooler = &made->spooler;
        platform.objects = &made->objects;
        uint32_t listed[32] = {};
        uint32_t count = 0;
        util_ListSessions(32, &count, listed);
        FUZZ_CHECK(count == 3 && listed[0] == 0 && listed[1] == 1 && listed[2] == 2,
                   "the machine lists " + std::to_string(count) + " sessions, not 0, 1 and 2");
        return made;
    }();
    return *services;
}

// A memory made here as the server makes it, with a view of our own.
struct Memory {
    std::u16string name;
    plat::Handle handle = nullptr;
    uint8_t* view = nullptr;
    size_t size = 0;

    bool exists() const { return view != nullptr; }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(view, view + size); }
    uint32_t Read32(size_t offset) const {
        uint32_t value = 0;
        std::memcpy(&value, view + offset, sizeof value);
        return value;
    }
    void Close(plat::Objects& objects) {
        if (view != nullptr) {
            objects.UnmapViewOfFile(view);
            view = nullptr;
        }
        if (handle != nullptr) {
            objects.CloseHandle(handle);
            handle = nullptr;
        }
    }
};

// A memory as the input describes it.
struct MemoryText {
    uint32_t size;
    uint16_t offset;
    std::string_view bytes;
};

MemoryText ReadMemory(Reader& in) {
    MemoryText text;
    text.size = std::max<uint32_t>(in.Take<uint32_t>() & kMemorySizeMask, 1);
    text.offset = in.Take<uint16_t>();
    text.bytes = in.Bytes(in.Take<uint16_t>());
    return text;
}

void MakeMemory(plat::Objects& objects, const std::u16string& name, const MemoryText& text, Memory* memory) {
    memory->name = name;
    memory->handle = objects.CreateFileMappingW(nullptr, plat::PAGE_READWRITE, 0, text.size, name.c_str());
    FUZZ_CHECK(memory->handle != nullptr && plat::GetLastError() != plat::ERROR_ALREADY_EXISTS,
               "the memory " + fuzz::ToUtf8(name) + " cannot be made anew (error " +
                   std::to_string(plat::GetLastError()) + ")");
    memory->view =
        static_cast<uint8_t*>(objects.MapViewOfFile(memory->handle, plat::FILE_MAP_ALL_ACCESS, 0, 0, 0));
    FUZZ_CHECK(memory->view != nullptr, "the memory " + fuzz::ToUtf8(name) + " cannot be mapped");
    memory->size = text.size;
    if (text.offset < text.size) {
        std::memcpy(memory->view + text.offset, text.bytes.data(),
                    std::min<size_t>(text.bytes.size(), text.size - text.offset));
    }
}

// The first ControlBlock's worth of a memory, zeros where it is shorter.
ControlBlock BlockOf(const Memory& memory) {
    ControlBlock block{};
    std::memcpy(&block, memory.view, std::min(memory.size, sizeof block));
    return block;
}

bool SameEntry(const ControlEntry& a, const ControlEntry& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::u16string StoredName(const ControlEntry& entry) {
    const char16_t* end = std::find(std::begin(entry.documentName), std::end(entry.documentName), u'\0');
    return std::u16string(entry.documentName, end);
}

// The entry that the rules pick: the printer's, stamped at or below the stamp and closer than
// 0xFFFFFF00, the nearest (the lower one on ties).
std::optional<size_t> RulePick(const ControlBlock& block, uint32_t stamp) {
    std::optional<size_t> picked;
    for (size_t i = 0; i < CONTROL_ENTRY_COUNT; ++i) {
        const ControlEntry& entry = block.entries[i];
        if (entry.printerHandle != kPrinterHandleValue || entry.stamp == 0 || entry.stamp > stamp ||
            stamp - entry.stamp >= kFarthestDistance) {
            continue;
        }
        if (!picked || stamp - entry.stamp < stamp - block.entries[*picked].stamp) {
            picked = i;
        }
    }
    return picked;
}

void CheckPick(const ControlBlock& block, uint32_t stamp, const char* what) {
    ControlEntry entry;
    std::memset(&entry, 0xCD, sizeof entry);
    const ControlEntry untouched = entry;
    const bool picked = util_PickControlEntry(&block, stamp, kPrinterHandle, &entry);
    const std::optional<size_t> expected = RulePick(block, stamp);
    FUZZ_CHECK(picked == expected.has_value(),
               std::string(what) + ": picked " + (picked ? "an" : "no") + " entry for stamp " + Hex(stamp));
    FUZZ_CHECK(!picked || SameEntry(entry, block.entries[*expected]),
               std::string(what) + ": the picked entry is not entry " + std::to_string(expected.value_or(9)));
    FUZZ_CHECK(picked || SameEntry(entry, untouched),
               std::string(what) + ": no entry picked, yet one written");
}

// What util_PutControlEntry's rules make of the block: the entry written and the block it belongs in.
void CheckPut(const ControlBlock& before, const ControlBlock& after, uint32_t session, uint32_t stamp,
              const std::u16string& document, const char* what) {
    ControlBlock start = before;
    if (start.signature != CONTROL_BLOCK_SIGNATURE) {
        start = ControlBlock{};
        start.signature = CONTROL_BLOCK_SIGNATURE;
    }
    std::optional<size_t> chosen;
    for (size_t i = 0; i < CONTROL_ENTRY_COUNT && !chosen; ++i) {
        if (start.entries[i].printerHandle == 0 || start.entries[i].stamp == 0) {
            chosen = i;
        }
    }
    if (!chosen) {
        auto distance = [&](size_t i) {
            const uint32_t difference = start.entries[i].stamp - stamp;
            return static_cast<uint32_t>(difference * difference);
        };
        chosen = 0;
        for (size_t i = 1; i < CONTROL_ENTRY_COUNT; ++i) {
            if (distance(i) > distance(*chosen)) {
                chosen = i;
            }
        }
    }
    FUZZ_CHECK(after.signature == CONTROL_BLOCK_SIGNATURE,
               std::string(what) + ": the block has no signature");
    for (size_t i = 0; i < CONTROL_ENTRY_COUNT; ++i) {
        if (i != *chosen) {
            FUZZ_CHECK(SameEntry(after.entries[i], start.entries[i]),
                       std::string(what) + ": entry " + std::to_string(i) + " changed, entry " +
                           std::to_string(*chosen) + " was to be written");
        }
    }
    const ControlEntry& entry = after.entries[*chosen];
    FUZZ_CHECK(
        entry.printerHandle == kPrinterHandleValue && entry.stamp == stamp && entry.sessionId == session,
        std::string(what) + ": entry " + std::to_string(*chosen) + " holds handle " +
            Hex(entry.printerHandle) + ", stamp " + Hex(entry.stamp) + ", session " +
            std::to_string(entry.sessionId));
    const auto end = std::find(std::begin(entry.documentName), std::end(entry.documentName), u'\0');
    FUZZ_CHECK(end != std::end(entry.documentName) &&
                   std::u16string(entry.documentName, end) == document.substr(0, UTIL_TEXT_CAPACITY - 1),
               std::string(what) + ": the document name is not the one given, cut to 259 characters");
}

// What a print server does while Render waits for its answer, as the input says.
struct Action {
    enum Kind : uint8_t { kTimeOuts, kAnswer, kLeave, kFail } kind = kAnswer;
    uint32_t timeOuts = 0;
    std::optional<std::array<uint32_t, 3>> results;
    std::optional<uint32_t> capacity;
    std::optional<uint8_t> fill;
};

std::vector<Action> ReadActions(Reader& in) {
    std::vector<Action> actions;
    while (!in.empty()) {
        Action action;
        action.kind = static_cast<Action::Kind>(in.Take<uint8_t>() % 4);
        if (action.kind == Action::kTimeOuts) {
            action.timeOuts = in.Take<uint8_t>() + 1u;
        } else if (action.kind == Action::kAnswer) {
            const uint8_t what = in.Take<uint8_t>();
            if ((what & 1) != 0) {
                action.results =
                    std::array<uint32_t, 3>{in.Take<uint32_t>(), in.Take<uint32_t>(), in.Take<uint32_t>()};
            }
            if ((what & 2) != 0) {
                action.capacity = in.Take<uint32_t>();
            }
            if ((what & 4) != 0) {
                action.fill = in.Take<uint8_t>();
            }
        }
        actions.push_back(action);
        if (action.kind != Action::kTimeOuts) {
            break;  // what follows an answer, a departure or a failure is never reached
        }
    }
    return actions;
}

// The input's memories, and our views of them.
struct Channel {
    std::map<uint32_t, Memory> control;  // by session
    Memory header;
    Memory data;

    void Close(plat::Objects& objects) {
        for (auto& [session, memory] : control) {
            memory.Close(objects);
        }
        header.Close(objects);
        data.Close(objects);
    }
    bool Running(uint32_t session) const {
        const auto it = control.find(session);
        return it != control.end() && it->second.exists();
    }
    // The control block that util_ReadControlBlock copies out, when it copies one.
    const Memory* Readable(uint32_t session) const {
        const auto it = control.find(session);
        return it != control.end() && it->second.exists() && it->second.size >= sizeof(ControlBlock)
                   ? &it->second
                   : nullptr;
    }
};

void CheckRead(const Channel& channel, uint32_t session, uint32_t stamp) {
    ControlBlock block;
    std::memset(&block, 0xCD, sizeof block);
    const ControlBlock untouched = block;
    const bool read = util_ReadControlBlock(kPrinterHandle, session, stamp, &block);
    Prepare().objects.CheckNothingLeft("util_ReadControlBlock");
    const Memory* memory = channel.Readable(session);
    if (memory == nullptr) {
        FUZZ_CHECK(!read && std::memcmp(&block, &untouched, sizeof block) == 0,
                   "util_ReadControlBlock of a missing or short control memory (session " +
                       std::to_string(session) + ") did not fail alone");
        return;
    }
    const ControlBlock stored = BlockOf(*memory);
    if (stored.signature != CONTROL_BLOCK_SIGNATURE) {
        const ControlBlock zero{};
        FUZZ_CHECK(!read && std::memcmp(&block, &zero, sizeof block) == 0,
                   "a control block with the signature " + Hex(stored.signature) + " did not read as empty");
        return;
    }
    FUZZ_CHECK(std::memcmp(&block, &stored, sizeof block) == 0,
               "the copied control block is not the server's");
    const bool holds = std::any_of(
        std::begin(stored.entries), std::end(stored.entries),
        [&](const ControlEntry& e) { return e.printerHandle != 0 && e.stamp != 0 && e.stamp <= stamp; });
    FUZZ_CHECK(read == holds, std::string("util_ReadControlBlock said ") + (read ? "true" : "false") +
                                  " for a block " + (holds ? "with" : "without") + " an entry up to " +
                                  Hex(stamp));
    CheckPick(block, stamp, "the copied block");
}

uint32_t RuleJobSession(const Channel& channel, uint32_t stamp, const std::u16string* document) {
    std::vector<ControlEntry> found;
    for (uint32_t session : kListedSessions) {
        const Memory* memory = channel.Readable(session);
        if (memory == nullptr) {
            continue;
        }
        const ControlBlock block = BlockOf(*memory);
        const bool holds =
            block.signature == CONTROL_BLOCK_SIGNATURE &&
            std::any_of(std::begin(block.entries), std::end(block.entries), [&](const ControlEntry& e) {
                return e.printerHandle != 0 && e.stamp != 0 && e.stamp <= stamp;
            });
        const std::optional<size_t> picked = holds ? RulePick(block, stamp) : std::nullopt;
        if (picked) {
            found.push_back(block.entries[*picked]);
        }
    }
    if (found.empty()) {
        return 0;
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const ControlEntry& a, const ControlEntry& b) { return a.stamp < b.stamp; });
    if (document != nullptr && !document->empty()) {
        for (const ControlEntry& entry : found) {
            if (stamp - entry.stamp > kStampWindow) {
                break;
            }
            if (StoredName(entry) == *document) {
                return entry.sessionId;
            }
        }
    }
    return found[0].sessionId;
}

void CheckRegister(Channel& channel, uint32_t session, uint32_t stamp, const std::u16string* document) {
    const auto it = channel.control.find(session);
    const Memory* memory = it != channel.control.end() && it->second.exists() ? &it->second : nullptr;
    const std::vector<uint8_t> before = memory != nullptr ? memory->Bytes() : std::vector<uint8_t>();
    const bool registered = util_RegisterDocument(kPrinterHandle, session, stamp,
                                                  document != nullptr ? document->c_str() : nullptr);
    Prepare().objects.CheckNothingLeft("util_RegisterDocument");
    const bool usable = memory != nullptr && memory->size >= sizeof(ControlBlock);
    FUZZ_CHECK(registered == usable,
               std::string("util_RegisterDocument said ") + (registered ? "true" : "false") +
                   " for a control memory of " +
                   (memory != nullptr ? std::to_string(memory->size) + " bytes" : "none"));
    if (memory == nullptr) {
        return;
    }
    const std::vector<uint8_t> after = memory->Bytes();
    if (!usable || Prepare().objects.controlMutexBusy) {
        FUZZ_CHECK(after == before, "a control memory was written without a registration");
        return;
    }
    FUZZ_CHECK(
        std::equal(before.begin() + sizeof(ControlBlock), before.end(), after.begin() + sizeof(ControlBlock)),
        "a registration wrote beyond the control block");
    ControlBlock blockBefore;
    ControlBlock blockAfter;
    std::memcpy(&blockBefore, before.data(), sizeof blockBefore);
    std::memcpy(&blockAfter, after.data(), sizeof blockAfter);
    CheckPut(blockBefore, blockAfter, session, stamp, document != nullptr ? *document : u"",
             "the registration");
}

// The caller's side of a command: its record and buffers.
struct Command {
    CommandRecord record{};
    std::unique_ptr<uint8_t[]> input;
    std::unique_ptr<uint8_t[]> output;
    uint32_t outputBytes = 0;

    static constexpr uint8_t kUntouched = 0xEE;
    static constexpr uint32_t kNoResult = 0xDEADBEEF;
};

void CheckRender(Channel& channel, uint32_t session, const std::vector<Action>& actions, Command& command) {
    WatchedObjects& objects = Prepare().objects;
    const CommandRecord given = command.record;
    const bool needsData = (given.inputLength != 0 && command.input != nullptr) ||
                           (given.outputCapacity != 0 && command.output != nullptr);
    const uint32_t capacityBefore = channel.header.exists() && channel.header.size >= sizeof(CommandHeader)
                                        ? channel.header.Read32(offsetof(CommandHeader, dataCapacity))
                                        : 0;
    const std::vector<uint8_t> headerBefore =
        channel.header.exists() ? channel.header.Bytes() : std::vector<uint8_t>();
    const std::vector<uint8_t> dataBefore =
        channel.data.exists() ? channel.data.Bytes() : std::vector<uint8_t>();
    const bool headerFits = channel.header.exists() && channel.header.size >= sizeof(CommandHeader);
    const bool dataFitsBefore = !needsData || (channel.data.exists() && capacityBefore <= channel.data.size);
    const bool headerWritten = channel.Running(session) && !objects.commandMutexBusy && headerFits;
    const bool reachesWait = headerWritten && dataFitsBefore;

    // The server's side: what it is given, what it answers.
    size_t next = 0;
    uint32_t pendingTimeOuts = 0;
    uint32_t timedOut = 0;
    uint32_t waits = 0;
    bool left = false;
    bool failed = false;
    bool answered = false;
    uint32_t answeredResults[3] = {};
    uint32_t capacityAfter = 0;
    std::vector<uint8_t> dataAnswered;
    const uint32_t inputSent = std::min(given.inputLength, capacityBefore);
    objects.doneEvent = ObjectName(UTIL_COMMAND_DONE_PREFIX, session);
    objects.server = [&](plat::Handle done) -> uint32_t {
        FUZZ_CHECK(!left, "Render waited again after its server had left");
        FUZZ_CHECK(!answered, "Render waited again after the answer");
        ++waits;
        if (waits == 1) {
            size_t headerSize = 0;
            const uint8_t* header = objects.ClientView(channel.header.name, &headerSize);
            FUZZ_CHECK(header != nullptr, "the header is not mapped while Render waits");
            FUZZ_CHECK(std::memcmp(header, &given, COMMAND_COPY_BYTES) == 0,
                       "the header does not hold the record's first 1128 bytes as the caller gave them");
            if (given.inputLength != 0 && command.input != nullptr) {
                size_t dataSize = 0;
                const uint8_t* data = objects.ClientView(channel.data.name, &dataSize);
                FUZZ_CHECK(
                    data != nullptr && inputSent <= dataSize &&
                        std::memcmp(data, command.input.get(), inputSent) == 0,
                    "the data memory does not hold the input cut to " + std::to_string(inputSent) + " bytes");
            }
        }
        if (pendingTimeOuts == 0 && next < actions.size() && actions[next].kind == Action::kTimeOuts) {
            pendingTimeOuts = actions[next++].timeOuts;
        }
        if (pendingTimeOuts > 0) {
            --pendingTimeOuts;
            ++timedOut;
            return plat::WAIT_TIMEOUT;
        }
        const Action action = next < actions.size() ? actions[next++] : Action{};
        switch (action.kind) {
            case Action::kLeave:
                channel.control[session].Close(objects.real());
                left = true;
                return plat::WAIT_TIMEOUT;
            case Action::kFail:
                failed = true;
                return plat::WAIT_FAILED;
            default:
                break;
        }
        // Writes into the memory as the server would: the code's view sees it as well as ours.
        auto write = [&](Memory& memory, size_t offset, const void* bytes, size_t count) {
            std::memcpy(memory.view + offset, bytes, count);
            size_t size = 0;
            if (uint8_t* client = objects.ClientView(memory.name, &size)) {
                std::memcpy(client + offset, bytes, count);
            }
        };
        if (action.results) {
            write(channel.header, offsetof(CommandHeader, result1), action.results->data(), 12);
        }
        if (action.capacity) {
            write(channel.header, offsetof(CommandHeader, dataCapacity), &*action.capacity, 4);
        }
        if (action.fill && channel.data.exists()) {
            const std::vector<uint8_t> filled(channel.data.size, *action.fill);
            write(channel.data, 0, filled.data(), filled.size());
        }
        // What the memories hold as the code sees them (its views hold what it wrote itself).
        auto seen = [&](const Memory& memory) {
            size_t size = 0;
            const uint8_t* client = objects.ClientView(memory.name, &size);
            return client != nullptr ? std::vector<uint8_t>(client, client + size) : memory.Bytes();
        };
        const std::vector<uint8_t> header = seen(channel.header);
        std::memcpy(answeredResults, header.data() + offsetof(CommandHeader, result1),
                    sizeof answeredResults);
        std::memcpy(&capacityAfter, header.data() + offsetof(CommandHeader, dataCapacity),
                    sizeof capacityAfter);
        dataAnswered = channel.data.exists() ? seen(channel.data) : std::vector<uint8_t>();
        answered = true;
        objects.real().SetEvent(done);
        return objects.real().WaitForSingleObject(done, 0);
    };

    const bool rendered =
        Render(session, kPrinter, &command.record, command.input.get(), command.output.get());
    objects.server = nullptr;
    objects.CheckNothingLeft("Render");

    FUZZ_CHECK((waits > 0) == reachesWait,
               std::string("Render ") + (waits > 0 ? "waited" : "did not wait") +
                   " for an answer, yet the server " +
                   (channel.Running(session) || left ? "runs" : "does not run") + ", the header is " +
                   (headerFits ? "whole" : "short or missing") + " and the data memory " +
                   (dataFitsBefore ? "fits" : "does not fit"));
    // Without an answer, a departure or a failed wait, Render gives up only outside session 0, after the
    // 181st wait.
    if (reachesWait && !answered && !left && !failed) {
        FUZZ_CHECK(session != 0 && timedOut == kDoneLimitWaits,
                   "Render stopped waiting after " + std::to_string(timedOut) + " time-outs in session " +
                       std::to_string(session));
    }
    const bool dataFitsAfter = !needsData || capacityAfter <= channel.data.size;
    const bool expected = reachesWait && answered && dataFitsAfter;
    FUZZ_CHECK(rendered == expected,
               std::string("Render said ") + (rendered ? "true" : "false") +
                   (answered ? " after an answer with the data capacity " + std::to_string(capacityAfter)
                             : std::string(" without an answer")));

    const CommandRecord& record = command.record;
    if (headerWritten) {
        FUZZ_CHECK(std::memcmp(channel.header.view, &given, COMMAND_COPY_BYTES) == 0,
                   "the header does not keep the record as the caller gave it");
    } else if (channel.header.exists()) {
        FUZZ_CHECK(channel.header.Bytes() == headerBefore, "a header that was not used was written");
    }
    if (needsData && !dataFitsBefore && channel.data.exists()) {
        FUZZ_CHECK(channel.data.Bytes() == dataBefore, "a data memory smaller than its capacity was written");
    }
    FUZZ_CHECK(std::memcmp(record.contents, given.contents, offsetof(CommandRecord, inputLength)) == 0 &&
                   std::memcmp(record.lastContents, given.lastContents, sizeof given.lastContents) == 0,
               "Render changed the record's contents");
    if (!rendered) {
        FUZZ_CHECK(record.result1 == Command::kNoResult && record.result2 == Command::kNoResult &&
                       record.result3 == Command::kNoResult,
                   "a failed command changed the record's results");
        FUZZ_CHECK(std::all_of(command.output.get(), command.output.get() + command.outputBytes,
                               [](uint8_t b) { return b == Command::kUntouched; }),
                   "a failed command wrote output");
        return;
    }
    FUZZ_CHECK(record.result1 == answeredResults[0] && record.result2 == answeredResults[1] &&
                   record.result3 == answeredResults[2],
               "the record's results are not the header's");
    const bool hasInput = given.inputLength != 0 && command.input != nullptr;
    FUZZ_CHECK(record.inputLength == (hasInput ? inputSent : given.inputLength),
               "the record's input length is " + std::to_string(record.inputLength));
    const uint32_t copied = std::min(given.outputCapacity, capacityAfter);
    FUZZ_CHECK(record.outputCapacity == copied, "the record's output capacity is " +
                                                    std::to_string(record.outputCapacity) + ", not " +
                                                    std::to_string(copied));
    if (command.output != nullptr && copied != 0) {
        FUZZ_CHECK(copied <= command.outputBytes && copied <= dataAnswered.size() &&
                       std::memcmp(command.output.get(), dataAnswered.data(), copied) == 0,
                   "the output is not the data memory's first " + std::to_string(copied) + " bytes");
    }
    const uint32_t written = command.output != nullptr ? copied : 0;
    FUZZ_CHECK(std::all_of(command.output.get() + std::min(written, command.outputBytes),
                           command.output.get() + command.outputBytes,
                           [](uint8_t b) { return b == Command::kUntouched; }),
               "Render wrote output beyond the " + std::to_string(written) + " bytes copied");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Services& services = Prepare();
    WatchedObjects& objects = services.objects;
    plat::Objects& real = objects.real();
    Reader in(data, size);

    const uint8_t flags = in.Take<uint8_t>();
    objects.commandMutexBusy = (flags & 1) != 0;
    objects.controlMutexBusy = (flags & 2) != 0;
    const uint8_t sessions = in.Take<uint8_t>();
    const uint32_t session = kSessions[sessions & 3];
    const uint32_t commandSession = kSessions[(sessions >> 2) & 3];
    const uint32_t stamp = in.Take<uint32_t>();
    const uint32_t registerStamp = in.Take<uint32_t>();
    const std::string_view units = in.Bytes(2 * (in.Take<uint16_t>() % kMostDocumentName));
    std::u16string name(units.size() / 2, u'\0');
    std::memcpy(name.data(), units.data(), 2 * name.size());
    name.resize(std::find(name.begin(), name.end(), u'\0') - name.begin());  // the text the code sees
    const std::u16string* document = (flags & 16) != 0 ? nullptr : &name;

    Channel channel;
    for (uint8_t count = in.Take<uint8_t>() % 5; count > 0; --count) {
        const uint32_t memorySession = kSessions[in.Take<uint8_t>() & 3];
        const uint8_t mark = in.Take<uint8_t>();
        const MemoryText text = ReadMemory(in);
        if (channel.control.count(memorySession) != 0) {
            continue;  // a session has one control memory: the first one given
        }
        Memory& memory = channel.control[memorySession];
        MakeMemory(real, ObjectName(UTIL_CONTROL_MEMORY_PREFIX, memorySession), text, &memory);
        for (size_t i = 0; i < CONTROL_ENTRY_COUNT; ++i) {
            const size_t at = offsetof(ControlBlock, entries) + i * sizeof(ControlEntry);
            if ((mark & (1u << i)) != 0 && at + 4 <= memory.size) {
                std::memcpy(memory.view + at, &kPrinterHandleValue, 4);
            }
        }
    }
    const uint8_t present = in.Take<uint8_t>();
    if ((present & 1) != 0) {
        MakeMemory(real, ObjectName(UTIL_COMMAND_HEADER_PREFIX, commandSession), ReadMemory(in),
                   &channel.header);
    }
    if ((present & 2) != 0) {
        MakeMemory(real, ObjectName(UTIL_COMMAND_DATA_PREFIX, commandSession), ReadMemory(in), &channel.data);
    }

    Command command;
    const uint32_t code = in.Take<uint32_t>();
    const uint32_t inputLength = in.Take<uint32_t>();
    const uint32_t outputCapacity = in.Take<uint32_t>();
    const uint8_t seed = in.Take<uint8_t>();
    auto* bytes = reinterpret_cast<uint8_t*>(&command.record);
    for (size_t i = 0; i < sizeof command.record; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    command.record.command = code;
    command.record.inputLength = inputLength;
    command.record.outputCapacity = outputCapacity;
    command.record.result1 = command.record.result2 = command.record.result3 = Command::kNoResult;
    if ((flags & 4) != 0) {
        const uint32_t n = std::min(inputLength, kMostBuffer);
        command.input.reset(new uint8_t[n]);
        for (uint32_t i = 0; i < n; ++i) {
            command.input[i] = static_cast<uint8_t>(i * 13 + 5);
        }
    }
    if ((flags & 8) != 0) {
        command.outputBytes = std::min(outputCapacity, kMostBuffer);
        command.output.reset(new uint8_t[command.outputBytes]);
        std::memset(command.output.get(), Command::kUntouched, command.outputBytes);
    }
    const std::vector<Action> actions = ReadActions(in);

    // A block as the server left it, in the caller's memory.
    if (!channel.control.empty()) {
        const Memory& first = channel.control.begin()->second;
        const ControlBlock found = BlockOf(first);
        CheckPick(found, stamp, "the block as found");
        ControlBlock written = found;
        util_PutControlEntry(&written, kPrinterHandle, session, registerStamp,
                             document != nullptr ? document->c_str() : nullptr);
        CheckPut(found, written, session, registerStamp, document != nullptr ? *document : u"",
                 "util_PutControlEntry");
    }
    CheckRead(channel, session, stamp);
    const uint32_t found = util_FindJobSession(stamp, kPrinterHandle,
                                               document != nullptr ? document->c_str() : nullptr, u"system");
    objects.CheckNothingLeft("util_FindJobSession");
    const uint32_t expected = RuleJobSession(channel, stamp, document);
    FUZZ_CHECK(found == expected, "util_FindJobSession found session " + std::to_string(found) + ", not " +
                                      std::to_string(expected));
    CheckRegister(channel, session, registerStamp, document);
    CheckRender(channel, commandSession, actions, command);

    channel.Close(real);
    return 0;
}

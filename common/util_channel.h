// The client side of the print server channel. One print server ("dorvosrv.exe" in the install folder)
// runs per printer and logon session; its kernel objects are named after both:
//
//   "Global\dorvoctrlmem40"   shared memory, a ControlBlock (created by the server; while it exists the
//                             server runs): the documents being printed and their sessions
//   "Global\dorvoctrlfree40"  mutex guarding writes to the control block
//   "Global\dorvoapifree40"   mutex: one command at a time
//   "Global\dorvoapiexec40"   event set by the client: a command is ready
//   "Global\dorvoapidone40"   event set by the server: the command is done
//   "Global\dorvoapiheader40" shared memory, a CommandHeader (created by the server)
//   "Global\dorvoapidata40"   shared memory of the header's data capacity (created by the server)
//   "Global\dorvoloaded"      event the server sets once it is loaded
//   "Global\dorvoapiexit40"   event that tells the server to leave
//
// Memories written by the server are read only within the size of their view: a control memory shorter
// than a ControlBlock, a header shorter than a CommandHeader, or a data capacity beyond the data memory's
// size fails the operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

constexpr uint32_t ONDEMAND_SESSION_ID = 98764321;
constexpr uint32_t CONTROL_BLOCK_SIGNATURE = 0xABEF4832;
constexpr uint32_t CONTROL_ENTRY_COUNT = 5;
// The command code that may start a server.
constexpr uint32_t COMMAND_START_SERVER = 12;

inline constexpr char16_t UTIL_CONTROL_MEMORY_PREFIX[] = u"Global\\dorvoctrlmem40";
inline constexpr char16_t UTIL_CONTROL_MUTEX_PREFIX[] = u"Global\\dorvoctrlfree40";
inline constexpr char16_t UTIL_COMMAND_MUTEX_PREFIX[] = u"Global\\dorvoapifree40";
inline constexpr char16_t UTIL_COMMAND_READY_PREFIX[] = u"Global\\dorvoapiexec40";
inline constexpr char16_t UTIL_COMMAND_DONE_PREFIX[] = u"Global\\dorvoapidone40";
inline constexpr char16_t UTIL_COMMAND_HEADER_PREFIX[] = u"Global\\dorvoapiheader40";
inline constexpr char16_t UTIL_COMMAND_DATA_PREFIX[] = u"Global\\dorvoapidata40";
inline constexpr char16_t UTIL_LOADED_EVENT_PREFIX[] = u"Global\\dorvoloaded";
inline constexpr char16_t UTIL_EXIT_EVENT_PREFIX[] = u"Global\\dorvoapiexit40";

// One registered document.
struct ControlEntry {
    uint32_t printerHandle;  // the 32-bit value of the registering component's
                             // printer handle; 0: free
    uint32_t stamp;          // the registering component's time stamp; 0: free
    char16_t documentName[260];
    uint32_t sessionId;
};
static_assert(sizeof(ControlEntry) == 532, "ControlEntry is 532 bytes");

// The control memory of a server.
struct ControlBlock {
    uint32_t signature;
    ControlEntry entries[CONTROL_ENTRY_COUNT];
};
static_assert(sizeof(ControlBlock) == 2664, "ControlBlock is 2664 bytes");

// The caller's command; apart from the fields named here its contents are
// agreed between the caller and the server.
struct CommandRecord {
    uint8_t contents[1092];
    uint32_t command;
    uint8_t moreContents[4];
    uint32_t inputLength;     // bytes
    uint32_t outputCapacity;  // bytes
    uint8_t lastContents[20];
    uint32_t result1;
    uint32_t result2;
    uint32_t result3;
};
static_assert(sizeof(CommandRecord) == 1140, "CommandRecord is 1140 bytes");

// The shared memory of a command.
constexpr size_t COMMAND_COPY_BYTES = 1128;  // the part of the record the client copies in
struct CommandHeader {
    uint8_t record[COMMAND_COPY_BYTES];
    uint32_t result1;
    uint32_t result2;
    uint32_t result3;
    uint32_t dataCapacity;  // bytes of the data memory, written by the server
};
static_assert(sizeof(CommandHeader) == 1144, "CommandHeader is 1144 bytes");

// The security attributes of every event and mutex this system creates: not
// inherited, with an access list that grants full access to the local system
// account, the Administrators group and interactive users.
class util_SharedSecurity {
  public:
    util_SharedSecurity();
    ~util_SharedSecurity();
    util_SharedSecurity(const util_SharedSecurity&) = delete;
    util_SharedSecurity& operator=(const util_SharedSecurity&) = delete;

    // Null when the descriptor could not be built.
    const plat::SECURITY_ATTRIBUTES* get() const { return built_ ? &attributes_ : nullptr; }

  private:
    static constexpr size_t kSids = 3;
    void* sids_[kSids] = {};
    alignas(uint32_t) uint8_t acl_[128] = {};
    plat::SECURITY_DESCRIPTOR descriptor_{};
    plat::SECURITY_ATTRIBUTES attributes_{};
    bool built_ = false;
};

// prefix + the printer name without spaces and with ASCII capitals made small +
// the session in decimal, into name (260). The result of util_FormatString.
uint32_t util_SessionObjectName(const char16_t* prefix, const char16_t* printerName, uint32_t sessionId,
                                char16_t* name);

bool util_ServerRunning(const char16_t* printerName, uint32_t sessionId);
// True when the server runs already or its program was started (the command
// line may not be cut).
bool util_StartServer(const char16_t* printerName, uint32_t sessionId);
plat::Handle util_CreateLoadedEvent(const char16_t* printerName, uint32_t sessionId);
plat::Handle util_OpenLoadedEvent(const char16_t* printerName, uint32_t sessionId);

// The name of the printer behind the handle into name (260); empty when the
// printer cannot be queried.
void util_PrinterNameOfHandle(plat::Handle printer, char16_t* name);

// Registers a document in the control block of the printer's server in the
// session. False when the server does not run or its objects cannot be opened
// (true also when the mutex could not be had).
bool util_RegisterDocument(plat::Handle printer, uint32_t sessionId, uint32_t stamp,
                           const char16_t* documentName);
void util_PutControlEntry(ControlBlock* block, plat::Handle printer, uint32_t sessionId, uint32_t stamp,
                          const char16_t* documentName);
// Copies the server's control block; true when it holds an entry that is not
// newer than stamp.
bool util_ReadControlBlock(plat::Handle printer, uint32_t sessionId, uint32_t stamp, ControlBlock* block);
// The printer's entry nearest below or at stamp.
bool util_PickControlEntry(const ControlBlock* block, uint32_t stamp, plat::Handle printer,
                           ControlEntry* entry);
// Ascending stamps; equal stamps keep their order.
void util_SortEntriesByStamp(ControlEntry* entries, size_t count);
// The session a print job of the printer belongs to.
uint32_t util_FindJobSession(uint32_t stamp, plat::Handle printer, const char16_t* documentName,
                             const char16_t* userName);

// Hands a command with its input to the printer's server in the session and
// waits for its results; a command with code 12 starts a server when none runs.
// True when the server answered.
bool util_SendCommandToServer(uint32_t sessionId, const char16_t* printerName, CommandRecord* record,
                              const void* input, void* output);
bool Render(uint32_t sessionId, const char16_t* printerName, CommandRecord* record, const void* input,
            void* output);

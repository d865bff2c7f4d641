// The simulated spooler's state, kept in files under the machine's "spooler/" folder so that every
// process of the machine sees one spooler. A call of the spooler takes the lock (shared to read,
// exclusive to change), brings the state that the process keeps up to date with the files (reading again
// only the files that another process or a person changed since), works on it and, when it changed
// something, writes the files whose text changed before the lock is released.
//
//   spooler/monitors.ini   the monitors that were added (the built-in "Local Port" is not stored)
//   spooler/drivers.ini    the installed drivers and their files (names inside the version folder)
//   spooler/printers.ini   the printers in the order of creation, with their global device modes
//   spooler/forms.ini      the forms added by users (the built-in forms are not stored)
//   spooler/users.ini      per user: the default printer, the per-user device modes, the printers whose
//                          administer right the user lost
//
// The files are UTF-8 INI files; every value is written in double quotes with "\\", "\r" and "\n"
// escapes, device modes as hexadecimal bytes. Each file opens with the line "; spooler state, format 2"
// and closes with the line "; end of the spooler state": a file that opens so and lacks the closing line
// was cut short and is refused. Lines added by hand after the closing line are read too. Files of the
// earlier format (a UTF-8 byte-order mark, no opening or closing line) are read as they always were, and
// written in this format by the next change.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/host_fs.h"

namespace plat::sim {

class Machine;

struct SpoolerMonitor {
    std::u16string name;
    std::u16string environment;
    std::u16string library;
    std::vector<std::u16string> ports;
    bool builtIn = false;
};

struct SpoolerDriver {
    std::u16string name;
    std::u16string environment;
    uint32_t version = 3;
    // File names inside the version folder.
    std::u16string driverFile;
    std::u16string dataFile;
    std::u16string configFile;
    std::u16string helpFile;  // empty: none
    std::vector<std::u16string> dependentFiles;
    std::optional<std::u16string> monitorName;
    std::optional<std::u16string> defaultDataType;
};

struct SpoolerPrinter {
    uint64_t id = 0;  // never reused, so that a handle cannot reach a later printer of the same name
    std::u16string name;
    std::optional<std::u16string> shareName;
    std::u16string port;
    std::u16string driver;
    std::optional<std::u16string> comment;
    std::optional<std::u16string> location;
    std::optional<std::u16string> sepFile;
    std::u16string printProcessor;
    std::optional<std::u16string> dataType;
    std::optional<std::u16string> parameters;
    uint32_t attributes = 0;
    uint32_t priority = 0;
    uint32_t defaultPriority = 0;
    uint32_t startTime = 0;
    uint32_t untilTime = 0;
    std::vector<uint8_t> devMode;  // the global default: DEVMODEW and its private bytes
};

struct SpoolerUserDevMode {
    std::u16string printer;
    std::u16string user;
    std::vector<uint8_t> devMode;
};

// A form added through AddFormW; sizes in thousandths of a millimetre.
struct SpoolerForm {
    std::u16string name;
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct SpoolerUser {
    std::u16string name;
    std::u16string defaultPrinter;  // empty: none
};

// A printer that one user may not administer.
struct SpoolerDenial {
    std::u16string printer;
    std::u16string user;
};

// Where the spooler's lookups of printers find them quickly; built by the owner of a state that it does
// not change in between (see SpoolerState::BuildIndex). A copy of a state has no index.
class SpoolerPrinterIndex {
  public:
    SpoolerPrinterIndex() = default;
    SpoolerPrinterIndex(const SpoolerPrinterIndex&) {}
    SpoolerPrinterIndex& operator=(const SpoolerPrinterIndex&) {
        Clear();
        return *this;
    }
    bool built() const { return built_; }
    void Build(const std::vector<SpoolerPrinter>& printers);
    void Clear();
    // Positions in the printers the index was built from (given again); none when missing.
    std::optional<size_t> ByName(std::u16string_view name, const std::vector<SpoolerPrinter>& printers) const;
    std::optional<size_t> ById(uint64_t id, const std::vector<SpoolerPrinter>& printers) const;

  private:
    bool built_ = false;
    // Tables of open addressing: a position in the printers plus one in each used slot, 0 in a free one;
    // by the hash of the name with letter case folded, and by the hash of the id.
    std::vector<uint32_t> byName_;
    std::vector<uint32_t> byId_;
};

struct SpoolerState {
    uint64_t nextPrinterId = 1;
    std::vector<SpoolerMonitor> monitors;  // the built-in monitor first
    std::vector<SpoolerDriver> drivers;
    std::vector<SpoolerPrinter> printers;
    std::vector<SpoolerForm> forms;
    std::vector<SpoolerUser> users;
    std::vector<SpoolerUserDevMode> userDevModes;
    std::vector<SpoolerDenial> denials;

    // Lookups by name, letter case ignored; null when missing.
    SpoolerMonitor* FindMonitor(std::u16string_view name);
    const SpoolerMonitor* FindMonitor(std::u16string_view name) const;
    SpoolerDriver* FindDriver(std::u16string_view name);
    const SpoolerDriver* FindDriver(std::u16string_view name) const;
    SpoolerPrinter* FindPrinter(std::u16string_view name);
    const SpoolerPrinter* FindPrinter(std::u16string_view name) const;
    SpoolerPrinter* FindPrinterById(uint64_t id);
    const SpoolerPrinter* FindPrinterById(uint64_t id) const;
    SpoolerUser* FindUser(std::u16string_view name);
    const SpoolerUser* FindUser(std::u16string_view name) const;
    SpoolerUser& User(std::u16string_view name);  // added when missing
    SpoolerUserDevMode* FindUserDevMode(std::u16string_view printer, std::u16string_view user);
    const SpoolerUserDevMode* FindUserDevMode(std::u16string_view printer, std::u16string_view user) const;
    bool IsDenied(std::u16string_view printer, std::u16string_view user) const;
    // The monitor that provides a port, or null.
    const SpoolerMonitor* MonitorOfPort(std::u16string_view port) const;

    // The printer lookups go through an index while one is built; whoever builds it drops it before
    // changing the printers (the lookups then scan, as they do in a state without an index).
    void BuildIndex() { printerIndex.Build(printers); }
    void DropIndex() { printerIndex.Clear(); }
    SpoolerPrinterIndex printerIndex;
};

// The built-in monitor of a fresh machine.
SpoolerMonitor BuiltInLocalPortMonitor();

// The lock that serialises the machine's processes around the spooler's state, for the lifetime of the
// object: shared for readers, exclusive for a change. It waits at most HostLockWait(); held() tells
// whether it was had.
class SpoolerLock {
  public:
    explicit SpoolerLock(const Machine& machine, bool exclusive = true);
    bool held() const { return held_; }

  private:
    HostLockFile file_;
    bool held_ = false;
};

// Loads the state (a machine without state files has a fresh spooler). False, with a reason, when a
// state file cannot be read, was cut short or does not make sense; nothing is then to be saved over it.
bool LoadSpoolerState(const Machine& machine, SpoolerState* state, std::string* error);
// Writes every state file.
bool SaveSpoolerState(const Machine& machine, const SpoolerState& state, std::string* error);

// Where the record of a printer lies in spooler/printers.ini (offsets in the file): its section's name and
// the lines of its keys (those of the first section of that name).
struct SpoolerRecordPlace {
    size_t nameBegin = 0;
    size_t nameSize = 0;
    size_t bodyBegin = 0;
    size_t bodyEnd = 0;
    bool unread = false;  // only the printer's id and name are read from it
};

// The state as one process keeps it between the spooler's calls, with the lock around each call.
// Not for use by several threads at once: the spooler serialises its calls in the process.
//
// A process mostly reaches a few printers of many, so the records of printers.ini are read when a call
// reaches them: after a shared Open, a printer of state() may hold only its id and name until
// ReadRecord (or ReadRecords) has read the rest. A shared Open that has to read printers.ini reads it in
// pieces and keeps of it only where each record is; a record is read from the file (kept open) when it is
// reached. An exclusive Open reads the whole file and every record, so that a change works on whole
// records and writes them all. A file cut short is refused whole at Open; a record that makes no sense is
// refused by the call that reaches it (and by every change).
class SpoolerStore {
  public:
    enum class Opened { kOk, kBusy, kDamaged };

    explicit SpoolerStore(const Machine& machine);
    ~SpoolerStore();
    SpoolerStore(const SpoolerStore&) = delete;
    SpoolerStore& operator=(const SpoolerStore&) = delete;

    // Takes the lock (exclusive to change the state), waiting at most HostLockWait(), and reads again the
    // files that changed since this process last read or wrote them. kBusy when another process held the
    // lock all that time, kDamaged when a file cannot be read or makes no sense; *error says why, and the
    // lock is then not held. everyRecord: the caller reads every printer's record (as a change does), so
    // printers.ini is read whole at once.
    Opened Open(bool exclusive, std::string* error, bool everyRecord = false);
    // Reads the rest of the record of a printer of state() (when not read yet), or of every printer.
    // False with a reason when the record makes no sense; the printer then stays as it was.
    bool ReadRecord(const SpoolerPrinter& printer, std::string* error);
    bool ReadRecords(std::string* error);
    // Writes the files whose text the changes made since Open changed; false with a reason when one
    // cannot be written (what the files then hold is read again by the next Open).
    bool Save(std::string* error);
    // Lets go of the lock. Changes that were not saved are forgotten: the next Open reads the files again.
    void Close();

    const SpoolerState& state() const { return state_; }
    // The state to change; only within an exclusive Open.
    SpoolerState& Change();

  private:
    struct FileCopy;
    static constexpr size_t kFiles = 5;

    bool Refresh(size_t file, bool whole, std::string* error);
    void ForgetAll();
    void CloseFolder();

    std::string folder_;
    HostLockFile lock_;
    int folderFd_ = -1;  // the state folder, in which the files are looked at
    SpoolerState state_;
    std::array<std::unique_ptr<FileCopy>, kFiles> files_;
    // One for each of state_.printers while records are unread (in the kept text of printers.ini);
    // empty once every record is read.
    std::vector<SpoolerRecordPlace> places_;
    size_t unread_ = 0;
    bool open_ = false;
    bool changed_ = false;
};

// How many bytes a process reads of spooler/printers.ini at a time when it reads the file in pieces (64 KiB;
// tests make it small, so that lines fall across pieces in every way).
void SetSpoolerReadPiece(size_t bytes);

// Hexadecimal text of bytes and back (false on a malformed text).
std::u16string HexOfBytes(const std::vector<uint8_t>& bytes);
bool BytesOfHex(std::u16string_view hex, std::vector<uint8_t>* bytes);

}  // namespace plat::sim

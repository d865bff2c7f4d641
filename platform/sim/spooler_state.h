// The simulated spooler's state, kept in files under the machine's "spooler/" folder so that every
// process of the machine sees one spooler. Each call of the spooler takes the lock, loads the state,
// works on it and, when it changed something, saves it before the lock is released.
//
//   spooler/monitors.ini   the monitors that were added (the built-in "Local Port" is not stored)
//   spooler/drivers.ini    the installed drivers and their files (names inside the version folder)
//   spooler/printers.ini   the printers in the order of creation, with their global device modes
//   spooler/forms.ini      the forms added by users (the built-in forms are not stored)
//   spooler/users.ini      per user: the default printer, the per-user device modes, the printers whose
//                          administer right the user lost
//
// The files are UTF-8 INI files; every value is written in double quotes with "\\", "\r" and "\n"
// escapes, device modes as hexadecimal bytes.
#pragma once

#include <cstdint>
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
    SpoolerDriver* FindDriver(std::u16string_view name);
    SpoolerPrinter* FindPrinter(std::u16string_view name);
    SpoolerPrinter* FindPrinterById(uint64_t id);
    SpoolerUser* FindUser(std::u16string_view name);
    SpoolerUser& User(std::u16string_view name);  // added when missing
    SpoolerUserDevMode* FindUserDevMode(std::u16string_view printer, std::u16string_view user);
    bool IsDenied(std::u16string_view printer, std::u16string_view user) const;
    // The monitor that provides a port, or null.
    const SpoolerMonitor* MonitorOfPort(std::u16string_view port) const;
};

// The built-in monitor of a fresh machine.
SpoolerMonitor BuiltInLocalPortMonitor();

// The lock that serialises the machine's processes around the spooler's state.
class SpoolerLock {
  public:
    explicit SpoolerLock(const Machine& machine);

  private:
    static std::string LockFile(const Machine& machine);
    HostLock lock_;
};

// Loads the state (a machine without state files has a fresh spooler). False, with a reason, when a
// state file cannot be read or does not make sense; nothing is then to be saved over it.
bool LoadSpoolerState(const Machine& machine, SpoolerState* state, std::string* error);
bool SaveSpoolerState(const Machine& machine, const SpoolerState& state, std::string* error);

// Hexadecimal text of bytes and back (false on a malformed text).
std::u16string HexOfBytes(const std::vector<uint8_t>& bytes);
bool BytesOfHex(std::u16string_view hex, std::vector<uint8_t>* bytes);

}  // namespace plat::sim

// The simulated Windows machine: a folder on the host that holds one Windows XP machine.
//
//   machine.ini   what the machine is (version, edition, users and sessions, the account of the
//                 process, the spooler service)
//   drive_c/      drive C:, laid out as an English Windows XP
//   spooler/      the spooler's state, shared by every process of the machine
//   processes/    the machine's running processes (platform/sim/process_table.h)
//   debug.log     debugger output;  ui.log  message boxes and dialogs;  clock.log  the pauses taken
//
// Windows paths map onto drive_c/ (C:) and onto the host's own file system (Z:, read-only); each
// component is found without regard to letter case, and ".." stops at the drive's root.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_disk.h"
#include "platform/sim/resolved_paths.h"

namespace plat::sim {

// A logon session of the machine ([sessions] in machine.ini).
struct MachineSession {
    uint32_t id = 0;
    std::u16string user;               // empty when nobody is logged on to it
    std::u16string state = u"active";  // active, connected, disconnected, ... (the WTS states' names)
};

// What machine.ini says. Read when the machine is opened (and again by Reload). The user, session and
// account are those of the running process: machine.ini's unless the process inherited others (see
// Machine::SessionId).
struct MachineConfig {
    uint32_t majorVersion = 5;
    uint32_t minorVersion = 1;
    uint32_t buildNumber = 2600;
    uint32_t platformId = 2;  // 2: Windows NT family
    std::u16string servicePack = u"Service Pack 2";
    uint8_t productType = 1;                   // 1 workstation, 2 domain controller, 3 server
    bool terminalServices = false;             // the Terminal Services suite
    bool remoteSession = false;                // the process runs in a remote session
    std::u16string user = u"Owner";            // the interactive user who runs the programs
    uint32_t session = 0;                      // the session of the process
    bool runsAsSystem = false;                 // the process runs as the system account
    bool administrator = true;                 // the user belongs to the Administrators group
    std::u16string spoolerState = u"running";  // running | stopped | starting | stopping
    std::u16string spoolerStart = u"auto";     // auto | demand | disabled
    uint32_t spoolerStartPolls = 0;            // status queries that report a start as pending
    uint32_t spoolerStopPolls = 0;             // status queries that report a stop as pending
    uint32_t spoolerPending = 0;               // queries still to report the state as pending
    bool spoolerAnswers = true;                // a running spooler answers its calls
    std::vector<MachineSession> sessions;      // the logon sessions, in file order
    uint32_t consoleSession = 0;               // the session attached to the physical console
    bool terminalServicesLibrary = true;       // "wtsapi32.dll" exists
    bool consoleSessionFunction = true;        // kernel32 has WTSGetActiveConsoleSessionId (never on 5.0)
    std::vector<std::u16string> libraryPath;   // further folders where libraries are found
};

// A Windows path mapped onto the host.
struct HostPath {
    std::string host;       // the host path (found components in their stored letter case)
    bool readOnly = false;  // on drive Z: (or on a read-only drive C:)
    bool exists = false;    // the whole path exists
    bool parentExists = false;
    // The lstat of the host path, when it exists: taken as it was mapped.
    struct stat info {};
    // The last component is a host symbolic link on drive C:, which the machine shows as a reparse point
    // (one that leads outside drive C: is mapped only as the link itself).
    bool link = false;
};

class Machine {
  public:
    // Opens the machine kept in folder, making a new machine (the folder, machine.ini and the drive's
    // layout) where there is none, and what is missing of the layout of one that exists. Null, with a
    // reason in *error, when that cannot be done (see MachineFolderProblem).
    static std::unique_ptr<Machine> Open(const std::string& folder, std::string* error);
    ~Machine();

    // The platform whose services work on this machine.
    Platform& platform() { return platform_; }

    const std::string& folder() const { return folder_; }
    const MachineConfig& config() const { return config_; }
    // Writes one value of machine.ini and reads the file again.
    bool SetConfig(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    void Reload();

    // Maps an absolute or relative Windows path. False with a Win32 error (invalid name, path not found,
    // a drive that does not exist) when it cannot be mapped.
    //
    // A host symbolic link on drive C: is followed only while it leads to a place on drive C:, so that no
    // call reads or writes outside the machine's folder through one: a path through a link that leads
    // elsewhere (or nowhere) fails with access denied. With linkItself, the path may end in such a link, for
    // the calls that look at or remove the link itself (attributes, deleting, listing, renaming).
    bool MapPath(std::u16string_view windowsPath, HostPath* out, uint32_t* error,
                 bool linkItself = false) const;
    // The Windows path of a host path: C: inside drive_c/, else Z:.
    std::u16string ToWindowsPath(const std::string& hostPath) const;

    // Folders of this machine, as Windows paths without a final backslash.
    std::u16string WindowsFolder() const;  // C:\WINDOWS (C:\WINNT on 5.0)
    std::u16string SystemFolder() const;   // ...\system32
    std::u16string DriverFolder() const;   // ...\system32\spool\drivers\w32x86
    std::u16string ProfileFolder() const;  // the profile of the account that runs the process

    // The running process's logon session and account ("SYSTEM" or the user's name). A process started
    // from the host takes them from machine.ini ([session] user and session, [process] account, or
    // DORVO_ACCOUNT=system). A process that the machine starts (CreateProcessW) inherits those of the
    // process that starts it: the machine puts them into the child's environment as DORVO_SESSION,
    // DORVO_USER and DORVO_ACCOUNT, which win over machine.ini when the child opens the machine.
    uint32_t SessionId() const { return config_.session; }
    std::u16string AccountName() const;
    // The environment entries ("NAME=value") that give a child this process's machine, session and
    // account.
    std::vector<std::string> ChildIdentity() const;

    // Makes the running process one of the machine's processes (its entry in the process table, the
    // handler that lets TerminateProcess end it, and its executable held as a running image, which cannot
    // be deleted or written meanwhile); undone when the machine is closed. The programs' own platform does
    // this when it opens the machine.
    void RegisterProcess();

    // The process's current folder (a Windows path).
    std::u16string currentFolder() const { return currentFolder_; }
    void setCurrentFolder(std::u16string folder) { currentFolder_ = std::move(folder); }

    // The time this process passed on the machine's clock through pauses and timed-out waits, in
    // milliseconds.
    uint64_t sleptMilliseconds() const;

    // Waits until done() holds, for at most milliseconds (INFINITE: without limit), and tells whether it
    // does. The wait is counted on the machine's clock: done() is tested in real time for at most
    // realLimit milliseconds of a wait that has a limit, then the wait times out and its whole time-out
    // passes on the clock (logged with what). So the programs' time-outs pass at once, and a test still
    // sees how long they would have waited.
    static constexpr uint32_t kRealWaitLimit = 500;
    bool Wait(const std::function<bool()>& done, uint32_t milliseconds, std::string_view what,
              uint32_t realLimit = kRealWaitLimit);

    // Drive C: as a disk that may be full or read-only ([disk] of machine.ini, see sim_disk.h).
    SimDisk& disk() { return disk_; }

  private:
    Machine() = default;
    bool Prepare(std::string* error);

    std::string folder_;
    MachineConfig config_;
    std::u16string windowsFolder_;
    std::u16string currentFolder_;
    bool registered_ = false;
    // What MapPath found, for the paths it maps again (they are checked before they are taken).
    mutable ResolvedPaths resolved_;
    int imageFd_ = -1;  // the running executable, held as Windows holds an image
    Platform platform_;
    SimDisk disk_;
    struct Services;
    std::unique_ptr<Services> services_;
};

// The folder of the machine that programs open: DORVO_MACHINE, else the user's default machine.
std::string DefaultMachineFolder();

// Why a machine cannot be opened or made in the folder; empty when it can. A machine is made only where
// there is none (no folder, or an empty one); a folder that holds files but no machine.ini is a damaged
// machine (or no machine at all), which is not silently made over with the defaults.
std::string MachineFolderProblem(const std::string& folder);

// The thread's last error, as the simulated services set it.
void SetSimError(uint32_t error);
uint32_t SimError();

// How a simulated call fails: it sets the last error and gives its failure result.
template <typename T>
T SimFail(uint32_t error, T result) {
    SetSimError(error);
    return result;
}

}  // namespace plat::sim

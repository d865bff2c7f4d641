// What a simulated machine holds, recorded so that a later look shows what changed: the files and folders
// of drive C:, the registry (HKEY_LOCAL_MACHINE and every account's HKEY_CURRENT_USER), the spooler's
// objects and the spooler service. A snapshot is taken in-process (tests) or by "dorvo-machine snapshot",
// kept as a text file, and compared with another one line per change:
//
//   + file C:\Program Files\dorvo40\dorvosrv.exe (4,096 bytes)
//   - printer Old Printer (driver D, port LPT1:, data type RAW, attributes 0x00000240)
//   ~ default printer: A -> B
//   ~ registry HKLM\Software\...\dorvo40 UninstallString: "C:\a.exe" -> "C:\b.exe"
//
// The machine's own bookkeeping (its logs, process table and kernel objects) lives outside drive C: and
// is never recorded; the temporary folders are recorded but left out of a comparison unless asked for.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace plat::sim {
class Machine;
}

namespace machinetool {

// What an item of a snapshot is; the order is the order of a comparison's lines.
enum class ItemKind {
    kFolder,
    kFile,
    kRegistryKey,
    kRegistryValue,
    kMonitor,
    kDriver,
    kPrinter,
    kDevMode,
    kForm,
    kDefaultPrinter,
    kService,
};

// One thing of the machine. Its identity is the kind, the account, the path and the name (letter case
// ignored, as Windows compares these names); the fields are what a change of it shows.
struct SnapshotItem {
    ItemKind kind = ItemKind::kFile;
    // The account an item belongs to (a HKEY_CURRENT_USER key or value, a user's default printer or own
    // device mode); empty for what belongs to the machine.
    std::string account;
    // A Windows path (files and folders), a key below its root with the root first ("HKLM\Software\x";
    // "HKCU\..." for an account's own keys), or the name of the spooler object or service.
    std::string path;
    // A registry value's name ("" for the key's default value).
    std::string name;
    std::vector<std::pair<std::string, std::string>> fields;

    const std::string* Field(const std::string& field) const;
};

struct Snapshot {
    // The account that took the snapshot: its HKEY_CURRENT_USER shows as "HKCU", its default printer as
    // "default printer"; other accounts' as "HKU\NAME" and "default printer of NAME".
    std::string account;
    // Paths left out when the snapshot was taken; a comparison with it leaves them out on both sides.
    std::vector<std::string> ignored;
    std::vector<SnapshotItem> items;  // in the order of a comparison
};

// Patterns of paths (files, folders, registry keys and values) to leave out. A pattern holding a
// backslash is matched against the whole path ("C:\Program Files\*\logs", "HKLM\Software\Other"), one
// without against the last part of every path ("*.log", "debug.txt"); "*" matches within one part, "**"
// across parts, "?" one character; letter case is ignored. What lies inside a folder or key that a
// pattern matches is left out with it.
class IgnoreRules {
  public:
    IgnoreRules() = default;
    explicit IgnoreRules(std::vector<std::string> patterns);
    void Add(const std::string& pattern);
    const std::vector<std::string>& patterns() const { return patterns_; }
    // path is a file's path, or a registry key's (with its root as shown, "HKLM\..." or "HKCU\...").
    bool Matches(const std::string& path) const;
    // Whether an item is left out; ownAccount tells how an account's keys are shown.
    bool Leaves(const SnapshotItem& item, const std::string& ownAccount) const;

  private:
    std::vector<std::string> patterns_;
};

// The contents of the temporary folders (every account's and the Windows folder's), left out of a
// comparison unless it is asked to show them.
std::vector<std::string> TemporaryFolderPatterns();

struct SnapshotOptions {
    // Left out while the snapshot is taken (their contents are not even read), and recorded so that a
    // comparison leaves them out too.
    std::vector<std::string> ignore;
};

// Records the machine as its programs would see it now. Files are listed and read through the machine's
// files service, the spooler service is asked through its service manager; the registry and the
// spooler's objects are read from the state that the machine's registry and spooler serve, so that a
// snapshot neither changes the machine (a first reading of a user's device mode would make the user's
// copy) nor misses what a stopped spooler still holds. The account's profile is made, as the first
// program run makes it, so that it shows as no change. False with a reason when something of the machine
// cannot be read.
bool TakeSnapshot(plat::sim::Machine& machine, const SnapshotOptions& options, Snapshot* snapshot,
                  std::string* error);

// The snapshot as text, and back (false with a reason on a text that is not a whole snapshot).
std::string FormatSnapshot(const Snapshot& snapshot);
bool ParseSnapshot(const std::string& text, Snapshot* snapshot, std::string* error);
// The same for a file of the host.
bool WriteSnapshotFile(const std::string& file, const Snapshot& snapshot, std::string* error);
bool ReadSnapshotFile(const std::string& file, Snapshot* snapshot, std::string* error);

struct DiffOptions {
    // Shows what changed in the temporary folders (left out otherwise).
    bool showTemporary = false;
    // Further paths to leave out.
    std::vector<std::string> ignore;
};

// What was added ("+ "), removed ("- ") and changed ("~ ") from before to after, one line each, in a
// stable order (files, registry, spooler objects, the service); empty when nothing changed. What either
// snapshot left out is left out of both.
std::vector<std::string> DiffSnapshots(const Snapshot& before, const Snapshot& after,
                                       const DiffOptions& options = DiffOptions());

}  // namespace machinetool

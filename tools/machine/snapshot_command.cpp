/*
 * Turns the arguments of one command into a recorded snapshot or a printed comparison, and the
 * outcome into an exit code. The arguments are parsed first, so wrong use ends the run before a
 * machine is opened or a file touched. Recording opens the machine, takes its snapshot and writes
 * it; comparing reads the earlier snapshot, gets the later one from a second file or from the
 * machine, and prints the lines of the difference. Reasons for failure travel up through one error
 * string and are printed here, on the error stream.
 */
#include "tools/machine/snapshot_command.h"

#include <iostream>
#include <memory>

#include "platform/platform.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/machine.h"
#include "tools/machine/machine_snapshot.h"

namespace machinetool {

// A const at namespace scope is local to its file unless an earlier declaration says extern, so
// the header's declaration must stay included above for other files to link to this text.
const char kSnapshotUsage[] =
    "  snapshot FILE [--ignore PATTERN]...\n"
    "                              record the machine in FILE: the files and folders of drive C: (size,\n"
    "                              attributes, a hash of the content), the registry, the spooler's\n"
    "                              objects and the spooler service; what PATTERN matches is left out\n"
    "  diff FILE [LATER] [--temp] [--ignore PATTERN]...\n"
    "                              what was added (+), removed (-) and changed (~) on the machine since\n"
    "                              the snapshot FILE (or from FILE to the snapshot LATER), one line each;\n"
    "                              --temp shows the temporary folders too; exit code 0 with no change,\n"
    "                              1 with changes, 2 on wrong use or an unreadable snapshot\n"
    "                              (PATTERN: C:\\Program Files\\*\\logs, HKLM\\Software\\Other or *.log;\n"
    "                              * within a folder's name, ** across folders, letter case ignored)\n";

namespace {

struct Parsed {
    std::vector<std::string> files;
    std::vector<std::string> ignore;
    bool temp = false;
};

// False, with the reason, on wrong use.
bool Parse(const std::vector<std::string>& args, bool diff, Parsed* parsed, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--ignore") {
            // The next argument is taken as the pattern whatever it looks like, even with a
            // leading dash; an empty one is refused as if it were absent.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                *error = "--ignore needs a pattern";
                return false;
            }
            parsed->ignore.push_back(args[++i]);
        } else if (diff && arg == "--temp") {
            parsed->temp = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            *error = "unknown option " + arg;
            return false;
        } else {
            // A lone "-" is too short for an option and lands here as a file name.
            parsed->files.push_back(arg);
        }
    }
    const size_t most = diff ? 2 : 1;
    if (parsed->files.empty()) {
        *error = "name the snapshot file";
        return false;
    }
    // files[most] is the first name too many: with "diff a b c" most is 2 and the message names c.
    if (parsed->files.size() > most) {
        *error = "too many arguments: " + parsed->files[most];
        return false;
    }
    return true;
}

// Opens the machine and takes its snapshot; false with the reason.
bool SnapshotOfMachine(const std::optional<std::string>& folder, const std::vector<std::string>& ignore,
                       Snapshot* snapshot, std::string* error) {
    const std::string path = folder.value_or(plat::sim::DefaultMachineFolder());
    // Opening a folder without a machine would make one; only the default machine is made on first use.
    if (folder && !plat::sim::HostFileExists(path + "/machine.ini")) {
        *error = "no machine in " + path + " (make one with \"create\")";
        return false;
    }
    std::unique_ptr<plat::sim::Machine> machine = plat::sim::Machine::Open(path, error);
    if (machine == nullptr) {
        *error = "cannot open the machine in " + path + ": " + *error;
        return false;
    }
    // The platform is current only while the snapshot is taken. It must be reset before the
    // return, because the machine that owns it is destroyed there and the pointer would dangle.
    plat::SetCurrent(&machine->platform());
    SnapshotOptions options;
    options.ignore = ignore;
    const bool taken = TakeSnapshot(*machine, options, snapshot, error);
    plat::SetCurrent(nullptr);
    return taken;
}

int Fail(const std::string& message, int code) {
    std::cerr << "dorvo-machine: " << message << "\n";
    return code;
}

}  // namespace

int RunSnapshotCommand(const std::string& command, const std::optional<std::string>& folder,
                       const std::vector<std::string>& args) {
    const bool diff = command == "diff";
    Parsed parsed;
    std::string error;
    if (!Parse(args, diff, &parsed, &error)) {
        std::cerr << "dorvo-machine: " << error << "\n\nusage: dorvo-machine [--machine DIR] COMMAND\n"
                  << kSnapshotUsage;
        return 2;
    }
    if (!diff) {
        Snapshot snapshot;
        // The file is written only after the whole snapshot was taken, so a machine that cannot be
        // read leaves an earlier FILE as it was.
        if (!SnapshotOfMachine(folder, parsed.ignore, &snapshot, &error) ||
            !WriteSnapshotFile(parsed.files[0], snapshot, &error)) {
            return Fail(error, 1);
        }
        std::cout << "Recorded " << snapshot.items.size() << " items of the machine in " << parsed.files[0]
                  << "\n";
        return 0;
    }
    Snapshot before;
    Snapshot after;
    if (!ReadSnapshotFile(parsed.files[0], &before, &error)) {
        return Fail(error, 2);
    }
    // With a second file the machine is not opened at all. Without one, the machine is read with
    // the patterns recorded in the first snapshot; those of this command line come in later, when
    // the two are compared.
    const bool read = parsed.files.size() > 1 ? ReadSnapshotFile(parsed.files[1], &after, &error)
                                              : SnapshotOfMachine(folder, before.ignored, &after, &error);
    if (!read) {
        // Not 1 as for "snapshot": here 1 already means that changes were found.
        return Fail(error, 2);
    }
    DiffOptions options;
    options.showTemporary = parsed.temp;
    options.ignore = parsed.ignore;
    const std::vector<std::string> lines = DiffSnapshots(before, after, options);
    for (const std::string& line : lines) {
        std::cout << line << "\n";
    }
    return lines.empty() ? 0 : 1;
}

}  // namespace machinetool

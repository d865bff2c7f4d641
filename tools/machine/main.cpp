// dorvo-machine: creates a simulated Windows machine, shows what the programs did to it and changes it,
// so that a person can try setup, dorvocfg and uninstall on Linux.
//
// What a program could do, the tool does through the seam, as that program would. It reads the spooler's
// state files directly only for what no call of the seam shows: the drivers and forms of the print
// server, the ports of the monitors, every user's own device mode and the administer rights.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/machine.h"
#include "platform/sim/objects_table.h"
#include "platform/sim/process_table.h"
#include "platform/sim/registry_store.h"
#include "platform/sim/spooler_forms.h"
#include "platform/sim/spooler_state.h"
#include "platform/sim/stand_in.h"
#include "tools/machine/snapshot_command.h"
#include "tools/machine/tool_text.h"

namespace plat::sim {
// The machine that plat::OpenDefault() opens (platform/sim/open_default.cpp).
std::string DefaultMachineFolder();
}  // namespace plat::sim

namespace {

using plat::sim::FromUtf8;
using plat::sim::ToUtf8;

// The one environment this tool installs drivers for. InstallDriver passes it twice, to ask for
// the driver folder and in the driver's record, and the two must agree, or the files would be
// looked for in one environment's folder and the driver registered for another.
constexpr char16_t kEnvironment[] = u"Windows NT x86";

// The text ends with the heading "What changed:" on purpose: wherever it is printed,
// machinetool::kSnapshotUsage follows directly and fills that section. The command names here are
// kept by hand beside the table kCommands in Run, so a new command needs an entry in both.
const char kUsage[] =
    "usage: dorvo-machine [--machine DIR] COMMAND [ARGUMENTS]\n"
    "\n"
    "Works on the simulated Windows machine in DIR, else in the folder that DORVO_MACHINE names, else on\n"
    "the default machine (~/.local/share/dorvo/machine). Windows paths are given as C:\\...\n"
    "\n"
    "The machine:\n"
    "  create [--version 5.0|5.1|5.2] [--server] [--terminal-services] [--user NAME]\n"
    "                              create a machine (Windows 2000, XP or Server 2003)\n"
    "  show                        version, edition, user, account and spooler service\n"
    "  set SECTION KEY VALUE       write one value of machine.ini\n"
    "  spooler stop|start|disable|enable\n"
    "                              stop or start the spooler service, or set it to start never/always\n"
    "  admin on|off [--printer NAME [--user NAME]]\n"
    "                              give or take away the right to administer printers: every printer\n"
    "                              (machine.ini), or one printer for one user (the spooler's rights)\n"
    "\n"
    "The spooler:\n"
    "  printers                    printers: name, driver, port, data file, location\n"
    "  drivers                     installed printer drivers and their files\n"
    "  monitors                    port monitors, their libraries and ports\n"
    "  forms [--all]               forms added by programs (--all: the built-in forms too)\n"
    "  default                     the user's default printer\n"
    "  devmode PRINTER [--user NAME]\n"
    "                              the global and a user's device mode of a printer\n"
    "  add-printer NAME DRIVER DATAFILE [PORT]\n"
    "                              add a printer (port LPT1: unless given); a missing driver is\n"
    "                              installed from stand-in files, e.g. add-printer Other \"Other Driver\"\n"
    "                              other.gpd LPT1:\n"
    "  remove-printer NAME         delete a printer\n"
    "  set-default NAME            make a printer the user's default printer\n"
    "\n"
    "Processes, sessions, services and the registry:\n"
    "  processes                   the programs that run on the machine: id, session, user, program\n"
    "  run [--user NAME] [--session N] PROGRAM [ARGUMENTS]\n"
    "                              run the program stored at the Windows path PROGRAM (a host program\n"
    "                              copied onto drive C:) with that command line, as that user in that\n"
    "                              session, and end with its exit code\n"
    "  start [--user NAME] [--session N] PROGRAM [ARGUMENTS]\n"
    "                              the same without waiting: prints the process id\n"
    "  terminate PID [CODE]        end a program of the machine (exit code 1 unless given)\n"
    "  sessions                    the logon sessions, the console's, the Terminal Services functions\n"
    "  session N USER|- STATE      add or change session N (STATE active, connected or disconnected;\n"
    "                              - for nobody); session N remove; session N console\n"
    "  services                    the spooler service: state, start type, polls of a pending start/stop\n"
    "  registry [KEY]              the registry, or one key and its subkeys (KEY as HKLM\\Software\\...\n"
    "                              or HKCU\\...)\n"
    "  set-value KEY NAME sz|expand|dword VALUE\n"
    "                              write a value, creating the key\n"
    "  delete-key KEY              delete a key with its subkeys\n"
    "\n"
    "Kernel objects:\n"
    "  objects                     the named events, mutexes and shared memories of the machine's\n"
    "                              processes: name, state, handles and who created them\n"
    "\n"
    "Files:\n"
    "  settings                    the files under dorvo40 in the all-users and the user's application\n"
    "                              data folders, with their contents\n"
    "  files FOLDER                the files of a folder of the machine\n"
    "  write-monitor-stand-in HOSTFILE PORT...\n"
    "                              write a port monitor's stand-in library (no machine needed)\n"
    "\n"
    "What changed:\n";

// A failure the person must see; main prints it and exits with 1.
struct Failure {
    std::string message;
};

// Failing is an exception, so the destructors on the way out still run: a held spooler lock is let
// go, DriverSources deletes its folder and DetachedStreams gives the terminal back before main
// prints the message. Because it is marked noreturn, a function such as Default may end with a
// failing call and no return statement.
[[noreturn]] void Fail(const std::string& message) {
    throw Failure{message};
}

// Reads the thread's last error at the moment it is called, so no other platform call may come
// between the failed call and this one. Where a handle has to be closed first, the callers keep
// the error in a variable and put it back with SetLastError before they come here.
[[noreturn]] void FailCall(const std::string& what) {
    Fail(what + ": " + machinetool::ErrorText(plat::GetLastError()));
}

// Wrong use of the tool: main prints the message and the usage and exits with 2.
struct UsageError {
    std::string message;
};

// For mistakes in the command line itself, where the usage text helps. What is wrong with the
// machine, or refused by it, goes through Fail instead and ends with the other exit code.
[[noreturn]] void Usage(const std::string& message) {
    throw UsageError{message};
}

// A buffer that the spooler fills, aligned for the records it holds.
class Buffer {
  public:
    // The pointer is good until the next Resize, which may move the storage.
    uint8_t* data() { return reinterpret_cast<uint8_t*>(storage_.data()); }
    // Rounds up to whole eight-byte words and adds one when the size already divides evenly: 20
    // bytes give 3 words (24 bytes), 16 bytes also give 3, and 0 bytes give 1. The storage is
    // therefore at least as large as asked and not empty, and it starts zeroed, so a record read
    // from it after an empty answer has null pointers.
    void Resize(uint32_t bytes) { storage_.assign(bytes / sizeof(uint64_t) + 1, 0); }
    template <typename Record>
    const Record* As() {
        // A view into the storage, not a copy. The strings of a spooler record lie in the same
        // block behind the records, so the Buffer must outlive each use of the record and of the
        // texts it points to.
        return reinterpret_cast<const Record*>(storage_.data());
    }

  private:
    // Eight-byte elements give the alignment that the records' pointers and integers need; a
    // vector of bytes would not promise it.
    std::vector<uint64_t> storage_;
};

// Asks for the size, then for the data, as the programs do. False with the call's error.
bool Fetch(Buffer* buffer, const std::function<bool(uint8_t*, uint32_t, uint32_t*)>& call) {
    // The wrapped call gets a data pointer, the size of the data and a place for the size it
    // needs. It runs once with no buffer and, if there is something to return, once more with a
    // buffer of that size. A count that the lambda captures, such as "returned" in Printers, is
    // thus the one of the last call.
    uint32_t needed = 0;
    // Success without a buffer means that there is nothing to return, for example an empty list.
    // The buffer is still made valid so that the caller can take its pointer.
    if (call(nullptr, 0, &needed)) {
        buffer->Resize(0);
        return true;
    }
    // The first call is expected to fail with exactly this error. Another one is a real failure,
    // and it is left as the last error for the caller to report.
    if (plat::GetLastError() != plat::ERROR_INSUFFICIENT_BUFFER) {
        return false;
    }
    buffer->Resize(needed);
    // The call is told the exact size and not the rounded one: for 300 bytes the storage holds
    // 304, but 300 is passed.
    return call(buffer->data(), needed, &needed);
}

// Optional texts in spooler records may be null pointers, and ToUtf8 is not to be handed one; null
// becomes an empty string here.
std::string Utf8(const char16_t* text) {
    return text != nullptr ? ToUtf8(text) : std::string();
}

// The tool's machine, opened on first use.
class Tool {
  public:
    // Keeps the folder's name and touches nothing on the disk. Create depends on this: it looks at
    // the folder first and decides whether a machine may be made there at all.
    explicit Tool(std::string folder) : folder_(std::move(folder)) {}

    const std::string& folder() const { return folder_; }

    // Besides opening the machine, the first call makes its platform the current one, which
    // plat::spooler(), plat::files() and the other services then work on. That is why many
    // commands call tool.machine() as a statement of its own and drop the result: without it their
    // platform calls would have no machine behind them. Later calls return the same object until
    // Close.
    plat::sim::Machine& machine() {
        if (machine_ == nullptr) {
            std::string error;
            machine_ = plat::sim::Machine::Open(folder_, &error);
            if (machine_ == nullptr) {
                Fail("cannot open the machine in " + folder_ + ": " + error);
            }
            plat::SetCurrent(&machine_->platform());
        }
        return *machine_;
    }

    // The current platform is cleared before the machine that owns it goes, so that no pointer to
    // a destroyed platform stays behind. References obtained from machine() end here as well; the
    // next call of machine() opens the folder afresh.
    void Close() {
        plat::SetCurrent(nullptr);
        machine_.reset();
    }

    // The spooler's state as it is now (for what no call shows).
    plat::sim::SpoolerState LoadState() {
        // The state is returned by value and the lock goes with this function, so the caller holds
        // a picture of one moment. Changing it changes nothing on the machine. A command that
        // writes must load, change and save under a single lock, as Admin does.
        plat::sim::SpoolerState state;
        std::string error;
        const plat::sim::SpoolerLock lock(machine(), false);
        // Whether the lock was obtained is asked before anything is read; without it another
        // process could be writing the state at the same time.
        if (!lock.held()) {
            Fail("the spooler's state is locked by another program");
        }
        if (!plat::sim::LoadSpoolerState(machine(), &state, &error)) {
            Fail("cannot read the spooler's state: " + error);
        }
        return state;
    }

    // Goes through machine(), so the first write also opens the machine. In Create this is the
    // step that brings the machine into being.
    void SetConfig(const std::u16string& section, const std::u16string& key, const std::u16string& value) {
        if (!machine().SetConfig(section, key, value)) {
            Fail("cannot write " + machine().folder() + "/machine.ini");
        }
    }

  private:
    std::string folder_;
    std::unique_ptr<plat::sim::Machine> machine_;
};

// Options of a command: "--name value" pairs and flags, the rest positional.
struct Arguments {
    // In the order given, with the options and their values taken out; Expect checks how many
    // there are.
    std::vector<std::string> positional;
    // Keyed by the name without its dashes. A flag is stored with an empty value, and an option
    // given twice keeps the last value.
    std::map<std::string, std::string> options;

    // Each command names the options it knows, so an option of another command is refused rather
    // than ignored. Options may stand before, between or after the positional arguments. For
    // {"printer", "user"} the words "off --printer Old" give the positional "off" and the option
    // printer=Old.
    static Arguments Parse(const std::vector<std::string>& args, const std::vector<std::string>& withValue,
                           const std::vector<std::string>& flags) {
        Arguments parsed;
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            // The length test leaves "--" alone as a positional argument, and a single dash is
            // positional too, which the session command uses to say "nobody". A longer word
            // beginning with two dashes is read as an option wherever it stands, except as the
            // value of the option before it.
            if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
                const std::string name = arg.substr(2);
                if (std::find(withValue.begin(), withValue.end(), name) != withValue.end()) {
                    if (i + 1 >= args.size()) {
                        Usage("--" + name + " needs a value");
                    }
                    // Takes the next argument as it is, even if it begins with dashes, and moves
                    // the index past it so that it is not read a second time.
                    parsed.options[name] = args[++i];
                } else if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
                    parsed.options[name] = "";
                } else {
                    Usage("unknown option " + arg);
                }
            } else {
                parsed.positional.push_back(arg);
            }
        }
        return parsed;
    }
    bool Has(const std::string& name) const { return options.count(name) != 0; }
    // Tells "not given" (no value) apart from "given as an empty text", which Create and others
    // must refuse with their own message.
    std::optional<std::string> Option(const std::string& name) const {
        const auto it = options.find(name);
        return it == options.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    // Both bounds are included. When there are too many, the message names the first surplus one:
    // after Expect(1, 1) with two arguments that is positional[1], an index that exists because
    // the size is already known to be greater than "most".
    void Expect(size_t least, size_t most) const {
        if (positional.size() < least) {
            Usage("missing arguments");
        }
        if (positional.size() > most) {
            Usage("too many arguments: " + positional[most]);
        }
    }
};

// ---- the machine ----

std::string VersionName(const plat::sim::MachineConfig& config) {
    if (config.majorVersion == 5 && config.minorVersion == 0) {
        return "Windows 2000";
    }
    if (config.majorVersion == 5 && config.minorVersion == 1) {
        return "Windows XP";
    }
    if (config.majorVersion == 5 && config.minorVersion == 2) {
        return "Windows Server 2003";
    }
    return "Windows " + std::to_string(config.majorVersion) + "." + std::to_string(config.minorVersion);
}

// The arguments and the folder are checked completely before the first SetConfig, because that
// call opens the machine and so leaves its files in the folder. A wrong version or a folder
// already in use is thus reported with the disk untouched.
int Create(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {"version", "user"}, {"server", "terminal-services"});
    in.Expect(0, 0);
    const std::string version = in.Option("version").value_or("5.1");
    if (version != "5.0" && version != "5.1" && version != "5.2") {
        Usage("--version must be 5.0, 5.1 or 5.2");
    }
    if (in.Has("user") && in.Option("user")->empty()) {
        Usage("--user needs a name");
    }
    // An existing machine.ini marks a machine, and create refuses it instead of resetting its
    // values.
    if (plat::sim::HostFileExists(tool.folder() + "/machine.ini")) {
        Fail("a machine exists already in " + tool.folder() + " (change it with \"set\")");
    }
    // An empty text means that the folder can be used; otherwise the text is the reason shown to
    // the user.
    if (const std::string problem = plat::sim::MachineFolderProblem(tool.folder()); !problem.empty()) {
        Fail(problem);
    }
    tool.SetConfig(u"machine", u"version", FromUtf8(version));
    tool.SetConfig(u"machine", u"producttype", in.Has("server") ? u"server" : u"workstation");
    tool.SetConfig(u"machine", u"terminalservices", in.Has("terminal-services") ? u"1" : u"0");
    // The name goes to two places: as the user that programs run as, and as the one logged on to
    // session 0. The second has the form "NAME,STATE" that the session command writes too, for
    // example "tester,active". Without --user both keep the values the machine was made with.
    if (in.Has("user")) {
        tool.SetConfig(u"session", u"user", FromUtf8(*in.Option("user")));
        tool.SetConfig(u"sessions", u"0", FromUtf8(*in.Option("user") + ",active"));
    }
    if (version == "5.0") {
        // Windows 2000 lives in C:\WINNT: the machine's layout is made again there.
        tool.SetConfig(u"machine", u"windir", u"C:\\WINNT");
        // The order matters: the new Windows folder is written first, the machine is closed, the
        // old folder is deleted while no open machine uses it, and the machine() call below opens
        // the folder again, which lays out C:\WINNT.
        tool.Close();
        // With an error code, remove_all reports a failure here instead of throwing. The code is
        // dropped: a WINDOWS folder that could not be deleted does not make the creation fail.
        std::error_code ignored;
        std::filesystem::remove_all(tool.folder() + "/drive_c/WINDOWS", ignored);
    }
    // For version 5.0 this opens the machine a second time, so the reference is taken only now;
    // one taken before Close would point into the destroyed machine.
    const plat::sim::MachineConfig& config = tool.machine().config();
    std::cout << "Created " << VersionName(config)
              << (config.productType == plat::VER_NT_WORKSTATION ? "" : " (server)")
              << (config.terminalServices ? " with Terminal Services" : "") << " for user "
              << ToUtf8(config.user) << " in " << tool.machine().folder() << "\n";
    return 0;
}

// Shows what the configuration says without asking the service manager; the services command asks
// for the state as a program would see it.
int Show(Tool& tool, const std::vector<std::string>& args) {
    Arguments::Parse(args, {}, {}).Expect(0, 0);
    plat::sim::Machine& machine = tool.machine();
    const plat::sim::MachineConfig& config = machine.config();
    // A product type that is neither of the two server kinds is shown as a workstation.
    const char* product = config.productType == plat::VER_NT_SERVER              ? "server"
                          : config.productType == plat::VER_NT_DOMAIN_CONTROLLER ? "domain controller"
                                                                                 : "workstation";
    std::cout << "Machine " << machine.folder() << "\n"
              << "  version:           " << VersionName(config) << " (" << config.majorVersion << "."
              << config.minorVersion << "." << config.buildNumber << ", " << ToUtf8(config.servicePack)
              << ")\n"
              << "  edition:           " << product << (config.terminalServices ? ", Terminal Services" : "")
              << "\n"
              << "  user:              " << ToUtf8(config.user) << " (session " << config.session
              << (config.remoteSession ? ", remote" : "") << ")\n"
              << "  account:           " << ToUtf8(machine.AccountName())
              << (config.administrator ? ", administrator" : ", not an administrator") << "\n"
              << "  spooler service:   " << ToUtf8(config.spoolerState) << ", start "
              << ToUtf8(config.spoolerStart) << "\n"
              << "  windows folder:    " << ToUtf8(machine.WindowsFolder()) << "\n"
              << "  driver folder:     " << ToUtf8(machine.DriverFolder()) << "\n";
    return 0;
}

// Writes the pair as given, without checking that the section or key is one the machine knows. The
// value may be empty; the section and the key may not.
int Set(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {}, {});
    in.Expect(3, 3);
    if (in.positional[0].empty() || in.positional[1].empty()) {
        Usage("the section and the key must not be empty");
    }
    tool.SetConfig(FromUtf8(in.positional[0]), FromUtf8(in.positional[1]), FromUtf8(in.positional[2]));
    std::cout << "machine.ini [" << in.positional[0] << "] " << in.positional[1] << "=" << in.positional[2]
              << "\n";
    return 0;
}

int SpoolerService(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {}, {});
    in.Expect(1, 1);
    const std::string& action = in.positional[0];
    const plat::sim::MachineConfig& config = tool.machine().config();
    if (action == "stop") {
        tool.SetConfig(u"spooler", u"state", u"stopped");
    } else if (action == "start") {
        // Checked before the state is written, so a refused start leaves machine.ini as it was.
        // The comparison ignores letter case because the value may have been typed by hand.
        if (plat::sim::EqualNoCase(config.spoolerStart, u"disabled")) {
            Fail("the spooler service is disabled (error 1058); \"spooler enable\" first");
        }
        tool.SetConfig(u"spooler", u"state", u"running");
    } else if (action == "disable") {
        // Two entries change together, since a start type alone says nothing about the present
        // state: a service that was running would be disabled and still be shown as running.
        tool.SetConfig(u"spooler", u"start", u"disabled");
        tool.SetConfig(u"spooler", u"state", u"stopped");
    } else if (action == "enable") {
        // Changes the start type only. After "disable" and "enable" the state is still stopped,
        // and "spooler start" is needed to run it.
        tool.SetConfig(u"spooler", u"start", u"auto");
    } else {
        Usage("spooler takes stop, start, disable or enable");
    }
    std::cout << "spooler service: " << ToUtf8(config.spoolerState) << ", start "
              << ToUtf8(config.spoolerStart) << "\n";
    return 0;
}

// Works in two ways. Without --printer it writes one switch in machine.ini that counts for every
// printer. With --printer it edits the spooler's list of denials: a right is taken away by an
// entry for that printer and user, and given back by removing the entry, so no entry means that
// nothing is denied here.
int Admin(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {"printer", "user"}, {});
    in.Expect(1, 1);
    const std::string& mode = in.positional[0];
    if (mode != "on" && mode != "off") {
        Usage("admin takes on or off");
    }
    const bool allowed = mode == "on";
    if (!in.Has("printer")) {
        // The switch in machine.ini belongs to no particular user, so a user without a printer is
        // refused instead of being silently ignored.
        if (in.Has("user")) {
            Usage("--user goes with --printer");
        }
        tool.SetConfig(u"process", u"administrator", allowed ? u"1" : u"0");
        std::cout << "The user " << (allowed ? "may" : "may not") << " administer the machine's printers\n";
        return 0;
    }
    plat::sim::Machine& machine = tool.machine();
    const std::u16string user = in.Has("user") ? FromUtf8(*in.Option("user")) : machine.AccountName();
    std::u16string printerName;
    {
        // Held from the load to the save. If it were let go in between, a change that another
        // process made to the state meanwhile would be overwritten by the older copy. The block
        // ends before the output, so the lock is not kept longer than needed.
        const plat::sim::SpoolerLock lock(machine);
        if (!lock.held()) {
            Fail("the spooler's state is locked by another program");
        }
        plat::sim::SpoolerState state;
        std::string error;
        if (!plat::sim::LoadSpoolerState(machine, &state, &error)) {
            Fail("cannot read the spooler's state: " + error);
        }
        const plat::sim::SpoolerPrinter* printer = state.FindPrinter(FromUtf8(*in.Option("printer")));
        if (printer == nullptr) {
            Fail("no printer is named " + *in.Option("printer"));
        }
        // The name as the spooler spells it, whatever letter case was typed. It is a copy because
        // "printer" points into the state, which is gone after this block while the name is still
        // printed below.
        printerName = printer->name;
        auto& denials = state.denials;
        // Drops each entry for this printer and user before one is added, so that "admin off"
        // given twice still leaves one denial and a single "admin on" lifts it. erase returns the
        // next position; the iterator moves on by itself only when nothing was erased.
        for (auto it = denials.begin(); it != denials.end();) {
            const bool same =
                plat::sim::EqualNoCase(it->printer, printerName) && plat::sim::EqualNoCase(it->user, user);
            it = same ? denials.erase(it) : it + 1;
        }
        if (!allowed) {
            denials.push_back(plat::sim::SpoolerDenial{printerName, user});
        }
        if (!plat::sim::SaveSpoolerState(machine, state, &error)) {
            Fail("cannot write the spooler's state: " + error);
        }
    }
    std::cout << ToUtf8(user) << (allowed ? " may" : " may not") << " administer " << ToUtf8(printerName)
              << "\n";
    // The right for one printer does not help while the switch for all printers is off, so the
    // user is told. An account that runs as the system is left out of this note.
    if (allowed && !machine.config().administrator && !machine.config().runsAsSystem) {
        std::cout << "(but machine.ini [process] administrator=0 takes the right away for every printer)\n";
    }
    return 0;
}

// ---- the spooler ----

// The data file of a printer's driver, as a program reads it; empty when it cannot be had.
std::string DataFileOf(const char16_t* printerName) {
    // A failure here does not end the listing: the error's text in parentheses is returned in
    // place of the file's name, and the other printers are still shown.
    plat::Handle handle = nullptr;
    if (!plat::spooler().OpenPrinterW(printerName, &handle, nullptr)) {
        return "(" + machinetool::ErrorText(plat::GetLastError()) + ")";
    }
    Buffer buffer;
    std::string dataFile;
    if (Fetch(&buffer, [&](uint8_t* data, uint32_t size, uint32_t* needed) {
            return plat::spooler().GetPrinterDriverW(handle, nullptr, 3, data, size, needed);
        })) {
        dataFile = Utf8(buffer.As<plat::DRIVER_INFO_3W>()->pDataFile);
    } else {
        // The text is made before ClosePrinter below, which may set a last error of its own.
        dataFile = "(" + machinetool::ErrorText(plat::GetLastError()) + ")";
    }
    plat::spooler().ClosePrinter(handle);
    return dataFile;
}

// Gives an empty text for each kind of failure, a missing default printer included. That is enough
// for marking the default in a list; the command Default tells these cases apart itself.
std::u16string DefaultPrinter() {
    char16_t name[260] = {};
    uint32_t size = 260;
    return plat::spooler().GetDefaultPrinterW(name, &size) ? std::u16string(name) : std::u16string();
}

int Printers(Tool& tool, const std::vector<std::string>& args) {
    Arguments::Parse(args, {}, {}).Expect(0, 0);
    tool.machine();
    Buffer buffer;
    uint32_t returned = 0;
    // The spooler's answer is one block: an array of "returned" records at its start and their
    // strings behind them. The count is set through the captured variable, so it may be read only
    // after Fetch has succeeded.
    if (!Fetch(&buffer, [&](uint8_t* data, uint32_t size, uint32_t* needed) {
            return plat::spooler().EnumPrintersW(plat::PRINTER_ENUM_LOCAL | plat::PRINTER_ENUM_CONNECTIONS,
                                                 nullptr, 2, data, size, needed, &returned);
        })) {
        FailCall("cannot list the printers");
    }
    if (returned == 0) {
        std::cout << "No printers.\n";
        return 0;
    }
    // Asked once before the loop. Each printer is compared with it without regard to letter case,
    // as printer names are on Windows.
    const std::u16string fallback = DefaultPrinter();
    const auto* printers = buffer.As<plat::PRINTER_INFO_2W>();
    for (uint32_t i = 0; i < returned; ++i) {
        const plat::PRINTER_INFO_2W& printer = printers[i];
        const bool isDefault = plat::sim::EqualNoCase(printer.pPrinterName, fallback);
        std::cout << Utf8(printer.pPrinterName) << (isDefault ? "  (default printer)" : "") << "\n"
                  << "  driver:     " << Utf8(printer.pDriverName) << "\n"
                  << "  port:       " << Utf8(printer.pPortName) << "\n"
                  << "  data file:  " << DataFileOf(printer.pPrinterName) << "\n"
                  << "  location:   " << Utf8(printer.pLocation) << "\n";
    }
    return 0;
}

int Drivers(Tool& tool, const std::vector<std::string>& args) {
    Arguments::Parse(args, {}, {}).Expect(0, 0);
    const plat::sim::SpoolerState state = tool.LoadState();
    // There is no early return: with no drivers the loop below simply has nothing to do.
    if (state.drivers.empty()) {
        std::cout << "No printer drivers.\n";
    }
    // The state keeps bare file names, so the folder is put in front for showing them. It is the
    // same folder for each driver listed, whatever environment or version its heading line gives.
    // A driver without a help file gets an empty entry instead of the bare folder.
    const std::string folder = ToUtf8(tool.machine().SystemFolder()) + "\\spool\\DRIVERS\\W32X86\\3\\";
    for (const plat::sim::SpoolerDriver& driver : state.drivers) {
        std::cout << ToUtf8(driver.name) << " (" << ToUtf8(driver.environment) << ", version "
                  << driver.version << ")\n"
                  << "  driver file:  " << folder << ToUtf8(driver.driverFile) << "\n"
                  << "  data file:    " << folder << ToUtf8(driver.dataFile) << "\n"
                  << "  config file:  " << folder << ToUtf8(driver.configFile) << "\n"
                  << "  help file:    " << (driver.helpFile.empty() ? "" : folder + ToUtf8(driver.helpFile))
                  << "\n";
        for (const std::u16string& file : driver.dependentFiles) {
            std::cout << "  dependent:    " << folder << ToUtf8(file) << "\n";
        }
        std::cout << "  data type:    " << ToUtf8(driver.defaultDataType.value_or(u"")) << "\n";
    }
    return 0;
}

int Monitors(Tool& tool, const std::vector<std::string>& args) {
    Arguments::Parse(args, {}, {}).Expect(0, 0);
    tool.machine();
    Buffer buffer;
    uint32_t returned = 0;
    // Two sources are joined here: the spooler call gives the names, libraries and environments,
    // and the state gives the ports. They are matched by the monitor's name.
    if (!Fetch(&buffer, [&](uint8_t* data, uint32_t size, uint32_t* needed) {
            return plat::spooler().EnumMonitorsW(nullptr, 2, data, size, needed, &returned);
        })) {
        FailCall("cannot list the port monitors");
    }
    plat::sim::SpoolerState state = tool.LoadState();
    const auto* monitors = buffer.As<plat::MONITOR_INFO_2W>();
    for (uint32_t i = 0; i < returned; ++i) {
        std::cout << Utf8(monitors[i].pName) << "\n"
                  << "  library:      " << Utf8(monitors[i].pDLLName) << "\n"
                  << "  environment:  " << Utf8(monitors[i].pEnvironment) << "\n"
                  << "  ports:       ";
        // The state is read after the call, so a monitor that was listed may be missing from it by
        // now; its line of ports then stays empty.
        if (const plat::sim::SpoolerMonitor* monitor = state.FindMonitor(monitors[i].pName)) {
            for (const std::u16string& port : monitor->ports) {
                std::cout << " " << ToUtf8(port);
            }
        }
        std::cout << "\n";
    }
    return 0;
}

// Form sizes are kept in thousandths of a millimetre, the unit of the Windows form calls. 215900
// becomes "215.9" and 210000 becomes "210.0". The longest result of a 32-bit number has ten
// characters, well within the buffer.
std::string Millimetres(int32_t thousandths) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", thousandths / 1000.0);
    return text;
}

int Forms(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {}, {"all"});
    in.Expect(0, 0);
    const plat::sim::SpoolerState state = tool.LoadState();
    // The built-in forms come from a fixed table and not from the state, so they are listed even
    // when no program has added a form.
    if (in.Has("all")) {
        std::cout << "Built-in forms:\n";
        for (const plat::sim::BuiltInForm& form : plat::sim::BuiltInForms()) {
            std::cout << "  " << ToUtf8(form.name) << "  " << Millimetres(form.width) << " x "
                      << Millimetres(form.height) << " mm\n";
        }
    }
    std::cout << (state.forms.empty() ? "No forms were added.\n" : "Added forms:\n");
    for (const plat::sim::SpoolerForm& form : state.forms) {
        std::cout << "  " << ToUtf8(form.name) << "  " << Millimetres(form.width) << " x "
                  << Millimetres(form.height) << " mm, imageable " << Millimetres(form.left) << ","
                  << Millimetres(form.top) << " to " << Millimetres(form.right) << ","
                  << Millimetres(form.bottom) << "\n";
    }
    return 0;
}

int Default(Tool& tool, const std::vector<std::string>& args) {
    Arguments::Parse(args, {}, {}).Expect(0, 0);
    tool.machine();
    char16_t name[260] = {};
    uint32_t size = 260;
    if (plat::spooler().GetDefaultPrinterW(name, &size)) {
        std::cout << ToUtf8(name) << "\n";
        return 0;
    }
    // Having no default printer is an ordinary condition of the machine, so it is told with exit
    // code 0. Another error, such as a stopped spooler, is a failure.
    if (plat::GetLastError() == plat::ERROR_FILE_NOT_FOUND) {
        std::cout << "No default printer.\n";
        return 0;
    }
    FailCall("cannot read the default printer");
}

// Prints two device modes from two sources: the global one through the spooler, at level 8 of
// GetPrinterW, and the user's own from the state file. An unknown printer ends the command at
// OpenPrinterW, before either is shown.
int DevMode(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {"user"}, {});
    in.Expect(1, 1);
    plat::sim::Machine& machine = tool.machine();
    const std::u16string name = FromUtf8(in.positional[0]);
    const std::u16string user = in.Has("user") ? FromUtf8(*in.Option("user")) : machine.AccountName();

    // The global one as any program reads it.
    plat::Handle handle = nullptr;
    if (!plat::spooler().OpenPrinterW(name.c_str(), &handle, nullptr)) {
        FailCall("cannot open the printer " + in.positional[0]);
    }
    Buffer buffer;
    const bool ok = Fetch(&buffer, [&](uint8_t* data, uint32_t size, uint32_t* needed) {
        return plat::spooler().GetPrinterW(handle, 8, data, size, needed);
    });
    // Kept before ClosePrinter, which may replace the last error, and put back for FailCall, which
    // reads it from there.
    const uint32_t error = plat::GetLastError();
    plat::spooler().ClosePrinter(handle);
    if (!ok) {
        plat::SetLastError(error);
        FailCall("cannot read the printer's device mode");
    }
    const plat::DEVMODEW* global = buffer.As<plat::PRINTER_INFO_8W>()->pDevMode;
    std::vector<uint8_t> bytes;
    // A device mode is two parts in a row: the public fields, dmSize bytes long, and the driver's
    // private data, dmDriverExtra bytes. With 220 and 1000 the copy has 1220 bytes. A printer may
    // have none at all, and then the empty vector goes to DevModeLines.
    if (global != nullptr) {
        const auto* begin = reinterpret_cast<const uint8_t*>(global);
        bytes.assign(begin, begin + global->dmSize + global->dmDriverExtra);
    }
    std::cout << "Global device mode of " << in.positional[0] << ":\n";
    for (const std::string& line : machinetool::DevModeLines(bytes, "  ")) {
        std::cout << line << "\n";
    }

    // The user's own is read from the state: reading it through the spooler would make the first copy.
    plat::sim::SpoolerState state = tool.LoadState();
    std::cout << "Device mode of user " << ToUtf8(user) << ":\n";
    // Looked up by printer and user together. With --user this can be someone other than the
    // account the tool runs as, which a spooler call made by this process could not ask for.
    if (const plat::sim::SpoolerUserDevMode* own = state.FindUserDevMode(name, user)) {
        for (const std::string& line : machinetool::DevModeLines(own->devMode, "  ")) {
            std::cout << line << "\n";
        }
    } else {
        std::cout << "  none yet: the user's first reading copies the global one\n";
    }
    return 0;
}

// Writes a stand-in file at path (a file that must not be there yet).
void WriteStandIn(const std::u16string& path, std::string_view kind, const std::u16string& name) {
    const std::string text = plat::sim::StandInText(kind, {{"name", ToUtf8(name)}});
    // CREATE_NEW refuses to replace a file. Source comes here after any failed copy, also one that
    // failed because the target was there already, and in that case this call fails too instead of
    // overwriting what was put there first.
    const plat::Handle file = plat::files().CreateFileW(path.c_str(), plat::GENERIC_WRITE, 0,
                                                        plat::CREATE_NEW, plat::FILE_ATTRIBUTE_NORMAL);
    if (file == plat::kInvalidHandle) {
        FailCall("cannot write " + ToUtf8(path));
    }
    uint32_t written = 0;
    const bool ok = plat::files().WriteFile(file, text.data(), static_cast<uint32_t>(text.size()), &written);
    plat::files().CloseHandle(file);
    if (!ok) {
        FailCall("cannot write " + ToUtf8(path));
    }
}

// The stand-ins that a driver is installed from. They are written into a folder of this process's own in
// the temporary folder and named by their full paths, never placed in the spooler's driver folder that
// every process shares: there a tool that adds a driver at the same time would take another's stand-in
// for its own, or delete it before that one's spooler call copies it. A file that the driver folder holds
// (an installer placed it there) is copied from there. The folder goes with its files at the end.
class DriverSources {
  public:
    // Builds the folder's name, empties a folder of that name if there is one, then creates it. If
    // something fails here the object never exists, so its destructor does not run.
    DriverSources() {
        char16_t temp[260] = {};
        if (plat::files().GetTempPathW(260, temp) == 0) {
            FailCall("cannot find the temporary folder");
        }
        folder_ = std::u16string(temp);
        // The temporary path may or may not end with a backslash; exactly one must stand before
        // the folder's own name.
        if (!folder_.empty() && folder_.back() != u'\\') {
            folder_ += u'\\';
        }
        // The process id keeps two running tools apart: process 42 uses the folder
        // dorvo-machine-42.
        folder_ += u"dorvo-machine-" + FromUtf8(std::to_string(plat::processes().GetCurrentProcessId()));
        RemoveFiles();  // what a tool of the same number that was stopped left
        // An existing folder is no error: RemoveFiles deletes files and keeps the folder itself,
        // so one left over is used again.
        if (!plat::files().CreateDirectoryW(folder_.c_str()) &&
            plat::GetLastError() != plat::ERROR_ALREADY_EXISTS) {
            FailCall("cannot create " + ToUtf8(folder_));
        }
    }
    // The files go first because a folder that still holds something cannot be removed. Results
    // are ignored, since this may run while a Failure is on its way to main and must not throw
    // another one.
    ~DriverSources() {
        RemoveFiles();
        plat::files().RemoveDirectoryW(folder_.c_str());
    }
    // A copy would share the folder's name, and the first of the two to be destroyed would delete
    // the files that the other still needs.
    DriverSources(const DriverSources&) = delete;
    DriverSources& operator=(const DriverSources&) = delete;

    // The full path of the file to give the spooler: a copy of the file that the driver folder holds,
    // else a stand-in of that kind written for it.
    std::u16string Source(const std::u16string& driverFolder, const std::u16string& name,
                          std::string_view kind) {
        // The driver folder must be given with its closing backslash, because the name is appended
        // directly. The names asked of one object must differ from one another, since neither the
        // copy nor WriteStandIn replaces a file. The returned path is good for as long as this
        // object lives.
        const std::u16string path = folder_ + u"\\" + name;
        if (!plat::files().CopyFileW((driverFolder + name).c_str(), path.c_str(), true)) {
            WriteStandIn(path, kind, name);
        }
        return path;
    }

  private:
    void RemoveFiles() {
        // A folder that does not exist gives an invalid search handle and counts as already empty,
        // which is the normal case when the constructor calls this. Subfolders are passed over.
        plat::WIN32_FIND_DATAW found;
        const plat::Handle search = plat::files().FindFirstFileW((folder_ + u"\\*").c_str(), &found);
        if (search == plat::kInvalidHandle) {
            return;
        }
        do {
            if ((found.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY) == 0) {
                plat::files().DeleteFileW((folder_ + u"\\" + found.cFileName).c_str());
            }
        } while (plat::files().FindNextFileW(search, &found));
        plat::files().FindClose(search);
    }

    // Kept without a closing backslash, which the methods add themselves.
    std::u16string folder_;
};

// Installs a driver from stand-in files (see DriverSources).
void InstallDriver(const std::u16string& driverName, const std::u16string& dataFile) {
    // The spooler writes UTF-16 text into a byte buffer: 520 bytes hold 260 characters. Level 1 of
    // this call returns the path itself and not a record.
    uint8_t folderBuffer[520] = {};
    uint32_t needed = 0;
    if (!plat::spooler().GetPrinterDriverDirectoryW(nullptr, kEnvironment, 1, folderBuffer,
                                                    sizeof folderBuffer, &needed)) {
        FailCall("cannot find the driver folder");
    }
    char16_t folderText[260] = {};
    // Copied into a character array instead of being cast, since a byte array need not be aligned
    // for 16-bit characters. The last character is left out of the copy and stays zero, so the
    // text is terminated in any case.
    std::memcpy(folderText, folderBuffer, sizeof folderText - sizeof(char16_t));
    // Source appends file names directly, hence the backslash.
    const std::u16string folder = std::u16string(folderText) + u"\\";

    // Must live until AddPrinterDriverExW below has returned, because that call copies the files
    // from this object's folder. At the end of the function, also when FailCall leaves it, the
    // folder is deleted.
    DriverSources sources;
    std::u16string driverPath = sources.Source(folder, u"unidrv.dll", plat::sim::kDriverFileStandIn);
    std::u16string config = sources.Source(folder, u"unidrvui.dll", plat::sim::kDriverFileStandIn);
    std::u16string help = sources.Source(folder, u"unidrv.hlp", plat::sim::kDriverFileStandIn);
    std::vector<std::u16string> dependents;
    for (const std::u16string& name : {std::u16string(u"unires.dll"), std::u16string(u"stdnames.gpd")}) {
        dependents.push_back(sources.Source(folder, name, plat::sim::kDriverFileStandIn));
    }
    std::u16string data = sources.Source(folder, dataFile, plat::sim::kPrinterDescriptionStandIn);

    // The list of dependent files is one text in which each name ends with a zero character and
    // one more zero ends the list: two files A and B become A, 0, B, 0, 0. Without the last zero
    // the reader would run on past the end.
    std::u16string dependentList;
    for (const std::u16string& name : dependents) {
        dependentList += name + u'\0';
    }
    dependentList += u'\0';
    // The record's fields point to writable characters, so the constant texts are copied into
    // strings first. The strings must stay alive and unchanged until the call is done, because the
    // record only borrows them.
    std::u16string environment = kEnvironment;
    std::u16string name = driverName;
    std::u16string dataType = u"RAW";
    // Starts zeroed, so a field not set below, such as the monitor's name, is a null pointer,
    // meaning "none".
    plat::DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = name.data();
    info.pEnvironment = environment.data();
    info.pDriverPath = driverPath.data();
    info.pDataFile = data.data();
    info.pConfigFile = config.data();
    info.pHelpFile = help.data();
    info.pDependentFiles = dependentList.data();
    info.pDefaultDataType = dataType.data();
    // The driver is named by full paths that lie outside the driver folder; copying the files into
    // that folder is the spooler's part of this call.
    const bool ok = plat::spooler().AddPrinterDriverExW(nullptr, 3, reinterpret_cast<uint8_t*>(&info),
                                                        plat::APD_COPY_NEW_FILES);
    if (!ok) {
        FailCall("cannot add the printer driver " + ToUtf8(driverName));
    }
    std::cout << "Installed the printer driver " << ToUtf8(driverName) << " with the data file "
              << ToUtf8(dataFile) << "\n";
}

int AddPrinter(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {}, {});
    in.Expect(3, 4);
    tool.machine();
    const std::u16string name = FromUtf8(in.positional[0]);
    const std::u16string driver = FromUtf8(in.positional[1]);
    const std::u16string dataFile = FromUtf8(in.positional[2]);
    const std::u16string port = FromUtf8(in.positional.size() > 3 ? in.positional[3] : "LPT1:");
    // The data file's name is appended to two folder paths in DriverSources::Source, so a name
    // with a separator would point somewhere else. Both kinds of slash are refused, before the
    // spooler is asked for anything.
    if (driver.empty() || dataFile.empty() || dataFile.find_first_of(u"\\/") != std::u16string::npos) {
        Usage("the driver must be named and the data file be a file name");
    }
    std::u16string printerName = name;
    std::u16string portName = port;
    std::u16string driverName = driver;
    std::u16string processor = u"WinPrint";
    // One empty text serves as both comment and location.
    std::u16string empty;
    plat::PRINTER_INFO_2W info{};
    info.pPrinterName = printerName.data();
    info.pPortName = portName.data();
    info.pDriverName = driverName.data();
    info.pComment = empty.data();
    info.pLocation = empty.data();
    info.pPrintProcessor = processor.data();
    // The driver is installed when the spooler does not know it yet; one it knows is used as it is.
    plat::Handle printer = plat::spooler().AddPrinterW(nullptr, 2, reinterpret_cast<uint8_t*>(&info));
    // Only an unknown driver leads to an installation and a second try. After any other error the
    // printer stays null and the check below reports it, as it does when the second try fails.
    if (printer == nullptr && plat::GetLastError() == plat::ERROR_UNKNOWN_PRINTER_DRIVER) {
        InstallDriver(driver, dataFile);
        printer = plat::spooler().AddPrinterW(nullptr, 2, reinterpret_cast<uint8_t*>(&info));
    } else if (printer != nullptr) {
        Buffer buffer;
        // The printer has been added already, so this part only informs. If the driver cannot be
        // read, the note is left out and the command still succeeds.
        if (Fetch(&buffer, [&](uint8_t* data, uint32_t size, uint32_t* needed) {
                return plat::spooler().GetPrinterDriverW(printer, nullptr, 3, data, size, needed);
            })) {
            const plat::DRIVER_INFO_3W* installed = buffer.As<plat::DRIVER_INFO_3W>();
            const std::u16string path = installed->pDataFile;
            // Cuts the file name out of the full path: from C:\x\other.gpd comes "other.gpd".
            // Without a backslash find_last_of gives npos, and npos + 1 is 0, so the whole text is
            // taken.
            const std::u16string installedData = path.substr(path.find_last_of(u'\\') + 1);
            if (!plat::sim::EqualNoCase(installedData, dataFile)) {
                std::cout << "The driver " << Utf8(installed->pName) << " is installed with the data file "
                          << ToUtf8(installedData) << "; the printer uses it as it is.\n";
            }
        }
    }
    if (printer == nullptr) {
        FailCall("cannot add the printer " + in.positional[0]);
    }
    // AddPrinterW returns an open handle, which is not needed any further.
    plat::spooler().ClosePrinter(printer);
    std::cout << "Added the printer " << in.positional[0] << " (driver " << ToUtf8(driver) << ", port "
              << ToUtf8(port) << ")\n";
    return 0;
}

int RemovePrinter(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {}, {});
    in.Expect(1, 1);
    tool.machine();
    const std::u16string name = FromUtf8(in.positional[0]);
    // Deleting needs the right to administer the printer, and it has to be asked for when the
    // printer is opened. For a user without that right the command already fails at OpenPrinterW.
    plat::PRINTER_DEFAULTSW defaults{nullptr, nullptr, plat::PRINTER_ALL_ACCESS};
    plat::Handle handle = nullptr;
    if (!plat::spooler().OpenPrinterW(name.c_str(), &handle, &defaults)) {
        FailCall("cannot open the printer " + in.positional[0]);
    }
    const bool ok = plat::spooler().DeletePrinter(handle);
    // The handle has to be closed whether or not the deletion worked, so the error is kept across
    // ClosePrinter.
    const uint32_t error = plat::GetLastError();
    plat::spooler().ClosePrinter(handle);
    if (!ok) {
        plat::SetLastError(error);
        FailCall("cannot delete the printer " + in.positional[0]);
    }
    std::cout << "Removed the printer " << in.positional[0] << "\n";
    return 0;
}

int SetDefault(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {}, {});
    in.Expect(1, 1);
    tool.machine();
    const std::u16string name = FromUtf8(in.positional[0]);
    if (!plat::spooler().SetDefaultPrinterW(name.c_str())) {
        FailCall("cannot make " + in.positional[0] + " the default printer");
    }
    // Reads the default back from the spooler instead of repeating the argument, so the line shows
    // what is in force, in the spooler's own spelling.
    std::cout << "Default printer: " << ToUtf8(DefaultPrinter()) << "\n";
    return 0;
}

// ---- files ----

// The whole file, read through the machine's files.
bool ReadWindowsFile(const std::u16string& path, std::string* bytes) {
    // Sharing for reading and writing lets the tool show a file that another program has open,
    // such as a log still being written, as long as that program shares it too.
    const plat::Handle file = plat::files().CreateFileW(path.c_str(), plat::GENERIC_READ,
                                                        plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE,
                                                        plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    if (file == plat::kInvalidHandle) {
        return false;
    }
    bytes->clear();
    char chunk[4096];
    uint32_t read = 0;
    bool ok = true;
    // A successful read of zero bytes is the end of the file, while a failed read leaves "ok"
    // false; both end the loop. When false is returned, "bytes" may hold the part that was read
    // before the error.
    while ((ok = plat::files().ReadFile(file, chunk, sizeof chunk, &read)) && read > 0) {
        bytes->append(chunk, read);
    }
    plat::files().CloseHandle(file);
    return ok;
}

struct Entry {
    std::u16string name;
    bool folder = false;
    uint64_t size = 0;
};

// The entries of a folder, "." and ".." left out. False with the call's error.
bool ListFolder(const std::u16string& folder, std::vector<Entry>* entries) {
    entries->clear();
    plat::WIN32_FIND_DATAW data{};
    // The folder must come without a closing backslash. For the root of a drive that means "C:",
    // which gives the pattern "C:\*".
    const std::u16string pattern = folder + u"\\*";
    const plat::Handle search = plat::files().FindFirstFileW(pattern.c_str(), &data);
    if (search == plat::kInvalidHandle) {
        // An empty root has not even the entries "." and "..", so nothing matches the pattern.
        // That is an empty folder and no failure; any other error is one.
        return plat::GetLastError() == plat::ERROR_FILE_NOT_FOUND;
    }
    do {
        const std::u16string name = data.cFileName;
        // Were these two kept, ShowTree would go into "." again and again without end.
        if (name != u"." && name != u"..") {
            // The size comes in two halves of 32 bits. The high one is widened before the shift,
            // which would otherwise exceed its width: high 1 and low 5 give 4,294,967,301.
            entries->push_back(Entry{name, (data.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0,
                                     (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow});
        }
    } while (plat::files().FindNextFileW(search, &data));
    plat::files().FindClose(search);
    return true;
}

// Prints the tree depth first, with each file's contents under its name. A folder or file that
// cannot be read gets a line in parentheses and the walk goes on, so one locked file does not hide
// the rest.
void ShowTree(const std::u16string& folder, const std::string& indent) {
    std::vector<Entry> entries;
    if (!ListFolder(folder, &entries)) {
        std::cout << indent << "(" << machinetool::ErrorText(plat::GetLastError()) << ")\n";
        return;
    }
    for (const Entry& entry : entries) {
        const std::u16string path = folder + u"\\" + entry.name;
        if (entry.folder) {
            std::cout << indent << ToUtf8(entry.name) << "\\\n";
            // Each level adds two spaces to the indent. The path is built without a closing
            // backslash, as ListFolder needs it.
            ShowTree(path, indent + "  ");
            continue;
        }
        std::cout << indent << ToUtf8(entry.name) << " (" << entry.size << " bytes)\n";
        std::string bytes;
        if (!ReadWindowsFile(path, &bytes)) {
            std::cout << indent << "  (cannot read: " << machinetool::ErrorText(plat::GetLastError())
                      << ")\n";
            continue;
        }
        for (const std::string& line : machinetool::ContentLines(bytes, indent + "  | ")) {
            std::cout << line << "\n";
        }
    }
}

int Settings(Tool& tool, const std::vector<std::string>& args) {
    Arguments::Parse(args, {}, {}).Expect(0, 0);
    tool.machine();
    const struct {
        int csidl;
        const char* title;
    } kFolders[] = {{plat::CSIDL_COMMON_APPDATA, "All users"}, {plat::CSIDL_APPDATA, "The user"}};
    for (const auto& place : kFolders) {
        char16_t base[260] = {};
        if (plat::shell().SHGetFolderPathW(nullptr, place.csidl, nullptr, plat::SHGFP_TYPE_CURRENT, base) !=
            plat::S_OK) {
            Fail(std::string("cannot find the application data folder of ") + place.title);
        }
        const std::u16string folder = std::u16string(base) + u"\\dorvo40";
        std::cout << place.title << ": " << ToUtf8(folder) << "\n";
        const uint32_t attributes = plat::files().GetFileAttributesW(folder.c_str());
        // Invalid attributes mean that nothing is there, which is normal before the programs have
        // first been used; a file of that name is treated the same. The loop then goes on to the
        // other place instead of failing.
        if (attributes == plat::INVALID_FILE_ATTRIBUTES ||
            (attributes & plat::FILE_ATTRIBUTE_DIRECTORY) == 0) {
            std::cout << "  (no folder)\n";
            continue;
        }
        ShowTree(folder, "  ");
    }
    return 0;
}

int Files(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {}, {});
    in.Expect(1, 1);
    tool.machine();
    std::u16string folder = FromUtf8(in.positional[0]);
    while (folder.size() > 3 && (folder.back() == u'\\' || folder.back() == u'/')) {
        folder.pop_back();
    }
    const uint32_t attributes = plat::files().GetFileAttributesW(folder.c_str());
    if (attributes == plat::INVALID_FILE_ATTRIBUTES) {
        FailCall("cannot find " + in.positional[0]);
    }
    if ((attributes & plat::FILE_ATTRIBUTE_DIRECTORY) == 0) {
        Fail(in.positional[0] + " is a file, not a folder");
    }
    std::vector<Entry> entries;
    // A path of three characters is taken for a drive's root and shortened to "C:", because
    // ListFolder adds the backslash itself.
    if (!ListFolder(folder.size() == 3 ? folder.substr(0, 2) : folder, &entries)) {
        FailCall("cannot list " + in.positional[0]);
    }
    std::cout << ToUtf8(folder) << ":\n";
    for (const Entry& entry : entries) {
        std::cout << "  " << (entry.folder ? std::string("<folder>  ") : std::to_string(entry.size) + "  ")
                  << ToUtf8(entry.name) << "\n";
    }
    return 0;
}

// ---- processes, sessions, services and the registry ----

std::string Padded(std::string text, size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

int Sessions(Tool& tool, const std::vector<std::string>& args) {
    Arguments::Parse(args, {}, {}).Expect(0, 0);
    plat::sim::Machine& machine = tool.machine();
    const plat::sim::MachineConfig& config = machine.config();
    std::cout << "Logon sessions (the console's is " << config.consoleSession << "):\n";
    // No return here: the lines about the Terminal Services functions are useful without sessions
    // too.
    if (config.sessions.empty()) {
        std::cout << "  none\n";
    }
    for (const plat::sim::MachineSession& session : config.sessions) {
        std::cout << "  " << Padded(std::to_string(session.id), 8)
                  << Padded(session.user.empty() ? "(nobody)" : ToUtf8(session.user), 16)
                  << ToUtf8(session.state) << (session.id == config.consoleSession ? ", on the console" : "")
                  << "\n";
    }
    std::cout << "wtsapi32.dll:                  " << (config.terminalServicesLibrary ? "present" : "missing")
              << "\n"
              << "WTSGetActiveConsoleSessionId:  " << (config.consoleSessionFunction ? "present" : "missing")
              << " in kernel32.dll\n"
              << "Programs run in session " << config.session << " as " << ToUtf8(machine.AccountName())
              << (config.remoteSession ? ", a remote session" : "") << "\n";
    return 0;
}

int Session(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {}, {});
    // Three forms share this command. The wide bounds admit them all, so that the second word can
    // be looked at; each form then checks its exact number. As "remove" and "console" are tested
    // first, they are taken as actions and not as user names.
    in.Expect(2, 3);
    const std::string& number = in.positional[0];
    // The number stays a text, because it is the key of the session's entry in the section
    // "sessions". Allowing digits alone also keeps it apart from the key "console" in the same
    // section.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        Usage("a session is given by its number");
    }
    if (in.positional[1] == "remove") {
        in.Expect(2, 2);
        // A session is removed by giving its entry an empty value.
        tool.SetConfig(u"sessions", FromUtf8(number), u"");
        std::cout << "Removed session " << number << "\n";
        return 0;
    }
    if (in.positional[1] == "console") {
        in.Expect(2, 2);
        tool.SetConfig(u"sessions", u"console", FromUtf8(number));
        std::cout << "The console is attached to session " << number << "\n";
        return 0;
    }
    in.Expect(3, 3);
    const std::string user = in.positional[1] == "-" ? "" : in.positional[1];
    const std::string& state = in.positional[2];
    if (state != "active" && state != "connected" && state != "disconnected") {
        Usage("a session's state is active, connected or disconnected");
    }
    // The comma separates user and state in the entry, so it cannot be part of the name. User
    // "tester" and state "active" are written as "tester,active"; nobody is written as
    // ",connected".
    if (user.find(',') != std::string::npos) {
        Usage("a user name holds no comma");
    }
    tool.SetConfig(u"sessions", FromUtf8(number), FromUtf8(user + "," + state));
    std::cout << "Session " << number << ": " << (user.empty() ? "(nobody)" : user) << ", " << state << "\n";
    return 0;
}

int Services(Tool& tool, const std::vector<std::string>& args) {
    Arguments::Parse(args, {}, {}).Expect(0, 0);
    tool.machine();
    const plat::Handle manager = plat::serviceManager().OpenSCManagerW(nullptr, nullptr, plat::GENERIC_READ);
    if (manager == nullptr) {
        FailCall("cannot open the service manager");
    }
    const plat::Handle service =
        plat::serviceManager().OpenServiceW(manager, u"Spooler", plat::SERVICE_QUERY_STATUS);
    plat::SERVICE_STATUS status{};
    // Queries only if the service could be opened. The error read on the next line therefore
    // belongs to whichever of the two calls failed, and it is read before the handles are closed.
    const bool queried = service != nullptr && plat::serviceManager().QueryServiceStatus(service, &status);
    const uint32_t error = plat::GetLastError();
    if (service != nullptr) {
        plat::serviceManager().CloseServiceHandle(service);
    }
    plat::serviceManager().CloseServiceHandle(manager);
    if (!queried) {
        plat::SetLastError(error);
        FailCall("cannot query the spooler service");
    }
    // Indexed by the service state numbers of Windows, which run from 1 (stopped) to 7 (paused);
    // place 0 is unused. The order must stay as it is, and the test for less than 8 below guards
    // the array.
    static const char* const kStates[] = {"",        "stopped",          "start pending", "stop pending",
                                          "running", "continue pending", "pause pending", "paused"};
    const plat::sim::MachineConfig& config = tool.machine().config();
    std::cout << "Spooler (the print spooler)\n"
              << "  state:        " << (status.dwCurrentState < 8 ? kStates[status.dwCurrentState] : "?")
              << (status.dwCurrentState == plat::SERVICE_RUNNING && !config.spoolerAnswers
                      ? ", answering no call"
                      : "")
              << "\n"
              << "  start:        " << ToUtf8(config.spoolerStart) << "\n"
              << "  a start is pending for " << config.spoolerStartPolls << " status queries, a stop for "
              << config.spoolerStopPolls << "\n";
    return 0;
}

int Processes(Tool& tool, const std::vector<std::string>& args) {
    Arguments::Parse(args, {}, {}).Expect(0, 0);
    const std::vector<plat::sim::ProcessEntry> entries = plat::sim::ListProcessEntries(tool.machine());
    if (entries.empty()) {
        std::cout << "No programs run on the machine.\n";
        return 0;
    }
    std::cout << Padded("PID", 9) << Padded("SESSION", 10) << Padded("USER", 16) << "PROGRAM\n";
    for (const plat::sim::ProcessEntry& entry : entries) {
        std::cout << Padded(std::to_string(entry.pid), 9) << Padded(std::to_string(entry.session), 10)
                  << Padded(ToUtf8(entry.user), 16) << ToUtf8(entry.image) << "\n";
    }
    return 0;
}

int Terminate(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {}, {});
    in.Expect(1, 2);
    for (const std::string& number : in.positional) {
        // At most nine digits: 999,999,999 fits in 32 bits, so std::stoul below can neither throw
        // nor lose anything in the cast. The loop checks the process id and, if given, the exit
        // code in the same way.
        if (number.empty() || number.size() > 9 ||
            number.find_first_not_of("0123456789") != std::string::npos) {
            Usage("terminate takes a process id and an exit code");
        }
    }
    tool.machine();
    const auto pid = static_cast<uint32_t>(std::stoul(in.positional[0]));
    const auto code = static_cast<uint32_t>(in.positional.size() > 1 ? std::stoul(in.positional[1]) : 1);
    // Asks for the right to terminate and nothing more. An id that no process has makes this call
    // fail, and the command ends here.
    const plat::Handle process = plat::processes().OpenProcess(plat::PROCESS_TERMINATE, false, pid);
    if (process == nullptr) {
        FailCall("cannot open the process " + in.positional[0]);
    }
    const bool ended = plat::processes().TerminateProcess(process, code);
    const uint32_t error = plat::GetLastError();
    plat::processes().CloseHandle(process);
    if (!ended) {
        plat::SetLastError(error);
        FailCall("cannot terminate the process " + in.positional[0]);
    }
    std::cout << "Terminated the process " << pid << "\n";
    return 0;
}

// An argument as the Windows command line quotes it, so that the program's own splitting gives it back.
std::u16string QuotedArgument(const std::u16string& arg) {
    // Arguments without a space, tab or quote go through unchanged, backslashes included. An empty
    // one must be quoted, or it would vanish from the command line; it becomes a pair of quotes.
    if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos) {
        return arg;
    }
    std::u16string quoted = u"\"";
    size_t backslashes = 0;
    for (char16_t c : arg) {
        // Backslashes are counted and not written at once, because their number in the result
        // depends on what follows the run.
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // A backslash is special only in front of a quote. Before a quote a run is doubled and one
        // more is added to escape the quote itself, so a\"b is written as a\\\"b between the outer
        // quotes. Before any other character the run is written as it was.
        quoted.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, u'\\');
    return quoted + u"\"";
}

// Starts the program the arguments name, as the user and in the session the options give; the
// process's information.
plat::PROCESS_INFORMATION StartProgram(Tool& tool, const std::vector<std::string>& args) {
    // Arguments::Parse is not used here because it would also take the started program's own
    // options. Only the options in front are read; from the first other word on, everything
    // belongs to the program, so "run --user tester C:\a.exe --user x" passes "--user x" on.
    std::vector<std::string> rest = args;
    std::optional<std::string> user;
    std::optional<std::string> session;
    while (rest.size() >= 2 && (rest[0] == "--user" || rest[0] == "--session")) {
        (rest[0] == "--user" ? user : session) = rest[1];
        rest.erase(rest.begin(), rest.begin() + 2);
    }
    // Two dashes at this point mean an option that is unknown or has no value after it, not a
    // program's name.
    if (rest.empty() || rest[0].empty() || rest[0].compare(0, 2, "--") == 0) {
        Usage("name the program by its Windows path, after --user NAME and --session NUMBER");
    }
    if (session && (session->empty() || session->size() > 9 ||
                    session->find_first_not_of("0123456789") != std::string::npos)) {
        Usage("--session takes a session number");
    }
    if (user && user->empty()) {
        Usage("--user needs a name");
    }
    // The tool becomes a process of that user and session; the program inherits both.
    if (user) {
        // These variables are set in the tool's own environment before Reload below, so that the
        // new user and session are in place when the process is created.
        setenv("DORVO_USER", user->c_str(), 1);
    }
    if (session) {
        setenv("DORVO_SESSION", session->c_str(), 1);
    }
    tool.machine().Reload();
    // The program's path is quoted like the arguments and comes first in the line: with a null
    // application name, CreateProcessW takes the program from there, and a path with unquoted
    // spaces would be ambiguous.
    std::u16string line = QuotedArgument(FromUtf8(rest[0]));
    for (size_t i = 1; i < rest.size(); ++i) {
        line += u" " + QuotedArgument(FromUtf8(rest[i]));
    }
    plat::STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    plat::PROCESS_INFORMATION info{};
    // The command line is passed as a writable buffer, as this call demands. On success the caller
    // owns both handles in "info", the process's and the thread's, and has to close them.
    if (!plat::processes().CreateProcessW(nullptr, line.data(), false, 0, nullptr, &startup, &info)) {
        FailCall("cannot start " + rest[0]);
    }
    return info;
}

int RunProgram(Tool& tool, const std::vector<std::string>& args) {
    const plat::PROCESS_INFORMATION info = StartProgram(tool, args);
    // Waits without a limit. The exit code is fetched after that, since a process that still runs
    // has none, and the process handle must stay open until it has been read.
    plat::processes().WaitForSingleObject(info.hProcess, plat::INFINITE);
    uint32_t code = 0;
    plat::processes().GetExitCodeProcess(info.hProcess, &code);
    plat::processes().CloseHandle(info.hThread);
    plat::processes().CloseHandle(info.hProcess);
    return static_cast<int>(code);
}

// While it lives, the tool's standard streams are /dev/null, so that a program started in the background
// does not hold the terminal or a pipe that a script reads the tool's output from.
class DetachedStreams {
  public:
    DetachedStreams() {
        // Text still in the buffers must go out now; written later it would end up in /dev/null.
        std::fflush(stdout);
        std::fflush(stderr);
        // If /dev/null cannot be opened, the streams stay as they are: they are saved and
        // restored, but not replaced.
        const int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) {
            // Each descriptor is copied before it is replaced, so that the destructor can put it
            // back. For a descriptor that is not open, dup gives -1, and the destructor leaves
            // that one alone.
            saved_[fd] = dup(fd);
            if (null >= 0) {
                dup2(null, fd);
            }
        }
        if (null >= 0) {
            close(null);
        }
    }
    ~DetachedStreams() {
        for (int fd = 0; fd < 3; ++fd) {
            if (saved_[fd] >= 0) {
                dup2(saved_[fd], fd);
                close(saved_[fd]);
            }
        }
    }
    DetachedStreams(const DetachedStreams&) = delete;
    DetachedStreams& operator=(const DetachedStreams&) = delete;

  private:
    // A value of -1 means that there is nothing to restore.
    int saved_[3] = {-1, -1, -1};
};

int StartProgramCommand(Tool& tool, const std::vector<std::string>& args) {
    // The lambda limits the time without a terminal to the start itself. Its result is made before
    // "detached" is destroyed, so the process id below goes to the real output. If StartProgram
    // throws, the streams are back as well before main prints the error.
    const plat::PROCESS_INFORMATION info = [&] {
        const DetachedStreams detached;
        return StartProgram(tool, args);
    }();
    // Closing the handles does not end the program; the tool merely stops watching it.
    plat::processes().CloseHandle(info.hThread);
    plat::processes().CloseHandle(info.hProcess);
    std::cout << info.dwProcessId << "\n";
    return 0;
}

// "HKLM\Software\..." or "HKEY_CURRENT_USER\..." as its root and the path below it.
void SplitKey(const std::string& key, bool* localMachine, std::u16string* path) {
    // Without a backslash the whole text is the root and the path becomes empty, which stands for
    // the root key itself. "HKLM\Software\x" gives the local machine and "Software\x".
    const size_t slash = key.find('\\');
    const std::u16string root = FromUtf8(key.substr(0, slash));
    if (plat::sim::EqualNoCase(root, u"HKLM") || plat::sim::EqualNoCase(root, u"HKEY_LOCAL_MACHINE")) {
        *localMachine = true;
    } else if (plat::sim::EqualNoCase(root, u"HKCU") || plat::sim::EqualNoCase(root, u"HKEY_CURRENT_USER")) {
        *localMachine = false;
    } else {
        Usage("a key begins with HKLM or HKCU (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER)");
    }
    *path = slash == std::string::npos ? u"" : FromUtf8(key.substr(slash + 1));
    // Closing backslashes are dropped, as the paths are compared with stored ones that have none.
    // "HKCU\" thereby becomes the bare root.
    while (!path->empty() && path->back() == u'\\') {
        path->pop_back();
    }
}

std::string ShownData(uint32_t type, const std::vector<uint8_t>& data) {
    // Text is shown as such only if it is well formed: a whole number of 16-bit characters, the
    // last of them zero. The size is tested before the last two bytes are looked at, so empty data
    // is not indexed.
    const bool text = (type == plat::REG_SZ || type == plat::REG_EXPAND_SZ) && data.size() % 2 == 0 &&
                      data.size() >= 2 && data[data.size() - 1] == 0 && data[data.size() - 2] == 0;
    if (text) {
        // The terminator is left out: 8 bytes are 4 characters, of which 3 are shown and 6 bytes
        // copied.
        std::u16string value(data.size() / 2 - 1, u'\0');
        std::memcpy(value.data(), data.data(), data.size() - 2);
        // A zero in the middle would hide the part behind it, so such a value falls through to the
        // general form below.
        if (value.find(u'\0') == std::u16string::npos) {
            return ToUtf8(value);
        }
    }
    // A REG_DWORD of another length is not taken for a number and goes to the general form. The
    // value 10 is shown as "10 (0x0000000a)".
    if (type == plat::REG_DWORD && data.size() == 4) {
        uint32_t value = 0;
        std::memcpy(&value, data.data(), 4);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08x", value);
        return std::to_string(value) + " (" + hex + ")";
    }
    return plat::sim::FormatRegistryData(type, data);
}

// Types other than the five named are shown as REG_NONE.
const char* TypeName(uint32_t type) {
    switch (type) {
        case plat::REG_SZ:
            return "REG_SZ";
        case plat::REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case plat::REG_BINARY:
            return "REG_BINARY";
        case plat::REG_DWORD:
            return "REG_DWORD";
        case plat::REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        default:
            return "REG_NONE";
    }
}

// Loads one of the two hives for reading, under the lock file in the machine's folder. The lock
// ends with this function, so the result is a picture of that moment; the commands that change
// keys do it through plat::registry().
plat::sim::RegistryHive LoadHive(Tool& tool, bool localMachine) {
    plat::sim::RegistryHive hive;
    std::string error;
    plat::sim::HostLock lock(tool.machine().folder() + "/registry.lock");
    if (!hive.Load(plat::sim::RegistryHive::FileOf(tool.machine(), localMachine), localMachine, &error)) {
        Fail("cannot read the registry: " + error);
    }
    return hive;
}

bool IsAtOrBelow(const std::u16string& path, const std::u16string& key) {
    if (key.empty()) {
        return true;
    }
    // Below a key means that the path goes on with a backslash right after it. The key
    // Software\Dorvo therefore does not cover Software\Dorvo40, where a plain comparison of
    // beginnings would. The longer size is tested first, so that the index exists.
    return plat::sim::EqualNoCase(path, key) ||
           (path.size() > key.size() && path[key.size()] == u'\\' &&
            plat::sim::EqualNoCase(std::u16string_view(path).substr(0, key.size()), key));
}

int Registry(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {}, {});
    in.Expect(0, 1);
    std::vector<std::pair<bool, std::u16string>> shown;  // root and key
    if (in.positional.empty()) {
        // Without an argument both roots are shown in full; an empty path covers every key of a
        // hive.
        shown = {{true, u""}, {false, u""}};
    } else {
        bool localMachine = true;
        std::u16string path;
        SplitKey(in.positional[0], &localMachine, &path);
        shown = {{localMachine, path}};
    }
    for (const auto& [localMachine, key] : shown) {
        plat::sim::RegistryHive hive = LoadHive(tool, localMachine);
        // The path can be non-empty only if it came from the argument, so positional[0] exists
        // here. A bare root is not looked up and may be empty without an error.
        if (!key.empty() && hive.Find(key) == nullptr) {
            Fail("no key " + in.positional[0]);
        }
        std::vector<plat::sim::RegistryKey> keys;
        for (const plat::sim::RegistryKey& found : hive.keys()) {
            if (IsAtOrBelow(found.path, key)) {
                keys.push_back(found);
            }
        }
        // Sorted without regard to letter case, so that the output does not depend on the order in
        // which the hive keeps its keys.
        std::sort(keys.begin(), keys.end(),
                  [](const auto& a, const auto& b) { return plat::sim::CompareNoCase(a.path, b.path) < 0; });
        const std::string root = localMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
        for (const plat::sim::RegistryKey& found : keys) {
            std::cout << root << "\\" << ToUtf8(found.path) << "\n";
            for (const plat::sim::RegistryValue& value : found.values) {
                std::cout << "  " << Padded(value.name.empty() ? "(default)" : ToUtf8(value.name), 18)
                          << Padded(TypeName(value.type), 14) << ShownData(value.type, value.data) << "\n";
            }
        }
    }
    return 0;
}

int SetValue(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {}, {});
    in.Expect(4, 4);
    bool localMachine = true;
    std::u16string path;
    SplitKey(in.positional[0], &localMachine, &path);
    const std::string& type = in.positional[2];
    const std::u16string text = FromUtf8(in.positional[3]);
    std::vector<uint8_t> data;
    uint32_t kind = plat::REG_SZ;
    if (type == "sz" || type == "expand") {
        kind = type == "sz" ? plat::REG_SZ : plat::REG_EXPAND_SZ;
        // One character more than the text, all zeroed, so the data ends with the terminator that
        // a registry text needs: "ab" takes 6 bytes, of which 4 are copied. ShownData relies on
        // the same form.
        data.assign((text.size() + 1) * 2, 0);
        std::memcpy(data.data(), text.data(), text.size() * 2);
    } else if (type == "dword") {
        const std::string& digits = in.positional[3];
        // Ten digits at most keep std::stoull from overflowing, and the comparison then cuts at 32
        // bits: 4294967295 is accepted, 4294967296 is not. The tests run in this order, so only
        // plain digits reach the conversion.
        if (digits.empty() || digits.size() > 10 ||
            digits.find_first_not_of("0123456789") != std::string::npos ||
            std::stoull(digits) > 0xFFFFFFFFull) {
            Usage("a dword is a number from 0 to 4294967295");
        }
        kind = plat::REG_DWORD;
        const auto value = static_cast<uint32_t>(std::stoull(digits));
        data.assign(4, 0);
        std::memcpy(data.data(), &value, 4);
    } else {
        Usage("a value's type is sz, expand or dword");
    }
    tool.machine();
    plat::Handle key = nullptr;
    // Opens the key if it exists and creates it otherwise. The registry calls return their error
    // as the result instead of setting the last error, so FailCall is not used for them.
    const int32_t created =
        plat::registry().RegCreateKeyExW(localMachine ? plat::HKEY_LOCAL_MACHINE : plat::HKEY_CURRENT_USER,
                                         path.c_str(), 0, 0, plat::KEY_ALL_ACCESS, &key, nullptr);
    if (created != 0) {
        Fail("cannot create " + in.positional[0] + ": " +
             machinetool::ErrorText(static_cast<uint32_t>(created)));
    }
    const std::u16string name = FromUtf8(in.positional[1]);
    // An empty name writes the key's default value.
    const int32_t set = plat::registry().RegSetValueExW(key, name.c_str(), 0, kind, data.data(),
                                                        static_cast<uint32_t>(data.size()));
    plat::registry().RegCloseKey(key);
    if (set != 0) {
        Fail("cannot write the value: " + machinetool::ErrorText(static_cast<uint32_t>(set)));
    }
    std::cout << in.positional[0] << "  " << in.positional[1] << " = " << in.positional[3] << "\n";
    return 0;
}

int DeleteKey(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {}, {});
    in.Expect(1, 1);
    bool localMachine = true;
    std::u16string path;
    SplitKey(in.positional[0], &localMachine, &path);
    if (path.empty()) {
        Usage("a root is never deleted");
    }
    // The hive serves only to find the names of the subkeys. The deleting itself goes through the
    // registry service below, one key at a time, as a program would do it.
    const plat::sim::RegistryHive hive = LoadHive(tool, localMachine);
    std::vector<std::u16string> doomed;
    for (const plat::sim::RegistryKey& found : hive.keys()) {
        if (IsAtOrBelow(found.path, path)) {
            doomed.push_back(found.path);
        }
    }
    if (doomed.empty()) {
        Fail("no key " + in.positional[0]);
    }
    // The deepest first: a key with subkeys is not deleted.
    std::sort(doomed.begin(), doomed.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    // Longer paths come first, and a subkey's path is longer than that of each key above it, so no
    // key is reached before its subkeys. The first error ends the command; what was deleted until
    // then stays deleted.
    for (const std::u16string& key : doomed) {
        const int32_t code = plat::registry().RegDeleteKeyW(
            localMachine ? plat::HKEY_LOCAL_MACHINE : plat::HKEY_CURRENT_USER, key.c_str());
        if (code != 0) {
            Fail("cannot delete " + ToUtf8(key) + ": " + machinetool::ErrorText(static_cast<uint32_t>(code)));
        }
    }
    std::cout << "Deleted " << in.positional[0] << "\n";
    return 0;
}

int Objects(Tool& tool, const std::vector<std::string>& args) {
    Arguments::Parse(args, {}, {}).Expect(0, 0);
    std::vector<plat::sim::objects::ObjectListing> listing;
    // Works from the folder alone and does not open the machine, so that looking at the objects
    // adds no process of the tool's own to them.
    plat::sim::objects::ListObjects(tool.folder(), &listing);
    if (listing.empty()) {
        std::cout << "(no kernel objects)\n";
        return 0;
    }
    for (const auto& object : listing) {
        std::cout << ToUtf8(object.name) << "\n  " << object.kind << ", " << object.state << ", "
                  << object.handles << (object.handles == 1 ? " handle" : " handles") << ", created by "
                  << ToUtf8(object.creatorUser) << " (process " << object.creatorPid << ")\n";
    }
    return 0;
}

int WriteMonitorStandIn(const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {}, {});
    // The host file and at least one port are needed; the upper bound is merely a large number.
    in.Expect(2, 1000);
    std::vector<std::u16string> ports;
    for (size_t i = 1; i < in.positional.size(); ++i) {
        ports.push_back(FromUtf8(in.positional[i]));
    }
    if (!plat::sim::WriteMonitorStandIn(in.positional[0], ports)) {
        Fail("cannot write " + in.positional[0]);
    }
    return 0;
}

int Run(const std::vector<std::string>& all) {
    std::vector<std::string> args = all;
    std::optional<std::string> folder;
    // Recognised only as the first argument. Behind the command's name it would be that command's
    // argument, which matters for run, where such a word may belong to the program.
    if (!args.empty() && args[0] == "--machine") {
        if (args.size() < 2 || args[1].empty()) {
            Usage("--machine needs a folder");
        }
        folder = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        Usage("no command");
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "help" || command == "--help" || command == "-h") {
        std::cout << kUsage << machinetool::kSnapshotUsage;
        return 0;
    }
    if (command == "write-monitor-stand-in") {
        return WriteMonitorStandIn(args);
    }
    if (command == "snapshot" || command == "diff") {
        return machinetool::RunSnapshotCommand(command, folder, args);
    }
    using Command = int (*)(Tool&, const std::vector<std::string>&);
    // All commands have the same signature and return the exit code of the tool.
    static const std::map<std::string, Command> kCommands = {
        {"create", Create},
        {"show", Show},
        {"set", Set},
        {"spooler", SpoolerService},
        {"admin", Admin},
        {"printers", Printers},
        {"drivers", Drivers},
        {"monitors", Monitors},
        {"forms", Forms},
        {"default", Default},
        {"devmode", DevMode},
        {"add-printer", AddPrinter},
        {"remove-printer", RemovePrinter},
        {"set-default", SetDefault},
        {"objects", Objects},
        {"settings", Settings},
        {"files", Files},
        {"sessions", Sessions},
        {"session", Session},
        {"services", Services},
        {"processes", Processes},
        {"terminate", Terminate},
        {"run", RunProgram},
        {"start", StartProgramCommand},
        {"registry", Registry},
        {"set-value", SetValue},
        {"delete-key", DeleteKey},
    };
    const auto found = kCommands.find(command);
    if (found == kCommands.end()) {
        Usage("unknown command " + command);
    }
    // Only stores the folder. The machine is opened by the command, after the checks below and
    // usually after its own check of the arguments.
    Tool tool(folder.value_or(plat::sim::DefaultMachineFolder()));
    // Create is left out because it makes these checks itself, with the opposite aim: it wants no
    // machine to be there.
    if (command != "create" && !plat::sim::HostFileExists(tool.folder() + "/machine.ini")) {
        // Any program run would create the default machine; for a named folder say what is missing. A
        // damaged machine is never made over.
        if (const std::string problem = plat::sim::MachineFolderProblem(tool.folder()); !problem.empty()) {
            Fail(problem);
        }
        // Only a folder given with --machine must already hold a machine. For the default folder
        // the command goes on, and opening it makes the machine.
        if (folder) {
            Fail("no machine in " + tool.folder() + " (make one with \"create\")");
        }
    }
    return found->second(tool, args);
}

}  // namespace

// Turns each way of failing into an exit code: 2 with the usage for a wrong command line, 1 for
// everything else. UsageError and Failure are plain structs, not derived from std::exception, so
// each needs its own handler; the last one takes what the standard library throws. The messages go
// to the error stream, which keeps a script's captured output free of them.
int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "dorvo-machine: " << error.message << "\n\n" << kUsage << machinetool::kSnapshotUsage;
        return 2;
    } catch (const Failure& failure) {
        std::cerr << "dorvo-machine: " << failure.message << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "dorvo-machine: " << error.what() << "\n";
        return 1;
    }
}

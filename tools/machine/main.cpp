// dorvo-machine: creates a simulated Windows machine, shows what the programs did to it and changes it,
// so that a person can try setup, dorvocfg and uninstall on Linux.
//
// What a program could do, the tool does through the seam, as that program would. It reads the spooler's
// state files directly only for what no call of the seam shows: the drivers and forms of the print
// server, the ports of the monitors, every user's own device mode and the administer rights.
#include <sys/stat.h>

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
#include "platform/sim/spooler_forms.h"
#include "platform/sim/spooler_state.h"
#include "platform/sim/stand_in.h"
#include "tools/machine/tool_text.h"

namespace plat::sim {
// The machine that plat::OpenDefault() opens (platform/sim/open_default.cpp).
std::string DefaultMachineFolder();
}  // namespace plat::sim

namespace {

using plat::sim::FromUtf8;
using plat::sim::ToUtf8;

constexpr char16_t kEnvironment[] = u"Windows NT x86";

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
    "Files:\n"
    "  settings                    the files under dorvo40 in the all-users and the user's application\n"
    "                              data folders, with their contents\n"
    "  files FOLDER                the files of a folder of the machine\n"
    "  write-monitor-stand-in HOSTFILE PORT...\n"
    "                              write a port monitor's stand-in library (no machine needed)\n";

// A failure the person must see; main prints it and exits with 1.
struct Failure {
    std::string message;
};

[[noreturn]] void Fail(const std::string& message) {
    throw Failure{message};
}

[[noreturn]] void FailCall(const std::string& what) {
    Fail(what + ": " + machinetool::ErrorText(plat::GetLastError()));
}

// Wrong use of the tool: main prints the message and the usage and exits with 2.
struct UsageError {
    std::string message;
};

[[noreturn]] void Usage(const std::string& message) {
    throw UsageError{message};
}

// A buffer that the spooler fills, aligned for the records it holds.
class Buffer {
  public:
    uint8_t* data() { return reinterpret_cast<uint8_t*>(storage_.data()); }
    void Resize(uint32_t bytes) { storage_.assign(bytes / sizeof(uint64_t) + 1, 0); }
    template <typename Record>
    const Record* As() {
        return reinterpret_cast<const Record*>(storage_.data());
    }

  private:
    std::vector<uint64_t> storage_;
};

// Asks for the size, then for the data, as the programs do. False with the call's error.
bool Fetch(Buffer* buffer, const std::function<bool(uint8_t*, uint32_t, uint32_t*)>& call) {
    uint32_t needed = 0;
    if (call(nullptr, 0, &needed)) {
        buffer->Resize(0);
        return true;
    }
    if (plat::GetLastError() != plat::ERROR_INSUFFICIENT_BUFFER) {
        return false;
    }
    buffer->Resize(needed);
    return call(buffer->data(), needed, &needed);
}

std::string Utf8(const char16_t* text) {
    return text != nullptr ? ToUtf8(text) : std::string();
}

// The tool's machine, opened on first use.
class Tool {
  public:
    explicit Tool(std::string folder) : folder_(std::move(folder)) {}

    const std::string& folder() const { return folder_; }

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

    void Close() {
        plat::SetCurrent(nullptr);
        machine_.reset();
    }

    // The spooler's state as it is now (for what no call shows).
    plat::sim::SpoolerState LoadState() {
        plat::sim::SpoolerState state;
        std::string error;
        plat::sim::SpoolerLock lock(machine());
        if (!plat::sim::LoadSpoolerState(machine(), &state, &error)) {
            Fail("cannot read the spooler's state: " + error);
        }
        return state;
    }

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
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;

    static Arguments Parse(const std::vector<std::string>& args, const std::vector<std::string>& withValue,
                           const std::vector<std::string>& flags) {
        Arguments parsed;
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
                const std::string name = arg.substr(2);
                if (std::find(withValue.begin(), withValue.end(), name) != withValue.end()) {
                    if (i + 1 >= args.size()) {
                        Usage("--" + name + " needs a value");
                    }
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
    std::optional<std::string> Option(const std::string& name) const {
        const auto it = options.find(name);
        return it == options.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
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
    if (plat::sim::HostFileExists(tool.folder() + "/machine.ini")) {
        Fail("a machine exists already in " + tool.folder() + " (change it with \"set\")");
    }
    if (const std::string problem = plat::sim::MachineFolderProblem(tool.folder()); !problem.empty()) {
        Fail(problem);
    }
    tool.SetConfig(u"machine", u"version", FromUtf8(version));
    tool.SetConfig(u"machine", u"producttype", in.Has("server") ? u"server" : u"workstation");
    tool.SetConfig(u"machine", u"terminalservices", in.Has("terminal-services") ? u"1" : u"0");
    if (in.Has("user")) {
        tool.SetConfig(u"session", u"user", FromUtf8(*in.Option("user")));
    }
    if (version == "5.0") {
        // Windows 2000 lives in C:\WINNT: the machine's layout is made again there.
        tool.SetConfig(u"machine", u"windir", u"C:\\WINNT");
        tool.Close();
        std::error_code ignored;
        std::filesystem::remove_all(tool.folder() + "/drive_c/WINDOWS", ignored);
    }
    const plat::sim::MachineConfig& config = tool.machine().config();
    std::cout << "Created " << VersionName(config)
              << (config.productType == plat::VER_NT_WORKSTATION ? "" : " (server)")
              << (config.terminalServices ? " with Terminal Services" : "") << " for user "
              << ToUtf8(config.user) << " in " << tool.machine().folder() << "\n";
    return 0;
}

int Show(Tool& tool, const std::vector<std::string>& args) {
    Arguments::Parse(args, {}, {}).Expect(0, 0);
    plat::sim::Machine& machine = tool.machine();
    const plat::sim::MachineConfig& config = machine.config();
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
        if (plat::sim::EqualNoCase(config.spoolerStart, u"disabled")) {
            Fail("the spooler service is disabled (error 1058); \"spooler enable\" first");
        }
        tool.SetConfig(u"spooler", u"state", u"running");
    } else if (action == "disable") {
        tool.SetConfig(u"spooler", u"start", u"disabled");
        tool.SetConfig(u"spooler", u"state", u"stopped");
    } else if (action == "enable") {
        tool.SetConfig(u"spooler", u"start", u"auto");
    } else {
        Usage("spooler takes stop, start, disable or enable");
    }
    std::cout << "spooler service: " << ToUtf8(config.spoolerState) << ", start "
              << ToUtf8(config.spoolerStart) << "\n";
    return 0;
}

int Admin(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {"printer", "user"}, {});
    in.Expect(1, 1);
    const std::string& mode = in.positional[0];
    if (mode != "on" && mode != "off") {
        Usage("admin takes on or off");
    }
    const bool allowed = mode == "on";
    if (!in.Has("printer")) {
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
        plat::sim::SpoolerLock lock(machine);
        plat::sim::SpoolerState state;
        std::string error;
        if (!plat::sim::LoadSpoolerState(machine, &state, &error)) {
            Fail("cannot read the spooler's state: " + error);
        }
        const plat::sim::SpoolerPrinter* printer = state.FindPrinter(FromUtf8(*in.Option("printer")));
        if (printer == nullptr) {
            Fail("no printer is named " + *in.Option("printer"));
        }
        printerName = printer->name;
        auto& denials = state.denials;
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
    if (allowed && !machine.config().administrator && !machine.config().runsAsSystem) {
        std::cout << "(but machine.ini [process] administrator=0 takes the right away for every printer)\n";
    }
    return 0;
}

// ---- the spooler ----

// The data file of a printer's driver, as a program reads it; empty when it cannot be had.
std::string DataFileOf(const char16_t* printerName) {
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
        dataFile = "(" + machinetool::ErrorText(plat::GetLastError()) + ")";
    }
    plat::spooler().ClosePrinter(handle);
    return dataFile;
}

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
    if (state.drivers.empty()) {
        std::cout << "No printer drivers.\n";
    }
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
        if (const plat::sim::SpoolerMonitor* monitor = state.FindMonitor(monitors[i].pName)) {
            for (const std::u16string& port : monitor->ports) {
                std::cout << " " << ToUtf8(port);
            }
        }
        std::cout << "\n";
    }
    return 0;
}

std::string Millimetres(int32_t thousandths) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", thousandths / 1000.0);
    return text;
}

int Forms(Tool& tool, const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {}, {"all"});
    in.Expect(0, 0);
    const plat::sim::SpoolerState state = tool.LoadState();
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
    if (plat::GetLastError() == plat::ERROR_FILE_NOT_FOUND) {
        std::cout << "No default printer.\n";
        return 0;
    }
    FailCall("cannot read the default printer");
}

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
    const uint32_t error = plat::GetLastError();
    plat::spooler().ClosePrinter(handle);
    if (!ok) {
        plat::SetLastError(error);
        FailCall("cannot read the printer's device mode");
    }
    const plat::DEVMODEW* global = buffer.As<plat::PRINTER_INFO_8W>()->pDevMode;
    std::vector<uint8_t> bytes;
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
    if (const plat::sim::SpoolerUserDevMode* own = state.FindUserDevMode(name, user)) {
        for (const std::string& line : machinetool::DevModeLines(own->devMode, "  ")) {
            std::cout << line << "\n";
        }
    } else {
        std::cout << "  none yet: the user's first reading copies the global one\n";
    }
    return 0;
}

// Writes a stand-in file into the driver folder unless a file of that name is there; true when written.
bool PlaceStandIn(const std::u16string& path, std::string_view kind, const std::u16string& name) {
    if (plat::files().GetFileAttributesW(path.c_str()) != plat::INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const std::string text = plat::sim::StandInText(kind, {{"name", ToUtf8(name)}});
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
    return true;
}

// Installs a driver from stand-in files placed in the driver folder, then takes away what it placed.
void InstallDriver(const std::u16string& driverName, const std::u16string& dataFile) {
    uint8_t folderBuffer[520] = {};
    uint32_t needed = 0;
    if (!plat::spooler().GetPrinterDriverDirectoryW(nullptr, kEnvironment, 1, folderBuffer,
                                                    sizeof folderBuffer, &needed)) {
        FailCall("cannot find the driver folder");
    }
    char16_t folderText[260] = {};
    std::memcpy(folderText, folderBuffer, sizeof folderText - sizeof(char16_t));
    const std::u16string folder = std::u16string(folderText) + u"\\";

    const std::u16string driverFile = u"unidrv.dll";
    const std::u16string configFile = u"unidrvui.dll";
    const std::u16string helpFile = u"unidrv.hlp";
    const std::vector<std::u16string> dependents = {u"unires.dll", u"stdnames.gpd"};
    std::vector<std::u16string> placed;
    auto place = [&](const std::u16string& name, std::string_view kind) {
        if (PlaceStandIn(folder + name, kind, name)) {
            placed.push_back(folder + name);
        }
    };
    place(driverFile, plat::sim::kDriverFileStandIn);
    place(configFile, plat::sim::kDriverFileStandIn);
    place(helpFile, plat::sim::kDriverFileStandIn);
    for (const std::u16string& name : dependents) {
        place(name, plat::sim::kDriverFileStandIn);
    }
    place(dataFile, plat::sim::kPrinterDescriptionStandIn);

    std::u16string dependentList;
    for (const std::u16string& name : dependents) {
        dependentList += name + u'\0';
    }
    dependentList += u'\0';
    std::u16string environment = kEnvironment;
    std::u16string name = driverName;
    std::u16string data = dataFile;
    std::u16string driverPath = driverFile;
    std::u16string config = configFile;
    std::u16string help = helpFile;
    std::u16string dataType = u"RAW";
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
    const bool ok = plat::spooler().AddPrinterDriverExW(nullptr, 3, reinterpret_cast<uint8_t*>(&info),
                                                        plat::APD_COPY_NEW_FILES);
    const uint32_t error = plat::GetLastError();
    for (const std::u16string& path : placed) {
        plat::files().DeleteFileW(path.c_str());
    }
    if (!ok) {
        plat::SetLastError(error);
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
    if (driver.empty() || dataFile.empty() || dataFile.find_first_of(u"\\/") != std::u16string::npos) {
        Usage("the driver must be named and the data file be a file name");
    }
    const plat::sim::SpoolerState state = tool.LoadState();
    const plat::sim::SpoolerDriver* installed =
        const_cast<plat::sim::SpoolerState&>(state).FindDriver(driver);
    if (installed == nullptr) {
        InstallDriver(driver, dataFile);
    } else if (!plat::sim::EqualNoCase(installed->dataFile, dataFile)) {
        std::cout << "The driver " << ToUtf8(installed->name) << " is installed with the data file "
                  << ToUtf8(installed->dataFile) << "; the printer uses it as it is.\n";
    }

    std::u16string printerName = name;
    std::u16string portName = port;
    std::u16string driverName = driver;
    std::u16string processor = u"WinPrint";
    std::u16string empty;
    plat::PRINTER_INFO_2W info{};
    info.pPrinterName = printerName.data();
    info.pPortName = portName.data();
    info.pDriverName = driverName.data();
    info.pComment = empty.data();
    info.pLocation = empty.data();
    info.pPrintProcessor = processor.data();
    const plat::Handle printer = plat::spooler().AddPrinterW(nullptr, 2, reinterpret_cast<uint8_t*>(&info));
    if (printer == nullptr) {
        FailCall("cannot add the printer " + in.positional[0]);
    }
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
    plat::PRINTER_DEFAULTSW defaults{nullptr, nullptr, plat::PRINTER_ALL_ACCESS};
    plat::Handle handle = nullptr;
    if (!plat::spooler().OpenPrinterW(name.c_str(), &handle, &defaults)) {
        FailCall("cannot open the printer " + in.positional[0]);
    }
    const bool ok = plat::spooler().DeletePrinter(handle);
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
    std::cout << "Default printer: " << ToUtf8(DefaultPrinter()) << "\n";
    return 0;
}

// ---- files ----

// The whole file, read through the machine's files.
bool ReadWindowsFile(const std::u16string& path, std::string* bytes) {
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
    const std::u16string pattern = folder + u"\\*";
    const plat::Handle search = plat::files().FindFirstFileW(pattern.c_str(), &data);
    if (search == plat::kInvalidHandle) {
        return plat::GetLastError() == plat::ERROR_FILE_NOT_FOUND;
    }
    do {
        const std::u16string name = data.cFileName;
        if (name != u"." && name != u"..") {
            entries->push_back(Entry{name, (data.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0,
                                     (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow});
        }
    } while (plat::files().FindNextFileW(search, &data));
    plat::files().FindClose(search);
    return true;
}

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

int WriteMonitorStandIn(const std::vector<std::string>& args) {
    const Arguments in = Arguments::Parse(args, {}, {});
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
        std::cout << kUsage;
        return 0;
    }
    if (command == "write-monitor-stand-in") {
        return WriteMonitorStandIn(args);
    }
    using Command = int (*)(Tool&, const std::vector<std::string>&);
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
        {"settings", Settings},
        {"files", Files},
    };
    const auto found = kCommands.find(command);
    if (found == kCommands.end()) {
        Usage("unknown command " + command);
    }
    Tool tool(folder.value_or(plat::sim::DefaultMachineFolder()));
    if (command != "create" && !plat::sim::HostFileExists(tool.folder() + "/machine.ini")) {
        // Any program run would create the default machine; for a named folder say what is missing. A
        // damaged machine is never made over.
        if (const std::string problem = plat::sim::MachineFolderProblem(tool.folder()); !problem.empty()) {
            Fail(problem);
        }
        if (folder) {
            Fail("no machine in " + tool.folder() + " (make one with \"create\")");
        }
    }
    return found->second(tool, args);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "dorvo-machine: " << error.message << "\n\n" << kUsage;
        return 2;
    } catch (const Failure& failure) {
        std::cerr << "dorvo-machine: " << failure.message << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "dorvo-machine: " << error.what() << "\n";
        return 1;
    }
}

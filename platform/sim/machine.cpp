#include "platform/sim/machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/host_process.h"
#include "platform/sim/ini_document.h"
#include "platform/sim/process_table.h"
#include "platform/sim/services.h"
#include "platform/sim/sim_modules.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_registry.h"
#include "platform/sim/sim_service_manager.h"
#include "platform/sim/sim_spooler.h"

namespace plat::sim {

namespace {

// Each thread has its own value, as with the Windows last error, so a failing call on one thread
// does not change what another thread reads.
thread_local uint32_t t_lastError = 0;

constexpr uint32_t kErrorFilenameTooLong = 206;  // ERROR_FILENAME_EXCED_RANGE

// Written by Prepare when the folder has no machine.ini. A setting deleted from the file later
// does not come back from here: Reload has its own fallbacks, for example an empty service pack
// instead of "Service Pack 2".
const char kDefaultMachineIni[] =
    "; A simulated Windows machine. Edit the values to make another machine:\r\n"
    "; version=5.0 is Windows 2000, 5.1 Windows XP, 5.2 Windows Server 2003;\r\n"
    "; producttype=workstation, server or domaincontroller; terminalservices=1 with a server edition\r\n"
    "; makes a terminal server.\r\n"
    "[machine]\r\n"
    "version=5.1\r\n"
    "build=2600\r\n"
    "servicepack=Service Pack 2\r\n"
    "producttype=workstation\r\n"
    "terminalservices=0\r\n"
    "windir=C:\\WINDOWS\r\n"
    "; The user who runs the programs, and the session they run in.\r\n"
    "[session]\r\n"
    "user=Owner\r\n"
    "session=0\r\n"
    "remote=0\r\n"
    "; account=system runs the programs as the system account (so does DORVO_ACCOUNT=system);\r\n"
    "; administrator=0 takes the administrator rights away from the user.\r\n"
    "[process]\r\n"
    "account=user\r\n"
    "administrator=1\r\n"
    "; The print spooler service: state=running or stopped; start=auto, demand or disabled; startpolls=N:\r\n"
    "; a start is reported pending to the first N status queries (stoppolls likewise for a stop);\r\n"
    "; answers=0: the service runs, but the spooler answers no call.\r\n"
    "[spooler]\r\n"
    "state=running\r\n"
    "start=auto\r\n"
    "startpolls=0\r\n"
    "stoppolls=0\r\n"
    "answers=1\r\n"
    "; The logon sessions, one line each: number=user,state (active, connected or disconnected; a session\r\n"
    "; nobody is logged on to has no user: 2=,connected); console= the session of the physical console.\r\n"
    "[sessions]\r\n"
    "console=0\r\n"
    "0=Owner,active\r\n"
    "; wtsapi32=0 takes the Terminal Services library away (Windows 2000 without Terminal Services);\r\n"
    "; consolesessionid=0 takes WTSGetActiveConsoleSessionId out of kernel32 (Windows 2000 never has it);\r\n"
    "; path: further folders where libraries are found, separated by \";\" (%windir% is the Windows "
    "folder).\r\n"
    "[libraries]\r\n"
    "wtsapi32=1\r\n"
    "consolesessionid=1\r\n"
    "path=%windir%\\system32\\wbem\r\n";

// The Windows folder's win.ini, as a new English Windows XP has it.
const char kDefaultWinIni[] =
    "; for 16-bit app support\r\n"
    "[fonts]\r\n"
    "[extensions]\r\n"
    "[mci extensions]\r\n"
    "[files]\r\n"
    "[Mail]\r\n"
    "MAPI=1\r\n";

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// The separators are not listed because MapPath has split the path at them before it asks. The
// colon is refused in a component, so the drive's colon has to be cut off first.
bool IsInvalidNameChar(char16_t c) {
    return c < 32 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
}

std::u16string Trim(const std::u16string& text) {
    const size_t begin = text.find_first_not_of(u" \t");
    // Needed for empty or all-blank text: substr with npos as its start would throw.
    if (begin == std::u16string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(u" \t") - begin + 1);
}

// The fallback stands in for a missing or empty value only. Text that is no number goes to atoi
// and gives 0, so build=abc reads as 0 and not as 2600.
int ToInt(const std::optional<std::u16string>& text, int fallback) {
    if (!text || text->empty()) {
        return fallback;
    }
    return std::atoi(ToUtf8(*text).c_str());
}

// Joins without resolving "." or ".."; Prepare does that with realpath once the folder exists.
// When the current folder cannot be read, the path comes back relative.
std::string AbsoluteHostPath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        return path;
    }
    return std::string(cwd) + "/" + path;
}

// The name of an entry of a host folder that equals name without regard to letter case, exact first, with
// the entry's lstat in *st. folderStat, when given, is a stat of the folder taken just now, which lets the
// folder's names be taken from those kept of it.
bool FindEntry(ResolvedPaths& resolved, const std::string& folder, const struct stat* folderStat,
               const std::u16string& name, std::string* found, struct stat* st) {
    const std::string exact = ToUtf8(name);
    // The exact spelling costs one lstat and no reading of the folder, and it decides between
    // Readme and README when a host folder holds both. lstat describes a link itself, so that
    // MapPath can decide whether it may be followed.
    if (lstat((folder + "/" + exact).c_str(), st) == 0) {
        *found = exact;
        return true;
    }
    std::vector<std::string> names;
    if (folderStat != nullptr) {
        if (!resolved.Names(folder, *folderStat, &names)) {
            return false;
        }
    } else {
        // An empty folder text stands for the host's root, because MapPath starts Z: paths from an
        // empty string.
        DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
        if (dir == nullptr) {
            return false;
        }
        while (const dirent* entry = readdir(dir)) {
            const std::string entryName = entry->d_name;
            if (entryName != "." && entryName != "..") {
                names.push_back(entryName);
            }
        }
        closedir(dir);
    }
    for (const std::string& entryName : names) {
        if (EqualNoCase(FromUtf8(entryName), name)) {
            *found = entryName;
            // The names were listed earlier, so the entry can be gone by now; the lstat then fails
            // and the name counts as not found. On success it also fills *st.
            return lstat((folder + "/" + entryName).c_str(), st) == 0;
        }
    }
    return false;
}

// True when the host path, with every link in it followed, names a place inside root.
bool LeadsInside(const std::string& path, const std::string& root) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return false;  // a link that leads nowhere (or round in circles)
    }
    const std::string target = resolved;
    // The slash added to root matters: with root /m/drive_c, the target /m/drive_c2/x must not
    // count as inside. The comparison is by text, so root has to be spelled as realpath would
    // spell it.
    return target == root || target.compare(0, root.size() + 1, root + "/") == 0;
}

}  // namespace

void SetSimError(uint32_t error) {
    t_lastError = error;
}
uint32_t SimError() {
    return t_lastError;
}

std::unique_ptr<Machine> Machine::Open(const std::string& folder, std::string* error) {
    std::unique_ptr<Machine> machine(new Machine());
    machine->folder_ = AbsoluteHostPath(folder);
    // Without trailing slashes, appending "/drive_c" gives a single slash. The size test keeps a
    // folder that is just "/" from becoming empty.
    while (machine->folder_.size() > 1 && machine->folder_.back() == '/') {
        machine->folder_.pop_back();
    }
    if (!machine->Prepare(error)) {
        return nullptr;
    }
    return machine;
}

// Only a process that went through RegisterProcess takes its entry out; a Machine that was merely
// opened leaves the process table alone. imageFd_ is owned here and closed once.
Machine::~Machine() {
    if (registered_) {
        RemoveProcessEntry(*this, static_cast<uint32_t>(getpid()));
    }
    if (imageFd_ >= 0) {
        close(imageFd_);
    }
}

// Gives an empty text when the folder can be used: it is missing, it is empty, or it holds a
// machine.ini. Anything else is refused, so that Prepare does not lay out a drive among files that
// belong to something else.
std::string MachineFolderProblem(const std::string& folder) {
    struct stat st {};
    // A folder that cannot be looked up counts as new here; MakeHostFolders in Prepare then
    // creates it or reports the failure.
    if (stat(folder.c_str(), &st) != 0) {
        return "";
    }
    if (!S_ISDIR(st.st_mode)) {
        return folder + " is no folder";
    }
    if (HostFileExists(folder + "/machine.ini")) {
        return "";
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return "cannot read the folder " + folder;
    }
    bool empty = true;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // What a process that is making the machine right now writes first.
        empty = empty && (name == "." || name == ".." || name.compare(0, 13, "machine.ini.~") == 0);
    }
    closedir(dir);
    if (empty) {
        return "";
    }
    return folder + " holds no machine.ini but is not empty: a damaged machine, or no machine at all. "
                    "Put its machine.ini back, or name a new or empty folder for a new machine";
}

bool Machine::Prepare(std::string* error) {
    if (const std::string problem = MachineFolderProblem(folder_); !problem.empty()) {
        *error = problem;
        return false;
    }
    if (!MakeHostFolders(folder_)) {
        *error = "cannot create the machine's folder " + folder_;
        return false;
    }
    char real[PATH_MAX];
    // Takes links out of folder_. ToWindowsPath and LeadsInside compare resolved paths, such as
    // those from getcwd and realpath, with it as text, and would not recognise the machine's own
    // files under another spelling.
    if (realpath(folder_.c_str(), real) != nullptr) {
        folder_ = real;
    }
    const std::string ini = folder_ + "/machine.ini";
    if (!HostFileExists(ini) && !WriteHostFileAtomic(ini, kDefaultMachineIni)) {
        *error = "cannot write " + ini;
        return false;
    }
    Reload();

    // The drive's layout, as an English Windows XP has it.
    const std::string c = folder_ + "/drive_c";
    // substr(3) cuts off the "C:\" that Reload makes sure is there, so C:\WINDOWS becomes
    // drive_c/WINDOWS.
    const std::string windows = c + "/" + ToUtf8(WindowsFolder().substr(3));
    for (const std::string& path :
         {c + "/Program Files", windows + "/system32/spool/drivers/w32x86/3", windows + "/Temp",
          c + "/Documents and Settings/All Users/Application Data",
          c + "/Documents and Settings/All Users/Documents"}) {
        if (!MakeHostFolders(path)) {
            *error = "cannot create " + path;
            return false;
        }
    }
    // The profile functions' file when they are given none.
    const std::string winIni = windows + "/win.ini";
    if (!HostFileExists(winIni) && !WriteHostFileAtomic(winIni, kDefaultWinIni)) {
        *error = "cannot write " + winIni;
        return false;
    }

    // The process's current folder: where it was started, on C: when that lies inside the machine.
    char cwd[PATH_MAX];
    currentFolder_ = getcwd(cwd, sizeof cwd) != nullptr ? ToWindowsPath(cwd) : u"C:\\";

    // The makers are given a reference to this object after Reload has filled config_. Open keeps
    // the object on the heap, so its address stays the same when the unique_ptr is moved to the
    // caller.
    services_ = std::make_unique<Services>(*this);
    services_->spooler = MakeSimSpooler(*this);
    services_->processes = MakeSimProcesses(*this);
    services_->modules = MakeSimModules(*this);
    services_->sessions = MakeSimSessions(*this);
    services_->registry = MakeSimRegistry(*this);
    services_->serviceManager = MakeSimServiceManager(*this);
    platform_ = services_->MakePlatform();
    // Processes started from here belong to this machine.
    setenv("DORVO_MACHINE", folder_.c_str(), 1);
    return true;
}

// Collects the settings in a new MachineConfig and assigns it at the end, so a setting that has
// gone from the file returns to its fallback instead of keeping its old value. Environment
// variables for account, session and user are applied after the file and win over it.
void Machine::Reload() {
    std::string bytes;
    ReadHostFile(folder_ + "/machine.ini", &bytes);
    const IniDocument ini = IniDocument::Parse(bytes);
    disk_.Configure(ini);
    MachineConfig config;
    if (auto version = ini.Value(u"machine", u"version")) {
        const std::string v = ToUtf8(*version);
        // 5.1 gives 5 and 1: the first atoi stops at the dot, the second starts behind it. A
        // version without a dot gets minor version 0.
        const size_t dot = v.find('.');
        config.majorVersion = static_cast<uint32_t>(std::atoi(v.c_str()));
        config.minorVersion =
            dot == std::string::npos ? 0 : static_cast<uint32_t>(std::atoi(v.c_str() + dot + 1));
    }
    config.buildNumber = static_cast<uint32_t>(ToInt(ini.Value(u"machine", u"build"), 2600));
    config.platformId = static_cast<uint32_t>(ToInt(ini.Value(u"machine", u"platform"), 2));
    config.servicePack = ini.Value(u"machine", u"servicepack").value_or(u"");
    const std::u16string product = ini.Value(u"machine", u"producttype").value_or(u"workstation");
    config.productType = EqualNoCase(product, u"server")             ? VER_NT_SERVER
                         : EqualNoCase(product, u"domaincontroller") ? VER_NT_DOMAIN_CONTROLLER
                                                                     : VER_NT_WORKSTATION;
    config.terminalServices = ToInt(ini.Value(u"machine", u"terminalservices"), 0) != 0;
    windowsFolder_ = ini.Value(u"machine", u"windir").value_or(u"");
    // A usable value has "C:\" in exactly this spelling and at least one character behind it,
    // which Prepare relies on when it cuts off three characters. The fallback depends on the
    // version, so the version has to be read first: 5.0 gives WINNT, others WINDOWS.
    if (windowsFolder_.size() < 4 || windowsFolder_.compare(0, 3, u"C:\\") != 0) {
        windowsFolder_ =
            (config.majorVersion == 5 && config.minorVersion == 0) ? u"C:\\WINNT" : u"C:\\WINDOWS";
    }
    config.user = ini.Value(u"session", u"user").value_or(u"Owner");
    if (config.user.empty()) {
        config.user = u"Owner";
    }
    config.session = static_cast<uint32_t>(ToInt(ini.Value(u"session", u"session"), 0));
    config.remoteSession = ToInt(ini.Value(u"session", u"remote"), 0) != 0;
    config.runsAsSystem = EqualNoCase(ini.Value(u"process", u"account").value_or(u"user"), u"system");
    const char* account = std::getenv("DORVO_ACCOUNT");
    // An empty variable counts as not set. Any other value decides alone: DORVO_ACCOUNT=user
    // switches the system account off even when machine.ini says account=system.
    if (account != nullptr && *account != '\0') {
        config.runsAsSystem = EqualNoCase(FromUtf8(account), u"system");
    }
    // What the process inherited from the machine's process that started it.
    const char* session = std::getenv("DORVO_SESSION");
    if (session != nullptr && *session != '\0') {
        config.session = static_cast<uint32_t>(std::strtoul(session, nullptr, 10));
    }
    const char* user = std::getenv("DORVO_USER");
    if (user != nullptr && *user != '\0') {
        config.user = FromUtf8(user);
    }
    config.administrator = ToInt(ini.Value(u"process", u"administrator"), 1) != 0;
    config.spoolerState = ini.Value(u"spooler", u"state").value_or(u"running");
    config.spoolerStart = ini.Value(u"spooler", u"start").value_or(u"auto");
    // Negative counts become 0 before the cast; startpolls=-1 would otherwise turn into 4294967295
    // pending answers.
    config.spoolerStartPolls =
        static_cast<uint32_t>(std::max(0, ToInt(ini.Value(u"spooler", u"startpolls"), 0)));
    config.spoolerStopPolls =
        static_cast<uint32_t>(std::max(0, ToInt(ini.Value(u"spooler", u"stoppolls"), 0)));
    config.spoolerPending = static_cast<uint32_t>(std::max(0, ToInt(ini.Value(u"spooler", u"pending"), 0)));
    config.spoolerAnswers = ToInt(ini.Value(u"spooler", u"answers"), 1) != 0;
    // The sessions: a machine.ini without them has one, the user's.
    for (const std::u16string& key : ini.Keys(u"sessions")) {
        // Only keys made of digits are sessions. This passes over console, which stands in the
        // same section but names the console's session.
        if (key.empty() || key.find_first_not_of(u"0123456789") != std::u16string::npos) {
            continue;
        }
        const std::u16string value = Trim(ini.Value(u"sessions", key).value_or(u""));
        if (value.empty()) {
            continue;  // a line without a value stands for no session
        }
        // "1=Ann,active" gives user Ann and state active, "2=,connected" a session without a user.
        // With no comma the whole value is the user, since substr then gets npos as its length,
        // and the state keeps the default of MachineSession; the same happens when nothing follows
        // the comma.
        const size_t comma = value.find(u',');
        MachineSession session;
        session.id = static_cast<uint32_t>(std::strtoul(ToUtf8(key).c_str(), nullptr, 10));
        session.user = Trim(value.substr(0, comma));
        if (comma != std::u16string::npos && !Trim(value.substr(comma + 1)).empty()) {
            session.state = Trim(value.substr(comma + 1));
        }
        config.sessions.push_back(session);
    }
    // The test is for the section and not for its entries: a [sessions] section that lists nobody
    // stays a machine without sessions.
    if (!ini.HasSection(u"sessions")) {
        config.sessions.push_back(
            MachineSession{0, ini.Value(u"session", u"user").value_or(u"Owner"), u"active"});
    }
    config.consoleSession = static_cast<uint32_t>(ToInt(ini.Value(u"sessions", u"console"), 0));
    config.terminalServicesLibrary = ToInt(ini.Value(u"libraries", u"wtsapi32"), 1) != 0;
    // The function came with Windows XP, so 5.0 and anything below 5 go without it even when the
    // file says 1.
    config.consoleSessionFunction = ToInt(ini.Value(u"libraries", u"consolesessionid"), 1) != 0 &&
                                    !(config.majorVersion == 5 && config.minorVersion == 0) &&
                                    config.majorVersion >= 5;
    const std::u16string path = ini.Value(u"libraries", u"path").value_or(u"%windir%\\system32\\wbem");
    // The last piece ends at path.size(), which puts start one past it and ends the loop. After a
    // closing ";" start equals the size; the piece is then empty and is dropped below.
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find(u';', start), path.size());
        std::u16string folder = Trim(path.substr(start, end - start));
        const size_t variable = folder.find(u"%windir%");
        if (variable != std::u16string::npos) {
            // 8 is the length of "%windir%". With the default folder, %windir%\system32\wbem
            // becomes C:\WINDOWS\system32\wbem; windowsFolder_ has been settled above for this.
            folder.replace(variable, 8, windowsFolder_);
        }
        if (!folder.empty()) {
            config.libraryPath.push_back(folder);
        }
        start = end + 1;
    }
    config_ = config;
}

bool Machine::SetConfig(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    const std::string path = folder_ + "/machine.ini";
    bool ok = false;
    {
        // The lock covers the reading as well as the writing. If it covered only the write, two
        // processes changing different settings could both start from the old text, and the later
        // write would undo the earlier one.
        HostLock lock(folder_ + "/machine.lock");
        std::string bytes;
        ReadHostFile(path, &bytes);
        IniDocument ini = IniDocument::Parse(bytes);
        ini.SetValue(section, key, value);
        ok = WriteHostFileAtomic(path, ini.Serialize());
    }
    // Done after the lock is released, and also when the write failed, so that config_ follows
    // what the file really holds.
    Reload();
    return ok;
}

std::u16string Machine::WindowsFolder() const {
    return windowsFolder_;
}
std::u16string Machine::SystemFolder() const {
    return windowsFolder_ + u"\\system32";
}
std::u16string Machine::DriverFolder() const {
    return SystemFolder() + u"\\spool\\drivers\\w32x86";
}

// config_.user remains the user of the session when programs run as the system account; only the
// name given here changes.
std::u16string Machine::AccountName() const {
    return config_.runsAsSystem ? u"SYSTEM" : config_.user;
}

// Environment entries for a child process, where Reload reads them back. They carry the values in
// force here, which can differ from machine.ini, so the child stays in its parent's session. The
// account is written out in both cases, because leaving it out would let the file decide again.
std::vector<std::string> Machine::ChildIdentity() const {
    return {"DORVO_MACHINE=" + folder_, "DORVO_SESSION=" + std::to_string(config_.session),
            "DORVO_USER=" + ToUtf8(config_.user),
            std::string("DORVO_ACCOUNT=") + (config_.runsAsSystem ? "system" : "user")};
}

namespace {

// The descriptor that holds this program's image: the one its starter passed on (kept from programs this
// one starts), else a new hold.
int AdoptImageHold() {
    const std::string& image = OwnHostImage();
    const char* passed = std::getenv(kImageFdVariable);
    if (passed != nullptr) {
        const int fd = std::atoi(passed);
        struct stat held {};
        struct stat own {};
        unsetenv(kImageFdVariable);
        if (fd > 2 && fstat(fd, &held) == 0 && stat(image.c_str(), &own) == 0 && held.st_dev == own.st_dev &&
            held.st_ino == own.st_ino) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            return fd;
        }
    }
    return HoldRunningImage(image);
}

}  // namespace

void Machine::RegisterProcess() {
    const auto pid = static_cast<uint32_t>(getpid());
    const uint64_t start = HostProcessStartTime(static_cast<pid_t>(pid));
    // The process that started this one wrote its entry already; a process started from the host writes
    // its own.
    const std::optional<ProcessEntry> known = FindProcessEntry(*this, pid);
    if (!known || known->start != start) {
        WriteProcessEntry(
            *this, ProcessEntry{pid, start, ToWindowsPath(OwnHostImage()), config_.session, AccountName()});
    }
    if (imageFd_ < 0) {
        imageFd_ = AdoptImageHold();
    }
    InstallTerminateHandler();
    registered_ = true;
}

std::u16string Machine::ProfileFolder() const {
    if (config_.runsAsSystem) {
        return SystemFolder() + u"\\config\\systemprofile";
    }
    return u"C:\\Documents and Settings\\" + config_.user;
}

// Finds the drive, cleans up the components, starts from the longest part resolved before and
// looks up the rest name by name without regard to case. A missing file is no failure: the result
// is true with exists false and a host path where it can be created. False, with *error set, means
// a bad name, an unknown drive, too long a path or a link out of drive_c. linkItself accepts such
// a link as the last component, for callers that want the link and not its target.
bool Machine::MapPath(std::u16string_view windowsPath, HostPath* out, uint32_t* error,
                      bool linkItself) const {
    *out = HostPath{};
    // An absolute path mapped before, to a file or folder that is still there: taken as the text it is.
    const bool absolute = windowsPath.size() >= 3 && windowsPath[1] == u':' && IsSeparator(windowsPath[2]);
    // Relative paths are not looked up this way, since the same text names another file once the
    // current folder differs.
    if (absolute && resolved_.Find(windowsPath, &out->host, &out->info)) {
        out->readOnly = FoldCase(windowsPath[0]) == u'Z' || disk_.readOnly();
        out->exists = true;
        out->parentExists = true;
        return true;
    }
    std::u16string path(windowsPath);
    // Has to come before the test for network paths, which would refuse this prefix for its two
    // leading backslashes.
    if (path.compare(0, 4, u"\\\\?\\") == 0) {
        path = path.substr(4);
    }
    if (path.empty()) {
        *error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    char16_t drive = 0;
    std::u16string rest;
    const bool hasDrive = path.size() >= 2 && path[1] == u':' &&
                          ((path[0] >= u'a' && path[0] <= u'z') || (path[0] >= u'A' && path[0] <= u'Z'));
    const char16_t currentDrive = currentFolder_.empty() ? u'C' : FoldCase(currentFolder_[0]);
    if (hasDrive) {
        drive = FoldCase(path[0]);
        rest = path.substr(2);
        // With the current folder C:\Docs, C:a.txt becomes \Docs\a.txt and Z:a.txt becomes \a.txt.
        // Doubled backslashes, as with the current folder C:\, do no harm because empty components
        // are dropped below.
        if (rest.empty() || !IsSeparator(rest[0])) {
            // Drive-relative: the current folder when it is on that drive, else the drive's root.
            rest = (drive == currentDrive ? currentFolder_.substr(2) : std::u16string()) + u"\\" + rest;
        }
    } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        *error = ERROR_PATH_NOT_FOUND;  // network paths do not exist on this machine
        return false;
    } else if (IsSeparator(path[0])) {
        drive = currentDrive;
        rest = path;
    } else {
        drive = currentDrive;
        rest = currentFolder_.substr(2) + u"\\" + path;
    }

    // Components: "." dropped, ".." stops at the root, trailing dots and blanks removed as Windows does.
    std::vector<std::u16string> parts;
    size_t start = 0;
    // i runs up to and including rest.size(), so the end of the text closes the last component as
    // a separator does. \a\.\b\..\c. leaves a and c: "." is dropped, ".." takes b away again, and
    // the dot behind c is trimmed.
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !IsSeparator(rest[i])) {
            continue;
        }
        std::u16string part = rest.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == u".") {
            continue;
        }
        // Must be tested before the trimming below, which would reduce ".." to nothing and lose
        // the step up.
        if (part == u"..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) {
            part.pop_back();
        }
        if (part.empty()) {
            continue;
        }
        for (char16_t c : part) {
            if (IsInvalidNameChar(c)) {
                *error = ERROR_INVALID_NAME;
                return false;
            }
        }
        parts.push_back(std::move(part));
    }
    // "C:\" alone, else "C:" and a backslash before each component: at most 259 characters, as MAX_PATH
    // (260 with the terminator) allows.
    size_t length = parts.empty() ? 3 : 2;
    // Counts the cleaned path and not the text given: C:\a\bc is 2 + (1 + 1) + (1 + 2) = 7.
    for (const auto& part : parts) {
        length += 1 + part.size();
    }
    if (length > 259) {
        *error = kErrorFilenameTooLong;
        return false;
    }

    std::string host;
    if (drive == u'C') {
        host = folder_ + "/drive_c";
        out->readOnly = disk_.readOnly();
    } else if (drive == u'Z') {
        out->readOnly = true;
    } else {
        *error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    // The key of the first n components is key.substr(0, ends[n]): the drive and each component as given.
    std::u16string key(1, drive);
    // For C: with the components a and bc, key is C\a\bc and ends holds 1, 3 and 6.
    std::vector<size_t> ends{key.size()};
    for (const auto& part : parts) {
        key += u'\\';
        key += part;
        ends.push_back(key.size());
    }
    // Resolving starts behind the longest part of the path that was resolved before and still names the
    // same file or folder; the rest is looked up component by component.
    size_t resolvedParts = 0;
    struct stat last {};
    bool lastKnown = false;
    for (size_t n = parts.size(); n > 0; --n) {
        std::string found;
        struct stat st {};
        // The longest part is tried first. A shorter part than the whole path must be a folder, as
        // further names are looked up in it; the whole path may also be a file.
        if (resolved_.Find(std::u16string_view(key).substr(0, ends[n]), &found, &st) &&
            (n == parts.size() || S_ISDIR(st.st_mode))) {
            host = std::move(found);
            resolvedParts = n;
            last = st;
            lastKnown = true;
            break;
        }
    }
    bool exists = true;
    out->parentExists = true;
    // Whether the path so far is a folder: known from the lstat of its last component unless that is a
    // link, which is followed.
    int isFolder = resolvedParts > 0 ? 1 : -1;
    // Once a link has been followed, nothing further is remembered. A remembered path is returned
    // without the LeadsInside check, so remembering it would let a link that is changed later lead
    // out of the drive.
    bool throughLink = false;
    for (size_t i = resolvedParts; i < parts.size(); ++i) {
        // After a missing component exists is false and no more lookups are made. The host is
        // asked only when isFolder is -1: at the drive's root and behind a link.
        const bool folder =
            exists && (isFolder >= 0 ? isFolder == 1 : HostFolderExists(host.empty() ? "/" : host));
        std::string found;
        struct stat st {};
        // last describes host itself only when host is a real folder. Behind a link it describes
        // the link, so FindEntry gets null and reads the folder anew.
        const struct stat* folderStat = lastKnown && isFolder == 1 ? &last : nullptr;
        if (folder && FindEntry(resolved_, host, folderStat, parts[i], &found, &st)) {
            host += "/" + found;
            last = st;
            lastKnown = true;
            if (S_ISLNK(st.st_mode)) {
                const bool isLast = i + 1 == parts.size();
                if (drive == u'C') {
                    // A link that leads nowhere counts as leaving too, since realpath fails on it.
                    // Z: has no such check because it covers the whole host, read-only.
                    const bool leaves = !LeadsInside(host, folder_ + "/drive_c");
                    if (leaves && !(isLast && linkItself)) {
                        *error = ERROR_ACCESS_DENIED;
                        return false;
                    }
                    out->link = isLast;
                }
                throughLink = true;
                isFolder = -1;
            } else {
                isFolder = S_ISDIR(st.st_mode) ? 1 : 0;
                if (!throughLink) {
                    resolved_.Remember(std::u16string_view(key).substr(0, ends[i + 1]), host, st);
                }
            }
            continue;
        }
        // With C:\new missing, C:\new\a.txt gives parentExists false, while C:\new itself gives
        // true.
        if (exists) {
            // The first missing component: the parent exists when it is the last one and the path so far is
            // a folder.
            out->parentExists = (i + 1 == parts.size()) && folder;
        }
        exists = false;
        lastKnown = false;
        // Missing names keep the spelling given, which a file created there will then have.
        host += "/" + ToUtf8(parts[i]);
    }
    if (host.empty()) {
        host = "/";
    }
    // When exists is true, lastKnown is false only for a bare drive root, which no step above has
    // looked at. For a link as the last component, info describes the link.
    out->exists = exists && (lastKnown || lstat(host.c_str(), &last) == 0);
    if (out->exists) {
        out->info = last;
        // Keeps the text as the caller wrote it, beside the cleaned key, because the lookup at the
        // top is made before any cleaning.
        if (absolute && !throughLink && !parts.empty()) {
            resolved_.Remember(windowsPath, host, last);
        }
    }
    out->host = host;
    return true;
}

std::u16string Machine::ToWindowsPath(const std::string& hostPath) const {
    const std::string c = folder_ + "/drive_c";
    std::string rest;
    std::u16string drive;
    if (hostPath == c || hostPath.compare(0, c.size() + 1, c + "/") == 0) {
        drive = u"C:";
        rest = hostPath.substr(c.size());
    } else {
        drive = u"Z:";
        rest = hostPath;
    }
    std::u16string result = drive + FromUtf8(rest);
    for (char16_t& ch : result) {
        if (ch == u'/') {
            ch = u'\\';
        }
    }
    // Stops at three characters so that a drive's root keeps its backslash.
    while (result.size() > 3 && result.back() == u'\\') {
        result.pop_back();
    }
    if (result.size() == 2) {
        result += u'\\';
    }
    return result;
}

uint64_t Machine::sleptMilliseconds() const {
    return services_->clock.slept();
}

// Polls done for at most realLimit real milliseconds, then counts the full wait as simulated time.
// A wait of 30000 with a limit of 100 gives up after about 100 real milliseconds and reports 30000
// to the clock. With INFINITE it returns only when done is true.
bool Machine::Wait(const std::function<bool()>& done, uint32_t milliseconds, std::string_view what,
                   uint32_t realLimit) {
    // Tested before any sleep, so a condition that already holds costs no time, and a wait of 0
    // still gets one look.
    if (done()) {
        return true;
    }
    const auto begin = std::chrono::steady_clock::now();
    const bool limited = milliseconds != INFINITE;
    const auto real = std::chrono::milliseconds(limited ? std::min(milliseconds, realLimit) : 0);
    auto pause = std::chrono::milliseconds(1);
    while (!limited || std::chrono::steady_clock::now() - begin < real) {
        std::this_thread::sleep_for(pause);
        if (done()) {
            return true;
        }
        // The pauses run 1, 2, 4, 8, 16 and then 20 milliseconds: quick answers are noticed soon
        // and long waits wake up rarely.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    // Reached only by a limited wait that ran out; a wait that succeeds adds nothing to the
    // simulated clock.
    services_->clock.Pass(milliseconds, what);
    return false;
}

}  // namespace plat::sim

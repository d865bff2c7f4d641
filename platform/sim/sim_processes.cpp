// Processes of the simulated machine. A program of the machine is a host executable stored on drive C:;
// CreateProcessW starts it as a host process with the Windows command line split into its arguments, in
// the session and account of the process that starts it, and enters it in the machine's process table,
// which the process status calls list. Exit codes are those of host processes: their low 8 bits.
//
// A process started with handles inherited gets the starter's inheritable process handles (OpenProcess
// with inheritHandle) under the same values, as on Windows: they travel in its environment
// (DORVO_INHERITED_HANDLES) and are read when the child opens the machine.
#include "platform/sim/sim_processes.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/host_process.h"
#include "platform/sim/machine.h"
#include "platform/sim/process_table.h"

extern char** environ;

namespace plat::sim {

namespace {

// The handle of every process's executable module, as its image base is on Windows.
Handle const kMainModule = reinterpret_cast<Handle>(static_cast<uintptr_t>(0x00400000));

std::u16string BaseName(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string FolderOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

class SimProcesses final : public Processes {
  public:
    explicit SimProcesses(Machine& machine) : machine_(machine) { TakeInheritedHandles(); }

    bool CreateProcessW(const char16_t* applicationName, char16_t* commandLine, bool inheritHandles, uint32_t,
                        const char16_t* currentDirectory, const STARTUPINFOW* startupInfo,
                        PROCESS_INFORMATION* information) override {
        if ((applicationName == nullptr && commandLine == nullptr) || startupInfo == nullptr ||
            information == nullptr) {
            return SimFail(ERROR_INVALID_PARAMETER, false);
        }
        const std::u16string line = commandLine != nullptr ? commandLine : applicationName;
        std::string program;
        uint32_t error = ERROR_FILE_NOT_FOUND;
        bool found = false;
        for (const std::u16string& candidate : Candidates(applicationName, line)) {
            if (Resolve(candidate, applicationName == nullptr, &program, &error)) {
                found = true;
                break;
            }
        }
        if (!found) {
            return SimFail(error, false);
        }
        if (!IsHostProgram(program)) {
            return SimFail(ERROR_BAD_EXE_FORMAT, false);
        }
        // The read-only attribute is the file's write permission; whether it may run is no attribute.
        struct stat st {};
        if (stat(program.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) == 0) {
            chmod(program.c_str(), (st.st_mode | S_IXUSR) & 07777);
        }

        HostPath folder;
        const std::u16string windowsFolder =
            currentDirectory != nullptr ? currentDirectory : machine_.currentFolder();
        if (!machine_.MapPath(windowsFolder, &folder, &error) || !folder.exists ||
            !HostFolderExistsOf(folder.host)) {
            return SimFail(ERROR_DIRECTORY, false);
        }

        std::vector<std::string> arguments;
        for (const std::u16string& arg : SplitCommandLine(line)) {
            arguments.push_back(ToUtf8(arg));
        }
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!IsIdentity(*entry)) {
                environment.emplace_back(*entry);
            }
        }
        for (const std::string& entry : machine_.ChildIdentity()) {
            environment.push_back(entry);
        }
        if (inheritHandles) {
            environment.push_back(InheritedHandlesEntry());
        }
        // The program's image is held from its start, as Windows maps it: the child keeps the descriptor.
        const int image = HoldRunningImage(program);
        if (image >= 0) {
            environment.push_back(std::string(kImageFdVariable) + "=" + std::to_string(kSpawnKeptFd));
        }
        const pid_t pid = SpawnHostProcess(program, arguments, environment, folder.host, image);
        if (image >= 0) {
            close(image);
        }
        if (pid < 0) {
            return SimFail(errno == ENOEXEC ? ERROR_BAD_EXE_FORMAT : ERROR_ACCESS_DENIED, false);
        }
        const uint64_t start = HostProcessStartTime(pid);
        WriteProcessEntry(machine_,
                          ProcessEntry{static_cast<uint32_t>(pid), start, machine_.ToWindowsPath(program),
                                       machine_.SessionId(), machine_.AccountName()});

        std::lock_guard<std::mutex> guard(mutex_);
        children_[pid] = Child{};
        information->hProcess = NewHandle(Opened{false, pid, start, PROCESS_ALL_ACCESS});
        information->hThread = NewHandle(Opened{true, pid, start, PROCESS_ALL_ACCESS});
        information->dwProcessId = static_cast<uint32_t>(pid);
        information->dwThreadId = static_cast<uint32_t>(pid);
        SetSimError(ERROR_SUCCESS);
        return true;
    }

    uint32_t WaitForSingleObject(Handle process, uint32_t milliseconds) override {
        const std::optional<Opened> opened = Find(process, SYNCHRONIZE, true);
        if (!opened) {
            return WAIT_FAILED;
        }
        const bool ended =
            machine_.Wait([&] { return Ended(*opened); }, milliseconds, "WaitForSingleObject on a process");
        return ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    bool GetExitCodeProcess(Handle process, uint32_t* exitCode) override {
        const std::optional<Opened> opened = Find(process, PROCESS_QUERY_INFORMATION, false);
        if (!opened) {
            return false;
        }
        if (exitCode == nullptr) {
            return SimFail(ERROR_INVALID_PARAMETER, false);
        }
        if (!Ended(*opened)) {
            *exitCode = STILL_ACTIVE;
            return true;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        const auto child = children_.find(opened->pid);
        if (child != children_.end()) {
            *exitCode = child->second.exitCode;
            return true;
        }
        const auto code = terminated_.find(opened->pid);
        if (code != terminated_.end()) {
            *exitCode = code->second;
            return true;
        }
        // The host tells the exit status of a process only to the process that started it.
        return SimFail(ERROR_NOT_SUPPORTED, false);
    }

    // A program of the machine counts as waiting for input once it runs: the machine does not follow
    // its message loop.
    uint32_t WaitForInputIdle(Handle process, uint32_t) override {
        const std::optional<Opened> opened = Find(process, 0, false);
        if (!opened) {
            return WAIT_FAILED;
        }
        return Ended(*opened) ? SimFail(ERROR_INVALID_HANDLE, WAIT_FAILED) : 0;
    }

    uint32_t GetCurrentProcessId() override { return static_cast<uint32_t>(getpid()); }

    Handle OpenProcess(uint32_t desiredAccess, bool inheritHandle, uint32_t processId) override {
        const auto pid = static_cast<pid_t>(processId);
        if (processId == 0 || pid <= 0) {
            return SimFail(ERROR_INVALID_PARAMETER, Handle(nullptr));
        }
        if (pid == getpid()) {
            std::lock_guard<std::mutex> guard(mutex_);
            return NewHandle(Opened{false, pid, HostProcessStartTime(pid), desiredAccess, inheritHandle});
        }
        const std::optional<ProcessEntry> entry = FindProcessEntry(machine_, processId);
        if (!entry) {
            return SimFail(ERROR_INVALID_PARAMETER, Handle(nullptr));
        }
        // Another account's processes are open to administrators and the system account only.
        const MachineConfig& config = machine_.config();
        if (!config.runsAsSystem && !config.administrator &&
            !EqualNoCase(entry->user, machine_.AccountName())) {
            return SimFail(ERROR_ACCESS_DENIED, Handle(nullptr));
        }
        std::lock_guard<std::mutex> guard(mutex_);
        return NewHandle(Opened{false, pid, entry->start, desiredAccess, inheritHandle});
    }

    bool TerminateProcess(Handle process, uint32_t exitCode) override {
        const std::optional<Opened> opened = Find(process, PROCESS_TERMINATE, false);
        if (!opened) {
            return false;
        }
        if (Ended(*opened)) {
            return SimFail(ERROR_ACCESS_DENIED, false);
        }
        if (opened->pid == getpid()) {
            RemoveProcessEntry(machine_, static_cast<uint32_t>(getpid()));
            _exit(static_cast<int>(exitCode & 0xFF));
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            terminated_[opened->pid] = exitCode;
        }
        if (!TerminateHostProcess(opened->pid, exitCode)) {
            return SimFail(ERROR_ACCESS_DENIED, false);
        }
        // Windows ends the process on its own; here the call waits until the host has ended it, so that
        // the process is gone from the table when the call returns. A process that keeps the signal
        // blocked is killed.
        if (!machine_.Wait([&] { return Ended(*opened); }, 1000, "TerminateProcess", 1000)) {
            kill(opened->pid, SIGKILL);
            machine_.Wait([&] { return Ended(*opened); }, INFINITE, "TerminateProcess");
        }
        RemoveProcessEntry(machine_, static_cast<uint32_t>(opened->pid));
        return true;
    }

    bool CloseHandle(Handle handle) override {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = handles_.find(handle);
        if (it == handles_.end()) {
            return SimFail(ERROR_INVALID_HANDLE, false);
        }
        handles_.erase(it);
        ReapLocked();
        return true;
    }

    bool EnumProcesses(uint32_t* processIds, uint32_t bytes, uint32_t* bytesReturned) override {
        if (bytesReturned == nullptr || (processIds == nullptr && bytes > 0)) {
            return SimFail(ERROR_INVALID_PARAMETER, false);
        }
        std::vector<uint32_t> ids;
        const auto self = static_cast<uint32_t>(getpid());
        bool listed = false;
        for (const ProcessEntry& entry : ListProcessEntries(machine_)) {
            ids.push_back(entry.pid);
            listed = listed || entry.pid == self;
        }
        if (!listed) {
            ids.push_back(self);
        }
        const size_t room = bytes / sizeof(uint32_t);
        const size_t count = std::min(room, ids.size());
        std::copy(ids.begin(), ids.begin() + static_cast<long>(count), processIds);
        *bytesReturned = static_cast<uint32_t>(count * sizeof(uint32_t));
        return true;
    }

    bool EnumProcessModules(Handle process, Handle* modules, uint32_t bytes, uint32_t* bytesNeeded) override {
        const std::optional<Opened> opened =
            Find(process, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, false);
        if (!opened) {
            return false;
        }
        if (bytesNeeded == nullptr || (modules == nullptr && bytes > 0)) {
            return SimFail(ERROR_INVALID_PARAMETER, false);
        }
        if (Ended(*opened)) {
            return SimFail(ERROR_PARTIAL_COPY, false);
        }
        *bytesNeeded = sizeof(Handle);
        if (bytes >= sizeof(Handle)) {
            modules[0] = kMainModule;
        }
        return true;
    }

    uint32_t GetModuleBaseNameW(Handle process, Handle module, char16_t* baseName, uint32_t size) override {
        const std::optional<Opened> opened =
            Find(process, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, false);
        if (!opened) {
            return 0;
        }
        if (module != nullptr && module != kMainModule) {
            return SimFail(ERROR_INVALID_HANDLE, 0u);
        }
        if (baseName == nullptr || size == 0) {
            return SimFail(ERROR_INVALID_PARAMETER, 0u);
        }
        std::u16string image;
        if (opened->pid == getpid()) {
            image = machine_.ToWindowsPath(OwnHostImage());
        } else if (std::optional<ProcessEntry> entry =
                       FindProcessEntry(machine_, static_cast<uint32_t>(opened->pid));
                   entry && entry->start == opened->start) {
            image = entry->image;
        } else {
            return SimFail(ERROR_PARTIAL_COPY, 0u);
        }
        const std::u16string name = BaseName(image);
        const size_t length = std::min<size_t>(name.size(), size - 1);
        std::copy(name.begin(), name.begin() + static_cast<long>(length), baseName);
        baseName[length] = 0;
        SetSimError(ERROR_SUCCESS);
        return static_cast<uint32_t>(length);
    }

  private:
    struct Opened {
        bool thread = false;  // the thread handle of CreateProcessW: waits like the process
        pid_t pid = 0;
        uint64_t start = 0;
        uint32_t access = 0;
        bool inheritable = false;
    };

    static constexpr uintptr_t kFirstHandle = 0x7A000000;
    static constexpr const char* kInheritedVariable = "DORVO_INHERITED_HANDLES";

    // The environment entry that hands the inheritable handles to a child: "value:pid:start:access"
    // for each, separated by ";".
    std::string InheritedHandlesEntry() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::string entry = std::string(kInheritedVariable) + "=";
        for (const auto& [handle, opened] : handles_) {
            if (opened.inheritable && !opened.thread) {
                entry += std::to_string(reinterpret_cast<uintptr_t>(handle)) + ":" +
                         std::to_string(opened.pid) + ":" + std::to_string(opened.start) + ":" +
                         std::to_string(opened.access) + ";";
            }
        }
        return entry;
    }

    // The handles this process inherited from the one that started it, under their values there.
    void TakeInheritedHandles() {
        const char* text = std::getenv(kInheritedVariable);
        if (text == nullptr) {
            return;
        }
        std::string list = text;
        size_t at = 0;
        while (at < list.size()) {
            const size_t end = std::min(list.find(';', at), list.size());
            unsigned long long value = 0;
            long long pid = 0;
            unsigned long long start = 0;
            unsigned long access = 0;
            if (std::sscanf(list.substr(at, end - at).c_str(), "%llu:%lld:%llu:%lu", &value, &pid, &start,
                            &access) == 4 &&
                value > kFirstHandle && pid > 0) {
                const auto handle = reinterpret_cast<Handle>(static_cast<uintptr_t>(value));
                handles_[handle] =
                    Opened{false, static_cast<pid_t>(pid), start, static_cast<uint32_t>(access), true};
                serial_ = std::max<uintptr_t>(serial_, (static_cast<uintptr_t>(value) - kFirstHandle) >> 2);
            }
            at = end + 1;
        }
    }
    struct Child {
        bool ended = false;
        uint32_t exitCode = 0;
    };

    static bool IsIdentity(const char* entry) {
        for (const char* name : {"DORVO_MACHINE=", "DORVO_SESSION=", "DORVO_USER=", "DORVO_ACCOUNT=",
                                 "DORVO_INHERITED_HANDLES=", "DORVO_IMAGE_FD="}) {
            if (std::strncmp(entry, name, std::strlen(name)) == 0) {
                return true;
            }
        }
        return false;
    }

    static bool HostFolderExistsOf(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    // The texts that may name the program: the application name; else the command line's first token
    // when it is quoted, or every run of the unquoted text up to a blank, the shortest first.
    static std::vector<std::u16string> Candidates(const char16_t* applicationName,
                                                  const std::u16string& line) {
        if (applicationName != nullptr) {
            return {applicationName};
        }
        size_t start = 0;
        while (start < line.size() && IsBlank(line[start])) {
            ++start;
        }
        if (start < line.size() && line[start] == u'"') {
            const size_t close = line.find(u'"', start + 1);
            return {line.substr(start + 1,
                                close == std::u16string::npos ? std::u16string::npos : close - start - 1)};
        }
        std::vector<std::u16string> candidates;
        for (size_t i = start; i <= line.size(); ++i) {
            if (i == line.size() || IsBlank(line[i])) {
                if (i > start) {
                    candidates.push_back(line.substr(start, i - start));
                }
                if (i == line.size()) {
                    break;
                }
            }
        }
        return candidates;
    }

    // Finds the program a name stands for. From the command line a name without extension gets ".exe"
    // and a name without folder is looked for in the running program's folder, the current folder, the
    // system folder and the Windows folder.
    bool Resolve(const std::u16string& name, bool fromCommandLine, std::string* program,
                 uint32_t* error) const {
        if (name.empty()) {
            *error = ERROR_FILE_NOT_FOUND;
            return false;
        }
        std::u16string file = name;
        if (fromCommandLine && BaseName(file).find(u'.') == std::u16string::npos) {
            file += u".exe";
        }
        std::vector<std::u16string> paths;
        if (fromCommandLine && file.find_first_of(u"\\/:") == std::u16string::npos) {
            for (const std::u16string& folder :
                 {FolderOf(machine_.ToWindowsPath(OwnHostImage())), machine_.currentFolder(),
                  machine_.SystemFolder(), machine_.WindowsFolder()}) {
                paths.push_back(folder + u"\\" + file);
            }
        } else {
            paths.push_back(file);
        }
        for (const std::u16string& path : paths) {
            HostPath host;
            uint32_t mapError = 0;
            if (!machine_.MapPath(path, &host, &mapError)) {
                *error = mapError;
                continue;
            }
            if (!host.exists) {
                *error = host.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
                continue;
            }
            // The machine runs the programs stored on it, never one of the host's own (drive Z:).
            if (host.readOnly || HostFolderExistsOf(host.host)) {
                *error = ERROR_ACCESS_DENIED;
                return false;
            }
            *program = host.host;
            return true;
        }
        return false;
    }

    Handle NewHandle(const Opened& opened) {
        const auto handle = reinterpret_cast<Handle>(kFirstHandle + (++serial_ << 2));
        handles_[handle] = opened;
        return handle;
    }

    // The opened process of a handle that carries the access (handles of CreateProcessW carry all).
    std::optional<Opened> Find(Handle handle, uint32_t access, bool threadToo) {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = handles_.find(handle);
        if (it == handles_.end() || (it->second.thread && !threadToo)) {
            SetSimError(ERROR_INVALID_HANDLE);
            return std::nullopt;
        }
        if ((it->second.access & access) != access) {
            SetSimError(ERROR_ACCESS_DENIED);
            return std::nullopt;
        }
        return it->second;
    }

    bool Ended(const Opened& opened) {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto child = children_.find(opened.pid);
        if (child != children_.end()) {
            Reap(opened.pid, &child->second);
            return child->second.ended;
        }
        return HostProcessStartTime(opened.pid) != opened.start;
    }

    void Reap(pid_t pid, Child* child) {
        int status = 0;
        if (child->ended || waitpid(pid, &status, WNOHANG) != pid) {
            return;
        }
        child->ended = true;
        if (WIFEXITED(status)) {
            child->exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
        } else {
            // Ended by a host signal: the code its TerminateProcess gave, else 1.
            const auto code = terminated_.find(pid);
            child->exitCode = code != terminated_.end() ? code->second : 1;
        }
        RemoveProcessEntry(machine_, static_cast<uint32_t>(pid));
    }

    // Reaps the started processes that ended; forgets those that no handle refers to any more.
    void ReapLocked() {
        for (auto it = children_.begin(); it != children_.end();) {
            Reap(it->first, &it->second);
            bool referenced = false;
            for (const auto& [handle, opened] : handles_) {
                referenced = referenced || opened.pid == it->first;
            }
            it = it->second.ended && !referenced ? children_.erase(it) : std::next(it);
        }
    }

    Machine& machine_;
    std::mutex mutex_;
    uintptr_t serial_ = 0;
    std::map<Handle, Opened> handles_;
    std::map<pid_t, Child> children_;       // the processes this one started, until reaped and forgotten
    std::map<pid_t, uint32_t> terminated_;  // the codes this process ended processes with
};

}  // namespace

std::unique_ptr<Processes> MakeSimProcesses(Machine& machine) {
    return std::make_unique<SimProcesses>(machine);
}

}  // namespace plat::sim

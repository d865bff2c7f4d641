// The simulated machine's services (the spooler lives in sim_spooler.cpp).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/machine.h"
#include "platform/sim/profile_files.h"
#include "platform/sim/ui/sim_windowing.h"
#include "platform/sim/sim_objects.h"

namespace plat::sim {

// Files of the simulated machine, reached through handles that lead to host descriptors. Open
// files and searches sit in separate maps, so a handle from FindFirstFileW belongs to
// FindNextFileW and FindClose, and one from CreateFileW to the read, write, size and close calls.
// The machine is held by reference and must outlive this object.
class SimFiles final : public Files {
  public:
    explicit SimFiles(Machine& machine) : machine_(machine) {}
    ~SimFiles() override;

    uint32_t GetFileAttributesW(const char16_t* path) override;
    bool SetFileAttributesW(const char16_t* path, uint32_t attributes) override;
    bool CreateDirectoryW(const char16_t* path) override;
    bool RemoveDirectoryW(const char16_t* path) override;
    bool DeleteFileW(const char16_t* path) override;
    bool CopyFileW(const char16_t* source, const char16_t* target, bool failIfExists) override;
    bool MoveFileExW(const char16_t* existing, const char16_t* newName, uint32_t flags) override;
    Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                       uint32_t flagsAndAttributes) override;
    bool ReadFile(Handle file, void* buffer, uint32_t toRead, uint32_t* read) override;
    bool WriteFile(Handle file, const void* buffer, uint32_t toWrite, uint32_t* written) override;
    // The size comes back in two halves, as on Windows: 5368709120 bytes are 1 in sizeHigh and
    // 0x40000000 in the result. A caller that passes no sizeHigh cannot tell such a file from one
    // of 1 GB.
    uint32_t GetFileSize(Handle file, uint32_t* sizeHigh) override;
    bool CloseHandle(Handle file) override;
    Handle FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data) override;
    bool FindNextFileW(Handle search, WIN32_FIND_DATAW* data) override;
    bool FindClose(Handle search) override;
    // The Windows rule for the length applies to callers: a path of 8 characters gives 8 with a
    // buffer of 9, but 9, the size needed, with a buffer of 8. A result that is not below size
    // therefore means that the buffer holds no path.
    uint32_t GetTempPathW(uint32_t size, char16_t* buffer) override;
    uint32_t GetTempFileNameW(const char16_t* folder, const char16_t* prefix, uint32_t unique,
                              char16_t* tempFile) override;
    uint32_t GetCurrentDirectoryW(uint32_t size, char16_t* buffer) override;
    bool SetCurrentDirectoryW(const char16_t* path) override;
    // Here the buffer comes before the size, the reverse of GetTempPathW and GetCurrentDirectoryW.
    uint32_t GetModuleFileNameW(Handle module, char16_t* buffer, uint32_t size) override;
    uint32_t GetSystemDirectoryW(char16_t* buffer, uint32_t size) override;

  private:
    // State behind one file handle. The descriptors are plain numbers, so destroying this struct
    // closes nothing: code that drops an entry from files_ has to close fd and lockFd itself, or
    // they leak. The value -1 means that there is no descriptor.
    struct OpenFile {
        int fd = -1;
        int lockFd = -1;  // holds the open's sharing markers
        bool canRead = false;
        bool canWrite = false;
        bool folder = false;
        bool written = false;
        bool deleteOnClose = false;
        // Device and inode identify the file whatever name it was opened by, so two opens through
        // differently written paths can be recognised as the same file. DeletePending takes the
        // same pair.
        dev_t device = 0;
        ino_t inode = 0;
        std::string host;
    };
    // A deletion that is put off, found again by device and inode. The fields have no defaults, so
    // an entry should be built with all four given.
    struct PendingDelete {
        dev_t device;
        ino_t inode;
        std::string host;
        bool folder;
    };
    // Results of one search, held by value together with the position of the next one. No host
    // directory stays open for it, so a search owns no descriptor.
    struct Search {
        std::vector<WIN32_FIND_DATAW> entries;
        size_t next = 0;
    };
    // Maps the path of a file call: a null path fails with nullError; of the "\\.\" device names only
    // the drives exist.
    bool MapFilePath(const char16_t* path, uint32_t nullError, HostPath* host, uint32_t* error,
                     bool linkItself = false) const;
    // Receives the sharing already worked out as a ShareMode, but no access mask, unlike
    // CreateFileW.
    Handle OpenFolder(const HostPath& host, const ShareMode& mode, uint32_t disposition,
                      uint32_t flagsAndAttributes);
    // Takes over an open's descriptors and hands out its handle.
    Handle Register(std::unique_ptr<OpenFile> file, const std::string& host, HostFd& fd, HostFd& lockFd);
    // The pointer is borrowed from files_ and dies with its entry, so it must not be used once the
    // handle has been closed.
    OpenFile* FindOpenFile(Handle handle);
    void DeletePending(dev_t device, ino_t inode);

    Machine& machine_;
    std::mutex mutex_;
    std::map<Handle, std::unique_ptr<OpenFile>> files_;
    std::map<Handle, std::unique_ptr<Search>> searches_;
    std::vector<PendingDelete> pendingDeletes_;
};

class SimShell final : public Shell {
  public:
    explicit SimShell(Machine& machine) : machine_(machine) {}
    // The result is an HRESULT, where 0 is success and negative values are failures, so it must
    // not be tested like the bool results of the other calls.
    int32_t SHGetFolderPathW(Handle owner, int csidl, Handle token, uint32_t flags, char16_t* path) override;
    bool GetUserNameW(char16_t* buffer, uint32_t* size) override;

  private:
    Machine& machine_;
};

// INI file calls of the machine. The parsed files are kept in this object, so reads and writes
// made through the same SimProfile share them.
class SimProfile final : public Profile {
  public:
    explicit SimProfile(Machine& machine) : machine_(machine) {}
    uint32_t GetPrivateProfileStringW(const char16_t* section, const char16_t* key,
                                      const char16_t* defaultValue, char16_t* buffer, uint32_t size,
                                      const char16_t* file) override;
    uint32_t GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int32_t defaultValue,
                                   const char16_t* file) override;
    uint32_t GetPrivateProfileSectionNamesW(char16_t* buffer, uint32_t size, const char16_t* file) override;
    uint32_t GetPrivateProfileSectionW(const char16_t* section, char16_t* buffer, uint32_t size,
                                       const char16_t* file) override;
    bool WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                                    const char16_t* file) override;

  private:
    Machine& machine_;
    ProfileFiles kept_;  // the files read, parsed
};

// Text conversion and comparison. It has no members and takes no Machine, so nothing is carried
// from one call to the next.
class SimText final : public Text {
  public:
    // By the Windows convention a wideLength of -1 means up to and including the terminator: "ab"
    // then counts as 3 characters, while a length of 2 converts two and writes no terminator.
    int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* wide, int wideLength,
                            char* narrow, int narrowSize, const char* defaultChar,
                            bool* usedDefault) override;
    int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* narrow, int narrowLength,
                            char16_t* wide, int wideSize) override;
    int lstrcmpiW(const char16_t* a, const char16_t* b) override;
    uint32_t CharLowerBuffA(char* text, uint32_t length) override;
};

class SimSystem final : public System {
  public:
    explicit SimSystem(Machine& machine) : machine_(machine) {}
    uint32_t GetLastError() override;
    void SetLastError(uint32_t error) override;
    bool GetVersionExW(OSVERSIONINFOW* info) override;
    // The calls below are in sim_system.cpp.
    uint64_t VerSetConditionMask(uint64_t conditionMask, uint32_t typeMask, uint8_t condition) override;
    bool VerifyVersionInfoW(OSVERSIONINFOEXW* info, uint32_t typeMask, uint64_t conditionMask) override;
    int GetSystemMetrics(int index) override;
    bool ProcessIdToSessionId(uint32_t processId, uint32_t* sessionId) override;
    bool AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, uint8_t count, uint32_t sub0,
                                  uint32_t sub1, uint32_t sub2, uint32_t sub3, uint32_t sub4, uint32_t sub5,
                                  uint32_t sub6, uint32_t sub7, void** sid) override;
    void FreeSid(void* sid) override;
    bool CheckTokenMembership(Handle token, void* sid, bool* isMember) override;
    Handle GetCurrentThread() override;
    bool OpenThreadToken(Handle thread, uint32_t desiredAccess, bool openAsSelf, Handle* token) override;

  private:
    Machine& machine_;
};

class SimDebug final : public Debug {
  public:
    explicit SimDebug(Machine& machine) : machine_(machine) {}
    void OutputDebugStringA(const char* text) override;
    void OutputDebugStringW(const char16_t* text) override;

  private:
    // Takes UTF-8, so UTF-16 text has to be converted before it gets here.
    void Write(const std::string& utf8);
    Machine& machine_;
};

// Both writers take an explicit length, so the text needs no terminator. Unlike most services
// here, it holds no Machine.
class SimConsole final : public Console {
  public:
    void WriteOutW(const char16_t* text, uint32_t length) override;
    void WriteOutA(const char* text, uint32_t length) override;
    int GetKey() override;
};

class SimClock final : public Clock {
  public:
    explicit SimClock(Machine& machine);
    void Sleep(uint32_t milliseconds) override;
    // The 32-bit count wraps after 4294967296 ms, about 49.7 days. Differences must be taken
    // unsigned: from 0xFFFFFFF0 to 0x00000010 is 0x20, or 32 ms.
    uint32_t GetTickCount() override;
    // A wait that timed out: its time passes on the clock as a pause does.
    void Pass(uint32_t milliseconds, std::string_view what);
    // Has 64 bits, so it is not bound by the wrap of the tick count.
    uint64_t slept() const { return slept_; }

  private:
    Machine& machine_;
    uint64_t start_ = 0;
    uint64_t slept_ = 0;
};

class SimUi final : public Ui {
  public:
    explicit SimUi(Machine& machine) : machine_(machine) {}
    int MessageBoxW(Handle owner, const char16_t* text, const char16_t* caption, uint32_t type) override;

  private:
    Machine& machine_;
};

// Owns the services of one machine and hands them out as a Platform. Members are built in the
// order of their declaration, whatever the initializer list says, so windowing must stay above
// viewers and clock above objects, which receive them on construction.
struct Machine::Services {
    explicit Services(Machine& machine)
        : files(machine),
          shell(machine),
          profile(machine),
          system(machine),
          debug(machine),
          clock(machine),
          ui(machine),
          windowing(machine),
          viewers(machine, windowing),
          objects(machine, clock) {}
    // Copies bare pointers, so the Platform owns nothing and must not be used after this Services
    // is gone. The services held by unique_ptr are null after construction; they have to be set
    // before this call, as a Platform already made does not see a later change.
    Platform MakePlatform() {
        Platform p;
        p.files = &files;
        p.shell = &shell;
        p.profile = &profile;
        p.text = &text;
        p.system = &system;
        p.debug = &debug;
        p.console = &console;
        p.clock = &clock;
        p.spooler = spooler.get();
        p.ui = &ui;
        p.windowing = &windowing;
        p.viewers = &viewers;
        p.objects = &objects;
        p.processes = processes.get();
        p.modules = modules.get();
        p.sessions = sessions.get();
        p.registry = registry.get();
        p.serviceManager = serviceManager.get();
        return p;
    }

    SimFiles files;
    SimShell shell;
    SimProfile profile;
    SimText text;
    SimSystem system;
    SimDebug debug;
    SimConsole console;
    SimClock clock;
    SimUi ui;
    SimWindowing windowing;
    SimViewers viewers;
    SimObjects objects;
    // These are held through their interfaces and filled in after construction. Declared last,
    // they are destroyed first, while the services above still exist.
    std::unique_ptr<Spooler> spooler;
    std::unique_ptr<Processes> processes;
    std::unique_ptr<Modules> modules;
    std::unique_ptr<Sessions> sessions;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<ServiceManager> serviceManager;
};

// Helpers shared by the services.
// Copies text into a caller's buffer with the Windows rule for a length result: the length copied when it
// fits, else the size needed with the terminator (and nothing copied).
uint32_t CopyOut(const std::u16string& text, char16_t* buffer, uint32_t size);
// The folder of the account's temporary files (a Windows path without final backslash), created when
// missing.
std::u16string TempFolder(Machine& machine);
// Creates the account's profile folders when the profile does not exist yet (as a logon would).
void EnsureProfile(Machine& machine);

}  // namespace plat::sim

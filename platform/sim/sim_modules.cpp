// Libraries of the simulated machine: LoadLibraryW, FreeLibrary, GetProcAddress and LoadStringW.
#include <map>
#include <mutex>
#include <optional>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/machine.h"
#include "platform/sim/sim_modules.h"
#include "platform/sim/stand_in.h"

namespace plat::sim {

namespace {

// Each exported function has an address of its own; nothing ever calls it.
template <int N>
void Exported() {
    // The number N and the volatile counter give every instantiation a body of its own that must
    // really run, so the functions stay distinct and their addresses can serve as identities.
    static volatile int mark = N;
    mark = mark + 1;
}

struct Export {
    const char* library;
    const char* name;
    ProcAddress address;
};

// GetProcAddress compares both strings exactly. The library names must therefore be lower case, as
// Library::builtIn is, while the function names keep their exact case.
const Export kExports[] = {
    {"kernel32.dll", "WTSGetActiveConsoleSessionId", &Exported<0>},
    {"wtsapi32.dll", "WTSEnumerateSessionsW", &Exported<1>},
    {"wtsapi32.dll", "WTSQuerySessionInformationW", &Exported<2>},
    {"wtsapi32.dll", "WTSFreeMemory", &Exported<3>},
};

// Entries must be lower case, since IsBuiltIn compares them with a name that LoadLibraryW has
// already lowered.
const char* const kBuiltIn[] = {"kernel32.dll", "user32.dll",   "advapi32.dll", "shell32.dll",
                                "psapi.dll",    "winspool.drv", "wtsapi32.dll"};

std::u16string Lower(std::u16string text) {
    for (char16_t& c : text) {
        c = LowerCase(c);
    }
    return text;
}

// A path that ends in a slash gives an empty name. A colon is no separator here, so "C:tool.dll"
// comes back whole.
std::u16string BaseName(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

class SimModules final : public Modules {
  public:
    explicit SimModules(Machine& machine) : machine_(machine) {}

    Handle LoadLibraryW(const char16_t* fileName) override {
        if (fileName == nullptr || *fileName == 0) {
            return SimFail(ERROR_INVALID_PARAMETER, Handle(nullptr));
        }
        std::u16string name = fileName;
        const std::u16string base = BaseName(name);
        // Just the last component is searched for a dot, so "C:\my.dir\tool" still becomes
        // "C:\my.dir\tool.dll".
        if (base.find(u'.') == std::u16string::npos) {
            name += u".dll";
        } else if (!base.empty() && base.back() == u'.') {
            name.pop_back();  // a final dot stands for no extension
        }
        Library library;
        // A colon also rules out a bare name: "C:tool.dll" is tried as given and not looked for in
        // the search folders.
        const bool bare = name.find_first_of(u"\\/:") == std::u16string::npos;
        const std::u16string builtIn = Lower(BaseName(name));
        // A built-in library answers to its bare name or to its full path in the system folder.
        // The same file name in another folder goes on to Find and needs a file there.
        if ((bare || EqualNoCase(name, machine_.SystemFolder() + u"\\" + BaseName(name))) &&
            IsBuiltIn(builtIn)) {
            library.key = u"builtin:" + builtIn;
            library.builtIn = ToUtf8(builtIn);
        } else {
            std::string host;
            uint32_t error = ERROR_MOD_NOT_FOUND;
            if (!Find(name, bare, &host, &error)) {
                return SimFail(error, Handle(nullptr));
            }
            std::string text;
            if (!ReadHostFile(host, &text) || StandInKind(text).empty()) {
                return SimFail(ERROR_BAD_EXE_FORMAT, Handle(nullptr));
            }
            library.key = FromUtf8(host);
            library.strings = ReadStandInStrings(text);
        }
        // Resolving and reading are done before the lock is taken. The search and the insertion
        // share one lock, so two threads that load the same library end up with one entry and one
        // handle.
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto& [handle, loaded] : libraries_) {
            if (loaded.key == library.key) {
                ++loaded.references;
                return handle;
            }
        }
        // The serial number fills the bits from 16 up: the first handle is 0x10010000, the second
        // 0x10020000. It is not turned back when a library is freed, so a stale handle does not
        // come to mean another library.
        const auto handle = reinterpret_cast<Handle>(static_cast<uintptr_t>(0x10000000) + (++serial_ << 16));
        library.references = 1;
        libraries_[handle] = library;
        SetSimError(ERROR_SUCCESS);
        return handle;
    }

    bool FreeLibrary(Handle module) override {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = libraries_.find(module);
        if (it == libraries_.end()) {
            return SimFail(ERROR_INVALID_HANDLE, false);
        }
        // Two loads of one library need two frees; the second removes the entry, and its handle is
        // invalid from then on.
        if (--it->second.references == 0) {
            libraries_.erase(it);
        }
        return true;
    }

    ProcAddress GetProcAddress(Handle module, const char* procName) override {
        const std::optional<Library> library = Loaded(module);
        if (!library) {
            return SimFail(ERROR_MOD_NOT_FOUND, ProcAddress(nullptr));
        }
        // A name below 0x10000 is an ordinal, which no library of the machine exports.
        if (procName == nullptr || reinterpret_cast<uintptr_t>(procName) < 0x10000) {
            return SimFail(ERROR_PROC_NOT_FOUND, ProcAddress(nullptr));
        }
        const std::string name = procName;
        // The setting is tested before the table, so the function is reported missing although
        // kExports still holds its row.
        if (name == "WTSGetActiveConsoleSessionId" && !machine_.config().consoleSessionFunction) {
            return SimFail(ERROR_PROC_NOT_FOUND, ProcAddress(nullptr));
        }
        for (const Export& exported : kExports) {
            if (library->builtIn == exported.library && name == exported.name) {
                return exported.address;
            }
        }
        return SimFail(ERROR_PROC_NOT_FOUND, ProcAddress(nullptr));
    }

    int LoadStringW(Handle module, uint32_t id, char16_t* buffer, int size) override {
        const std::optional<Library> library = Loaded(module);
        if (!library) {
            return SimFail(ERROR_RESOURCE_NAME_NOT_FOUND, 0);
        }
        // Size 0 asks Windows for a pointer into the library, which a stand-in has no place for.
        if (buffer == nullptr || size <= 0) {
            return SimFail(ERROR_INVALID_PARAMETER, 0);
        }
        const auto found = library->strings.find(id);
        if (found == library->strings.end()) {
            return SimFail(ERROR_RESOURCE_NAME_NOT_FOUND, 0);
        }
        // One unit is kept for the terminator. A string of 10 units read with size 4 gives 3 units
        // and returns 3; size 1 gives an empty string and returns 0, with the last error set to
        // success.
        const size_t length = std::min(found->second.size(), static_cast<size_t>(size - 1));
        std::copy(found->second.begin(), found->second.begin() + static_cast<long>(length), buffer);
        buffer[length] = 0;
        SetSimError(ERROR_SUCCESS);
        return static_cast<int>(length);
    }

  private:
    struct Library {
        std::u16string key;   // the host path, or "builtin:" and the name
        std::string builtIn;  // the built-in library's name (lower case); empty for a file
        std::map<uint32_t, std::u16string> strings;
        // Loads not yet matched by FreeLibrary. It is at least 1 while the entry is in libraries_.
        int references = 0;
    };

    bool IsBuiltIn(const std::u16string& name) const {
        if (name == u"wtsapi32.dll" && !machine_.config().terminalServicesLibrary) {
            return false;
        }
        for (const char* builtIn : kBuiltIn) {
            if (name == FromUtf8(builtIn)) {
                return true;
            }
        }
        return false;
    }

    // The host file of a library; false with the error when there is none.
    bool Find(const std::u16string& name, bool bare, std::string* host, uint32_t* error) const {
        std::vector<std::u16string> paths;
        if (bare) {
            char16_t module[1024] = {};
            const uint32_t length = machine_.platform().files->GetModuleFileNameW(nullptr, module, 1024);
            // A length of 1024 means that the path did not fit, and a cut path would name a wrong
            // folder, so it is dropped.
            std::u16string programFolder(module, length < 1024 ? length : 0);
            // The final backslash is kept, ready for the file name. Without a backslash, npos + 1
            // wraps to 0 and the folder is empty.
            programFolder = programFolder.substr(0, programFolder.find_last_of(u'\\') + 1);
            // The order is the search order: the first folder that holds the file wins, and the
            // configured folders come last.
            for (const std::u16string& folder :
                 {programFolder, machine_.SystemFolder() + u"\\", machine_.WindowsFolder() + u"\\",
                  machine_.currentFolder() + u"\\"}) {
                paths.push_back(folder + name);
            }
            for (const std::u16string& folder : machine_.config().libraryPath) {
                paths.push_back(folder + u"\\" + name);
            }
        } else {
            paths.push_back(name);
        }
        for (const std::u16string& path : paths) {
            HostPath mapped;
            uint32_t mapError = 0;
            // A path that can't be mapped is passed over like one without a file. Its mapError is
            // dropped, and the caller sees ERROR_MOD_NOT_FOUND if no later path fits.
            if (machine_.MapPath(path, &mapped, &mapError) && mapped.exists && HostFileExists(mapped.host)) {
                *host = mapped.host;
                return true;
            }
        }
        *error = ERROR_MOD_NOT_FOUND;
        return false;
    }

    // Returns a copy made under the lock, so the caller can go on reading the strings while
    // another thread frees the library.
    std::optional<Library> Loaded(Handle module) {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = libraries_.find(module);
        if (it == libraries_.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    Machine& machine_;
    // Guards serial_ and libraries_.
    std::mutex mutex_;
    uintptr_t serial_ = 0;
    std::map<Handle, Library> libraries_;
};

}  // namespace

// Searches by function name alone and does not look at the machine's settings, so it gives an
// address even for a function that GetProcAddress reports as missing.
ProcAddress SimExportAddress(std::string_view name) {
    for (const Export& exported : kExports) {
        if (name == exported.name) {
            return exported.address;
        }
    }
    return nullptr;
}

// The result keeps a reference to the machine, which must outlive it.
std::unique_ptr<Modules> MakeSimModules(Machine& machine) {
    return std::make_unique<SimModules>(machine);
}

}  // namespace plat::sim

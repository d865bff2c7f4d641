// The registry of the simulated machine. Every call reads the hive's file afresh under the machine's
// registry lock and writes it back when it changed something, so that the machine's processes share one
// registry. HKEY_LOCAL_MACHINE may be changed by administrators and the system account only. Volatile
// keys are kept like the others.
#include "platform/sim/sim_registry.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/machine.h"
#include "platform/sim/registry_store.h"

namespace plat::sim {

namespace {

// Rights that make OpenOrCreate ask MayChange before it touches the hive. A request with none of
// these bits, such as KEY_QUERY_VALUE alone, passes that check for every account, even below
// HKEY_LOCAL_MACHINE.
constexpr uint32_t kChangingAccess = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE |
                                     0x00040000 /* WRITE_DAC */ | 0x00080000 /* WRITE_OWNER */ |
                                     GENERIC_WRITE | 0x10000000 /* GENERIC_ALL */;

// The registry functions return their error code as a signed number, while the constants and the
// hive helpers use uint32_t.
int32_t Code(uint32_t error) {
    return static_cast<int32_t>(error);
}

class SimRegistry final : public Registry {
  public:
    explicit SimRegistry(Machine& machine) : machine_(machine) {}

    int32_t RegCreateKeyExW(Handle key, const char16_t* subKey, uint32_t reserved, uint32_t,
                            uint32_t desiredAccess, Handle* result, uint32_t* disposition) override {
        return OpenOrCreate(key, subKey, reserved, desiredAccess, true, result, disposition);
    }

    int32_t RegOpenKeyExW(Handle key, const char16_t* subKey, uint32_t options, uint32_t desiredAccess,
                          Handle* result) override {
        // The options travel as the reserved argument, so anything but 0 ends in
        // ERROR_INVALID_PARAMETER.
        return OpenOrCreate(key, subKey, options, desiredAccess, false, result, nullptr);
    }

    int32_t RegSetValueExW(Handle key, const char16_t* valueName, uint32_t reserved, uint32_t type,
                           const uint8_t* data, uint32_t size) override {
        const std::optional<Opened> opened = Find(key);
        if (!opened) {
            return Code(ERROR_INVALID_HANDLE);
        }
        if (reserved != 0) {
            return Code(ERROR_INVALID_PARAMETER);
        }
        // Null data is fine with size 0 and stores an empty value; the vector below is then built
        // from an empty range.
        if (data == nullptr && size > 0) {
            return Code(ERROR_NOACCESS);
        }
        // Both checks are needed: Find gives the predefined roots KEY_ALL_ACCESS for every
        // account, so for HKEY_LOCAL_MACHINE itself only MayChange stops an ordinary user.
        if ((opened->access & KEY_SET_VALUE) == 0 || !MayChange(opened->localMachine)) {
            return Code(ERROR_ACCESS_DENIED);
        }
        RegistryValue value{valueName != nullptr ? valueName : u"", type,
                            std::vector<uint8_t>(data, data + size)};
        // Setting changed before the lookup does no harm, since Change saves only when the result
        // is ERROR_SUCCESS as well.
        return Change(opened->localMachine, [&](RegistryHive& hive, bool* changed) {
            *changed = true;
            RegistryKey* found = hive.Find(opened->path);
            // A handle holds a path, not the key, so the key may have been deleted since it was
            // opened, by this process or another. If it is created again under the same path, the
            // handle works again.
            if (found == nullptr) {
                return ERROR_KEY_DELETED;
            }
            for (RegistryValue& existing : found->values) {
                // Value names are unique without regard to case. Setting "PATH" where "Path"
                // exists replaces type and data and keeps the spelling "Path".
                if (EqualNoCase(existing.name, value.name)) {
                    existing.type = value.type;
                    existing.data = value.data;
                    return ERROR_SUCCESS;
                }
            }
            found->values.push_back(value);
            return ERROR_SUCCESS;
        });
    }

    int32_t RegQueryValueExW(Handle key, const char16_t* valueName, uint32_t* reserved, uint32_t* type,
                             uint8_t* data, uint32_t* size) override {
        const std::optional<Opened> opened = Find(key);
        if (!opened) {
            return Code(ERROR_INVALID_HANDLE);
        }
        if (reserved != nullptr || (data != nullptr && size == nullptr)) {
            return Code(ERROR_INVALID_PARAMETER);
        }
        if ((opened->access & KEY_QUERY_VALUE) == 0) {
            return Code(ERROR_ACCESS_DENIED);
        }
        // The search runs on a private copy of the hive, so nothing found here needs the registry
        // lock after Read has returned.
        RegistryHive hive;
        const uint32_t loaded = Read(opened->localMachine, &hive);
        if (loaded != ERROR_SUCCESS) {
            return Code(loaded);
        }
        RegistryKey* found = hive.Find(opened->path);
        if (found == nullptr) {
            return Code(ERROR_KEY_DELETED);
        }
        // A null name means the key's default value, which is stored under the empty name, as in
        // RegSetValueExW.
        const std::u16string name = valueName != nullptr ? valueName : u"";
        for (const RegistryValue& value : found->values) {
            if (!EqualNoCase(value.name, name)) {
                continue;
            }
            // The type is filled in before the size check, so a caller whose buffer is too small
            // still learns it.
            if (type != nullptr) {
                *type = value.type;
            }
            const auto needed = static_cast<uint32_t>(value.data.size());
            // For a value of 10 bytes and a buffer of 4, *size becomes 10 and no data is copied,
            // so the caller can retry with enough room. With null data the call succeeds and only
            // reports the size.
            if (data != nullptr && *size < needed) {
                *size = needed;
                return Code(ERROR_MORE_DATA);
            }
            if (data != nullptr) {
                std::memcpy(data, value.data.data(), value.data.size());
            }
            if (size != nullptr) {
                *size = needed;
            }
            return Code(ERROR_SUCCESS);
        }
        return Code(ERROR_FILE_NOT_FOUND);
    }

    int32_t RegDeleteKeyW(Handle key, const char16_t* subKey) override {
        if (subKey == nullptr) {
            return Code(ERROR_INVALID_PARAMETER);
        }
        const std::optional<Opened> opened = Find(key);
        if (!opened) {
            return Code(ERROR_INVALID_HANDLE);
        }
        std::u16string path;
        // An empty subKey leaves the handle's own path, so the call then deletes the key that the
        // handle stands for.
        const uint32_t joined = Join(opened->path, subKey, &path);
        if (joined != ERROR_SUCCESS) {
            return Code(joined);
        }
        // Only the account counts here; the access the handle was opened with is not consulted.
        if (path.empty() || !MayChange(opened->localMachine)) {
            return Code(ERROR_ACCESS_DENIED);  // a root is never deleted
        }
        return Change(opened->localMachine, [&](RegistryHive& hive, bool* changed) {
            if (hive.Find(path) == nullptr) {
                return ERROR_FILE_NOT_FOUND;
            }
            // A key with subkeys is refused, so a tree has to be deleted from its leaves upwards.
            if (hive.HasSubkeys(path)) {
                return ERROR_ACCESS_DENIED;
            }
            // Handles already open on this path stay in handles_ until they are closed; reading or
            // setting a value through them gives ERROR_KEY_DELETED.
            hive.Remove(path);
            *changed = true;
            return ERROR_SUCCESS;
        });
    }

    int32_t RegCloseKey(Handle key) override {
        // The roots are never in handles_, so without this test closing one would report
        // ERROR_INVALID_HANDLE.
        if (IsRoot(key)) {
            return Code(ERROR_SUCCESS);
        }
        std::lock_guard<std::mutex> guard(mutex_);
        return Code(handles_.erase(key) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
    }

  private:
    // What a handle stands for. It names the place in the hive and holds no part of it, because
    // the hive is loaded anew for each call.
    struct Opened {
        bool localMachine = true;
        std::u16string path;  // below the root; empty for the root itself
        uint32_t access = 0;
    };

    static bool IsRoot(Handle key) { return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER; }

    // Changes below HKEY_CURRENT_USER are open to every account; localMachine selects the hive
    // that needs a privileged one.
    bool MayChange(bool localMachine) const {
        return !localMachine || machine_.config().administrator || machine_.config().runsAsSystem;
    }

    // Returns a copy, so the caller can go on using it without mutex_ even when another thread
    // closes the handle meanwhile.
    std::optional<Opened> Find(Handle key) {
        if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) {
            return Opened{key == HKEY_LOCAL_MACHINE, u"", KEY_ALL_ACCESS};
        }
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = handles_.find(key);
        if (it == handles_.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    // The path of a subkey below a key: components separated by single backslashes (a final one is
    // dropped).
    static uint32_t Join(const std::u16string& base, const char16_t* subKey, std::u16string* path) {
        std::u16string sub = subKey != nullptr ? subKey : u"";
        // "Foo\" below "Software" gives "Software\Foo". A lone backslash becomes empty and so
        // names the base key itself.
        if (!sub.empty() && sub.back() == u'\\') {
            sub.pop_back();
        }
        // A leading or doubled backslash would make an empty component, which no key path may
        // have.
        if (!sub.empty() && (sub.front() == u'\\' || sub.find(u"\\\\") != std::u16string::npos)) {
            return ERROR_BAD_PATHNAME;
        }
        *path = base.empty() ? sub : sub.empty() ? base : base + u"\\" + sub;
        return ERROR_SUCCESS;
    }

    // Shared by opening and creating: checks the arguments, builds the full path, settles the
    // rights, looks the key up or creates it under the registry lock, and only then hands out a
    // handle. After the first check *result is null on every failure.
    int32_t OpenOrCreate(Handle key, const char16_t* subKey, uint32_t reserved, uint32_t desiredAccess,
                         bool create, Handle* result, uint32_t* disposition) {
        if (result == nullptr || reserved != 0) {
            return Code(ERROR_INVALID_PARAMETER);
        }
        *result = nullptr;
        const std::optional<Opened> opened = Find(key);
        if (!opened) {
            return Code(ERROR_INVALID_HANDLE);
        }
        Opened target{opened->localMachine, u"", desiredAccess};
        const uint32_t joined = Join(opened->path, subKey, &target.path);
        if (joined != ERROR_SUCCESS) {
            return Code(joined);
        }
        // This comes before the lookup, so an ordinary user who asks for KEY_SET_VALUE below
        // HKEY_LOCAL_MACHINE gets ERROR_ACCESS_DENIED whether or not the key exists.
        if ((desiredAccess & kChangingAccess) != 0 && !MayChange(target.localMachine)) {
            return Code(ERROR_ACCESS_DENIED);
        }
        bool created = false;
        // Opening goes through Change too; changed then stays false and the file is not written.
        const int32_t code = Change(target.localMachine, [&](RegistryHive& hive, bool* changed) {
            // The empty path is the root, which counts as existing without a lookup.
            if (target.path.empty() || hive.Find(target.path) != nullptr) {
                return ERROR_SUCCESS;
            }
            if (!create) {
                return ERROR_FILE_NOT_FOUND;
            }
            // Needed besides the check above: a create call that asks only for KEY_QUERY_VALUE
            // passes that one, yet making a new key is still a change.
            if (!MayChange(target.localMachine)) {
                return ERROR_ACCESS_DENIED;
            }
            created = hive.Create(target.path);
            *changed = true;
            return ERROR_SUCCESS;
        });
        // This includes a failed save, so no handle is given for a key that did not reach the
        // file.
        if (code != Code(ERROR_SUCCESS)) {
            return code;
        }
        if (disposition != nullptr) {
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        }
        // Guards serial_ and handles_ together. The first handle is 0x6B000000 + (1 << 2) =
        // 0x6B000004, the next 0x6B000008; serial_ only grows, so a closed handle's number is not
        // given to a later key.
        std::lock_guard<std::mutex> guard(mutex_);
        *result = reinterpret_cast<Handle>(static_cast<uintptr_t>(0x6B000000) + (++serial_ << 2));
        handles_[*result] = target;
        return Code(ERROR_SUCCESS);
    }

    // One lock file serves both hives, so work on one also waits for work on the other.
    std::string LockFile() const { return machine_.folder() + "/registry.lock"; }

    uint32_t Read(bool localMachine, RegistryHive* hive) {
        HostLock lock(LockFile());
        std::string error;
        // Loading happens under the lock, so that it cannot meet a hive that Change is in the
        // middle of saving.
        if (!hive->Load(RegistryHive::FileOf(machine_, localMachine), localMachine, &error)) {
            Report(error);
            return ERROR_READ_FAULT;  // what cannot be read is left as it is
        }
        return ERROR_SUCCESS;
    }

    // Runs change on the hive under the lock and saves the hive when change succeeded and says it
    // changed something.
    template <typename Changer>
    int32_t Change(bool localMachine, Changer change) {
        // The lock must cover load, change and save as a whole. Otherwise two processes could load
        // the same hive, and the later save would drop the earlier one's change.
        HostLock lock(LockFile());
        RegistryHive hive;
        std::string error;
        const std::string file = RegistryHive::FileOf(machine_, localMachine);
        if (!hive.Load(file, localMachine, &error)) {
            Report(error);
            return Code(ERROR_READ_FAULT);
        }
        bool changed = false;
        const uint32_t result = change(hive, &changed);
        // A failed save loses the change with the local hive; the next call starts from the file
        // again.
        if (result == ERROR_SUCCESS && changed && !hive.Save(file, localMachine)) {
            return Code(ERROR_WRITE_FAULT);
        }
        return Code(result);
    }

    void Report(const std::string& reason) const {
        // The debug service is optional; without it the reason is dropped and the caller still
        // gets its error code.
        if (Debug* debug = machine_.platform().debug) {
            debug->OutputDebugStringA(("registry: " + reason + "\n").c_str());
        }
    }

    Machine& machine_;
    // Protects the handle table and serial_ between threads of this process; the hive files are
    // guarded by the HostLock on LockFile().
    std::mutex mutex_;
    uintptr_t serial_ = 0;
    std::map<Handle, Opened> handles_;
};

}  // namespace

// The registry keeps a reference to the machine, which must outlive it.
std::unique_ptr<Registry> MakeSimRegistry(Machine& machine) {
    return std::make_unique<SimRegistry>(machine);
}

}  // namespace plat::sim

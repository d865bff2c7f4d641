// Taking a snapshot of a simulated machine: drive C: through the machine's files service, the registry's
// hives and the spooler's objects from the state that the machine's registry and spooler serve, the
// spooler service through the service manager.
#include "tools/machine/machine_snapshot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/machine.h"
#include "platform/sim/registry_store.h"
#include "platform/sim/spooler_state.h"
#include "tools/machine/tool_text.h"

namespace machinetool {

namespace {

using plat::sim::ToUtf8;

// The text has a fixed width, "0x" and eight upper-case digits, so 33 becomes "0x00000021". That
// is ten characters and the terminator, which the buffer holds.
std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// A 64-bit FNV-1a hash: enough to tell a rewritten content from the one before.
class ContentHash {
  public:
    // The state carries over from call to call, so a content added in chunks gives the same hash
    // as one added whole, wherever the chunks end. The XOR comes before the multiplication;
    // swapping them would change every hash.
    void Add(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            value_ = (value_ ^ bytes[i]) * 0x100000001B3ull;
        }
    }
    // Leading zeros are kept, so the text is 16 digits long and never empty. HashOf relies on
    // this: its empty text can only mean a file that could not be read.
    std::string Text() const {
        char text[24];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
        return text;
    }

  private:
    // The start value is also the result for no bytes at all, so an empty file shows the hash
    // cbf29ce484222325.
    uint64_t value_ = 0xCBF29CE484222325ull;
};

// "RA" for read-only and archive; "normal" for none. A folder's own bit is left out.
std::string AttributeLetters(uint32_t attributes) {
    // The order of this table is the order of the letters in the result, whatever the order of the
    // bits.
    static const struct {
        uint32_t bit;
        char letter;
    } kLetters[] = {{plat::FILE_ATTRIBUTE_READONLY, 'R'},
                    {plat::FILE_ATTRIBUTE_HIDDEN, 'H'},
                    {plat::FILE_ATTRIBUTE_SYSTEM, 'S'},
                    {plat::FILE_ATTRIBUTE_ARCHIVE, 'A'},
                    {plat::FILE_ATTRIBUTE_REPARSE_POINT, 'L'}};
    std::string letters;
    // The directory and normal bits count as known from the start, so they give neither a letter
    // nor a hexadecimal remainder.
    uint32_t known = plat::FILE_ATTRIBUTE_DIRECTORY | plat::FILE_ATTRIBUTE_NORMAL;
    for (const auto& entry : kLetters) {
        if ((attributes & entry.bit) != 0) {
            letters += entry.letter;
        }
        known |= entry.bit;
    }
    // Bits without a letter are kept as a number, so that a change in them still shows. Archive
    // together with an unlisted bit 0x800 gives "A 0x00000800"; the unlisted bit alone gives the
    // number without the space.
    if ((attributes & ~known) != 0) {
        letters += (letters.empty() ? "" : " ") + Hex32(attributes & ~known);
    }
    return letters.empty() ? "normal" : letters;
}

// Fills one Snapshot with the files, the registry, the spooler's objects and the service, in that
// order. It keeps references to the machine and the snapshot, so both must outlive it. The ignore
// rules are asked for files, folders and registry items; spooler and service items are added
// without asking them.
class Taker {
  public:
    Taker(plat::sim::Machine& machine, const SnapshotOptions& options, Snapshot* snapshot)
        : machine_(machine), platform_(machine.platform()), rules_(options.ignore), snapshot_(*snapshot) {}

    // Returns false at the first part that fails, with the reason in error; the items taken until
    // then stay in the snapshot, and TakeSnapshot discards them. The account must be set before
    // Registry runs, because that compares hive owners with it.
    bool Take(std::string* error) {
        snapshot_.account = ToUtf8(machine_.AccountName());
        snapshot_.ignored = rules_.patterns();
        snapshot_.items.clear();
        // The profile of the account is made as a program's first use of it makes it.
        char16_t temp[260] = {};
        // The path itself is not used. The call stands before Files so that the folders it brings
        // about are already there when the drive is listed, in a first snapshot as in a later one.
        platform_.files->GetTempPathW(260, temp);
        return Files(u"C:", error) && Registry(error) && Spooler(error) && Service(error);
    }

  private:
    // The reference points into the items vector, so it holds only until the next Add, which may
    // move the items, or until the item is popped. Callers fill the fields before they add
    // anything else.
    SnapshotItem& Add(ItemKind kind, std::string path, std::string account = std::string()) {
        SnapshotItem item;
        item.kind = kind;
        item.path = std::move(path);
        item.account = std::move(account);
        snapshot_.items.push_back(std::move(item));
        return snapshot_.items.back();
    }

    // ---- files ----

    bool Files(const std::u16string& folder, std::string* error) {
        // The folder is read to its end and the search closed before any subfolder is entered, so
        // the recursion does not keep a search open for each level.
        std::vector<plat::WIN32_FIND_DATAW> entries;
        plat::WIN32_FIND_DATAW data{};
        const std::u16string pattern = folder + u"\\*";
        const plat::Handle search = platform_.files->FindFirstFileW(pattern.c_str(), &data);
        if (search == plat::kInvalidHandle) {
            // A folder without any entry is a success that adds no items; any other failure ends
            // the whole snapshot.
            if (plat::sim::SimError() == plat::ERROR_FILE_NOT_FOUND) {
                return true;
            }
            *error = "cannot list " + ToUtf8(folder) + ": " + ErrorText(plat::sim::SimError());
            return false;
        }
        do {
            const std::u16string name = data.cFileName;
            if (name != u"." && name != u"..") {
                entries.push_back(data);
            }
        } while (platform_.files->FindNextFileW(search, &data));
        platform_.files->FindClose(search);
        // Sorting by name without regard to case makes the order of the items independent of the
        // order in which the files service lists them.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return plat::sim::CompareNoCase(a.cFileName, b.cFileName) < 0;
        });
        for (const plat::WIN32_FIND_DATAW& entry : entries) {
            const std::u16string path = folder + u"\\" + entry.cFileName;
            const std::string shown = ToUtf8(path);
            // The check comes before the recursion, so a folder that matches is left out together
            // with everything below it, and an ignored file is never opened for its hash.
            if (rules_.Matches(shown)) {
                continue;
            }
            const uint32_t attributes = entry.dwFileAttributes;
            if ((attributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0) {
                // The folder's item comes before those of its contents. Its fields are set in this
                // same statement, since the recursion below adds items and may invalidate the
                // reference.
                Add(ItemKind::kFolder, shown).fields = {{"attributes", AttributeLetters(attributes)}};
                // A link to a folder is recorded, not followed: it may lead back up.
                if ((attributes & plat::FILE_ATTRIBUTE_REPARSE_POINT) == 0 && !Files(path, error)) {
                    return false;
                }
                continue;
            }
            // The size comes in two 32-bit halves. The cast must come before the shift: a high
            // half of 1 and a low half of 5 make 4294967301.
            const uint64_t size = (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
            Add(ItemKind::kFile, shown).fields = {
                {"size", std::to_string(size)},
                {"attributes", AttributeLetters(attributes)},
                {"hash", HashOf(path)},
            };
        }
        return true;
    }

    // The content's hash; empty when the file cannot be read (a program holds it without sharing).
    std::string HashOf(const std::u16string& path) {
        // All three kinds of sharing are granted, so a file that another program has open for
        // writing or deleting can still be read if that program shares reading.
        const plat::Handle file = platform_.files->CreateFileW(
            path.c_str(), plat::GENERIC_READ,
            plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE | plat::FILE_SHARE_DELETE, plat::OPEN_EXISTING,
            plat::FILE_ATTRIBUTE_NORMAL);
        if (file == plat::kInvalidHandle) {
            return std::string();
        }
        ContentHash hash;
        std::vector<char> chunk(64 * 1024);
        uint32_t read = 0;
        bool ok = true;
        // A successful read of 0 bytes is the end of the file, a failed read is an error. Both end
        // the loop, and ok remembers which it was.
        while ((ok = platform_.files->ReadFile(file, chunk.data(), static_cast<uint32_t>(chunk.size()),
                                               &read)) &&
               read > 0) {
            hash.Add(chunk.data(), read);
        }
        platform_.files->CloseHandle(file);
        // A read that fails midway gives the empty text too, not the hash of the part read so far,
        // which would look like a changed content.
        return ok ? hash.Text() : std::string();
    }

    // ---- the registry ----

    bool Registry(std::string* error) {
        // The machine's hive comes first and carries no account; the user hives below are told
        // apart by theirs, as their paths all begin with HKCU.
        if (!Hive(plat::sim::RegistryHive::FileOf(machine_, true), true, "", error)) {
            return false;
        }
        // Every account that has a hive, and the running one (a fresh hive until it is written).
        std::vector<std::string> accounts = {snapshot_.account};
        std::error_code failed;
        for (const auto& entry : std::filesystem::directory_iterator(machine_.folder(), failed)) {
            const std::string name = entry.path().filename().string();
            // "user-" and ".reg" take 9 characters, so a longer name has at least one character
            // for the account. "user-anna.reg" has 13, and the 4 from position 5 on are "anna".
            if (name.size() > 9 && name.compare(0, 5, "user-") == 0 &&
                name.compare(name.size() - 4, 4, ".reg") == 0) {
                const std::string account = name.substr(5, name.size() - 9);
                // Compared without case, so that the running account, already first in the list,
                // is not taken a second time when its file's name is written in other case.
                const bool known = std::any_of(accounts.begin(), accounts.end(), [&](const std::string& a) {
                    return plat::sim::EqualNoCase(plat::sim::FromUtf8(a), plat::sim::FromUtf8(account));
                });
                if (!known) {
                    accounts.push_back(account);
                }
            }
        }
        // If the folder cannot be opened, the iterator starts at its end, the loop above does
        // nothing, and the error is reported here.
        if (failed) {
            *error = "cannot list " + machine_.folder() + ": " + failed.message();
            return false;
        }
        for (const std::string& account : accounts) {
            // The running account's file is asked from the registry store; for the others the path
            // is put together again from the name that was cut out of it above.
            const std::string file = account == snapshot_.account
                                         ? plat::sim::RegistryHive::FileOf(machine_, false)
                                         : machine_.folder() + "/user-" + account + ".reg";
            if (!Hive(file, false, account, error)) {
                return false;
            }
        }
        return true;
    }

    // Adds the keys and values of one hive file, each key before its values. Account is the hive's
    // owner, or empty for the machine's hive.
    bool Hive(const std::string& file, bool localMachine, const std::string& account, std::string* error) {
        plat::sim::RegistryHive hive;
        std::string reason;
        {
            // The lock is held just for the loading. Everything after this block works on the copy
            // in memory, so other programs are not kept waiting while the items are built.
            const plat::sim::HostLock lock(machine_.folder() + "/registry.lock", true);
            if (!hive.Load(file, localMachine, &reason)) {
                *error = "cannot read the registry: " + reason;
                return false;
            }
        }
        const std::string root = localMachine ? "HKLM\\" : "HKCU\\";
        for (const plat::sim::RegistryKey& key : hive.keys()) {
            const std::string path = root + ToUtf8(key.path);
            // The item is added first and then judged, because the rules look at a whole item; one
            // that is left out is popped again. For a key, the continue also skips all its values.
            SnapshotItem& added = Add(ItemKind::kRegistryKey, path, account);
            if (rules_.Leaves(added, snapshot_.account)) {
                snapshot_.items.pop_back();
                continue;
            }
            for (const plat::sim::RegistryValue& value : key.values) {
                SnapshotItem& item = Add(ItemKind::kRegistryValue, path, account);
                item.name = ToUtf8(value.name);
                item.fields = {{"data", ValueText(value.type, value.data)}};
                // Asked after the name and the data are filled in, so that the rules see the
                // complete value.
                if (rules_.Leaves(item, snapshot_.account)) {
                    snapshot_.items.pop_back();
                }
            }
        }
        return true;
    }

    // A value as a person reads it: "text", expand "text", multi "a" "b", dword 1464 (0x000005B8), or the
    // type and the bytes.
    static std::string ValueText(uint32_t type, const std::vector<uint8_t>& data) {
        // The bytes are copied into 16-bit units instead of being cast, as a byte vector promises
        // no alignment for them. An odd last byte is dropped here, but such data counts as
        // unterminated below and is shown in hexadecimal.
        std::u16string units(data.size() / 2, u'\0');
        if (!units.empty()) {
            std::memcpy(units.data(), data.data(), units.size() * 2);
        }
        const bool terminated = data.size() % 2 == 0 && !units.empty() && units.back() == 0;
        // Shown as text only if the one null is the last unit. The bytes 41 00 00 00 give "A";
        // without a terminator, or with a null in the middle, the value falls through to the
        // hexadecimal form, where such differences stay visible.
        if ((type == plat::REG_SZ || type == plat::REG_EXPAND_SZ) && terminated &&
            units.find(u'\0') == units.size() - 1) {
            units.pop_back();
            return (type == plat::REG_EXPAND_SZ ? "expand \"" : "\"") + ToUtf8(units) + "\"";
        }
        if (type == plat::REG_MULTI_SZ && terminated) {
            std::string text = "multi";
            size_t start = 0;
            // For the units a, 0, b, 0, 0 the start moves from 0 to 2 to 4 and stops there at the
            // null, giving multi "a" "b". The find cannot fail, since the last unit is known to be
            // null. A lone null gives just "multi".
            while (start < units.size() && units[start] != 0) {
                const size_t end = units.find(u'\0', start);
                text += " \"" + ToUtf8(std::u16string_view(units).substr(start, end - start)) + "\"";
                start = end + 1;
            }
            return text;
        }
        // A dword of any other length is not interpreted: it is shown by its type and bytes below,
        // as is every type not handled above.
        if (type == plat::REG_DWORD && data.size() == 4) {
            uint32_t value = 0;
            std::memcpy(&value, data.data(), 4);
            return "dword " + std::to_string(value) + " (" + Hex32(value) + ")";
        }
        std::string text = "hex(" + std::to_string(type) + ")";
        for (uint8_t byte : data) {
            // Room for the space, two digits and the terminator.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", byte);
            text += hex;
        }
        return text;
    }

    // ---- the spooler ----

    bool Spooler(std::string* error) {
        plat::sim::SpoolerState state;
        std::string reason;
        {
            // As with the registry, the lock covers just the loading into state. Whether it was
            // obtained must be checked before the state is read.
            const plat::sim::SpoolerLock lock(machine_, false);
            if (!lock.held()) {
                *error = "the spooler's state is locked by another program";
                return false;
            }
            if (!plat::sim::LoadSpoolerState(machine_, &state, &reason)) {
                *error = "cannot read the spooler's state: " + reason;
                return false;
            }
        }
        for (const plat::sim::SpoolerMonitor& monitor : state.monitors) {
            std::string ports;
            for (const std::u16string& port : monitor.ports) {
                ports += (ports.empty() ? "" : " ") + ToUtf8(port);
            }
            Add(ItemKind::kMonitor, ToUtf8(monitor.name)).fields = {
                {"library", ToUtf8(monitor.library)},
                {"environment", ToUtf8(monitor.environment)},
                {"ports", ports},
            };
        }
        for (const plat::sim::SpoolerDriver& driver : state.drivers) {
            std::string dependents;
            for (const std::u16string& file : driver.dependentFiles) {
                dependents += (dependents.empty() ? "" : " ") + ToUtf8(file);
            }
            SnapshotItem& item = Add(ItemKind::kDriver, ToUtf8(driver.name));
            // Drivers of one name differ by environment and version.
            item.name = ToUtf8(driver.environment) + ", version " + std::to_string(driver.version);
            // Optional texts that are not set are written as empty, here and for the printers, so
            // a missing value and an empty one look the same in the snapshot.
            item.fields = {
                {"environment", ToUtf8(driver.environment)},
                {"version", std::to_string(driver.version)},
                {"driver file", ToUtf8(driver.driverFile)},
                {"data file", ToUtf8(driver.dataFile)},
                {"config file", ToUtf8(driver.configFile)},
                {"help file", ToUtf8(driver.helpFile)},
                {"dependent files", dependents},
                {"monitor", ToUtf8(driver.monitorName.value_or(u""))},
                {"data type", ToUtf8(driver.defaultDataType.value_or(u""))},
            };
        }
        for (const plat::sim::SpoolerPrinter& printer : state.printers) {
            const std::string name = ToUtf8(printer.name);
            Add(ItemKind::kPrinter, name).fields = {
                {"driver", ToUtf8(printer.driver)},
                {"port", ToUtf8(printer.port)},
                {"data type", ToUtf8(printer.dataType.value_or(u""))},
                {"attributes", Hex32(printer.attributes)},
                {"print processor", ToUtf8(printer.printProcessor)},
                {"share name", ToUtf8(printer.shareName.value_or(u""))},
                {"comment", ToUtf8(printer.comment.value_or(u""))},
                {"location", ToUtf8(printer.location.value_or(u""))},
                {"parameters", ToUtf8(printer.parameters.value_or(u""))},
            };
            // A printer without a device mode gets no such item, so setting one later shows as a
            // new item and not as a changed field.
            if (!printer.devMode.empty()) {
                Add(ItemKind::kDevMode, name).fields = DevModeFields(printer.devMode);
            }
        }
        for (const plat::sim::SpoolerUserDevMode& own : state.userDevModes) {
            // A user's own device mode is listed under the printer's name with the user as its
            // account, which keeps it apart from the printer's default one. Modes whose printer is
            // not found are passed over.
            if (const plat::sim::SpoolerPrinter* printer = state.FindPrinter(own.printer)) {
                Add(ItemKind::kDevMode, ToUtf8(printer->name), ToUtf8(own.user)).fields =
                    DevModeFields(own.devMode);
            }
        }
        for (const plat::sim::SpoolerForm& form : state.forms) {
            Add(ItemKind::kForm, ToUtf8(form.name)).fields = {
                {"size", Millimetres(form.width) + " x " + Millimetres(form.height) + " mm"},
                {"imageable area", Millimetres(form.left) + "," + Millimetres(form.top) + " to " +
                                       Millimetres(form.right) + "," + Millimetres(form.bottom)},
            };
        }
        // As GetDefaultPrinterW shows it: a default whose printer is gone is none.
        for (const plat::sim::SpoolerUser& user : state.users) {
            const plat::sim::SpoolerPrinter* printer =
                user.defaultPrinter.empty() ? nullptr : state.FindPrinter(user.defaultPrinter);
            if (printer != nullptr) {
                // The path is empty for every default printer; the account tells these items
                // apart.
                Add(ItemKind::kDefaultPrinter, "", ToUtf8(user.name)).fields = {
                    {"printer", ToUtf8(printer->name)}};
            }
        }
        return true;
    }

    // Form measures are in thousandths of a millimetre and are rounded to one decimal: 215900
    // gives "215.9" and 297039 gives "297.0".
    static std::string Millimetres(int32_t thousandths) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", thousandths / 1000.0);
        return text;
    }

    // A device mode's summary, and a hash of all its bytes (its private ones too).
    static std::vector<std::pair<std::string, std::string>> DevModeFields(const std::vector<uint8_t>& bytes) {
        ContentHash hash;
        hash.Add(bytes.data(), bytes.size());
        std::vector<std::pair<std::string, std::string>> fields;
        // Bytes too short for the public structure are not interpreted; the result then has just
        // the size and the hash.
        if (bytes.size() >= sizeof(plat::DEVMODEW)) {
            plat::DEVMODEW dm;
            std::memcpy(&dm, bytes.data(), sizeof dm);
            // The form name is a fixed array of 32 units that may be full without a terminator, so
            // the length is counted with a limit.
            auto fixed = [](const char16_t* text) {
                size_t length = 0;
                while (length < 32 && text[length] != 0) {
                    ++length;
                }
                return ToUtf8(std::u16string_view(text, length));
            };
            // Orientation and color values without a name here are shown as numbers. The members
            // are written whether or not dmFields marks them as set; the "fields" entry shows that
            // mask.
            fields = {
                {"orientation", dm.dmOrientation == plat::DMORIENT_PORTRAIT ? "portrait"
                                : dm.dmOrientation == plat::DMORIENT_LANDSCAPE
                                    ? "landscape"
                                    : std::to_string(dm.dmOrientation)},
                {"paper", std::to_string(dm.dmPaperSize)},
                {"form", fixed(dm.dmFormName)},
                {"quality", std::to_string(dm.dmPrintQuality)},
                {"color", dm.dmColor == plat::DMCOLOR_MONOCHROME ? "monochrome"
                          : dm.dmColor == plat::DMCOLOR_COLOR    ? "color"
                                                                 : std::to_string(dm.dmColor)},
                {"fields", Hex32(dm.dmFields)},
            };
        }
        // These two must follow the block above, whose assignment replaces the whole list. The
        // hash makes a change in the driver's private bytes visible even when the summary stays
        // equal.
        fields.emplace_back("size", std::to_string(bytes.size()));
        fields.emplace_back("hash", hash.Text());
        return fields;
    }

    // ---- the service ----

    bool Service(std::string* error) {
        // Reads the machine's configuration afresh before its spooler state is looked at.
        machine_.Reload();
        const plat::sim::MachineConfig& config = machine_.config();
        std::string state;
        // A pending start or stop moves on with each status query: it is read, not queried.
        if (plat::sim::EqualNoCase(config.spoolerState, u"starting")) {
            state = "start pending";
        } else if (plat::sim::EqualNoCase(config.spoolerState, u"stopping")) {
            state = "stop pending";
        } else {
            plat::ServiceManager& services = *platform_.serviceManager;
            const plat::Handle manager = services.OpenSCManagerW(nullptr, nullptr, plat::GENERIC_READ);
            const plat::Handle service =
                manager == nullptr ? nullptr
                                   : services.OpenServiceW(manager, u"Spooler", plat::SERVICE_QUERY_STATUS);
            plat::SERVICE_STATUS status{};
            const bool queried = service != nullptr && services.QueryServiceStatus(service, &status);
            // The error is saved before the handles are closed, as closing them could replace it.
            const uint32_t failure = plat::sim::SimError();
            if (service != nullptr) {
                services.CloseServiceHandle(service);
            }
            if (manager != nullptr) {
                services.CloseServiceHandle(manager);
            }
            if (!queried) {
                *error = "cannot query the spooler service: " + ErrorText(failure);
                return false;
            }
            // The index is the service state's code: 1 is stopped, 4 is running, 7 is paused.
            // Codes from 8 on are written as numbers.
            static const char* const kStates[] = {
                "",        "stopped",          "start pending", "stop pending",
                "running", "continue pending", "pause pending", "paused"};
            state = status.dwCurrentState < 8 ? kStates[status.dwCurrentState]
                                              : std::to_string(status.dwCurrentState);
            // The service manager reports such a spooler as plainly running, so the
            // configuration's flag is added to the text.
            if (status.dwCurrentState == plat::SERVICE_RUNNING && !config.spoolerAnswers) {
                state += ", answering no call";
            }
        }
        Add(ItemKind::kService, "Spooler").fields = {{"state", state},
                                                     {"start", ToUtf8(config.spoolerStart)}};
        return true;
    }

    plat::sim::Machine& machine_;
    plat::Platform& platform_;
    IgnoreRules rules_;
    Snapshot& snapshot_;
};

}  // namespace

// Null means that the item has no such field, which differs from a field with an empty value. The
// pointer leads into the item and holds until its fields change.
const std::string* SnapshotItem::Field(const std::string& field) const {
    for (const auto& [name, value] : fields) {
        if (name == field) {
            return &value;
        }
    }
    return nullptr;
}

// The snapshot is built in a local one and moved out only after every part succeeded, so on
// failure the caller's snapshot stays as it was and error holds the reason.
bool TakeSnapshot(plat::sim::Machine& machine, const SnapshotOptions& options, Snapshot* snapshot,
                  std::string* error) {
    Snapshot taken;
    if (!Taker(machine, options, &taken).Take(error)) {
        return false;
    }
    *snapshot = std::move(taken);
    return true;
}

}  // namespace machinetool

// The simulated machine's print spooler. Every call checks that the spooler service runs, takes the
// machine's spooler lock (shared when it only reads), brings the state it keeps up to date with the
// machine's files and, when it changed something, saves it again, so that the programs run one after
// another (or at once) see one spooler.
#include "platform/sim/sim_spooler.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/machine.h"
#include "platform/sim/spooler_forms.h"
#include "platform/sim/spooler_state.h"
#include "platform/sim/stand_in.h"

namespace plat::sim {

namespace {

// Carries out Windows print spooler calls against a saved state of printers, drivers, monitors and
// forms. A typical call checks its arguments, looks its handle up in a table of the process and
// opens a Session, which holds the state until the call ends. Readers pick records and lay them
// out with Pack, which measures before it writes. Writers check the request against the state,
// change it and save it. A handle carries a printer's id and not a pointer, so a later call finds
// the printer again and notices when it is gone.
constexpr char16_t kEnvironment[] = u"Windows NT x86";
constexpr char16_t kWindows40[] = u"Windows 4.0";
constexpr char16_t kPrintProcessor[] = u"WinPrint";
constexpr uint32_t kErrorInvalidData = 13;
constexpr uint32_t kErrorProcNotFound = 127;
constexpr uint32_t kErrorInvalidUserBuffer = 1784;
constexpr size_t kMaxPrinterName = 220;
// Recorded with each driver that is added. It goes together with the last part of VersionFolder,
// where the driver's files are copied.
constexpr uint32_t kDriverVersion = 3;
// What the print server reports for every printer at level 5: the spooler's defaults, in milliseconds.
constexpr uint32_t kDeviceNotSelectedTimeout = 15000;
constexpr uint32_t kTransmissionRetryTimeout = 45000;
constexpr uint32_t kPrinterEnumIcon8 = 0x00800000;  // PRINTER_ENUM_ICON8: the record describes a printer
constexpr uint32_t kPortTypeWrite = 0x1;            // PORT_TYPE_WRITE
// The driver-private part of the device modes that the machine's drivers make.
constexpr uint16_t kPrivateBytes = 24;

// Device modes are kept as raw bytes and copied to and from callers, so a different layout or
// padding of the structure would shift every member.
static_assert(sizeof(DEVMODEW) == 220, "the public part of DEVMODEW is 220 bytes");

// Handle values are unique in the process, so that a handle of another machine's spooler is foreign.
std::atomic<uintptr_t> g_handleSerial{0};

std::u16string TextOf(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// Keeps a missing text apart from an empty one. The distinction survives in the state: a null
// comment is later reported as a null pointer, an empty one as a pointer to an empty text.
std::optional<std::u16string> OptionalOf(const char16_t* text) {
    return text != nullptr ? std::optional<std::u16string>(text) : std::nullopt;
}

bool IsEmpty(const char16_t* text) {
    return text == nullptr || *text == 0;
}

bool IsLocalServer(const char16_t* server) {
    return IsEmpty(server);
}

// The print environments the spooler knows. No environment and an empty one mean the machine's own.
// "Windows 4.0" is where a print server keeps drivers for Windows 95/98 clients: it has its own driver
// folder, but this machine holds no drivers and no monitors of it.
enum class Environment { kLocal, kWindows40, kUnknown };

// Unknown names are refused by the callers. kWindows40 is a valid name with nothing behind it:
// listings come back empty, lookups report an unknown driver, and only the driver directory call
// has an answer for it.
Environment EnvironmentOf(const char16_t* environment) {
    if (IsEmpty(environment) || EqualNoCase(environment, kEnvironment)) {
        return Environment::kLocal;
    }
    return EqualNoCase(environment, kWindows40) ? Environment::kWindows40 : Environment::kUnknown;
}

// The part after the last slash of either kind: "C:\\inf\\ps.dll" gives "ps.dll", and a bare name
// comes back unchanged.
std::u16string FileNamePart(std::u16string_view path) {
    const size_t slash = path.find_last_of(u"\\/");
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::vector<std::u16string> ReadMultiString(const char16_t* list) {
    std::vector<std::u16string> names;
    if (list == nullptr) {
        return names;
    }
    // The list is a run of terminated texts closed by an empty one: "a\0b\0\0" gives a and b. The
    // step of length plus one jumps over each terminator, so the closing empty text has to be
    // there.
    while (*list != 0) {
        names.emplace_back(list);
        list += names.back().size() + 1;
    }
    return names;
}

// Splits the port list of a pooled printer at the commas, trims blanks and drops empty pieces:
// "LPT1:, COM1:," gives "LPT1:" and "COM1:".
std::vector<std::u16string> SplitPorts(std::u16string_view ports) {
    std::vector<std::u16string> result;
    size_t start = 0;
    // A start equal to the length is still processed, as an empty last piece that is then dropped.
    // Without a further comma the next start lies one beyond the end, which stops the loop.
    while (start <= ports.size()) {
        size_t comma = ports.find(u',', start);
        if (comma == std::u16string_view::npos) {
            comma = ports.size();
        }
        std::u16string_view port = ports.substr(start, comma - start);
        while (!port.empty() && port.front() == u' ') {
            port.remove_prefix(1);
        }
        while (!port.empty() && port.back() == u' ') {
            port.remove_suffix(1);
        }
        if (!port.empty()) {
            result.emplace_back(port);
        }
        start = comma + 1;
    }
    return result;
}

// A device mode given by a caller: its public part must be complete, and a public part larger than that
// of the 0x401 layout only comes with a later dmSpecVersion.
bool ReadCallerDevMode(const DEVMODEW* devMode, std::vector<uint8_t>* bytes) {
    DEVMODEW head;
    // Copied into a local first, because the caller's record may lie at an address that is not
    // aligned for the structure. The pointer must not be null.
    std::memcpy(&head, devMode, sizeof(head));
    if (head.dmSize < sizeof(DEVMODEW) ||
        (head.dmSize > sizeof(DEVMODEW) && head.dmSpecVersion <= DM_SPECVERSION)) {
        return false;
    }
    const auto* begin = reinterpret_cast<const uint8_t*>(devMode);
    // The private part follows the public one directly. A mode with dmSize 220 and dmDriverExtra
    // 24 is kept as 244 bytes, and the caller's memory must really hold that many.
    bytes->assign(begin, begin + head.dmSize + head.dmDriverExtra);
    return true;
}

// Makes the device mode of a printer that was added without one. Nothing in it depends on time or
// chance, so the same printer name gives the same bytes.
std::vector<uint8_t> DefaultDevMode(std::u16string_view printerName) {
    DEVMODEW devMode{};
    // The structure keeps 32 units for the device name. Cutting at 31 leaves the last one zero as
    // the terminator, so longer printer names appear shortened here.
    const size_t length = std::min<size_t>(printerName.size(), 31);
    std::copy_n(printerName.data(), length, devMode.dmDeviceName);
    devMode.dmSpecVersion = DM_SPECVERSION;
    devMode.dmDriverVersion = 0x0600;
    devMode.dmSize = sizeof(DEVMODEW);
    devMode.dmDriverExtra = kPrivateBytes;
    devMode.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_SCALE | DM_COPIES | DM_PRINTQUALITY | DM_COLOR |
                       DM_YRESOLUTION | DM_FORMNAME;
    devMode.dmOrientation = DMORIENT_PORTRAIT;
    devMode.dmPaperSize = DMPAPER_LETTER;
    devMode.dmScale = 100;
    devMode.dmCopies = 1;
    devMode.dmDefaultSource = 15;  // the source that the form selects
    devMode.dmPrintQuality = 300;
    devMode.dmColor = DMCOLOR_MONOCHROME;
    devMode.dmDuplex = 1;
    devMode.dmYResolution = 300;
    // The form name and dmPaperSize describe the same sheet and must be changed together.
    const std::u16string_view form = u"Letter";
    std::copy(form.begin(), form.end(), devMode.dmFormName);

    std::vector<uint8_t> bytes(sizeof(DEVMODEW) + kPrivateBytes);
    std::memcpy(bytes.data(), &devMode, sizeof(devMode));
    static constexpr uint8_t kSignature[4] = {'P', 'R', 'I', 'V'};
    for (size_t i = 0; i < kPrivateBytes; ++i) {
        // The filler depends on the position alone, so it can be predicted: byte 4 is 0xA5 ^ 28 =
        // 0xB9.
        bytes[sizeof(DEVMODEW) + i] = i < 4 ? kSignature[i] : static_cast<uint8_t>(0xA5 ^ (i * 7));
    }
    return bytes;
}

// The rights that a handle of the print server gets for the access asked; none when the server does not
// grant all of it. An account that may administer the server is granted every right of the server, any
// other account enumerating and reading the server's security. The generic rights stand for their server
// rights, and MAXIMUM_ALLOWED for whatever is granted; anything else (the right to the system audit list,
// bits that mean nothing for a server) is not granted to anyone.
std::optional<uint32_t> ServerAccess(uint32_t desired, bool mayAdminister) {
    constexpr uint32_t kReadControl = 0x00020000;
    constexpr uint32_t kMaximumAllowed = 0x02000000;
    constexpr uint32_t kGenericAll = 0x10000000;
    constexpr uint32_t kServerRead = kReadControl | SERVER_ACCESS_ENUMERATE;
    constexpr uint32_t kServerWrite = kReadControl | SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE;
    constexpr uint32_t kServerExecute = kReadControl | SERVER_ACCESS_ENUMERATE;
    // An account without the right to administer can read and enumerate. The test below compares
    // everything asked for with this set.
    const uint32_t granted = mayAdminister ? SERVER_ALL_ACCESS : kServerExecute;

    // The generic bits and MAXIMUM_ALLOWED are taken out first and then translated one by one,
    // since left in they would count as rights that the server does not grant. What remains are
    // the specific rights the caller named.
    uint32_t asked =
        desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | kGenericAll | kMaximumAllowed);
    asked |= (desired & GENERIC_READ) != 0 ? kServerRead : 0;
    asked |= (desired & GENERIC_WRITE) != 0 ? kServerWrite : 0;
    asked |= (desired & GENERIC_EXECUTE) != 0 ? kServerExecute : 0;
    asked |= (desired & kGenericAll) != 0 ? SERVER_ALL_ACCESS : 0;
    // It is all or nothing: GENERIC_WRITE includes the right to administer, so an ordinary account
    // gets no handle rather than a weaker one.
    if ((asked & ~granted) != 0) {
        return std::nullopt;
    }
    // MAXIMUM_ALLOWED returns all the account may have, but only after the test above, so naming
    // an excessive right next to it still fails. An access of 0 passes and gives a handle without
    // rights.
    return (desired & kMaximumAllowed) != 0 ? granted : asked;
}

// Lays records out Win32-style: the fixed records first, then the texts and device modes they point to.
// Run once to measure (nothing is written) and once to write.
class Packer {
  public:
    // The space for the fixed records is counted from the start, so texts and device modes begin
    // behind the last record and the records can be filled in by index later.
    Packer(uint8_t* buffer, size_t fixedBytes) : buffer_(buffer), used_(fixedBytes) {}

    size_t used() const { return used_; }

    // Returns where the text will lie, or null in the measuring run. The result is meant only for
    // a record's pointer member and must not be read through.
    char16_t* Text(const std::u16string& text) {
        uint8_t* at = Reserve((text.size() + 1) * sizeof(char16_t), alignof(char16_t));
        if (at != nullptr) {
            std::memcpy(at, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        }
        return reinterpret_cast<char16_t*>(at);
    }
    char16_t* Text(const std::optional<std::u16string>& text) { return text ? Text(*text) : nullptr; }
    // Terminated texts closed by an empty one; null for an empty list.
    char16_t* List(const std::vector<std::u16string>& texts) {
        if (texts.empty()) {
            return nullptr;
        }
        std::u16string joined;
        for (const std::u16string& text : texts) {
            joined += text;
            joined += u'\0';
        }
        // Each text already ends in a zero, and Text adds one more for the empty text that closes
        // the list: {a, b} becomes "a\0b\0\0".
        return Text(joined);
    }
    DEVMODEW* DevMode(const std::vector<uint8_t>& bytes) {
        if (bytes.empty()) {
            return nullptr;
        }
        // A device mode contains 32-bit members, so it starts at a pointer-aligned offset instead
        // of directly behind the text before it.
        uint8_t* at = Reserve(bytes.size(), alignof(void*));
        if (at != nullptr) {
            std::memcpy(at, bytes.data(), bytes.size());
        }
        return reinterpret_cast<DEVMODEW*>(at);
    }
    template <typename Record>
    void Put(size_t index, const Record& record) {
        // Called after the record's texts have been placed, since the record is copied as it is
        // and its pointers have to be final by then.
        if (buffer_ != nullptr) {
            std::memcpy(buffer_ + index * sizeof(Record), &record, sizeof(Record));
        }
    }

  private:
    uint8_t* Reserve(size_t bytes, size_t alignment) {
        // Rounds the offset up to the next multiple of the alignment: 221 with alignment 8 becomes
        // 224. The offset counts from the start of the buffer. The measuring run takes the same
        // steps, so the gaps are part of the size reported.
        used_ = (used_ + alignment - 1) / alignment * alignment;
        uint8_t* at = buffer_ != nullptr ? buffer_ + used_ : nullptr;
        used_ += bytes;
        return at;
    }

    // Null during the measuring run, which is what keeps that run from writing.
    uint8_t* buffer_;
    size_t used_;
};

// Measures, and writes when the buffer is large enough. *needed gets the size either way.
template <typename Fill>
bool Pack(uint8_t* buffer, uint32_t size, uint32_t* needed, size_t fixedBytes, Fill fill) {
    // fill runs twice and must make the same Packer calls both times, because the second run
    // relies on the size that the first one found. The callers have checked needed, and that a
    // null buffer comes with size 0.
    Packer measure(nullptr, fixedBytes);
    fill(measure);
    // The size is reported in 32 bits; a larger one would be cut to a small number and pass the
    // buffer test.
    if (measure.used() > 0xFFFFFFFFu) {
        SetSimError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    *needed = static_cast<uint32_t>(measure.used());
    // Nothing has been written at this point. The usual pattern is a first call with size 0, which
    // fails here, and a second one with a buffer of *needed bytes.
    if (size < measure.used()) {
        SetSimError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    // A listing without records needs 0 bytes and may come with a null buffer, so it succeeds
    // without touching it.
    if (measure.used() > 0) {
        // Clearing first gives the alignment gaps a fixed value instead of whatever the caller's
        // buffer held before.
        std::memset(buffer, 0, measure.used());
        Packer write(buffer, fixedBytes);
        fill(write);
    }
    return true;
}

class SimSpooler final : public Spooler {
  public:
    explicit SimSpooler(Machine& machine) : machine_(machine), store_(machine) {}

    bool EnumPrintersW(uint32_t flags, const char16_t* /*name*/, uint32_t level, uint8_t* buffer,
                       uint32_t size, uint32_t* needed, uint32_t* returned) override {
        // Local printers only: the machine has no connections to other print servers.
        std::vector<const SpoolerPrinter*> listed;
        // listed is declared outside because the packing function uses it after the choosing
        // function has returned. Its pointers lead into the state and hold only while List has its
        // session open; afterwards just the emptiness of the list is looked at.
        const bool ok =
            List(nullptr, level, 2, 2, ERROR_SUCCESS, buffer, size, needed, returned,
                 [&](const SpoolerState& view) {
                     // Other flags are not an error. Asking only for connections gives a
                     // successful listing with no records.
                     if ((flags & (PRINTER_ENUM_LOCAL | kPrinterEnumName)) != 0) {
                         for (const SpoolerPrinter& printer : view.printers) {
                             listed.push_back(&printer);
                         }
                     }
                     return Rows{listed.size(), sizeof(PRINTER_INFO_2W),
                                 [&listed](Packer& packer, size_t i) { PutInfo2(packer, i, *listed[i]); }};
                 });
        // A listing that finds nothing says so with a last error of 0.
        return ok && (!listed.empty() || Succeed());
    }

    bool OpenPrinterW(const char16_t* name, Handle* printer, const PRINTER_DEFAULTSW* defaults) override {
        if (!Running()) {
            return false;
        }
        if (printer == nullptr) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        *printer = nullptr;
        const uint32_t access = defaults != nullptr ? defaults->DesiredAccess : 0;
        Session session(*this, Access::kRead);
        if (!session.Open(Records::kReached)) {
            return false;
        }
        OpenHandle opened;
        if (name == nullptr) {
            const std::optional<uint32_t> granted = ServerAccess(access, MayAdminister());
            if (!granted) {
                return Fail(ERROR_ACCESS_DENIED);
            }
            opened.server = true;
            opened.admin = (*granted & SERVER_ACCESS_ADMINISTER) != 0;
        } else {
            const SpoolerPrinter* found = session.Named(name);
            if (found == nullptr) {
                return false;
            }
            opened.printerId = found->id;
            opened.admin = (access & PRINTER_ACCESS_ADMINISTER) != 0;
            if (opened.admin && !MayAdminister(session.view(), found->name)) {
                return Fail(ERROR_ACCESS_DENIED);
            }
        }
        *printer = NewHandle(opened);
        return true;
    }

    bool ClosePrinter(Handle printer) override {
        {
            // The block ends before Running is asked, so the table is locked only for the removal.
            // A second close of the same handle finds nothing and fails.
            std::lock_guard<std::mutex> guard(handlesMutex_);
            if (handles_.erase(printer) == 0) {
                return Fail(ERROR_INVALID_HANDLE);
            }
        }
        // The handle is gone on this side even when the service cannot be told.
        return Running();
    }

    bool GetPrinterW(Handle printer, uint32_t level, uint8_t* buffer, uint32_t size,
                     uint32_t* needed) override {
        if (!Running()) {
            return false;
        }
        if (needed == nullptr) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        const std::optional<OpenHandle> handle = PrinterHandle(printer);
        if (!handle) {
            return false;
        }
        if (level != 1 && level != 2 && level != 4 && level != 5 && level != 8 && level != 9) {
            return Fail(ERROR_INVALID_LEVEL);
        }
        if (!BufferUsable(buffer, size)) {
            return false;
        }
        // Level 9 makes the user's own device mode at its first reading.
        Session session(*this, level == 9 ? Access::kChange : Access::kRead);
        if (!session.Open(Records::kReached)) {
            return false;
        }
        const SpoolerPrinter* found = session.Printer(*handle);
        if (found == nullptr) {
            return false;
        }
        switch (level) {
            case 1:
                return Pack(buffer, size, needed, sizeof(PRINTER_INFO_1W),
                            [&](Packer& packer) { PutInfo1(packer, *found); });
            case 2:
                return Pack(buffer, size, needed, sizeof(PRINTER_INFO_2W),
                            [&](Packer& packer) { PutInfo2(packer, 0, *found); });
            case 4:
                return Pack(buffer, size, needed, sizeof(PRINTER_INFO_4W),
                            [&](Packer& packer) { PutInfo4(packer, *found); });
            case 5:
                return Pack(buffer, size, needed, sizeof(PRINTER_INFO_5W),
                            [&](Packer& packer) { PutInfo5(packer, *found); });
            default:
                break;
        }
        const std::vector<uint8_t>* devMode = &found->devMode;
        if (level == 9) {
            const SpoolerUserDevMode* own = session.view().FindUserDevMode(found->name, User());
            if (own == nullptr) {
                // The user's own device mode starts as a copy of the global one at its first reading.
                SpoolerState& state = session.state();
                state.userDevModes.push_back(SpoolerUserDevMode{found->name, User(), found->devMode});
                own = &state.userDevModes.back();
                if (!session.Save()) {
                    return false;
                }
            }
            devMode = &own->devMode;
        }
        return Pack(buffer, size, needed, sizeof(PRINTER_INFO_8W), [&](Packer& packer) {
            PRINTER_INFO_8W info{};
            info.pDevMode = packer.DevMode(*devMode);
            packer.Put(0, info);
        });
    }

    // Replaces a device mode: the printer's own at level 8, the calling user's at level 9. Other
    // levels and the printer commands, such as pausing or purging, are refused.
    bool SetPrinterW(Handle printer, uint32_t level, uint8_t* info, uint32_t command) override {
        if (!Running()) {
            return false;
        }
        const std::optional<OpenHandle> handle = PrinterHandle(printer);
        if (!handle) {
            return false;
        }
        if (command != 0) {
            return Fail(ERROR_INVALID_PRINTER_COMMAND);
        }
        if (level != 8 && level != 9) {
            return Fail(ERROR_INVALID_LEVEL);
        }
        if (info == nullptr) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        // Needed at both levels, so even a user's own device mode can be set only through a handle
        // opened with the right to administer.
        if (!handle->admin) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        PRINTER_INFO_8W given;  // level 9 has the same layout
        std::memcpy(&given, info, sizeof(given));
        std::vector<uint8_t> devMode;
        // A null device mode is an error at level 8 but a request to remove the user's mode at
        // level 9. Any other is copied here, before the session, so that a malformed one is
        // refused without taking the lock.
        if (given.pDevMode == nullptr ? level == 8 : !ReadCallerDevMode(given.pDevMode, &devMode)) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        Session session(*this, Access::kChange);
        if (!session.Open()) {
            return false;
        }
        // Looked up for a change, because the level 8 branch writes into the printer itself.
        SpoolerPrinter* found = session.ChangePrinter(*handle);
        if (found == nullptr) {
            return false;
        }
        SpoolerState& state = session.state();
        if (level == 8) {
            found->devMode = std::move(devMode);
        } else if (given.pDevMode == nullptr) {
            // No device mode takes the user's own away; the next reading copies the global one again.
            for (auto it = state.userDevModes.begin(); it != state.userDevModes.end(); ++it) {
                if (EqualNoCase(it->printer, found->name) && EqualNoCase(it->user, User())) {
                    state.userDevModes.erase(it);
                    break;
                }
            }
        } else if (SpoolerUserDevMode* own = state.FindUserDevMode(found->name, User())) {
            own->devMode = std::move(devMode);
        } else {
            // This user had no mode of their own for the printer yet. The branch before replaces
            // an existing one, so there is one entry for each printer and user.
            state.userDevModes.push_back(SpoolerUserDevMode{found->name, User(), std::move(devMode)});
        }
        return session.Save();
    }

    bool GetPrinterDriverW(Handle printer, const char16_t* environment, uint32_t level, uint8_t* buffer,
                           uint32_t size, uint32_t* needed) override {
        if (!Running()) {
            return false;
        }
        if (needed == nullptr) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        const std::optional<OpenHandle> handle = PrinterHandle(printer);
        if (!handle) {
            return false;
        }
        const Environment wanted = EnvironmentOf(environment);
        if (wanted == Environment::kUnknown) {
            return Fail(ERROR_INVALID_ENVIRONMENT);
        }
        if (level < 1 || level > 4) {
            return Fail(ERROR_INVALID_LEVEL);
        }
        if (!BufferUsable(buffer, size)) {
            return false;
        }
        Session session(*this, Access::kRead);
        if (!session.Open(Records::kReached)) {
            return false;
        }
        const SpoolerPrinter* found = session.Printer(*handle);
        if (found == nullptr) {
            return false;
        }
        // The machine's drivers are all of its own environment.
        const SpoolerDriver* driver =
            wanted == Environment::kLocal ? session.view().FindDriver(found->driver) : nullptr;
        if (driver == nullptr) {
            return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
        }
        return Pack(buffer, size, needed, DriverRecordBytes(level),
                    [&](Packer& packer) { PutDriver(packer, level, 0, *driver); });
    }

    bool GetDefaultPrinterW(char16_t* buffer, uint32_t* size) override {
        if (!Running()) {
            return false;
        }
        if (size == nullptr) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        Session session(*this, Access::kRead);
        if (!session.Open()) {
            return false;
        }
        // Null when the user has chosen no printer, and also when the chosen name no longer
        // belongs to one.
        const SpoolerPrinter* current = DefaultOf(session.view(), User());
        if (current == nullptr) {
            return Fail(ERROR_FILE_NOT_FOUND);
        }
        // Counted in characters with the terminator: a name of 5 letters needs 6. Both the refusal
        // and the success report this number, but only the copy multiplies it into bytes.
        const auto length = static_cast<uint32_t>(current->name.size() + 1);
        if (buffer == nullptr || *size < length) {
            *size = length;
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        std::memcpy(buffer, current->name.c_str(), length * sizeof(char16_t));
        *size = length;
        return true;
    }

    bool SetDefaultPrinterW(const char16_t* name) override {
        if (!Running()) {
            return false;
        }
        Session session(*this, Access::kChange);
        if (!session.Open()) {
            return false;
        }
        const SpoolerState& view = session.view();
        const SpoolerPrinter* chosen = nullptr;
        if (IsEmpty(name)) {
            // No name keeps a default the user has, else takes the first printer there is.
            if (DefaultOf(view, User()) != nullptr || view.printers.empty()) {
                return true;
            }
            chosen = &view.printers.front();
        } else {
            chosen = view.FindPrinter(name);
            if (chosen == nullptr) {
                return Fail(ERROR_INVALID_PRINTER_NAME);
            }
        }
        // The spelling kept in the state is stored and not the caller's, so the default reads the
        // same as the printer's own name.
        const std::u16string chosenName = chosen->name;
        session.state().User(User()).defaultPrinter = chosenName;
        return session.Save();
    }

    // Registers a port monitor whose library already lies in the system folder; the call copies no
    // files. The ports it offers are read from the library and become available to AddPrinterW
    // with the same save.
    bool AddMonitorW(const char16_t* server, uint32_t level, uint8_t* info) override {
        if (!Running() || !LocalServer(server)) {
            return false;
        }
        if (level != 2) {
            return Fail(ERROR_INVALID_LEVEL);
        }
        if (info == nullptr) {
            return false;  // Windows leaves the last error as it was
        }
        if (!MayAdminister()) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        MONITOR_INFO_2W given;
        // The record is copied out before use, which works for a caller's buffer of any alignment.
        // Its texts still belong to the caller and are read during the call.
        std::memcpy(&given, info, sizeof(given));
        if (IsEmpty(given.pName) || IsEmpty(given.pDLLName)) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        // A monitor runs inside the spooler: only one of the machine's own environment can be added.
        if (EnvironmentOf(given.pEnvironment) != Environment::kLocal) {
            return Fail(ERROR_INVALID_ENVIRONMENT);
        }
        Session session(*this, Access::kChange);
        if (!session.Open()) {
            return false;
        }
        if (session.view().FindMonitor(given.pName) != nullptr) {
            return Fail(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
        }
        // The spooler loads the library from the system folder, and only from there.
        const std::u16string library = given.pDLLName;
        HostPath path;
        uint32_t error = 0;
        std::string text;
        // A name with a slash or a colon could lead out of the system folder and is refused first.
        // The order of the tests matters: path is filled by MapPath, so it can be looked at only
        // after that has succeeded.
        if (library.find_first_of(u"\\/:") != std::u16string::npos ||
            !machine_.MapPath(machine_.SystemFolder() + u"\\" + library, &path, &error) || !path.exists ||
            !HostFileExists(path.host) || !ReadHostFile(path.host, &text)) {
            return Fail(ERROR_MOD_NOT_FOUND);
        }
        SpoolerMonitor monitor;
        if (!ReadMonitorStandInPorts(text, &monitor.ports)) {
            return Fail(kErrorProcNotFound);  // a library without a monitor's entry point
        }
        monitor.name = given.pName;
        monitor.environment = kEnvironment;
        monitor.library = library;
        session.state().monitors.push_back(std::move(monitor));
        // Programs read the last error after a successful call; Windows sets it to 0 here.
        return session.Save() && Succeed();
    }

    // Removes a monitor that no printer depends on. Its library stays in the system folder,
    // because just the entry in the state is erased.
    bool DeleteMonitorW(const char16_t* server, const char16_t* environment,
                        const char16_t* monitor) override {
        if (!Running() || !LocalServer(server)) {
            return false;
        }
        if (IsEmpty(monitor)) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        if (EnvironmentOf(environment) != Environment::kLocal) {
            return Fail(ERROR_INVALID_ENVIRONMENT);
        }
        if (!MayAdminister()) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        Session session(*this, Access::kChange);
        if (!session.Open()) {
            return false;
        }
        const SpoolerState& view = session.view();
        const SpoolerMonitor* found = view.FindMonitor(monitor);
        if (found == nullptr) {
            return Fail(ERROR_UNKNOWN_PRINT_MONITOR);
        }
        if (found->builtIn) {
            return Fail(ERROR_PRINT_MONITOR_IN_USE);  // the spooler's own local ports
        }
        // A printer can be pooled over ports of several monitors, so each of its ports is checked.
        // Removing a monitor that still serves one of them would leave that printer on a port
        // nobody provides.
        for (const SpoolerPrinter& printer : view.printers) {
            for (const std::u16string& port : SplitPorts(printer.port)) {
                // Comparing addresses is enough, since both pointers lead into the same list of
                // monitors.
                if (view.MonitorOfPort(port) == found) {
                    return Fail(ERROR_PRINT_MONITOR_IN_USE);
                }
            }
        }
        // found points to a constant element, which erase does not accept; its position in the
        // list names the same monitor in the state to change.
        const auto at = found - view.monitors.data();
        SpoolerState& state = session.state();
        state.monitors.erase(state.monitors.begin() + at);
        return session.Save();
    }

    // Level 1 gives the names, level 2 also the environment and the library. The checks, the lock
    // and the two packing runs are those of List.
    bool EnumMonitorsW(const char16_t* server, uint32_t level, uint8_t* buffer, uint32_t size,
                       uint32_t* needed, uint32_t* returned) override {
        return List(server, level, 1, 2, ERROR_SUCCESS, buffer, size, needed, returned,
                    [level](const SpoolerState& view) {
                        // The packing function runs after this lambda has returned, so it captures
                        // a pointer into the state, which stays valid while List holds its
                        // session, and not the local reference.
                        const std::vector<SpoolerMonitor>* monitors = &view.monitors;
                        return Rows{monitors->size(),
                                    level == 1 ? sizeof(MONITOR_INFO_1W) : sizeof(MONITOR_INFO_2W),
                                    [monitors, level](Packer& packer, size_t i) {
                                        const SpoolerMonitor& monitor = (*monitors)[i];
                                        if (level == 1) {
                                            MONITOR_INFO_1W info{};
                                            info.pName = packer.Text(monitor.name);
                                            packer.Put(i, info);
                                        } else {
                                            MONITOR_INFO_2W info{};
                                            info.pName = packer.Text(monitor.name);
                                            info.pEnvironment = packer.Text(monitor.environment);
                                            info.pDLLName = packer.Text(monitor.library);
                                            packer.Put(i, info);
                                        }
                                    }};
                    });
    }

    // Ports have no list of their own in the state. They are gathered from the monitors, so a
    // monitor without ports adds no record and the order follows that of the monitors.
    bool EnumPortsW(const char16_t* server, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed,
                    uint32_t* returned) override {
        // Each port with the monitor that provides it; a monitor describes its ports by its own name.
        std::vector<std::pair<const std::u16string*, const SpoolerMonitor*>> ports;
        return List(server, level, 1, 2, ERROR_SUCCESS, buffer, size, needed, returned,
                    [&](const SpoolerState& view) {
                        // Flattens the ports into one numbered list, because records are packed by
                        // a single index. It must be complete before its size is used for the
                        // count.
                        for (const SpoolerMonitor& monitor : view.monitors) {
                            for (const std::u16string& port : monitor.ports) {
                                ports.emplace_back(&port, &monitor);
                            }
                        }
                        return Rows{ports.size(), level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W),
                                    [&ports, level](Packer& packer, size_t i) {
                                        if (level == 1) {
                                            PORT_INFO_1W info{};
                                            info.pName = packer.Text(*ports[i].first);
                                            packer.Put(i, info);
                                        } else {
                                            PORT_INFO_2W info{};
                                            info.pPortName = packer.Text(*ports[i].first);
                                            info.pMonitorName = packer.Text(ports[i].second->name);
                                            info.pDescription = packer.Text(ports[i].second->name);
                                            info.fPortType = kPortTypeWrite;
                                            packer.Put(i, info);
                                        }
                                    }};
                    });
    }

    bool EnumPrinterDriversW(const char16_t* server, const char16_t* environment, uint32_t level,
                             uint8_t* buffer, uint32_t size, uint32_t* needed, uint32_t* returned) override {
        const Environment wanted = EnvironmentOf(environment);
        // Only worked out here. List reports it after the checks of service, server and pointers,
        // so those errors come first.
        const uint32_t refusal = wanted == Environment::kUnknown ? ERROR_INVALID_ENVIRONMENT : ERROR_SUCCESS;
        return List(
            server, level, 1, 4, refusal, buffer, size, needed, returned, [&](const SpoolerState& view) {
                // The machine's drivers are all of its own environment.
                const std::vector<SpoolerDriver>* drivers = &view.drivers;
                // For "Windows 4.0" the count is 0, which makes a successful empty listing and not
                // an error.
                return Rows{wanted == Environment::kLocal ? drivers->size() : 0, DriverRecordBytes(level),
                            [this, drivers, level](Packer& packer, size_t i) {
                                PutDriver(packer, level, i, (*drivers)[i]);
                            }};
            });
    }

    // Adds a driver, or updates the one with the same name. The source files are located first,
    // then copied into the version folder, and the record is saved last, so a saved driver has had
    // its files copied.
    bool AddPrinterDriverExW(const char16_t* server, uint32_t level, uint8_t* info,
                             uint32_t /*flags*/) override {
        if (!Running() || !LocalServer(server)) {
            return false;
        }
        if (level != 3) {
            return Fail(ERROR_INVALID_LEVEL);
        }
        if (info == nullptr) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        if (!MayAdminister()) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        DRIVER_INFO_3W given;
        std::memcpy(&given, info, sizeof(given));
        // Name, driver, data and configuration file are required; the remaining members may be
        // null.
        if (IsEmpty(given.pName) || IsEmpty(given.pDriverPath) || IsEmpty(given.pDataFile) ||
            IsEmpty(given.pConfigFile)) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        // The machine holds drivers of its own environment only.
        if (EnvironmentOf(given.pEnvironment) != Environment::kLocal) {
            return Fail(ERROR_INVALID_ENVIRONMENT);
        }
        SpoolerDriver driver;
        driver.name = given.pName;
        driver.environment = kEnvironment;
        driver.version = kDriverVersion;
        // Only bare file names are kept. PutDriverFiles puts the version folder in front of them
        // when the driver is reported.
        driver.driverFile = FileNamePart(given.pDriverPath);
        driver.dataFile = FileNamePart(given.pDataFile);
        driver.configFile = FileNamePart(given.pConfigFile);
        driver.helpFile = IsEmpty(given.pHelpFile) ? std::u16string() : FileNamePart(given.pHelpFile);
        // An empty monitor name is taken as none, while an empty data type is kept as an empty
        // text.
        driver.monitorName = IsEmpty(given.pMonitorName) ? std::nullopt : OptionalOf(given.pMonitorName);
        driver.defaultDataType = OptionalOf(given.pDefaultDataType);

        // The files, by name in the driver folder (or by full path), and where they go.
        std::vector<const char16_t*> sources = {given.pDriverPath, given.pDataFile, given.pConfigFile};
        if (!IsEmpty(given.pHelpFile)) {
            sources.push_back(given.pHelpFile);
        }
        const std::vector<std::u16string> dependents = ReadMultiString(given.pDependentFiles);
        for (const std::u16string& dependent : dependents) {
            sources.push_back(dependent.c_str());
            driver.dependentFiles.push_back(FileNamePart(dependent));
        }
        std::vector<std::string> sourceHosts;
        // All sources are found before the session is opened and before anything is copied. One
        // missing file thus refuses the driver without leaving a trace of it.
        for (const char16_t* source : sources) {
            const std::u16string name = source;
            // A name with a backslash is taken as a full path. A bare "ps.dll" is looked for in
            // the driver directory, where installers put the files before this call.
            const std::u16string windowsPath =
                name.find(u'\\') != std::u16string::npos ? name : DriverDirectory() + u"\\" + name;
            HostPath path;
            uint32_t error = 0;
            if (!machine_.MapPath(windowsPath, &path, &error) || !path.exists || !HostFileExists(path.host)) {
                return Fail(ERROR_FILE_NOT_FOUND);
            }
            sourceHosts.push_back(path.host);
        }

        Session session(*this, Access::kChange);
        if (!session.Open()) {
            return false;
        }
        HostPath folder;
        uint32_t error = 0;
        // The version folder is made at the first driver, but only when its parent exists.
        if (!machine_.MapPath(VersionFolder(), &folder, &error) ||
            (!folder.exists && (!folder.parentExists || !MakeHostFolders(folder.host)))) {
            return Fail(ERROR_PATH_NOT_FOUND);
        }
        // sources and sourceHosts have the same order and length, so index i is one file: its name
        // gives the target and its host path the contents.
        for (size_t i = 0; i < sources.size(); ++i) {
            HostPath target;
            std::string bytes;
            // Each file is read completely before its target is written, so a source that already
            // lies in the version folder can be its own target. If a copy fails, earlier files
            // stay behind but no driver is recorded.
            if (!machine_.MapPath(VersionFolder() + u"\\" + FileNamePart(sources[i]), &target, &error) ||
                !ReadHostFile(sourceHosts[i], &bytes) || !WriteHostFileAtomic(target.host, bytes)) {
                return Fail(ERROR_WRITE_FAULT);
            }
        }
        SpoolerState& state = session.state();
        // An existing driver is overwritten in place. Printers refer to drivers by name, so they
        // use the new files without being changed themselves.
        if (SpoolerDriver* existing = state.FindDriver(driver.name)) {
            *existing = std::move(driver);
        } else {
            state.drivers.push_back(std::move(driver));
        }
        return session.Save();
    }

    // Removes a driver that no printer uses. A missing name and the "Windows 4.0" environment both
    // end as an unknown driver, because neither can match an entry.
    bool DeletePrinterDriverW(const char16_t* server, const char16_t* environment,
                              const char16_t* driver) override {
        if (!Running() || !LocalServer(server)) {
            return false;
        }
        const Environment wanted = EnvironmentOf(environment);
        if (wanted == Environment::kUnknown) {
            return Fail(ERROR_INVALID_ENVIRONMENT);
        }
        if (!MayAdminister()) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        Session session(*this, Access::kChange);
        if (!session.Open()) {
            return false;
        }
        const SpoolerState& view = session.view();
        const SpoolerDriver* found =
            IsEmpty(driver) || wanted != Environment::kLocal ? nullptr : view.FindDriver(driver);
        if (found == nullptr) {
            return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
        }
        // Printers keep just the driver's name, so the names are compared, ignoring letter case.
        // Without this test a printer could be left naming a driver that is gone.
        for (const SpoolerPrinter& printer : view.printers) {
            if (EqualNoCase(printer.driver, found->name)) {
                return Fail(ERROR_PRINTER_DRIVER_IN_USE);
            }
        }
        // The driver's files stay in the version folder, as they do on Windows.
        const auto at = found - view.drivers.data();
        SpoolerState& state = session.state();
        state.drivers.erase(state.drivers.begin() + at);
        return session.Save();
    }

    // Returns an open handle with the right to administer the new printer, or null. Each failure
    // sets the error and returns null separately, since Fail itself returns a bool.
    Handle AddPrinterW(const char16_t* server, uint32_t level, uint8_t* info) override {
        if (!Running() || !LocalServer(server)) {
            return nullptr;
        }
        if (level != 2) {
            Fail(ERROR_INVALID_LEVEL);
            return nullptr;
        }
        if (info == nullptr) {
            Fail(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (!MayAdminister()) {
            Fail(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        PRINTER_INFO_2W given;
        std::memcpy(&given, info, sizeof(given));
        const std::u16string name = TextOf(given.pPrinterName);
        // A backslash would make the name look like one on another server, as in \\server\printer,
        // and a comma separates the parts of the description that PutInfo1 builds.
        if (name.empty() || name.size() > kMaxPrinterName ||
            name.find_first_of(u"\\,") != std::u16string::npos) {
            Fail(ERROR_INVALID_PRINTER_NAME);
            return nullptr;
        }
        std::vector<uint8_t> devMode;
        // Null is allowed and leads to a default mode below. A mode that is given but malformed is
        // refused before the lock is taken.
        if (given.pDevMode != nullptr && !ReadCallerDevMode(given.pDevMode, &devMode)) {
            Fail(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        Session session(*this, Access::kChange);
        if (!session.Open()) {
            return nullptr;
        }
        const SpoolerState& view = session.view();
        if (view.FindPrinter(name) != nullptr) {
            Fail(ERROR_PRINTER_ALREADY_EXISTS);
            return nullptr;
        }
        const std::vector<std::u16string> ports = SplitPorts(TextOf(given.pPortName));
        // At least one port is required and each one must belong to a monitor: "LPT1:,XYZ" fails
        // as a whole if nothing provides XYZ.
        bool portsKnown = !ports.empty();
        for (const std::u16string& port : ports) {
            portsKnown = portsKnown && view.MonitorOfPort(port) != nullptr;
        }
        if (!portsKnown) {
            Fail(ERROR_UNKNOWN_PORT);
            return nullptr;
        }
        const SpoolerDriver* driver =
            IsEmpty(given.pDriverName) ? nullptr : view.FindDriver(given.pDriverName);
        if (driver == nullptr) {
            Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
            return nullptr;
        }
        // The machine has a single print processor, and the caller has to name it; a missing name
        // is refused like a wrong one.
        if (IsEmpty(given.pPrintProcessor) || !EqualNoCase(given.pPrintProcessor, kPrintProcessor)) {
            Fail(ERROR_UNKNOWN_PRINTPROCESSOR);
            return nullptr;
        }

        SpoolerState& state = session.state();
        SpoolerPrinter printer;
        // Ids only count upward and are not given out again. A handle to a deleted printer
        // therefore cannot reach a newer one, even one with the same name.
        printer.id = state.nextPrinterId++;
        printer.name = name;
        printer.shareName = OptionalOf(given.pShareName);
        // The list of ports is kept as the caller wrote it. The places that need single ports
        // split it again.
        printer.port = TextOf(given.pPortName);
        // The driver's registered spelling is used, not the caller's.
        printer.driver = driver->name;
        printer.comment = OptionalOf(given.pComment);
        printer.location = OptionalOf(given.pLocation);
        printer.sepFile = OptionalOf(given.pSepFile);
        printer.printProcessor = kPrintProcessor;
        printer.dataType = OptionalOf(given.pDatatype);
        printer.parameters = OptionalOf(given.pParameters);
        printer.attributes = given.Attributes;
        printer.priority = given.Priority;
        printer.defaultPriority = given.DefaultPriority;
        printer.startTime = given.StartTime;
        printer.untilTime = given.UntilTime;
        printer.devMode = devMode.empty() ? DefaultDevMode(name) : std::move(devMode);
        // Taken out before the record is moved into the list; the handle below needs it.
        const uint64_t id = printer.id;
        state.printers.push_back(std::move(printer));
        // The first printer a user adds becomes their default, and so does one added when the
        // earlier default no longer exists. A working default is left alone.
        if (DefaultOf(state, User()) == nullptr) {
            state.User(User()).defaultPrinter = name;
        }
        // The handle is made only after the save, so none exists for a printer that was not kept.
        if (!session.Save()) {
            return nullptr;
        }
        OpenHandle opened;
        opened.printerId = id;
        opened.admin = true;
        return NewHandle(opened);
    }

    // Removes the printer with everything stored under its name. The handle stays in the table and
    // still has to be closed; until then, calls that look up its printer report an invalid printer
    // name.
    bool DeletePrinter(Handle printer) override {
        if (!Running()) {
            return false;
        }
        const std::optional<OpenHandle> handle = PrinterHandle(printer);
        if (!handle) {
            return false;
        }
        if (!handle->admin) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        Session session(*this, Access::kChange);
        if (!session.Open()) {
            return false;
        }
        SpoolerPrinter* found = session.ChangePrinter(*handle);
        if (found == nullptr) {
            return false;
        }
        SpoolerState& state = session.state();
        // Copied before the erase, which destroys the printer that found points to. The clean-up
        // below still needs the name.
        const std::u16string name = found->name;
        state.printers.erase(state.printers.begin() + (found - state.printers.data()));
        auto forPrinter = [&](const auto& entry) { return EqualNoCase(entry.printer, name); };
        // Device modes and denials are tied to the name and not to the id. If they stayed, a later
        // printer with the same name would inherit them.
        state.userDevModes.erase(
            std::remove_if(state.userDevModes.begin(), state.userDevModes.end(), forPrinter),
            state.userDevModes.end());
        state.denials.erase(std::remove_if(state.denials.begin(), state.denials.end(), forPrinter),
                            state.denials.end());
        // Whoever had it as the default gets the first printer left, or none.
        for (SpoolerUser& user : state.users) {
            if (EqualNoCase(user.defaultPrinter, name)) {
                user.defaultPrinter = state.printers.empty() ? std::u16string() : state.printers.front().name;
            }
        }
        return session.Save();
    }

    bool AddFormW(Handle printer, uint32_t level, uint8_t* form) override {
        if (!Running()) {
            return false;
        }
        // Forms belong to the server, so a server handle is accepted as well as a printer's. The
        // right is taken from the account and not from the handle, which may have been opened
        // without asking for it.
        const std::optional<OpenHandle> handle = AnyHandle(printer);
        if (!handle) {
            return false;
        }
        if (level != 1) {
            return Fail(ERROR_INVALID_LEVEL);
        }
        if (form == nullptr) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        if (!MayAdminister()) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        FORM_INFO_1W given;
        std::memcpy(&given, form, sizeof(given));
        if (IsEmpty(given.pName)) {
            return Fail(ERROR_INVALID_FORM_NAME);
        }
        if (given.Flags != FORM_USER) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        const RECTL& area = given.ImageableArea;
        // The printable area must have a positive size and lie within the sheet. On a sheet 210000
        // wide, a right edge of 210000 is accepted and 210001 is not.
        if (given.Size.cx <= 0 || given.Size.cy <= 0 || area.left < 0 || area.top < 0 ||
            area.right <= area.left || area.bottom <= area.top || area.right > given.Size.cx ||
            area.bottom > given.Size.cy) {
            return Fail(ERROR_INVALID_FORM_SIZE);
        }
        Session session(*this, Access::kChange);
        if (!session.Open()) {
            return false;
        }
        // A printer handle has to lead to an existing printer even though the form is not stored
        // with it; a server handle needs no such lookup.
        if (!handle->server && session.Printer(*handle) == nullptr) {
            return false;
        }
        // Names must differ, apart from letter case, from the built-in forms and from those added
        // earlier. The built-in ones are not part of the saved state, hence the two loops.
        bool exists = false;
        for (const BuiltInForm& builtIn : BuiltInForms()) {
            exists = exists || EqualNoCase(builtIn.name, given.pName);
        }
        for (const SpoolerForm& added : session.view().forms) {
            exists = exists || EqualNoCase(added.name, given.pName);
        }
        if (exists) {
            return Fail(ERROR_FILE_EXISTS);
        }
        session.state().forms.push_back(SpoolerForm{given.pName, given.Size.cx, given.Size.cy, area.left,
                                                    area.top, area.right, area.bottom});
        return session.Save();
    }

    // The answer is put together from the system folder alone, so no session is opened and the
    // state is not read.
    bool GetPrinterDriverDirectoryW(const char16_t* server, const char16_t* environment, uint32_t level,
                                    uint8_t* buffer, uint32_t size, uint32_t* needed) override {
        if (!Running() || !LocalServer(server)) {
            return false;
        }
        if (needed == nullptr) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        const Environment wanted = EnvironmentOf(environment);
        if (wanted == Environment::kUnknown) {
            return Fail(ERROR_INVALID_ENVIRONMENT);
        }
        if (level != 1) {
            return Fail(ERROR_INVALID_LEVEL);
        }
        if (!BufferUsable(buffer, size)) {
            return false;
        }
        const std::u16string folder =
            wanted == Environment::kLocal ? DriverDirectory() : DriversRoot() + u"\\WIN40";
        // This size is in bytes, unlike that of GetDefaultPrinterW. It is at least 2, so a null
        // buffer, which comes with size 0, always stops at the test below.
        const auto bytes = static_cast<uint32_t>((folder.size() + 1) * sizeof(char16_t));
        *needed = bytes;
        if (size < bytes) {
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        std::memcpy(buffer, folder.c_str(), bytes);
        return true;
    }

  private:
    static constexpr uint32_t kPrinterEnumName = 0x00000008;

    // What the process remembers about an open handle. printerId has a meaning only when server is
    // false, and it may outlive its printer.
    struct OpenHandle {
        bool server = false;
        uint64_t printerId = 0;
        bool admin = false;  // opened with the right to administer
    };

    enum class Access { kRead, kChange };
    enum class Records { kEvery, kReached };

    // One call's hold on the state: the process's state and the machine's lock (shared to read), the
    // state brought up to date under it. A change is forgotten unless it is saved.
    class Session {
      public:
        // The process's mutex is taken here, before Open asks for the machine's lock, so the
        // threads of one process do not compete for the machine's lock.
        Session(SimSpooler& spooler, Access access)
            : spooler_(spooler), guard_(spooler.storeMutex_), access_(access) {}
        // Runs before guard_ is released, so the store is closed while this thread still owns it.
        // A session that failed to open has nothing to close.
        ~Session() {
            if (open_) {
                spooler_.store_.Close();
            }
        }
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        // records: whether the call reads the records of every printer or only of the printers it
        // reaches through Printer or Named (a change reads every record).
        bool Open(Records records = Records::kEvery) {
            std::string error;
            switch (spooler_.store_.Open(access_ == Access::kChange, &error, records == Records::kEvery)) {
                case SpoolerStore::Opened::kOk:
                    open_ = true;
                    return true;
                case SpoolerStore::Opened::kBusy:
                    // The service did not answer in time: another process holds the state.
                    spooler_.Report(error);
                    return Fail(RPC_S_SERVER_TOO_BUSY);
                case SpoolerStore::Opened::kDamaged:
                    break;
            }
            spooler_.Report(error);
            return Fail(kErrorInvalidData);
        }
        bool Save() {
            std::string error;
            if (!spooler_.store_.Save(&error)) {
                spooler_.Report(error);
                return Fail(ERROR_WRITE_FAULT);
            }
            return true;
        }
        const SpoolerState& view() const { return spooler_.store_.state(); }
        // The state to change (a session opened for a change).
        SpoolerState& state() { return spooler_.store_.Change(); }
        // The printer of a handle, its record read; null when it was deleted since
        // (ERROR_INVALID_PRINTER_NAME) or its record makes no sense (error 13, the reason reported).
        const SpoolerPrinter* Printer(const OpenHandle& handle) {
            return Reached(view().FindPrinterById(handle.printerId));
        }
        // The printer of a name, its record read; null when there is none (ERROR_INVALID_PRINTER_NAME) or
        // its record makes no sense (error 13).
        const SpoolerPrinter* Named(std::u16string_view name) { return Reached(view().FindPrinter(name)); }
        // The same, to change.
        SpoolerPrinter* ChangePrinter(const OpenHandle& handle) {
            return Printer(handle) != nullptr ? state().FindPrinterById(handle.printerId) : nullptr;
        }

      private:
        const SpoolerPrinter* Reached(const SpoolerPrinter* printer) {
            if (printer == nullptr) {
                Fail(ERROR_INVALID_PRINTER_NAME);
                return nullptr;
            }
            std::string error;
            if (!spooler_.store_.ReadRecord(*printer, &error)) {
                spooler_.Report(error);
                Fail(kErrorInvalidData);
                return nullptr;
            }
            return printer;
        }

        SimSpooler& spooler_;
        std::lock_guard<std::mutex> guard_;
        Access access_;
        bool open_ = false;
    };

    // Returns false so that a refusal fits into one return statement. In the calls that return a
    // handle the result is dropped.
    static bool Fail(uint32_t error) {
        SetSimError(error);
        return false;
    }
    static bool Succeed() {
        SetSimError(ERROR_SUCCESS);
        return true;
    }

    bool Running() const {
        // A service that runs but does not answer looks the same to a caller as a stopped one. The
        // public calls reach this test before they touch the state.
        if (!EqualNoCase(machine_.config().spoolerState, u"running") || !machine_.config().spoolerAnswers) {
            return Fail(RPC_S_SERVER_UNAVAILABLE);
        }
        return true;
    }

    // The machine has no network: only the local server is reached.
    static bool LocalServer(const char16_t* server) {
        return IsLocalServer(server) || Fail(ERROR_INVALID_NAME);
    }

    static bool BufferUsable(const uint8_t* buffer, uint32_t size) {
        // Null is fine for a measuring call with size 0. With any other size it is refused here,
        // since Pack would write through it.
        return buffer != nullptr || size == 0 || Fail(kErrorInvalidUserBuffer);
    }

    void Report(const std::string& reason) const {
        Debug* debug = machine_.platform().debug;
        if (debug != nullptr) {
            debug->OutputDebugStringA(("spooler: " + reason + "\n").c_str());
        }
    }

    std::u16string User() const { return machine_.AccountName(); }

    // The account may administer the print server.
    bool MayAdminister() const { return machine_.config().runsAsSystem || machine_.config().administrator; }
    // A denial for this user and printer takes the right away even from an administrator, but the
    // absence of one grants nothing to an ordinary account.
    bool MayAdminister(const SpoolerState& state, std::u16string_view printer) const {
        return MayAdminister() && !state.IsDenied(printer, User());
    }

    // A default that names a missing printer counts as none, so callers need not check the name
    // themselves.
    static const SpoolerPrinter* DefaultOf(const SpoolerState& state, std::u16string_view user) {
        const SpoolerUser* entry = state.FindUser(user);
        return entry == nullptr || entry->defaultPrinter.empty() ? nullptr
                                                                 : state.FindPrinter(entry->defaultPrinter);
    }

    std::u16string DriversRoot() const { return machine_.SystemFolder() + u"\\spool\\DRIVERS"; }
    std::u16string DriverDirectory() const { return DriversRoot() + u"\\W32X86"; }
    // PutDriverFiles reports this folder and AddPrinterDriverExW copies into it, so both must get
    // it from here.
    std::u16string VersionFolder() const { return DriverDirectory() + u"\\3"; }

    Handle NewHandle(const OpenHandle& opened) {
        const uintptr_t serial = ++g_handleSerial;
        // Handles are spaced by 8 above a fixed base and so are never null: the first in a process
        // is 0x5A000008, the next 0x5A000010.
        const auto handle = reinterpret_cast<Handle>(static_cast<uintptr_t>(0x5A000000) + (serial << 3));
        std::lock_guard<std::mutex> guard(handlesMutex_);
        handles_[handle] = opened;
        return handle;
    }

    // A handle of an open printer (not of the print server); none with ERROR_INVALID_HANDLE.
    std::optional<OpenHandle> PrinterHandle(Handle handle) const {
        const std::optional<OpenHandle> found = AnyHandle(handle);
        // A server handle exists but has no printer, so it gets the same error as an unknown one.
        if (!found || found->server) {
            Fail(ERROR_INVALID_HANDLE);
            return std::nullopt;
        }
        return found;
    }
    // A handle of an open printer or of the print server; none with ERROR_INVALID_HANDLE.
    std::optional<OpenHandle> AnyHandle(Handle handle) const {
        // The entry is copied out under the lock. A call goes on with its copy even if another
        // thread closes the handle meanwhile.
        std::lock_guard<std::mutex> guard(handlesMutex_);
        const auto it = handles_.find(handle);
        if (it == handles_.end()) {
            Fail(ERROR_INVALID_HANDLE);
            return std::nullopt;
        }
        return it->second;
    }

    // What a listing holds: its number of records, the size of each, and how record i is packed.
    struct Rows {
        size_t count;
        size_t recordBytes;
        // Called twice for each record, once to measure and once to write, so it must not change
        // anything it captures.
        std::function<void(Packer&, size_t)> put;
    };

    // The print server's listings (printers, monitors, ports, drivers): the call's checks (the levels from
    // firstLevel to lastLevel; refusal, an error of the call's own arguments, or ERROR_SUCCESS), then the
    // rows that choose() takes from the state, packed, with *returned set.
    template <typename Choose>
    bool List(const char16_t* server, uint32_t level, uint32_t firstLevel, uint32_t lastLevel,
              uint32_t refusal, uint8_t* buffer, uint32_t size, uint32_t* needed, uint32_t* returned,
              Choose choose) {
        // The order of these checks decides which error a caller with several mistakes sees:
        // service, server, result pointers, the call's own refusal, level, buffer.
        if (!Running() || !LocalServer(server)) {
            return false;
        }
        if (needed == nullptr || returned == nullptr) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        *returned = 0;
        if (refusal != ERROR_SUCCESS) {
            return Fail(refusal);
        }
        if (level < firstLevel || level > lastLevel) {
            return Fail(ERROR_INVALID_LEVEL);
        }
        if (!BufferUsable(buffer, size)) {
            return false;
        }
        Session session(*this, Access::kRead);
        if (!session.Open()) {
            return false;
        }
        // The rows point into the state, so they are packed while the session is still open.
        const Rows rows = choose(session.view());
        // The fixed part is reserved as one run: three printers take three records, followed by
        // the texts of the first, the second and the third.
        const bool ok = Pack(buffer, size, needed, rows.count * rows.recordBytes, [&](Packer& packer) {
            for (size_t i = 0; i < rows.count; ++i) {
                rows.put(packer, i);
            }
        });
        // With a buffer that is too small *returned stays 0, while *needed already holds the size
        // for the next try.
        if (ok) {
            *returned = static_cast<uint32_t>(rows.count);
        }
        return ok;
    }

    // Must agree with the records that PutDriver writes, or the texts would overlap them. Both
    // treat every level other than 1 to 3 as 4, and the callers have limited the range before.
    static size_t DriverRecordBytes(uint32_t level) {
        return level == 1   ? sizeof(DRIVER_INFO_1W)
               : level == 2 ? sizeof(DRIVER_INFO_2W)
               : level == 3 ? sizeof(DRIVER_INFO_3W)
                            : sizeof(DRIVER_INFO_4W);
    }

    // A driver at level 1 to 4, as record number index.
    void PutDriver(Packer& packer, uint32_t level, size_t index, const SpoolerDriver& driver) const {
        switch (level) {
            case 1: {
                DRIVER_INFO_1W info{};
                info.pName = packer.Text(driver.name);
                packer.Put(index, info);
                break;
            }
            case 2:
                PutDriverFiles<DRIVER_INFO_2W>(packer, index, driver);
                break;
            case 3:
                PutDriverFiles<DRIVER_INFO_3W>(packer, index, driver);
                break;
            default:
                PutDriverFiles<DRIVER_INFO_4W>(packer, index, driver);
                break;
        }
    }

    // A driver at level 2, 3 or 4: each level's record begins with the members of the one before, and the
    // files are given by their paths in the version folder.
    template <typename Info>
    void PutDriverFiles(Packer& packer, size_t index, const SpoolerDriver& driver) const {
        const std::u16string folder = VersionFolder() + u"\\";
        Info info{};
        info.cVersion = driver.version;
        info.pName = packer.Text(driver.name);
        info.pEnvironment = packer.Text(driver.environment);
        info.pDriverPath = packer.Text(folder + driver.driverFile);
        info.pDataFile = packer.Text(folder + driver.dataFile);
        info.pConfigFile = packer.Text(folder + driver.configFile);
        // Decided at compile time, because the level 2 record lacks these members and an ordinary
        // if would not compile for it.
        if constexpr (!std::is_same_v<Info, DRIVER_INFO_2W>) {
            std::vector<std::u16string> dependents;
            for (const std::u16string& file : driver.dependentFiles) {
                dependents.push_back(folder + file);
            }
            // A driver without a help file reports null; adding the folder to an empty name would
            // yield the path of the folder instead.
            info.pHelpFile = driver.helpFile.empty() ? nullptr : packer.Text(folder + driver.helpFile);
            info.pDependentFiles = packer.List(dependents);
            // This optional text stays null when the driver was added without a monitor, and so
            // does the data type after it.
            info.pMonitorName = packer.Text(driver.monitorName);
            info.pDefaultDataType = packer.Text(driver.defaultDataType);
        }
        // Level 4's previous names stay null: the machine keeps no names a driver had before.
        packer.Put(index, info);
    }

    static void PutInfo1(Packer& packer, const SpoolerPrinter& printer) {
        PRINTER_INFO_1W info{};
        info.Flags = kPrinterEnumIcon8;
        // Name, driver and location joined by commas. The separators stay when there is no
        // location, so "Laser" with the driver "PS" gives "Laser,PS,".
        info.pDescription =
            packer.Text(printer.name + u"," + printer.driver + u"," + printer.location.value_or(u""));
        info.pName = packer.Text(printer.name);
        info.pComment = packer.Text(printer.comment);
        packer.Put(0, info);
    }
    static void PutInfo4(Packer& packer, const SpoolerPrinter& printer) {
        PRINTER_INFO_4W info{};
        info.pPrinterName = packer.Text(printer.name);
        info.Attributes = printer.attributes;  // a local printer: no server name
        packer.Put(0, info);
    }
    static void PutInfo5(Packer& packer, const SpoolerPrinter& printer) {
        PRINTER_INFO_5W info{};
        info.pPrinterName = packer.Text(printer.name);
        info.pPortName = packer.Text(printer.port);
        info.Attributes = printer.attributes;
        // These two times are constants of the simulation and not part of a printer's stored
        // settings.
        info.DeviceNotSelectedTimeout = kDeviceNotSelectedTimeout;
        info.TransmissionRetryTimeout = kTransmissionRetryTimeout;
        packer.Put(0, info);
    }
    // Used for a single printer with index 0 and for the rows of EnumPrintersW. Members not set
    // here, among them the server name, the security descriptor and the number of jobs, stay zero.
    static void PutInfo2(Packer& packer, size_t index, const SpoolerPrinter& printer) {
        PRINTER_INFO_2W info{};
        info.pPrinterName = packer.Text(printer.name);
        info.pShareName = packer.Text(printer.shareName);
        info.pPortName = packer.Text(printer.port);
        info.pDriverName = packer.Text(printer.driver);
        info.pComment = packer.Text(printer.comment);
        info.pLocation = packer.Text(printer.location);
        // An optional text that was never given becomes null here, while the device mode is copied
        // with its private part.
        info.pDevMode = packer.DevMode(printer.devMode);
        info.pSepFile = packer.Text(printer.sepFile);
        info.pPrintProcessor = packer.Text(printer.printProcessor);
        info.pDatatype = packer.Text(printer.dataType);
        info.pParameters = packer.Text(printer.parameters);
        info.Attributes = printer.attributes;
        info.Priority = printer.priority;
        info.DefaultPriority = printer.defaultPriority;
        info.StartTime = printer.startTime;
        info.UntilTime = printer.untilTime;
        packer.Put(index, info);
    }

    Machine& machine_;
    // The calls of the process's threads take turns at the state.
    std::mutex storeMutex_;
    // Accessed through a Session, which locks storeMutex_ for as long as the state is in use.
    SpoolerStore store_;
    // Mutable because the lookups that take it are const.
    mutable std::mutex handlesMutex_;
    std::map<Handle, OpenHandle> handles_;
};

}  // namespace

// The spooler keeps a reference to the machine, so the machine must outlive it. Handles belong to
// the object returned here and are not known to another one.
std::unique_ptr<Spooler> MakeSimSpooler(Machine& machine) {
    return std::make_unique<SimSpooler>(machine);
}

}  // namespace plat::sim

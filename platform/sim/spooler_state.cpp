#include "platform/sim/spooler_state.h"

#include <cstring>

#include "platform/sim/encoding.h"
#include "platform/sim/ini_document.h"
#include "platform/sim/machine.h"
#include "platform/types.h"

namespace plat::sim {

namespace {

constexpr char16_t kEnvironment[] = u"Windows NT x86";

std::string StateFolder(const Machine& machine) {
    return machine.folder() + "/spooler";
}

std::u16string Quote(std::u16string_view text) {
    std::u16string out = u"\"";
    for (char16_t c : text) {
        switch (c) {
            case u'\\':
                out += u"\\\\";
                break;
            case u'\r':
                out += u"\\r";
                break;
            case u'\n':
                out += u"\\n";
                break;
            default:
                out += c;
        }
    }
    out += u'"';
    return out;
}

std::u16string Unescape(std::u16string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const char16_t next = text[i + 1];
            if (next == u'\\' || next == u'r' || next == u'n') {
                out += next == u'\\' ? u'\\' : next == u'r' ? u'\r' : u'\n';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::u16string Number(uint64_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

bool ParseNumber(std::u16string_view text, uint64_t* value) {
    if (text.empty() || text.size() > 19) {
        return false;
    }
    uint64_t result = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
        result = result * 10 + static_cast<uint64_t>(c - u'0');
    }
    *value = result;
    return true;
}

bool ParseSigned(std::u16string_view text, int32_t* value) {
    const bool negative = !text.empty() && text[0] == u'-';
    uint64_t magnitude = 0;
    if (!ParseNumber(negative ? text.substr(1) : text, &magnitude) || magnitude > 0x80000000ULL ||
        (!negative && magnitude > 0x7FFFFFFFULL)) {
        return false;
    }
    *value =
        negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}

std::u16string SignedNumber(int32_t value) {
    return value < 0 ? u"-" + Number(static_cast<uint64_t>(-static_cast<int64_t>(value)))
                     : Number(static_cast<uint64_t>(value));
}

// The kind of a section, the part of its name before the dot: "printer" for [printer.3].
std::u16string KindOf(const std::u16string& section) {
    return section.substr(0, section.find(u'.'));
}

// Reads the values of one section and remembers the first fault.
class SectionReader {
  public:
    SectionReader(const IniDocument& doc, std::u16string section, const char* file, std::string* error)
        : doc_(doc), section_(std::move(section)), file_(file), error_(error) {}

    bool ok() const { return ok_; }

    std::optional<std::u16string> Optional(std::u16string_view key) const {
        std::optional<std::u16string> value = doc_.Value(section_, key);
        if (value) {
            *value = Unescape(*value);
        }
        return value;
    }
    std::u16string Text(std::u16string_view key, bool required = true) {
        std::optional<std::u16string> value = Optional(key);
        if (!value) {
            if (required) {
                Fail(key, "is missing");
            }
            return std::u16string();
        }
        if (required && value->empty()) {
            Fail(key, "is empty");
        }
        return *value;
    }
    uint64_t Unsigned(std::u16string_view key, uint64_t max) {
        const std::optional<std::u16string> value = Optional(key);
        uint64_t result = 0;
        if (!value || !ParseNumber(*value, &result) || result > max) {
            Fail(key, "is not a number in range");
            return 0;
        }
        return result;
    }
    uint32_t Number32(std::u16string_view key) { return static_cast<uint32_t>(Unsigned(key, 0xFFFFFFFFULL)); }
    int32_t Signed(std::u16string_view key) {
        const std::optional<std::u16string> value = Optional(key);
        int32_t result = 0;
        if (!value || !ParseSigned(*value, &result)) {
            Fail(key, "is not a number in range");
        }
        return result;
    }
    // The values of key1, key2, ... up to the first missing one.
    std::vector<std::u16string> List(std::u16string_view key) const {
        std::vector<std::u16string> values;
        for (uint64_t i = 1;; ++i) {
            std::optional<std::u16string> value = Optional(std::u16string(key) + Number(i));
            if (!value) {
                return values;
            }
            values.push_back(std::move(*value));
        }
    }
    std::vector<uint8_t> DevMode(std::u16string_view key) {
        std::vector<uint8_t> bytes;
        if (!BytesOfHex(Text(key), &bytes)) {
            Fail(key, "is not hexadecimal");
            return bytes;
        }
        DEVMODEW head{};
        if (bytes.size() < sizeof(DEVMODEW)) {
            Fail(key, "is shorter than a device mode");
            return bytes;
        }
        std::memcpy(&head, bytes.data(), sizeof(head));
        if (head.dmSize < sizeof(DEVMODEW) ||
            bytes.size() != static_cast<size_t>(head.dmSize) + static_cast<size_t>(head.dmDriverExtra)) {
            Fail(key, "has sizes that do not match its length");
        }
        return bytes;
    }

  private:
    void Fail(std::u16string_view key, const char* what) {
        if (ok_) {
            *error_ =
                std::string("spooler/") + file_ + " [" + ToUtf8(section_) + "] " + ToUtf8(key) + " " + what;
        }
        ok_ = false;
    }

    const IniDocument& doc_;
    std::u16string section_;
    const char* file_;
    std::string* error_;
    bool ok_ = true;
};

// Reads one state file; a missing file is an empty document.
bool ReadDocument(const Machine& machine, const char* name, IniDocument* doc, std::string* error) {
    const std::string path = StateFolder(machine) + "/" + name;
    if (!HostFileExists(path)) {
        *doc = IniDocument();
        return true;
    }
    std::string bytes;
    if (!ReadHostFile(path, &bytes)) {
        *error = "cannot read spooler/" + std::string(name);
        return false;
    }
    *doc = IniDocument::Parse(bytes);
    return true;
}

IniDocument NewDocument() {
    return IniDocument::Parse("\xEF\xBB\xBF");
}

void SetList(IniDocument& doc, const std::u16string& section, std::u16string_view key,
             const std::vector<std::u16string>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
        doc.SetValue(section, std::u16string(key) + Number(i + 1), Quote(values[i]));
    }
}

void SetOptional(IniDocument& doc, const std::u16string& section, std::u16string_view key,
                 const std::optional<std::u16string>& value) {
    if (value) {
        doc.SetValue(section, key, Quote(*value));
    }
}

}  // namespace

SpoolerMonitor BuiltInLocalPortMonitor() {
    SpoolerMonitor monitor;
    monitor.name = u"Local Port";
    monitor.environment = kEnvironment;
    monitor.library = u"localspl.dll";
    monitor.ports = {u"LPT1:", u"LPT2:", u"COM1:", u"FILE:"};
    monitor.builtIn = true;
    return monitor;
}

SpoolerMonitor* SpoolerState::FindMonitor(std::u16string_view name) {
    for (SpoolerMonitor& monitor : monitors) {
        if (EqualNoCase(monitor.name, name)) {
            return &monitor;
        }
    }
    return nullptr;
}

SpoolerDriver* SpoolerState::FindDriver(std::u16string_view name) {
    for (SpoolerDriver& driver : drivers) {
        if (EqualNoCase(driver.name, name)) {
            return &driver;
        }
    }
    return nullptr;
}

SpoolerPrinter* SpoolerState::FindPrinter(std::u16string_view name) {
    for (SpoolerPrinter& printer : printers) {
        if (EqualNoCase(printer.name, name)) {
            return &printer;
        }
    }
    return nullptr;
}

SpoolerPrinter* SpoolerState::FindPrinterById(uint64_t id) {
    for (SpoolerPrinter& printer : printers) {
        if (printer.id == id) {
            return &printer;
        }
    }
    return nullptr;
}

SpoolerUser* SpoolerState::FindUser(std::u16string_view name) {
    for (SpoolerUser& user : users) {
        if (EqualNoCase(user.name, name)) {
            return &user;
        }
    }
    return nullptr;
}

SpoolerUser& SpoolerState::User(std::u16string_view name) {
    if (SpoolerUser* user = FindUser(name)) {
        return *user;
    }
    users.push_back(SpoolerUser{std::u16string(name), std::u16string()});
    return users.back();
}

SpoolerUserDevMode* SpoolerState::FindUserDevMode(std::u16string_view printer, std::u16string_view user) {
    for (SpoolerUserDevMode& entry : userDevModes) {
        if (EqualNoCase(entry.printer, printer) && EqualNoCase(entry.user, user)) {
            return &entry;
        }
    }
    return nullptr;
}

bool SpoolerState::IsDenied(std::u16string_view printer, std::u16string_view user) const {
    for (const SpoolerDenial& denial : denials) {
        if (EqualNoCase(denial.printer, printer) && EqualNoCase(denial.user, user)) {
            return true;
        }
    }
    return false;
}

const SpoolerMonitor* SpoolerState::MonitorOfPort(std::u16string_view port) const {
    for (const SpoolerMonitor& monitor : monitors) {
        for (const std::u16string& own : monitor.ports) {
            if (EqualNoCase(own, port)) {
                return &monitor;
            }
        }
    }
    return nullptr;
}

std::string SpoolerLock::LockFile(const Machine& machine) {
    MakeHostFolders(StateFolder(machine));
    return StateFolder(machine) + "/lock";
}

SpoolerLock::SpoolerLock(const Machine& machine) : lock_(LockFile(machine)) {}

std::u16string HexOfBytes(const std::vector<uint8_t>& bytes) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string hex;
    hex.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

bool BytesOfHex(std::u16string_view hex, std::vector<uint8_t>* bytes) {
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') {
            return c - u'0';
        }
        if (c >= u'A' && c <= u'F') {
            return c - u'A' + 10;
        }
        if (c >= u'a' && c <= u'f') {
            return c - u'a' + 10;
        }
        return -1;
    };
    bytes->clear();
    if (hex.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes->push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

bool LoadSpoolerState(const Machine& machine, SpoolerState* state, std::string* error) {
    *state = SpoolerState();
    state->monitors.push_back(BuiltInLocalPortMonitor());
    IniDocument doc;

    if (!ReadDocument(machine, "monitors.ini", &doc, error)) {
        return false;
    }
    for (const std::u16string& section : doc.SectionNames()) {
        SectionReader in(doc, section, "monitors.ini", error);
        SpoolerMonitor monitor;
        monitor.name = in.Text(u"name");
        monitor.environment = in.Text(u"environment");
        monitor.library = in.Text(u"library");
        monitor.ports = in.List(u"port");
        if (!in.ok()) {
            return false;
        }
        state->monitors.push_back(std::move(monitor));
    }

    if (!ReadDocument(machine, "drivers.ini", &doc, error)) {
        return false;
    }
    for (const std::u16string& section : doc.SectionNames()) {
        SectionReader in(doc, section, "drivers.ini", error);
        SpoolerDriver driver;
        driver.name = in.Text(u"name");
        driver.environment = in.Text(u"environment");
        driver.version = in.Number32(u"version");
        driver.driverFile = in.Text(u"driver");
        driver.dataFile = in.Text(u"data");
        driver.configFile = in.Text(u"config");
        driver.helpFile = in.Text(u"help", false);
        driver.dependentFiles = in.List(u"dependent");
        driver.monitorName = in.Optional(u"monitor");
        driver.defaultDataType = in.Optional(u"datatype");
        if (!in.ok()) {
            return false;
        }
        state->drivers.push_back(std::move(driver));
    }

    if (!ReadDocument(machine, "printers.ini", &doc, error)) {
        return false;
    }
    for (const std::u16string& section : doc.SectionNames()) {
        SectionReader in(doc, section, "printers.ini", error);
        if (KindOf(section) == u"state") {
            state->nextPrinterId = in.Unsigned(u"nextid", 0xFFFFFFFFFFFFULL);
        } else {
            SpoolerPrinter printer;
            printer.id = in.Unsigned(u"id", 0xFFFFFFFFFFFFULL);
            printer.name = in.Text(u"name");
            printer.shareName = in.Optional(u"share");
            printer.port = in.Text(u"port");
            printer.driver = in.Text(u"driver");
            printer.comment = in.Optional(u"comment");
            printer.location = in.Optional(u"location");
            printer.sepFile = in.Optional(u"sepfile");
            printer.printProcessor = in.Text(u"printprocessor");
            printer.dataType = in.Optional(u"datatype");
            printer.parameters = in.Optional(u"parameters");
            printer.attributes = in.Number32(u"attributes");
            printer.priority = in.Number32(u"priority");
            printer.defaultPriority = in.Number32(u"defaultpriority");
            printer.startTime = in.Number32(u"starttime");
            printer.untilTime = in.Number32(u"untiltime");
            printer.devMode = in.DevMode(u"devmode");
            if (in.ok() && state->FindPrinterById(printer.id) != nullptr) {
                *error = "spooler/printers.ini: two printers have the id " + ToUtf8(Number(printer.id));
                return false;
            }
            state->printers.push_back(std::move(printer));
        }
        if (!in.ok()) {
            return false;
        }
    }
    for (const SpoolerPrinter& printer : state->printers) {
        if (printer.id >= state->nextPrinterId) {
            state->nextPrinterId = printer.id + 1;
        }
    }

    if (!ReadDocument(machine, "forms.ini", &doc, error)) {
        return false;
    }
    for (const std::u16string& section : doc.SectionNames()) {
        SectionReader in(doc, section, "forms.ini", error);
        SpoolerForm form;
        form.name = in.Text(u"name");
        form.width = in.Signed(u"width");
        form.height = in.Signed(u"height");
        form.left = in.Signed(u"left");
        form.top = in.Signed(u"top");
        form.right = in.Signed(u"right");
        form.bottom = in.Signed(u"bottom");
        if (!in.ok()) {
            return false;
        }
        state->forms.push_back(std::move(form));
    }

    if (!ReadDocument(machine, "users.ini", &doc, error)) {
        return false;
    }
    for (const std::u16string& section : doc.SectionNames()) {
        SectionReader in(doc, section, "users.ini", error);
        const std::u16string kind = KindOf(section);
        if (kind == u"devmode") {
            SpoolerUserDevMode entry;
            entry.printer = in.Text(u"printer");
            entry.user = in.Text(u"user");
            entry.devMode = in.DevMode(u"devmode");
            state->userDevModes.push_back(std::move(entry));
        } else if (kind == u"denied") {
            SpoolerDenial denial;
            denial.printer = in.Text(u"printer");
            denial.user = in.Text(u"user");
            state->denials.push_back(std::move(denial));
        } else {
            SpoolerUser user;
            user.name = in.Text(u"name");
            user.defaultPrinter = in.Text(u"default", false);
            state->users.push_back(std::move(user));
        }
        if (!in.ok()) {
            return false;
        }
    }
    return true;
}

bool SaveSpoolerState(const Machine& machine, const SpoolerState& state, std::string* error) {
    const std::string folder = StateFolder(machine);
    if (!MakeHostFolders(folder)) {
        *error = "cannot create " + folder;
        return false;
    }
    auto write = [&](const char* name, const IniDocument& doc) {
        if (!WriteHostFileAtomic(folder + "/" + name, doc.Serialize())) {
            *error = "cannot write spooler/" + std::string(name);
            return false;
        }
        return true;
    };

    IniDocument monitors = NewDocument();
    size_t index = 0;
    for (const SpoolerMonitor& monitor : state.monitors) {
        if (monitor.builtIn) {
            continue;
        }
        const std::u16string section = u"monitor." + Number(++index);
        monitors.SetValue(section, u"name", Quote(monitor.name));
        monitors.SetValue(section, u"environment", Quote(monitor.environment));
        monitors.SetValue(section, u"library", Quote(monitor.library));
        SetList(monitors, section, u"port", monitor.ports);
    }

    IniDocument drivers = NewDocument();
    index = 0;
    for (const SpoolerDriver& driver : state.drivers) {
        const std::u16string section = u"driver." + Number(++index);
        drivers.SetValue(section, u"name", Quote(driver.name));
        drivers.SetValue(section, u"environment", Quote(driver.environment));
        drivers.SetValue(section, u"version", Quote(Number(driver.version)));
        drivers.SetValue(section, u"driver", Quote(driver.driverFile));
        drivers.SetValue(section, u"data", Quote(driver.dataFile));
        drivers.SetValue(section, u"config", Quote(driver.configFile));
        drivers.SetValue(section, u"help", Quote(driver.helpFile));
        SetList(drivers, section, u"dependent", driver.dependentFiles);
        SetOptional(drivers, section, u"monitor", driver.monitorName);
        SetOptional(drivers, section, u"datatype", driver.defaultDataType);
    }

    IniDocument printers = NewDocument();
    printers.SetValue(u"state", u"nextid", Quote(Number(state.nextPrinterId)));
    index = 0;
    for (const SpoolerPrinter& printer : state.printers) {
        const std::u16string section = u"printer." + Number(++index);
        printers.SetValue(section, u"id", Quote(Number(printer.id)));
        printers.SetValue(section, u"name", Quote(printer.name));
        SetOptional(printers, section, u"share", printer.shareName);
        printers.SetValue(section, u"port", Quote(printer.port));
        printers.SetValue(section, u"driver", Quote(printer.driver));
        SetOptional(printers, section, u"comment", printer.comment);
        SetOptional(printers, section, u"location", printer.location);
        SetOptional(printers, section, u"sepfile", printer.sepFile);
        printers.SetValue(section, u"printprocessor", Quote(printer.printProcessor));
        SetOptional(printers, section, u"datatype", printer.dataType);
        SetOptional(printers, section, u"parameters", printer.parameters);
        printers.SetValue(section, u"attributes", Quote(Number(printer.attributes)));
        printers.SetValue(section, u"priority", Quote(Number(printer.priority)));
        printers.SetValue(section, u"defaultpriority", Quote(Number(printer.defaultPriority)));
        printers.SetValue(section, u"starttime", Quote(Number(printer.startTime)));
        printers.SetValue(section, u"untiltime", Quote(Number(printer.untilTime)));
        printers.SetValue(section, u"devmode", Quote(HexOfBytes(printer.devMode)));
    }

    IniDocument forms = NewDocument();
    index = 0;
    for (const SpoolerForm& form : state.forms) {
        const std::u16string section = u"form." + Number(++index);
        forms.SetValue(section, u"name", Quote(form.name));
        forms.SetValue(section, u"width", Quote(SignedNumber(form.width)));
        forms.SetValue(section, u"height", Quote(SignedNumber(form.height)));
        forms.SetValue(section, u"left", Quote(SignedNumber(form.left)));
        forms.SetValue(section, u"top", Quote(SignedNumber(form.top)));
        forms.SetValue(section, u"right", Quote(SignedNumber(form.right)));
        forms.SetValue(section, u"bottom", Quote(SignedNumber(form.bottom)));
    }

    IniDocument users = NewDocument();
    index = 0;
    for (const SpoolerUser& user : state.users) {
        const std::u16string section = u"user." + Number(++index);
        users.SetValue(section, u"name", Quote(user.name));
        users.SetValue(section, u"default", Quote(user.defaultPrinter));
    }
    index = 0;
    for (const SpoolerUserDevMode& entry : state.userDevModes) {
        const std::u16string section = u"devmode." + Number(++index);
        users.SetValue(section, u"printer", Quote(entry.printer));
        users.SetValue(section, u"user", Quote(entry.user));
        users.SetValue(section, u"devmode", Quote(HexOfBytes(entry.devMode)));
    }
    index = 0;
    for (const SpoolerDenial& denial : state.denials) {
        const std::u16string section = u"denied." + Number(++index);
        users.SetValue(section, u"printer", Quote(denial.printer));
        users.SetValue(section, u"user", Quote(denial.user));
    }

    return write("monitors.ini", monitors) && write("drivers.ini", drivers) &&
           write("printers.ini", printers) && write("forms.ini", forms) && write("users.ini", users);
}

}  // namespace plat::sim

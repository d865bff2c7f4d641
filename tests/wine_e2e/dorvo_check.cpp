// dorvo-check: looks at a machine through the system's own calls (the spooler, the registry, files and
// shell folders) and tells whether what setup installs from a setup folder is all there, or all gone.
//
//   dorvo-check installed SETUPFOLDER [--printer NAME]...
//   dorvo-check removed SETUPFOLDER [--printer NAME]...
//
// The printers are those that the setup folder's setup.ini installs, or the ones named with --printer
// (for a run whose configuration dialog changed them). It prints one line per thing it looked at,
// "ok" or "MISMATCH" first, and exits with 0 when everything matched, 1 on any mismatch and 2 for a
// wrong command line. Built for both platforms: under Wine it checks the real Windows programs' work,
// on a simulated machine the native programs'.
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/util_search.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "platform/entry.h"
#include "platform/platform.h"
#include "setup/setup_config.h"
#include "setup/setup_ini.h"

namespace {

constexpr uint32_t kPathCapacity = 260;
// Passed to the calls for the driver folder, the driver list and a printer's driver alike, so that
// all three speak of the same set of drivers.
constexpr char16_t kEnvironment[] = u"Windows NT x86";
constexpr char16_t kMonitor[] = u"dorvomon";
constexpr char16_t kMonitorLibrary[] = u"dorvomon.dll";
constexpr char16_t kPort[] = u"dorvoprint";
constexpr char16_t kProductFolder[] = u"dorvo40";
constexpr char16_t kRemovalKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\dorvo40";

// What setup places, by folder. Files marked loose are loose in the setup folder too, and must be
// copies of it.
struct Placed {
    const char16_t* name;
    bool loose;
};
// For an entry with false there is no loose file to compare with, so just its presence in the
// install folder is checked.
const Placed kInstallFiles[] = {
    {u"uninstall.exe", true},      {u"dorvosrv.exe", false}, {u"dorvocfg.exe", true},
    {u"dorvocfg_win32.exe", true}, {u"dorvohlp.chm", true},  {u"dorvores.dll", false},
};
const Placed kSystemFiles[] = {{u"dorvomon.dll", true}, {u"dorvomonui.dll", false}};
// In the spooler's version folder; the driver's own plug-ins go with the uninstaller, the universal
// driver's files stay.
const char16_t* const kDriverFiles[] = {u"unidrv.dll",   u"unidrv.hlp", u"unidrvui.dll", u"unires.dll",
                                        u"stdnames.gpd", u"dorvo.ini",  u"dorvoui.dll",  u"dorvouni.dll"};
const char16_t* const kRemovedDriverFiles[] = {u"dorvo.ini", u"dorvoui.dll", u"dorvouni.dll"};
// The order counts: CheckInstalled compares this list with the spooler's position by position, so
// the same names in another order are a mismatch.
const char16_t* const kDependentFiles[] = {u"unires.dll", u"dorvo.ini", u"dorvoui.dll", u"dorvouni.dll",
                                           u"stdnames.gpd"};

// Widens each char by itself without any conversion, which is right for ASCII text only.
std::u16string FromAscii(const char* text) {
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::u16string Number(uint64_t value) {
    return FromAscii(std::to_string(value).c_str());
}

std::u16string Quoted(const std::u16string& text) {
    return u"\"" + text + u"\"";
}

std::u16string Text(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string(u"(none)");
}

// Compares without regard to case, as Windows does for file and printer names. Both texts are
// passed as C strings, so the comparison ends at the first terminator.
bool SameText(const std::u16string& one, const std::u16string& other) {
    return plat::text().lstrcmpiW(one.c_str(), other.c_str()) == 0;
}

// The length is tested first, so a text shorter than start is simply no match. "Dorvo2" starts
// with "dorvo"; "dor" does not.
bool StartsWithNoCase(const std::u16string& text, const std::u16string& start) {
    return text.size() >= start.size() && SameText(text.substr(0, start.size()), start);
}

std::u16string FileNameOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u'\\');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// A record buffer aligned for the records packed into it.
class Records {
  public:
    uint8_t* data() { return reinterpret_cast<uint8_t*>(words_.data()); }
    uint32_t size() const { return size_; }
    // Rounds up to whole 8-byte words and clears them: 20 bytes give 20 / 8 + 1 = 3 words. Even 0
    // bytes give one word, so data() has something to point to. size() still tells the bytes asked
    // for, which is what the system calls are given. References from At do not survive a Resize.
    void Resize(uint32_t bytes) {
        words_.assign(bytes / sizeof(uint64_t) + 1, 0);
        size_ = bytes;
    }
    // The index is not checked; callers stay below the count that the spooler returned. The texts
    // of a record are pointers into this same buffer, so they have to be copied out before the
    // Records object goes away.
    template <typename Record>
    const Record& At(uint32_t index) const {
        return reinterpret_cast<const Record*>(words_.data())[index];
    }

  private:
    std::vector<uint64_t> words_;
    uint32_t size_ = 0;
};

// Fetches records with the spooler's two calls: the size first, then the records. False when the call
// fails otherwise than for the size.
template <typename Call>
bool Fetch(Records& records, uint32_t* count, Call call) {
    uint32_t needed = 0;
    *count = 0;
    // Success without a buffer means that there is nothing to list: the count is whatever the call
    // set, and records stays as it was.
    if (call(nullptr, 0, &needed, count)) {
        return true;
    }
    // The error has to be read right after the failed call, since other calls may overwrite it.
    // Only a buffer that is too small leads on to the second call.
    if (plat::GetLastError() != plat::ERROR_INSUFFICIENT_BUFFER) {
        return false;
    }
    records.Resize(needed);
    // When the list grows between the two calls, the buffer is too small again and the result is
    // false; there is no further try.
    return call(records.data(), records.size(), &needed, count);
}

class Checker {
  public:
    int mismatches() const { return mismatches_; }
    int checks() const { return checks_; }

    // Counts and prints good and bad results alike. The same text follows "ok" and "MISMATCH", so
    // callers word it as what was found and not as an error. Both prefixes are ten characters
    // wide, which keeps the texts in one column.
    void Expect(bool ok, const std::u16string& what) {
        ++checks_;
        if (!ok) {
            ++mismatches_;
        }
        Print((ok ? u"ok        " : u"MISMATCH  ") + what);
    }
    // Static, so that lines that are not checks can be printed without touching the counts. The
    // length handed over is in UTF-16 units, not bytes.
    static void Print(const std::u16string& line) {
        const std::u16string text = line + u"\n";
        plat::console().WriteOutW(text.c_str(), static_cast<uint32_t>(text.size()));
    }

  private:
    int mismatches_ = 0;
    int checks_ = 0;
};

// The machine's folders, each without a trailing backslash.
struct Folders {
    std::u16string install;
    std::u16string system;
    std::u16string driver;
    std::u16string version;
    std::u16string commonSettings;
    std::u16string userSettings;
    std::u16string temp;
};

// Gives an empty text on failure, which GetFolders takes as a folder that is not known.
std::u16string ShellFolder(int csidl) {
    char16_t path[kPathCapacity] = {};
    if (plat::shell().SHGetFolderPathW(nullptr, csidl, nullptr, 0, path) != 0) {
        return std::u16string();
    }
    return path;
}

// All or nothing: the folders are filled in only after each call has succeeded, so on false the
// caller's structure is untouched. A single unknown folder would otherwise turn into paths like
// "\dorvo40" and checks of the wrong place.
bool GetFolders(Folders* folders) {
    const std::u16string programs = ShellFolder(plat::CSIDL_PROGRAM_FILES);
    const std::u16string common = ShellFolder(plat::CSIDL_COMMON_APPDATA);
    const std::u16string user = ShellFolder(plat::CSIDL_APPDATA);
    char16_t system[kPathCapacity] = {};
    const uint32_t systemLength = plat::files().GetSystemDirectoryW(system, kPathCapacity);
    Records driver;
    // This call counts its buffer in bytes, not characters: 1040 bytes hold 520 UTF-16 units. The
    // Records buffer is cleared, and the path is read from it below up to its terminator.
    driver.Resize(1040);
    uint32_t needed = 0;
    const bool driverKnown = plat::spooler().GetPrinterDriverDirectoryW(
        nullptr, kEnvironment, 1, driver.data(), driver.size(), &needed);
    char16_t temp[kPathCapacity] = {};
    const uint32_t tempLength = plat::files().GetTempPathW(kPathCapacity, temp);
    if (programs.empty() || common.empty() || user.empty() || systemLength == 0 || !driverKnown ||
        tempLength == 0) {
        return false;
    }
    folders->install = programs + u"\\" + kProductFolder;
    folders->system = std::u16string(system, systemLength);
    folders->driver = &driver.At<char16_t>(0);
    // The spooler keeps the files of version 3 drivers in this subfolder. The folder above it is
    // where files are put before a driver is added, so CheckInstalled looks there for leftovers.
    folders->version = folders->driver + u"\\3";
    folders->commonSettings = common + u"\\" + kProductFolder;
    folders->userSettings = user + u"\\" + kProductFolder;
    folders->temp = std::u16string(temp, tempLength);
    // GetTempPathW ends its path with a backslash, while users of Folders add their own:
    // "C:\Temp\" becomes "C:\Temp".
    if (!folders->temp.empty() && folders->temp.back() == u'\\') {
        folders->temp.pop_back();
    }
    return true;
}

// True for files and folders alike; checkPlaced therefore asks IsFolder as well.
bool Exists(const std::u16string& path) {
    return plat::files().GetFileAttributesW(path.c_str()) != plat::INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::u16string& path) {
    const uint32_t attributes = plat::files().GetFileAttributesW(path.c_str());
    // The invalid value has all its bits set, the folder bit among them. Without the first test a
    // missing path would count as a folder.
    return attributes != plat::INVALID_FILE_ATTRIBUTES && (attributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The whole content of a file; false when it cannot be read.
bool ReadAll(const std::u16string& path, std::string* content) {
    // Opens for reading and lets others read too; a file that someone holds open for writing may
    // not open, and then counts as unreadable.
    const plat::Handle file =
        plat::files().CreateFileW(path.c_str(), plat::GENERIC_READ, plat::FILE_SHARE_READ,
                                  plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    if (file == plat::kInvalidHandle) {
        return false;
    }
    content->clear();
    char chunk[65536];
    bool ok = true;
    for (;;) {
        uint32_t read = 0;
        // A failed read ends the loop with false, though content keeps the part read so far. A
        // successful read of 0 bytes is the end of the file. Both ways leave through break, so the
        // handle is closed below.
        if (!plat::files().ReadFile(file, chunk, sizeof(chunk), &read)) {
            ok = false;
            break;
        }
        if (read == 0) {
            break;
        }
        content->append(chunk, read);
    }
    plat::files().CloseHandle(file);
    return ok;
}

// Two files that cannot be read are not the same: each ReadAll must succeed before the contents
// are compared. Two empty files are.
bool SameContent(const std::u16string& one, const std::u16string& other) {
    std::string a;
    std::string b;
    return ReadAll(one, &a) && ReadAll(other, &b) && a == b;
}

// The files (not folders) of a folder that match a pattern, by name, with their sizes.
struct Listed {
    std::u16string name;
    uint64_t size;
};
// Looks at the folder itself and not at its subfolders. A missing folder and a pattern without a
// match both give an empty list.
std::vector<Listed> ListFiles(const std::u16string& folder, const std::u16string& pattern) {
    std::vector<Listed> found;
    plat::WIN32_FIND_DATAW data{};
    const plat::Handle search = plat::files().FindFirstFileW((folder + u"\\" + pattern).c_str(), &data);
    if (search == plat::kInvalidHandle) {
        return found;
    }
    // FindFirstFileW has already delivered the first entry, so it is handled before the next one
    // is asked for.
    do {
        if ((data.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY) == 0) {
            // The size comes in two halves of 32 bits: high 1 and low 5 make 4294967296 + 5 =
            // 4294967301. The high half is widened before the shift, which would otherwise not
            // fit.
            found.push_back({data.cFileName, (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow});
        }
    } while (plat::files().FindNextFileW(search, &data));
    plat::files().FindClose(search);
    return found;
}

// ---- the spooler ----

struct MonitorFound {
    bool registered = false;
    std::u16string library;
};
// Goes through the list of monitors at level 2, the level that also tells the library. A failed
// call gives the same answer as a monitor that is not there.
MonitorFound FindMonitor() {
    MonitorFound found;
    Records records;
    uint32_t count = 0;
    if (!Fetch(records, &count, [](uint8_t* data, uint32_t size, uint32_t* needed, uint32_t* returned) {
            return plat::spooler().EnumMonitorsW(nullptr, 2, data, size, needed, returned);
        })) {
        return found;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const plat::MONITOR_INFO_2W& monitor = records.At<plat::MONITOR_INFO_2W>(i);
        if (monitor.pName != nullptr && SameText(monitor.pName, kMonitor)) {
            found.registered = true;
            found.library = Text(monitor.pDLLName);
        }
    }
    return found;
}

// Whether the port is listed at a level.
bool PortListed(uint32_t level) {
    Records records;
    uint32_t count = 0;
    if (!Fetch(records, &count, [level](uint8_t* data, uint32_t size, uint32_t* needed, uint32_t* returned) {
            return plat::spooler().EnumPortsW(nullptr, level, data, size, needed, returned);
        })) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The records of the two levels differ in layout and size, so At must be given the type
        // that belongs to the level; with the wrong one each index after 0 would land inside
        // another record.
        const char16_t* name = level == 1 ? records.At<plat::PORT_INFO_1W>(i).pName
                                          : records.At<plat::PORT_INFO_2W>(i).pPortName;
        if (name != nullptr && SameText(name, kPort)) {
            return true;
        }
    }
    return false;
}

// The names of the installed drivers.
std::vector<std::u16string> DriverNames() {
    std::vector<std::u16string> names;
    Records records;
    uint32_t count = 0;
    if (Fetch(records, &count, [](uint8_t* data, uint32_t size, uint32_t* needed, uint32_t* returned) {
            return plat::spooler().EnumPrinterDriversW(nullptr, kEnvironment, 1, data, size, needed,
                                                       returned);
        })) {
        for (uint32_t i = 0; i < count; ++i) {
            names.push_back(Text(records.At<plat::DRIVER_INFO_1W>(i).pName));
        }
    }
    return names;
}

// The listed printers, level 2, with the texts that a check looks at.
struct PrinterFound {
    std::u16string name;
    std::u16string port;
    std::u16string driver;
    std::u16string processor;
    std::u16string dataType;
    std::u16string location;
};
// Copies the texts out of the spooler's buffer, which ends with this function. The result is a
// snapshot: CheckInstalled takes it once and compares all expected printers with it.
std::vector<PrinterFound> ListPrinters() {
    std::vector<PrinterFound> printers;
    Records records;
    uint32_t count = 0;
    if (Fetch(records, &count, [](uint8_t* data, uint32_t size, uint32_t* needed, uint32_t* returned) {
            return plat::spooler().EnumPrintersW(plat::PRINTER_ENUM_LOCAL | plat::PRINTER_ENUM_CONNECTIONS,
                                                 nullptr, 2, data, size, needed, returned);
        })) {
        for (uint32_t i = 0; i < count; ++i) {
            const plat::PRINTER_INFO_2W& info = records.At<plat::PRINTER_INFO_2W>(i);
            printers.push_back({Text(info.pPrinterName), Text(info.pPortName), Text(info.pDriverName),
                                Text(info.pPrintProcessor), Text(info.pDatatype), Text(info.pLocation)});
        }
    }
    return printers;
}

// A printer's driver at level 3; false when the printer cannot be opened or tells no driver.
struct DriverFound {
    std::u16string driverPath;
    std::u16string dataFile;
    std::u16string configFile;
    std::u16string helpFile;
    std::vector<std::u16string> dependentFiles;
    std::u16string defaultDataType;
};
bool PrinterDriver(const std::u16string& printer, DriverFound* found) {
    plat::Handle handle = nullptr;
    if (!plat::spooler().OpenPrinterW(printer.c_str(), &handle, nullptr) || handle == nullptr) {
        return false;
    }
    Records records;
    uint32_t count = 0;
    const bool ok =
        Fetch(records, &count, [handle](uint8_t* data, uint32_t size, uint32_t* needed, uint32_t*) {
            return plat::spooler().GetPrinterDriverW(handle, kEnvironment, 3, data, size, needed);
        });
    // The handle can go before the record is read, because the texts lie in records. Closing it
    // here covers the failure below too.
    plat::spooler().ClosePrinter(handle);
    if (!ok) {
        return false;
    }
    const plat::DRIVER_INFO_3W& info = records.At<plat::DRIVER_INFO_3W>(0);
    found->driverPath = Text(info.pDriverPath);
    found->dataFile = Text(info.pDataFile);
    found->configFile = Text(info.pConfigFile);
    found->helpFile = Text(info.pHelpFile);
    // The list is a row of texts, each with its terminator, ended by an empty one. For
    // "unires.dll", "dorvo.ini" the pointer moves on by 11 and then by 10 units and stands on the
    // empty text, where the loop ends. A null list gives no files.
    for (const char16_t* file = info.pDependentFiles; file != nullptr && *file != 0;
         file += std::char_traits<char16_t>::length(file) + 1) {
        found->dependentFiles.emplace_back(file);
    }
    found->defaultDataType = Text(info.pDefaultDataType);
    return true;
}

// The default resolution that a printer description names ("150 x 150"), or "(none)": the name of the
// option that the resolution feature's *DefaultOption gives, without " dots per inch".
std::u16string DefaultResolution(const std::u16string& dataFile) {
    // The result is just shown in the driver's line and takes no part in the verdict, so each way
    // of not finding it gives a text instead of a failure.
    std::string text;
    if (!ReadAll(dataFile, &text)) {
        return u"(unreadable)";
    }
    const size_t feature = text.find("*Feature: Resolution");
    // The search begins at the resolution feature, so the default of a feature further up is not
    // taken. Without that feature, npos is carried on and caught by the next test.
    const size_t chosen = feature == std::string::npos ? feature : text.find("*DefaultOption:", feature);
    if (chosen == std::string::npos) {
        return u"(none)";
    }
    // 15 is the length of "*DefaultOption:". From "*DefaultOption: Option1" and a line end, start
    // lands on the O and end on the line break, so option is "Option1".
    const size_t start = text.find_first_not_of(' ', chosen + 15);
    const size_t end = text.find_first_of("\r\n", start);
    const std::string option = text.substr(start, end - start);
    // The option's own line, not one whose name only begins like it.
    size_t at = text.find("*Option: " + option, feature);
    // 9 is the length of "*Option: ". With option "Option1" the line must end at at + 9 + 7 = at +
    // 16; in "*Option: Option10" it ends one further on, so the search continues behind that
    // place.
    while (at != std::string::npos && text.find_first_of("\r\n", at) != at + 9 + option.size()) {
        at = text.find("*Option: " + option, at + 1);
    }
    const size_t name = at == std::string::npos ? at : text.find("*Name: \"", at);
    if (name == std::string::npos) {
        return u"(none)";
    }
    // 8 is the length of the searched text with its opening quote. A name of "150 x 150 dots per
    // inch" is cut at the closing quote and then, below, at the unit, which leaves "150 x 150".
    std::string shown = text.substr(name + 8, text.find('"', name + 8) - (name + 8));
    const size_t unit = shown.find(" dots per inch");
    if (unit != std::string::npos) {
        shown.erase(unit);
    }
    return std::u16string(shown.begin(), shown.end());
}

// Just the file name is searched, so a folder with dorvo in its path does not make a foreign
// driver ours. The letters may stand anywhere in the name and in either case.
bool IsOurDataFile(const std::u16string& dataFile) {
    return util_FindNoCase(FileNameOf(dataFile).c_str(), u"dorvo") != nullptr;
}

// ---- the removal entry ----

struct RemovalEntry {
    bool present = false;
    std::u16string displayName;
    std::u16string uninstallString;
    bool sizeGiven = false;
    uint32_t estimatedSize = 0;
};

std::u16string QueryText(plat::Handle key, const char16_t* value) {
    char16_t text[1024] = {};
    uint32_t type = 0;
    // One unit is held back, so the array, cleared above, still ends in a terminator when the
    // stored value has none. A value of more than 2046 bytes does not fit and reads as "(none)",
    // like one of another type.
    uint32_t size = sizeof(text) - sizeof(char16_t);
    if (plat::registry().RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<uint8_t*>(text),
                                          &size) != 0 ||
        type != plat::REG_SZ) {
        return u"(none)";
    }
    // The size is in bytes and normally counts the terminator: "VIV" is stored in 8 bytes, so 4
    // units are taken. Going through c_str() drops the last one; with it, the text would not equal
    // the expected "VIV".
    return std::u16string(text, size / sizeof(char16_t)).c_str();  // up to the terminator it holds
}

// When the key does not open, present stays false and the other members say nothing. A value
// missing from an existing key is told by "(none)" or by sizeGiven.
RemovalEntry ReadRemovalEntry() {
    RemovalEntry entry;
    plat::Handle key = nullptr;
    if (plat::registry().RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, kRemovalKey, 0, plat::KEY_READ, &key) != 0) {
        return entry;
    }
    entry.present = true;
    entry.displayName = QueryText(key, u"DisplayName");
    entry.uninstallString = QueryText(key, u"UninstallString");
    uint32_t type = 0;
    uint32_t size = sizeof(entry.estimatedSize);
    // Success is not enough: the value must also be a DWORD of full size. Otherwise estimatedSize
    // may hold other bytes, so it is to be used only when sizeGiven is true.
    entry.sizeGiven =
        plat::registry().RegQueryValueExW(key, u"EstimatedSize", nullptr, &type,
                                          reinterpret_cast<uint8_t*>(&entry.estimatedSize), &size) == 0 &&
        type == plat::REG_DWORD && size == sizeof(uint32_t);
    plat::registry().RegCloseKey(key);
    return entry;
}

// ---- what setup.ini installs ----

struct Expected {
    std::u16string setupFolder;  // without a trailing backslash
    std::u16string product;
    std::u16string homepage;
    bool allUsers = false;  // the printers' settings are shared by all users
    std::vector<std::u16string> printers;
};

Expected ReadExpected(const std::u16string& setupFolder, const std::vector<std::u16string>& named) {
    Expected expected;
    expected.setupFolder = setupFolder;
    // Cuts any number of trailing backslashes, so "C:\setup\\" becomes "C:\setup". Stopping at
    // three characters keeps the root "C:\", since "C:" would mean the current folder of that
    // drive.
    while (expected.setupFolder.size() > 3 && expected.setupFolder.back() == u'\\') {
        expected.setupFolder.pop_back();
    }
    auto config = std::make_unique<SetupConfig>();
    // The folder has to be in the configuration, here with a backslash at its end, before
    // setup.ini is read.
    util_CopyString(config->setupFolder, UTIL_TEXT_CAPACITY, (expected.setupFolder + u"\\").c_str());
    setup_ReadSetupIni(*config);
    expected.product = config->product;
    expected.homepage = config->homepage;
    expected.allUsers = config->allusers != 0;
    // Names from the command line replace the whole list. Product, homepage and the sharing of
    // settings still come from setup.ini, so the folder is needed in this case too.
    if (!named.empty()) {
        expected.printers = named;
        return expected;
    }
    for (const PrinterEntry& row : config->printers) {
        // Rows that are switched off or have no name are not expected on the machine.
        if (row.install != 0 && row.printerName[0] != 0) {
            expected.printers.emplace_back(row.printerName);
        }
    }
    return expected;
}

// ---- the checks ----

void CheckInstalled(Checker& check, const Folders& folders, const Expected& expected) {
    // An empty list is a mismatch of its own. The loop over the printers would otherwise check
    // nothing, and a setup.ini that was not read could pass. From here on no mismatch ends the
    // function; it just skips what depends on the missing thing.
    check.Expect(!expected.printers.empty(), u"setup.ini installs printers");
    const MonitorFound monitor = FindMonitor();
    check.Expect(monitor.registered && SameText(monitor.library, kMonitorLibrary),
                 u"monitor " + std::u16string(kMonitor) + u" registered with " +
                     (monitor.registered ? monitor.library : u"(not registered)"));
    check.Expect(PortListed(1) && PortListed(2),
                 u"port " + std::u16string(kPort) + u" listed at levels 1 and 2");

    // Printers and drivers are listed once, before the loop. The printer pointer below points into
    // this vector, which must not change while it is used.
    const std::vector<PrinterFound> printers = ListPrinters();
    const std::vector<std::u16string> drivers = DriverNames();
    std::vector<std::u16string> driversSeen;
    for (const std::u16string& name : expected.printers) {
        const PrinterFound* printer = nullptr;
        for (const PrinterFound& listed : printers) {
            if (SameText(listed.name, name)) {
                printer = &listed;
            }
        }
        if (printer == nullptr) {
            check.Expect(false, u"printer " + Quoted(name) + u" listed");
            // Without the printer there is no driver to look at, so the rest of its checks are
            // left out. The total number of checks therefore depends on what was found.
            continue;
        }
        // Port, data type and location must match to the letter; the name of the print processor
        // may differ in case. The location is where the homepage of setup.ini is expected.
        check.Expect(printer->port == kPort && printer->dataType == u"RAW" &&
                         SameText(printer->processor, u"WinPrint") && printer->location == expected.homepage,
                     u"printer " + Quoted(name) + u" on " + printer->port + u", data type " +
                         printer->dataType + u", print processor " + printer->processor + u", location " +
                         printer->location);
        // A driver is the printer's own when its name starts with dorvo and no printer before it
        // in the list has it. With two printers both on dorvo1, the first passes and the second is
        // the mismatch.
        bool ownDriver = StartsWithNoCase(printer->driver, u"dorvo");
        for (const std::u16string& seen : driversSeen) {
            ownDriver = ownDriver && !SameText(seen, printer->driver);
        }
        // Added after the comparison; earlier, each driver would find itself among those seen.
        driversSeen.push_back(printer->driver);
        bool driverListed = false;
        for (const std::u16string& driver : drivers) {
            driverListed = driverListed || SameText(driver, printer->driver);
        }
        check.Expect(ownDriver && driverListed, u"printer " + Quoted(name) + u" has a driver of its own, " +
                                                    printer->driver +
                                                    (driverListed ? u", listed" : u", not listed"));
        DriverFound driver;
        if (!PrinterDriver(name, &driver)) {
            check.Expect(false, u"driver of " + Quoted(name) + u" tells its files");
            continue;
        }
        const std::u16string folder = folders.version + u"\\";
        // The number is compared first, which keeps the index inside kDependentFiles. The loop
        // stops at the first path that differs.
        bool dependents = driver.dependentFiles.size() == std::size(kDependentFiles);
        for (size_t i = 0; dependents && i < driver.dependentFiles.size(); ++i) {
            dependents = SameText(driver.dependentFiles[i], folder + kDependentFiles[i]);
        }
        // The data file bears the driver's name: dorvo2 needs dorvo2.gpd in the version folder. It
        // differs from driver to driver, so its existence is tested here; the shared files are
        // looked for once, further down.
        check.Expect(SameText(driver.dataFile, folder + printer->driver + u".gpd") &&
                         Exists(driver.dataFile) && SameText(driver.driverPath, folder + u"unidrv.dll") &&
                         SameText(driver.configFile, folder + u"unidrvui.dll") &&
                         SameText(driver.helpFile, folder + u"unidrv.hlp") && dependents &&
                         driver.defaultDataType == u"RAW",
                     u"driver " + printer->driver + u": data file " + driver.dataFile + u", on " +
                         FileNameOf(driver.driverPath) + u" with " + FileNameOf(driver.configFile) + u", " +
                         Number(driver.dependentFiles.size()) + u" dependent files, data type " +
                         driver.defaultDataType + u", default resolution " +
                         DefaultResolution(driver.dataFile));
        check.Expect(!Exists(folders.driver + u"\\" + printer->driver + u".gpd"),
                     u"no temporary " + printer->driver + u".gpd left at the top of the driver folder");
    }

    // One line per file, with three outcomes: missing, other than the loose file, or good. A
    // folder of that name counts as missing. Files that are not loose have nothing to be compared
    // with, so same is true for them from the start.
    const auto checkPlaced = [&](const std::u16string& folder, const Placed& file) {
        const std::u16string path = folder + u"\\" + file.name;
        const bool there = Exists(path) && !IsFolder(path);
        const bool same = !file.loose || SameContent(path, expected.setupFolder + u"\\" + file.name);
        check.Expect(there && same, path + (there ? u"" : u" missing") +
                                        (there && file.loose ? (same ? u", as in the setup folder"
                                                                     : u", other than in the setup folder")
                                                             : u""));
    };
    for (const Placed& file : kInstallFiles) {
        checkPlaced(folders.install, file);
    }
    for (const Placed& file : kSystemFiles) {
        checkPlaced(folders.system, file);
    }
    for (const char16_t* file : kDriverFiles) {
        checkPlaced(folders.version, Placed{file, false});
        // The same name is looked for twice: it must be in the version folder and must not be in
        // the driver folder above it.
        check.Expect(!Exists(folders.driver + u"\\" + file),
                     u"no temporary " + std::u16string(file) + u" left at the top of the driver folder");
    }

    // Shared settings: each printer has its folder among the all-users settings; else there are none.
    if (expected.allUsers) {
        for (const std::u16string& name : expected.printers) {
            const std::u16string folder = folders.commonSettings + u"\\" + name;
            // The folder bears the printer's name as it stands in the expected list; what is in it
            // is not looked at.
            check.Expect(IsFolder(folder), folder + u" (settings shared by all users)");
        }
    } else {
        check.Expect(!Exists(folders.commonSettings),
                     folders.commonSettings + u" not there (settings of each user)");
    }

    const RemovalEntry entry = ReadRemovalEntry();
    check.Expect(entry.present, u"removal entry HKLM\\" + std::u16string(kRemovalKey));
    // A missing entry is one mismatch, not four: its values are looked at only when the key is
    // there.
    if (entry.present) {
        check.Expect(entry.displayName == expected.product, u"DisplayName " + entry.displayName);
        // The path runs through the program folder, usually "C:\Program Files". Without quotes the
        // space makes it unclear where the program's name ends in a command line, so the quotes
        // are part of the expected text.
        const std::u16string command = Quoted(folders.install + u"\\uninstall.exe");
        check.Expect(SameText(entry.uninstallString, command),
                     u"UninstallString " + entry.uninstallString + u" (quoted, in the install folder)");
        uint64_t bytes = 0;
        for (const Listed& file : ListFiles(folders.install, u"*.*")) {
            // Files whose names have four characters or fewer are left out of the sum, so a file
            // "a.gd" would change nothing here.
            bytes += file.name.size() > 4 ? file.size : 0;
        }
        // The bytes are added up first and divided once, rounding down: files of 3000 and 2000
        // bytes give 5000 / 1024 = 4, while dividing each would give 2 + 1 = 3.
        check.Expect(entry.sizeGiven && entry.estimatedSize == bytes / 1024,
                     u"EstimatedSize " + (entry.sizeGiven ? Number(entry.estimatedSize) : u"(none)") +
                         u", the " + Number(bytes) + u" bytes of the install folder in KiB");
    }
}

void CheckRemoved(Checker& check, const Folders& folders, const Expected& expected) {
    check.Expect(!FindMonitor().registered, u"monitor " + std::u16string(kMonitor) + u" not registered");
    check.Expect(!PortListed(1), u"port " + std::u16string(kPort) + u" not listed");

    // Goes from the machine's side: a printer counts when its driver's data file is ours, even
    // under a name that setup.ini does not know, or when its name is expected. Other printers add
    // no line and no check.
    for (const PrinterFound& printer : ListPrinters()) {
        DriverFound driver;
        const bool ours = PrinterDriver(printer.name, &driver) && IsOurDataFile(driver.dataFile);
        bool named = false;
        for (const std::u16string& name : expected.printers) {
            named = named || SameText(name, printer.name);
        }
        if (ours || named) {
            check.Expect(false, u"printer " + Quoted(printer.name) + u" is still there");
        }
    }
    // Goes from the expected side and asks by opening, so each name gets a line even when all is
    // well. A printer that is still there and opens is reported by both loops.
    for (const std::u16string& name : expected.printers) {
        plat::Handle handle = nullptr;
        const bool opens = plat::spooler().OpenPrinterW(name.c_str(), &handle, nullptr) && handle != nullptr;
        if (opens) {
            plat::spooler().ClosePrinter(handle);
        }
        check.Expect(!opens, u"printer " + Quoted(name) + u" gone");
    }
    int ourDrivers = 0;
    for (const std::u16string& driver : DriverNames()) {
        if (StartsWithNoCase(driver, u"dorvo")) {
            ++ourDrivers;
            check.Expect(false, u"driver " + driver + u" is still there");
        }
    }
    // A closing line, so that a machine without such drivers shows an "ok" here. Two drivers left
    // behind make three mismatches: one for each and this one.
    check.Expect(ourDrivers == 0, u"no driver dorvo N installed");

    const auto checkGone = [&](const std::u16string& path) { check.Expect(!Exists(path), path + u" gone"); };
    for (const Placed& file : kInstallFiles) {
        checkGone(folders.install + u"\\" + file.name);
    }
    // Asked after the files by name: a file that is in no list here would keep the folder in
    // place, and this shows it.
    checkGone(folders.install);
    for (const Placed& file : kSystemFiles) {
        checkGone(folders.system + u"\\" + file.name);
    }
    for (const char16_t* file : kRemovedDriverFiles) {
        checkGone(folders.version + u"\\" + file);
    }
    // Descriptions are numbered per driver, so they are found by pattern and not from a list. It
    // is one check however many are left, and only the first is named.
    const std::vector<Listed> descriptions = ListFiles(folders.version, u"dorvo*.gpd");
    check.Expect(descriptions.empty(), u"no dorvo N .gpd in " + folders.version +
                                           (descriptions.empty() ? u"" : u": " + descriptions.front().name));
    checkGone(folders.commonSettings);
    // The settings folder of the user who runs the check; those of other users are not looked at.
    checkGone(folders.userSettings);
    check.Expect(!ReadRemovalEntry().present,
                 u"removal entry HKLM\\" + std::u16string(kRemovalKey) + u" gone");

    // The uninstaller's temporary copy of itself stays behind.
    int copies = 0;
    for (const Listed& file : ListFiles(folders.temp, u"dor*.tmp")) {
        // Other programs may have files that fit the pattern, so a copy is known by its content:
        // it must equal the uninstall.exe of the setup folder byte by byte.
        if (SameContent(folders.temp + u"\\" + file.name, expected.setupFolder + u"\\uninstall.exe")) {
            ++copies;
            Checker::Print(u"          the uninstaller's temporary copy stays: " + folders.temp + u"\\" +
                           file.name);
        }
    }
    // At least one copy is required, so emptying the temporary folder between the removal and this
    // check makes it a mismatch. Several copies, from several removals, are fine.
    check.Expect(copies > 0, u"a temporary copy of uninstall.exe in " + folders.temp);
}

// Returns the exit code for a wrong command line, so that ProgramMain can print and leave in one
// step.
int Usage() {
    Checker::Print(
        u"usage: dorvo-check installed SETUPFOLDER [--printer NAME]...\n"
        u"       dorvo-check removed SETUPFOLDER [--printer NAME]...");
    return 2;
}

}  // namespace

int ProgramMain(const std::vector<std::u16string>& args) {
    // args[0] is the program, args[1] the word and args[2] the setup folder, so three is the
    // least.
    if (args.size() < 3 || (args[1] != u"installed" && args[1] != u"removed")) {
        return Usage();
    }
    std::vector<std::u16string> named;
    // Options come in pairs. With "--printer" as the last of four arguments, i is 3 and i + 1 is
    // 4, not below the size, so the usage is shown. An empty name is refused too.
    for (size_t i = 3; i < args.size(); i += 2) {
        if (args[i] != u"--printer" || i + 1 >= args.size() || args[i + 1].empty()) {
            return Usage();
        }
        named.push_back(args[i + 1]);
    }
    Folders folders;
    // Without the folders no check can be made. That counts as a mismatch with exit code 1,
    // because the command line was right.
    if (!GetFolders(&folders)) {
        Checker::Print(u"MISMATCH  the system does not tell its folders");
        return 1;
    }
    const Expected expected = ReadExpected(args[2], named);
    plat::OSVERSIONINFOW version{};
    // GetVersionExW tells from this size which form of the structure it is given and fails when it
    // is not set. The version is printed for the reader and not checked; when the call fails, just
    // the line is missing.
    version.dwOSVersionInfoSize = sizeof(version);
    if (plat::sys().GetVersionExW(&version)) {
        Checker::Print(u"Windows " + Number(version.dwMajorVersion) + u"." + Number(version.dwMinorVersion) +
                       u"." + Number(version.dwBuildNumber) + u" " + version.szCSDVersion);
    }
    Checker::Print(u"Looking for what " + expected.setupFolder + u"\\setup.ini installs (" +
                   Number(expected.printers.size()) + u" printers of " + Quoted(expected.product) + u") " +
                   (args[1] == u"installed" ? u"to be there:" : u"to be gone:"));
    Checker check;
    if (args[1] == u"installed") {
        CheckInstalled(check, folders, expected);
    } else {
        CheckRemoved(check, folders, expected);
    }
    Checker::Print(Number(check.checks()) + u" checks, " + Number(check.mismatches()) + u" mismatches");
    // The number of mismatches is in the line above; the exit code only tells whether there were
    // any.
    return check.mismatches() == 0 ? 0 : 1;
}

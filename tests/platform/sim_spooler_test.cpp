// The simulated spooler, through the seam, on fresh machines.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/machine.h"
#include "platform/sim/stand_in.h"
#include "tests/support/sim_machine_test.h"

namespace {

using testsupport::Utf16;
using testsupport::Utf8;

constexpr char16_t kEnv[] = u"Windows NT x86";
// Ends with a backslash so that a file name can be appended directly. The last folder, 3, goes
// with the cVersion of 3 that DriverInfo fills in.
constexpr char16_t kVersionFolder[] = u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3\\";

plat::Spooler& spooler() {
    return plat::spooler();
}
uint32_t LastError() {
    return plat::GetLastError();
}

// Writable text for the records' members (the Win32 records take non-const pointers).
struct Texts {
    std::vector<std::u16string> store;
    // Hands out a pointer into the stored string. It stays good as long as this object lives and
    // its vector does not grow past the reserved space.
    char16_t* operator()(std::u16string text) {
        store.push_back(std::move(text));
        return store.back().data();
    }
    // Short strings keep their characters inside the string object, so a reallocation of the
    // vector would leave earlier pointers dangling. The limit is therefore 64 texts for each Texts
    // object: a driver record takes 8 and a printer record 6, so the standard scene uses 14 of
    // them.
    Texts() { store.reserve(64); }
};

// A buffer aligned for the records the spooler packs into it, with guard bytes after the size given.
struct Buffer {
    static constexpr size_t kGuard = 64;
    // Eight-byte words give the storage the alignment that records with pointers in them need.
    std::vector<uint64_t> words;
    uint32_t size = 0;
    // Rounds up to whole words and leaves more than 64 guard bytes at the least: for 10 bytes, 74
    // / 8 + 1 gives 10 words, that is 80 bytes with 70 of guard. Even a buffer of size 0 has
    // storage, so data() can be passed on.
    explicit Buffer(uint32_t bytes) : words((bytes + kGuard) / 8 + 1), size(bytes) {
        std::memset(words.data(), 0xCD, words.size() * 8);
    }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(words.data()); }
    template <typename R>
    const R* As() {
        return reinterpret_cast<const R*>(words.data());
    }
    // Looks for a change in everything behind the stated size, including the rounding. A write of
    // even one byte too many shows unless it happens to be the fill value.
    bool GuardIntact() {
        for (size_t i = size; i < words.size() * 8; ++i) {
            if (data()[i] != 0xCD) {
                return false;
            }
        }
        return true;
    }
    // True when the whole range lies within the stated size; the guard bytes do not count. For
    // strings the callers ask about 2 bytes, which proves only that the first character is inside.
    bool Inside(const void* p, size_t bytes) {
        const auto* at = static_cast<const uint8_t*>(p);
        return at >= data() && at + bytes <= data() + size;
    }
};

// Copies the public part and the private bytes after it. Both lengths come from the structure
// itself, so dmSize and dmDriverExtra must be right and that much memory must be readable.
std::vector<uint8_t> DevModeBytes(const plat::DEVMODEW* devMode) {
    const auto* begin = reinterpret_cast<const uint8_t*>(devMode);
    return std::vector<uint8_t>(begin, begin + devMode->dmSize + devMode->dmDriverExtra);
}

// A device mode with private bytes, in a buffer of its own.
struct OwnDevMode {
    std::vector<uint64_t> words;
    // The division may cut off up to 7 bytes, which the extra word makes up for: 225 bytes get 29
    // words, or 232 bytes. What is not copied over stays zero.
    explicit OwnDevMode(const std::vector<uint8_t>& bytes) : words(bytes.size() / 8 + 1) {
        std::memcpy(words.data(), bytes.data(), bytes.size());
    }
    plat::DEVMODEW* get() { return reinterpret_cast<plat::DEVMODEW*>(words.data()); }
    // The length is worked out anew from the structure as it is now, so changes made through get()
    // are included.
    std::vector<uint8_t> bytes() { return DevModeBytes(get()); }
};

// Each test gets a machine of its own from the base class; this fixture adds the steps to fill its
// spooler. The builders return records that point into text_, the short helpers pass them to the
// spooler and clean up, and the readers copy results out so that nothing depends on a closed
// handle or a freed buffer.
class SimSpoolerTest : public testsupport::SimMachineTest {
  protected:
    // The driver files of the standard driver, in the driver folder's top level.
    void PlaceDriverFiles() {
        // Each file's content names the file, which lets a test tell the copies apart. The list
        // has other.gpd as well, which the standard driver does not use; the test that replaces a
        // driver needs it.
        for (const char16_t* name : {u"unidrv.dll", u"unidrvui.dll", u"unidrv.hlp", u"unires.dll",
                                     u"dorvo.ini", u"test.gpd", u"other.gpd"}) {
            ASSERT_TRUE(HostWrite(std::u16string(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\") + name,
                                  "stand-in: printer driver file\nname=" + Utf8(name) + "\n"));
        }
    }
    void PlaceMonitor(std::u16string library, std::vector<std::u16string> ports) {
        // The library is a text that lists its ports. Placing it only puts the file there: the
        // ports exist for the spooler once the monitor has been added.
        ASSERT_TRUE(HostWrite(u"C:\\WINDOWS\\system32\\" + library, plat::sim::MonitorStandInText(ports)));
    }

    // The record's pointers lead into text_, so it can be changed and used until the test ends.
    // Members not set here, such as pMonitorName, stay null.
    plat::DRIVER_INFO_3W DriverInfo(std::u16string name, std::u16string dataFile = u"test.gpd") {
        plat::DRIVER_INFO_3W info{};
        info.cVersion = 3;
        info.pName = text_(std::move(name));
        info.pEnvironment = text_(kEnv);
        info.pDriverPath = text_(u"unidrv.dll");
        info.pDataFile = text_(std::move(dataFile));
        info.pConfigFile = text_(u"unidrvui.dll");
        info.pHelpFile = text_(u"unidrv.hlp");
        // A list of strings, each with its terminator, closed by one more zero: 11 + 10 + 1 = 22
        // characters. The length has to be given, as a string built from the bare literal would
        // end after unires.dll.
        info.pDependentFiles = text_(std::u16string(u"unires.dll\0dorvo.ini\0\0", 22));
        info.pDefaultDataType = text_(u"RAW");
        return info;
    }
    // Takes the record by value, so a test can alter its own copy before the call. The flag has
    // the driver's files copied from the top level of the driver folder into the version folder.
    bool AddDriver(plat::DRIVER_INFO_3W info) {
        return spooler().AddPrinterDriverExW(nullptr, 3, reinterpret_cast<uint8_t*>(&info),
                                             plat::APD_COPY_NEW_FILES);
    }
    bool AddDriver(std::u16string name, std::u16string dataFile = u"test.gpd") {
        return AddDriver(DriverInfo(std::move(name), std::move(dataFile)));
    }

    // The data type, share name, separator file and device mode stay null. The spooler has to
    // supply the device mode itself, and the checks further down expect the other three to come
    // back null.
    plat::PRINTER_INFO_2W PrinterInfo(std::u16string name, std::u16string driver = u"Test Driver",
                                      std::u16string port = u"LPT1:") {
        plat::PRINTER_INFO_2W info{};
        info.pPrinterName = text_(std::move(name));
        info.pPortName = text_(std::move(port));
        info.pDriverName = text_(std::move(driver));
        info.pComment = text_(u"");
        info.pLocation = text_(u"upstairs");
        info.pPrintProcessor = text_(u"WinPrint");
        return info;
    }
    // The caller owns the returned handle and has to close it; null means that the printer was
    // refused and the last error tells why.
    plat::Handle Add(plat::PRINTER_INFO_2W info) {
        return spooler().AddPrinterW(nullptr, 2, reinterpret_cast<uint8_t*>(&info));
    }
    // Adds a printer and closes its handle; true when it was added.
    bool AddPrinter(std::u16string name, std::u16string driver = u"Test Driver",
                    std::u16string port = u"LPT1:") {
        // A failed add returns before ClosePrinter is called, so the last error is still that of
        // the add.
        const plat::Handle handle = Add(PrinterInfo(std::move(name), std::move(driver), std::move(port)));
        return handle != nullptr && spooler().ClosePrinter(handle);
    }

    // The machine of the standard scene: driver "Test Driver" and printer "Printer One" on LPT1:.
    void Scene() {
        // The order matters: a driver is refused while one of its files is missing, and a printer
        // while its driver is not installed.
        PlaceDriverFiles();
        ASSERT_TRUE(AddDriver(u"Test Driver")) << LastError();
        ASSERT_TRUE(AddPrinter(u"Printer One")) << LastError();
    }

    plat::Handle Open(const char16_t* name, uint32_t access = 0) {
        // With an access of 0 no defaults are passed at all, which opens the printer for use only.
        // A null name opens the print server.
        plat::PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
        plat::Handle handle = nullptr;
        // A failed open marks the test as failed but still returns null, so callers that go on
        // must cope with that.
        EXPECT_TRUE(spooler().OpenPrinterW(name, &handle, access != 0 ? &defaults : nullptr))
            << Utf8(name ? name : u"(server)") << " error " << LastError();
        return handle;
    }

    // Fetches with the size asked first, as the programs do.
    Buffer Fetch(const std::function<bool(uint8_t*, uint32_t, uint32_t*)>& call) {
        // The first call has no buffer and must fail with the size it needs. If it succeeds there
        // was nothing to return, as with the printers of a fresh machine, and the result is an
        // empty buffer.
        uint32_t needed = 0;
        if (call(nullptr, 0, &needed)) {
            EXPECT_EQ(needed, 0u);  // nothing to give
            return Buffer(0);
        }
        EXPECT_EQ(LastError(), plat::ERROR_INSUFFICIENT_BUFFER);
        // Exactly the size asked for, so a spooler that reported too little would fail here.
        Buffer buffer(needed);
        EXPECT_TRUE(call(buffer.data(), buffer.size, &needed)) << LastError();
        // The records in the buffer hold pointers into its own storage. Returning the local buffer
        // hands over that storage or moves it, which keeps the pointers right; copying a filled
        // Buffer would leave the copy's records pointing into the old one.
        return buffer;
    }
    // Levels 8 and 9 are read through the same record type, since both consist of one pointer to a
    // device mode. Level 8 is the printer's own mode, level 9 the current user's.
    std::vector<uint8_t> GetDevMode(const char16_t* printer, uint32_t level) {
        const plat::Handle handle = Open(printer);
        Buffer buffer = Fetch([&](uint8_t* data, uint32_t size, uint32_t* needed) {
            return spooler().GetPrinterW(handle, level, data, size, needed);
        });
        spooler().ClosePrinter(handle);
        const plat::DEVMODEW* devMode = buffer.As<plat::PRINTER_INFO_8W>()->pDevMode;
        EXPECT_NE(devMode, nullptr);
        // Copied out before the buffer that holds the device mode goes away.
        return devMode != nullptr ? DevModeBytes(devMode) : std::vector<uint8_t>();
    }
    bool SetDevMode(const char16_t* printer, uint32_t level, plat::DEVMODEW* devMode) {
        // Opened with full access at both levels, so a refusal comes from the device mode and not
        // from the handle.
        const plat::Handle handle = Open(printer, plat::PRINTER_ALL_ACCESS);
        plat::PRINTER_INFO_8W info{devMode};
        const bool ok = spooler().SetPrinterW(handle, level, reinterpret_cast<uint8_t*>(&info), 0);
        // Closing the handle may change the last error. It is kept here and put back below, so
        // that the caller sees the code of SetPrinterW.
        const uint32_t error = LastError();
        spooler().ClosePrinter(handle);
        plat::SetLastError(error);
        return ok;
    }
    // The names come in the spooler's order, which the tests expect to be the order in which the
    // printers were added.
    std::vector<std::u16string> PrinterNames() {
        uint32_t returned = 0;
        Buffer buffer = Fetch([&](uint8_t* data, uint32_t size, uint32_t* needed) {
            return spooler().EnumPrintersW(plat::PRINTER_ENUM_LOCAL | plat::PRINTER_ENUM_CONNECTIONS, nullptr,
                                           2, data, size, needed, &returned);
        });
        std::vector<std::u16string> names;
        for (uint32_t i = 0; i < returned; ++i) {
            names.emplace_back(buffer.As<plat::PRINTER_INFO_2W>()[i].pPrinterName);
        }
        return names;
    }
    // The default printer, or "" when there is none.
    std::u16string Default() {
        char16_t name[260] = {};
        uint32_t size = 260;
        // The size goes in as the room in characters. The one failure accepted here is that there
        // is no default printer; another error also fails the test.
        if (!spooler().GetDefaultPrinterW(name, &size)) {
            EXPECT_EQ(LastError(), plat::ERROR_FILE_NOT_FOUND);
            return u"";
        }
        return name;
    }
    bool AddForm(plat::Handle handle, std::u16string name, int32_t cx = 100000, int32_t cy = 200000) {
        // The printable area is set to the whole sheet. Sizes are in thousandths of a millimetre,
        // so the default form measures 100 x 200 mm.
        plat::FORM_INFO_1W form{plat::FORM_USER, text_(std::move(name)), {cx, cy}, {0, 0, cx, cy}};
        return spooler().AddFormW(handle, 1, reinterpret_cast<uint8_t*>(&form));
    }

    // The bytes of the spooler's state files, to show that a refused call changed nothing.
    std::map<std::string, std::string> StateFiles() {
        std::map<std::string, std::string> files;
        for (const char* name : {"monitors.ini", "drivers.ini", "printers.ini", "forms.ini", "users.ini"}) {
            // The entry is created whether or not the file can be read. If a call makes a file
            // with content where there was none, the maps before and after therefore differ.
            plat::sim::ReadHostFile(machineFolder() + "/spooler/" + name, &files[name]);
        }
        return files;
    }

    Texts text_;
};

// ---- a fresh machine ----

TEST_F(SimSpoolerTest, FreshMachineHasTheLocalPortMonitorAndNothingElse) {
    uint32_t returned = 0;
    Buffer monitors = Fetch([&](uint8_t* data, uint32_t size, uint32_t* needed) {
        return spooler().EnumMonitorsW(nullptr, 2, data, size, needed, &returned);
    });
    ASSERT_EQ(returned, 1u);
    const plat::MONITOR_INFO_2W& monitor = monitors.As<plat::MONITOR_INFO_2W>()[0];
    EXPECT_EQ(std::u16string(monitor.pName), u"Local Port");
    EXPECT_EQ(std::u16string(monitor.pDLLName), u"localspl.dll");
    EXPECT_EQ(std::u16string(monitor.pEnvironment), kEnv);

    // Both counts start at 99, so they are 0 afterwards only if the call wrote them. An empty list
    // is a success even without a buffer.
    uint32_t needed = 99;
    returned = 99;
    EXPECT_TRUE(
        spooler().EnumPrintersW(plat::PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(Default(), u"");

    // The local ports and the print processor are there to be used.
    PlaceDriverFiles();
    ASSERT_TRUE(AddDriver(u"Test Driver"));
    // The last port is given in lower case, and each printer has its own name, so a refusal can
    // only be about the port.
    for (const char16_t* port : {u"LPT1:", u"LPT2:", u"COM1:", u"file:"}) {
        EXPECT_TRUE(AddPrinter(std::u16string(u"On ") + port, u"Test Driver", port)) << Utf8(port);
    }
}

// ---- refusals ----

struct Refusal {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from those of the other rows.
    const char* name;
    // May be null when the standard scene is enough. What it changes is not counted as a change
    // made by the refused call.
    std::function<void(SimSpoolerTest&)> prepare;  // after the standard scene
    // Returns true when the spooler accepts the call, which makes the row fail.
    std::function<bool(SimSpoolerTest&)> call;
    uint32_t error;
};

// GoogleTest finds this by its signature and prints a row by its name; otherwise it would fall
// back to dumping the bytes of the structure.
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

// The rows are lambdas and free functions outside the fixture, so the protected helpers they use
// are made public here. A row that needs another helper needs another line in this list.
class SpoolerRefusalTest : public SimSpoolerTest, public ::testing::WithParamInterface<Refusal> {
  public:
    using SimSpoolerTest::Add;
    using SimSpoolerTest::AddDriver;
    using SimSpoolerTest::AddForm;
    using SimSpoolerTest::AddPrinter;
    using SimSpoolerTest::DriverInfo;
    using SimSpoolerTest::HostWrite;
    using SimSpoolerTest::machine;
    using SimSpoolerTest::Open;
    using SimSpoolerTest::PlaceMonitor;
    using SimSpoolerTest::PrinterInfo;
    using SimSpoolerTest::SetMachineConfig;
    using SimSpoolerTest::text_;
};

// Runs one row: scene, preparation, a snapshot of the state files, the call, then the same files
// again. The call has to fail with the row's error and leave each of the files byte for byte as it
// was.
TEST_P(SpoolerRefusalTest, FailsWithTheWindowsCodeAndChangesNothing) {
    const Refusal& row = GetParam();
    Scene();
    // The library is in place for the monitor rows but not installed, so rows that need the
    // monitor itself add it in their preparation.
    PlaceMonitor(u"testmon.dll", {u"TESTPORT"});
    if (row.prepare) {
        row.prepare(*this);
    }
    // Taken after the preparation. The files are read from the host directly, so this works even
    // while the spooler is stopped.
    const auto before = StateFiles();
    plat::SetLastError(0);
    EXPECT_FALSE(row.call(*this));
    EXPECT_EQ(LastError(), row.error);
    EXPECT_EQ(StateFiles(), before);
}

// Afterwards the spooler's calls fail, so a preparation has to do everything that needs the
// running service first.
void Stopped(SimSpoolerTest& t) {
    static_cast<SpoolerRefusalTest&>(t).SetMachineConfig(u"spooler", u"state", u"stopped");
}
void NoAdmin(SimSpoolerTest& t) {
    static_cast<SpoolerRefusalTest&>(t).SetMachineConfig(u"process", u"administrator", u"0");
}
// The rows are declared for the base fixture, but the refusal test is what runs them and it passes
// itself, so the downcast holds. Calling a row's functions from a plain SimSpoolerTest would break
// that.
SpoolerRefusalTest& T(SimSpoolerTest& t) {
    return static_cast<SpoolerRefusalTest&>(t);
}

// Carries a handle from a row's preparation to its call, which share nothing else. A row that uses
// it has to set it in its own preparation: a value left from an earlier row belongs to another
// machine.
plat::Handle g_handle = nullptr;  // opened by a row's preparation
void OpenForUse(SimSpoolerTest& t) {
    g_handle = T(t).Open(u"Printer One");
}

// A null environment is passed on as null. The strings go into the fixture's store because the
// record takes writable pointers.
bool AddMonitor(SimSpoolerTest& t, std::u16string name, std::u16string library,
                const char16_t* environment = kEnv) {
    plat::MONITOR_INFO_2W info{T(t).text_(std::move(name)), environment ? T(t).text_(environment) : nullptr,
                               T(t).text_(std::move(library))};
    return spooler().AddMonitorW(nullptr, 2, reinterpret_cast<uint8_t*>(&info));
}
// Gives only success or failure and drops the handle, which suits the rows: each of them expects
// the printer to be refused.
bool AddNamedPrinter(SimSpoolerTest& t, std::u16string name) {
    return T(t).Add(T(t).PrinterInfo(std::move(name))) != nullptr;
}
// Makes an otherwise good driver record with one file that does not exist, chosen by number: 0 to
// 3 for the single files, anything else for the dependent files.
bool DriverWithout(SimSpoolerTest& t, int which) {
    plat::DRIVER_INFO_3W info = T(t).DriverInfo(u"New Driver");
    char16_t* missing = T(t).text_(u"missing.file");
    switch (which) {
        case 0:
            info.pDriverPath = missing;
            break;
        case 1:
            info.pDataFile = missing;
            break;
        case 2:
            info.pConfigFile = missing;
            break;
        case 3:
            info.pHelpFile = missing;
            break;
        default:
            // The missing file is the second in the list, so a check that stopped at the first
            // entry would let it pass. The length is 11 + 13 + 1 = 25.
            info.pDependentFiles = T(t).text_(std::u16string(u"unires.dll\0missing.file\0\0", 25));
    }
    return T(t).AddDriver(info);
}
// Receivers for the sizes and counts that the calls must be able to write. The rows do not look at
// the values.
uint32_t g_needed = 0;
uint32_t g_returned = 0;

// One refusal to a row: name, preparation, call, expected error. Each row aims to have a single
// thing wrong, so that the error can be traced to it; a preparation therefore grants rights, opens
// handles or installs things that are not the subject. The lambdas are only stored when the table
// is built and run later, when a machine exists.
const Refusal kRefusals[] = {
    // The service is stopped: every call.
    {"Stopped_EnumPrinters", Stopped,
     [](SimSpoolerTest&) {
         return spooler().EnumPrintersW(plat::PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &g_needed,
                                        &g_returned);
     },
     plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_OpenPrinter", Stopped,
     [](SimSpoolerTest&) {
         plat::Handle h = nullptr;
         return spooler().OpenPrinterW(u"Printer One", &h, nullptr);
     },
     plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_OpenServer", Stopped,
     [](SimSpoolerTest&) {
         plat::Handle h = nullptr;
         return spooler().OpenPrinterW(nullptr, &h, nullptr);
     },
     plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_GetPrinter",
     [](SimSpoolerTest& t) {
         // Opened while the service still runs, since opening is refused as well once it has
         // stopped.
         OpenForUse(t);
         Stopped(t);
     },
     [](SimSpoolerTest&) { return spooler().GetPrinterW(g_handle, 2, nullptr, 0, &g_needed); },
     plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_SetPrinter",
     [](SimSpoolerTest& t) {
         // Full access, so that a missing right cannot be the reason for the refusal. The null
         // device mode is no reason either, as level 9 accepts it.
         g_handle = T(t).Open(u"Printer One", plat::PRINTER_ALL_ACCESS);
         Stopped(t);
     },
     [](SimSpoolerTest&) {
         plat::PRINTER_INFO_8W info{nullptr};
         return spooler().SetPrinterW(g_handle, 9, reinterpret_cast<uint8_t*>(&info), 0);
     },
     plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_GetPrinterDriver",
     [](SimSpoolerTest& t) {
         OpenForUse(t);
         Stopped(t);
     },
     [](SimSpoolerTest&) { return spooler().GetPrinterDriverW(g_handle, nullptr, 3, nullptr, 0, &g_needed); },
     plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_ClosePrinter",
     [](SimSpoolerTest& t) {
         OpenForUse(t);
         Stopped(t);
     },
     [](SimSpoolerTest&) { return spooler().ClosePrinter(g_handle); }, plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_GetDefaultPrinter", Stopped,
     [](SimSpoolerTest&) {
         char16_t name[260];
         uint32_t size = 260;
         return spooler().GetDefaultPrinterW(name, &size);
     },
     plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_SetDefaultPrinter", Stopped,
     [](SimSpoolerTest&) { return spooler().SetDefaultPrinterW(u"Printer One"); },
     plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_AddMonitor", Stopped,
     [](SimSpoolerTest& t) { return AddMonitor(t, u"testmon", u"testmon.dll"); },
     plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_DeleteMonitor",
     [](SimSpoolerTest& t) {
         // The monitor is there to be deleted, so the error cannot be that it is unknown.
         ASSERT_TRUE(AddMonitor(t, u"testmon", u"testmon.dll"));
         Stopped(t);
     },
     [](SimSpoolerTest&) { return spooler().DeleteMonitorW(nullptr, kEnv, u"testmon"); },
     plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_EnumMonitors", Stopped,
     [](SimSpoolerTest&) { return spooler().EnumMonitorsW(nullptr, 1, nullptr, 0, &g_needed, &g_returned); },
     plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_AddPrinterDriverEx", Stopped, [](SimSpoolerTest& t) { return T(t).AddDriver(u"New Driver"); },
     plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_DeletePrinterDriver",
     [](SimSpoolerTest& t) {
         // A driver no printer uses: it could be deleted if the service were running.
         ASSERT_TRUE(T(t).AddDriver(u"New Driver"));
         Stopped(t);
     },
     [](SimSpoolerTest&) { return spooler().DeletePrinterDriverW(nullptr, kEnv, u"New Driver"); },
     plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_AddPrinter", Stopped, [](SimSpoolerTest& t) { return AddNamedPrinter(t, u"Printer Two"); },
     plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_DeletePrinter",
     [](SimSpoolerTest& t) {
         g_handle = T(t).Open(u"Printer One", plat::PRINTER_ALL_ACCESS);
         Stopped(t);
     },
     [](SimSpoolerTest&) { return spooler().DeletePrinter(g_handle); }, plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_AddForm",
     [](SimSpoolerTest& t) {
         // A null name gives the print server's handle, which is enough to add forms.
         g_handle = T(t).Open(nullptr);
         Stopped(t);
     },
     [](SimSpoolerTest& t) { return T(t).AddForm(g_handle, u"New Form"); }, plat::RPC_S_SERVER_UNAVAILABLE},
    {"Stopped_GetPrinterDriverDirectory", Stopped,
     [](SimSpoolerTest&) {
         // Room for 260 characters, more than the folder's path needs, so the size is not what
         // fails.
         uint8_t buffer[520];
         return spooler().GetPrinterDriverDirectoryW(nullptr, kEnv, 1, buffer, sizeof buffer, &g_needed);
     },
     plat::RPC_S_SERVER_UNAVAILABLE},

    // Monitors.
    {"AddMonitor_LibraryOutsideSystemFolder",
     [](SimSpoolerTest& t) {
         // A proper monitor library, but in the driver folder. The library is looked for in the
         // system folder only.
         ASSERT_TRUE(T(t).HostWrite(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\elsewhere.dll",
                                    plat::sim::MonitorStandInText({u"X"})));
     },
     [](SimSpoolerTest& t) { return AddMonitor(t, u"elsewhere", u"elsewhere.dll"); },
     plat::ERROR_MOD_NOT_FOUND},
    {"AddMonitor_LibraryGivenWithAPath", nullptr,
     [](SimSpoolerTest& t) { return AddMonitor(t, u"testmon", u"C:\\WINDOWS\\system32\\testmon.dll"); },
     plat::ERROR_MOD_NOT_FOUND},
    {"AddMonitor_LibraryThatIsNoMonitor",
     [](SimSpoolerTest& t) { ASSERT_TRUE(T(t).HostWrite(u"C:\\WINDOWS\\system32\\plain.dll", "MZ....")); },
     [](SimSpoolerTest& t) { return AddMonitor(t, u"plain", u"plain.dll"); }, 127},
    {"AddMonitor_AlreadyInstalled",
     [](SimSpoolerTest& t) { ASSERT_TRUE(AddMonitor(t, u"testmon", u"testmon.dll")); },
     [](SimSpoolerTest& t) { return AddMonitor(t, u"TESTMON", u"testmon.dll"); },
     plat::ERROR_PRINT_MONITOR_ALREADY_INSTALLED},
    {"AddMonitor_BuiltInName", nullptr,
     [](SimSpoolerTest& t) { return AddMonitor(t, u"Local Port", u"testmon.dll"); },
     plat::ERROR_PRINT_MONITOR_ALREADY_INSTALLED},
    // Windows 4.0 is a known environment, but a monitor runs inside the spooler: only the machine's own.
    {"AddMonitor_OtherEnvironment", nullptr,
     [](SimSpoolerTest& t) { return AddMonitor(t, u"testmon", u"testmon.dll", u"Windows 4.0"); },
     plat::ERROR_INVALID_ENVIRONMENT},
    {"AddMonitor_Level1", nullptr,
     [](SimSpoolerTest& t) {
         // The record itself is good for level 2; only the level passed with it is wrong.
         plat::MONITOR_INFO_2W info{T(t).text_(u"testmon"), nullptr, T(t).text_(u"testmon.dll")};
         return spooler().AddMonitorW(nullptr, 1, reinterpret_cast<uint8_t*>(&info));
     },
     plat::ERROR_INVALID_LEVEL},
    {"DeleteMonitor_Unknown", nullptr,
     [](SimSpoolerTest&) { return spooler().DeleteMonitorW(nullptr, kEnv, u"nomon"); },
     plat::ERROR_UNKNOWN_PRINT_MONITOR},
    {"DeleteMonitor_PortInUse",
     [](SimSpoolerTest& t) {
         // The printer on TESTPORT is what keeps the monitor from being deleted. The call passes a
         // null environment, which stands for the machine's own.
         ASSERT_TRUE(AddMonitor(t, u"testmon", u"testmon.dll"));
         ASSERT_TRUE(T(t).AddPrinter(u"On Test Port", u"Test Driver", u"TESTPORT"));
     },
     [](SimSpoolerTest&) { return spooler().DeleteMonitorW(nullptr, nullptr, u"testmon"); },
     plat::ERROR_PRINT_MONITOR_IN_USE},
    {"DeleteMonitor_UnknownEnvironment",
     [](SimSpoolerTest& t) { ASSERT_TRUE(AddMonitor(t, u"testmon", u"testmon.dll")); },
     [](SimSpoolerTest&) { return spooler().DeleteMonitorW(nullptr, u"Windows IA64", u"testmon"); },
     plat::ERROR_INVALID_ENVIRONMENT},

    // Drivers.
    {"AddDriver_MissingDriverFile", nullptr, [](SimSpoolerTest& t) { return DriverWithout(t, 0); },
     plat::ERROR_FILE_NOT_FOUND},
    {"AddDriver_MissingDataFile", nullptr, [](SimSpoolerTest& t) { return DriverWithout(t, 1); },
     plat::ERROR_FILE_NOT_FOUND},
    {"AddDriver_MissingConfigFile", nullptr, [](SimSpoolerTest& t) { return DriverWithout(t, 2); },
     plat::ERROR_FILE_NOT_FOUND},
    {"AddDriver_MissingHelpFile", nullptr, [](SimSpoolerTest& t) { return DriverWithout(t, 3); },
     plat::ERROR_FILE_NOT_FOUND},
    {"AddDriver_MissingDependentFile", nullptr, [](SimSpoolerTest& t) { return DriverWithout(t, 4); },
     plat::ERROR_FILE_NOT_FOUND},
    {"AddDriver_FileOnlyInVersionFolder",
     [](SimSpoolerTest& t) {
         // The version folder is where files are copied to. A file that lies only there does not
         // count as a source.
         ASSERT_TRUE(T(t).HostWrite(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\only3.gpd", "x"));
     },
     [](SimSpoolerTest& t) { return T(t).AddDriver(u"New Driver", u"only3.gpd"); },
     plat::ERROR_FILE_NOT_FOUND},
    {"AddDriver_UnknownEnvironment", nullptr,
     [](SimSpoolerTest& t) {
         // The rest of the record is good and its files are in place, so only the environment can
         // be refused.
         plat::DRIVER_INFO_3W info = T(t).DriverInfo(u"New Driver");
         info.pEnvironment = T(t).text_(u"Windows x64");
         return T(t).AddDriver(info);
     },
     plat::ERROR_INVALID_ENVIRONMENT},
    {"AddDriver_Level2", nullptr,
     [](SimSpoolerTest& t) {
         plat::DRIVER_INFO_3W info = T(t).DriverInfo(u"New Driver");
         return spooler().AddPrinterDriverExW(nullptr, 2, reinterpret_cast<uint8_t*>(&info), 0);
     },
     plat::ERROR_INVALID_LEVEL},
    {"DeleteDriver_InUse", nullptr,
     [](SimSpoolerTest&) { return spooler().DeletePrinterDriverW(nullptr, kEnv, u"test driver"); },
     plat::ERROR_PRINTER_DRIVER_IN_USE},
    {"DeleteDriver_Unknown", nullptr,
     [](SimSpoolerTest&) { return spooler().DeletePrinterDriverW(nullptr, kEnv, u"No Driver"); },
     plat::ERROR_UNKNOWN_PRINTER_DRIVER},
    {"DeleteDriver_UnknownEnvironment", nullptr,
     [](SimSpoolerTest&) { return spooler().DeletePrinterDriverW(nullptr, u"Windows 3.11", u"Test Driver"); },
     plat::ERROR_INVALID_ENVIRONMENT},

    // Printers.
    {"AddPrinter_PortNoMonitorProvides", nullptr,
     [](SimSpoolerTest& t) {
         return T(t).Add(T(t).PrinterInfo(u"P", u"Test Driver", u"dorvoprint")) != nullptr;
     },
     plat::ERROR_UNKNOWN_PORT},
    {"AddPrinter_OneOfItsPortsUnknown", nullptr,
     [](SimSpoolerTest& t) {
         // A printer may name several ports with commas between them, and each has to exist. LPT1:
         // does, LPT9: does not, so the whole printer is refused.
         return T(t).Add(T(t).PrinterInfo(u"P", u"Test Driver", u"LPT1:,LPT9:")) != nullptr;
     },
     plat::ERROR_UNKNOWN_PORT},
    {"AddPrinter_DriverNotInstalled", nullptr,
     [](SimSpoolerTest& t) { return T(t).Add(T(t).PrinterInfo(u"P", u"No Driver")) != nullptr; },
     plat::ERROR_UNKNOWN_PRINTER_DRIVER},
    {"AddPrinter_UnknownPrintProcessor", nullptr,
     [](SimSpoolerTest& t) {
         // The standard record names WinPrint, which is accepted; only this member is changed.
         plat::PRINTER_INFO_2W info = T(t).PrinterInfo(u"P");
         info.pPrintProcessor = T(t).text_(u"OtherPrint");
         return T(t).Add(info) != nullptr;
     },
     plat::ERROR_UNKNOWN_PRINTPROCESSOR},
    {"AddPrinter_NameTakenInOtherCase", nullptr,
     [](SimSpoolerTest& t) { return AddNamedPrinter(t, u"PRINTER one"); },
     plat::ERROR_PRINTER_ALREADY_EXISTS},
    {"AddPrinter_EmptyName", nullptr, [](SimSpoolerTest& t) { return AddNamedPrinter(t, u""); },
     plat::ERROR_INVALID_PRINTER_NAME},
    {"AddPrinter_NameOf221", nullptr,
     [](SimSpoolerTest& t) { return AddNamedPrinter(t, std::u16string(221, u'n')); },
     plat::ERROR_INVALID_PRINTER_NAME},
    {"AddPrinter_NameWithBackslash", nullptr, [](SimSpoolerTest& t) { return AddNamedPrinter(t, u"a\\b"); },
     plat::ERROR_INVALID_PRINTER_NAME},
    {"AddPrinter_NameWithComma", nullptr, [](SimSpoolerTest& t) { return AddNamedPrinter(t, u"a,b"); },
     plat::ERROR_INVALID_PRINTER_NAME},
    {"AddPrinter_DevModeTooSmall", nullptr,
     [](SimSpoolerTest& t) {
         // 156 bytes are too few for a structure of the version given, which has 220. The size is
         // checked when the printer is added, and no printer is left behind.
         plat::DEVMODEW devMode{};
         devMode.dmSpecVersion = plat::DM_SPECVERSION;
         devMode.dmSize = 156;
         plat::PRINTER_INFO_2W info = T(t).PrinterInfo(u"P");
         info.pDevMode = &devMode;
         return T(t).Add(info) != nullptr;
     },
     plat::ERROR_INVALID_PARAMETER},
    {"AddPrinter_Level1", nullptr,
     [](SimSpoolerTest& t) {
         // A level 2 record that would be accepted at its own level.
         plat::PRINTER_INFO_2W info = T(t).PrinterInfo(u"P");
         return spooler().AddPrinterW(nullptr, 1, reinterpret_cast<uint8_t*>(&info)) != nullptr;
     },
     plat::ERROR_INVALID_LEVEL},
    {"OpenPrinter_Unknown", nullptr,
     [](SimSpoolerTest&) {
         plat::Handle h = nullptr;
         return spooler().OpenPrinterW(u"Printer Two", &h, nullptr);
     },
     plat::ERROR_INVALID_PRINTER_NAME},
    {"GetPrinter_Level3", OpenForUse,
     [](SimSpoolerTest&) { return spooler().GetPrinterW(g_handle, 3, nullptr, 0, &g_needed); },
     plat::ERROR_INVALID_LEVEL},
    {"GetPrinter_Level6", OpenForUse,
     [](SimSpoolerTest&) { return spooler().GetPrinterW(g_handle, 6, nullptr, 0, &g_needed); },
     plat::ERROR_INVALID_LEVEL},
    {"GetPrinterDriver_Level5", OpenForUse,
     [](SimSpoolerTest&) { return spooler().GetPrinterDriverW(g_handle, nullptr, 5, nullptr, 0, &g_needed); },
     plat::ERROR_INVALID_LEVEL},
    {"GetPrinter_ServerHandle", [](SimSpoolerTest& t) { g_handle = T(t).Open(nullptr); },
     [](SimSpoolerTest&) { return spooler().GetPrinterW(g_handle, 2, nullptr, 0, &g_needed); },
     plat::ERROR_INVALID_HANDLE},
    {"GetPrinterDriver_UnknownEnvironment", OpenForUse,
     [](SimSpoolerTest&) {
         return spooler().GetPrinterDriverW(g_handle, u"Windows 3.11", 3, nullptr, 0, &g_needed);
     },
     plat::ERROR_INVALID_ENVIRONMENT},
    {"EnumPrinters_Level3", nullptr,
     [](SimSpoolerTest&) {
         return spooler().EnumPrintersW(plat::PRINTER_ENUM_LOCAL, nullptr, 3, nullptr, 0, &g_needed,
                                        &g_returned);
     },
     plat::ERROR_INVALID_LEVEL},

    // Forms.
    {"AddForm_BuiltInExists", [](SimSpoolerTest& t) { g_handle = T(t).Open(nullptr); },
     [](SimSpoolerTest& t) { return T(t).AddForm(g_handle, u"a4"); }, plat::ERROR_FILE_EXISTS},
    {"AddForm_AddedExists",
     [](SimSpoolerTest& t) {
         // A handle opened for use is enough to add a form. The first add has to succeed for the
         // second to find the name taken.
         OpenForUse(t);
         ASSERT_TRUE(T(t).AddForm(g_handle, u"Square 64 x  64 mm"));
     },
     [](SimSpoolerTest& t) { return T(t).AddForm(g_handle, u"Square 64 x  64 mm"); },
     plat::ERROR_FILE_EXISTS},
    {"AddForm_EmptyName", OpenForUse, [](SimSpoolerTest& t) { return T(t).AddForm(g_handle, u""); },
     plat::ERROR_INVALID_FORM_NAME},
    {"AddForm_NoSize", OpenForUse,
     [](SimSpoolerTest& t) { return T(t).AddForm(g_handle, u"Flat", 100000, 0); },
     plat::ERROR_INVALID_FORM_SIZE},

    // The administer right.
    {"NoAdmin_OpenFullAccess", NoAdmin,
     [](SimSpoolerTest&) {
         // Without the administer right the open itself is refused; the caller does not get a
         // handle with fewer rights instead.
         plat::PRINTER_DEFAULTSW defaults{nullptr, nullptr, plat::PRINTER_ALL_ACCESS};
         plat::Handle h = nullptr;
         return spooler().OpenPrinterW(u"Printer One", &h, &defaults);
     },
     plat::ERROR_ACCESS_DENIED},
    {"NoAdmin_OpenAdministerAccess", NoAdmin,
     [](SimSpoolerTest&) {
         // Asking for the administer right alone is refused just as full access is.
         plat::PRINTER_DEFAULTSW defaults{nullptr, nullptr, plat::PRINTER_ACCESS_ADMINISTER};
         plat::Handle h = nullptr;
         return spooler().OpenPrinterW(u"Printer One", &h, &defaults);
     },
     plat::ERROR_ACCESS_DENIED},
    {"DeniedForThePrinter_OpenFullAccess",
     [](SimSpoolerTest& t) {
         // The right taken away for this printer and this user in the spooler's state.
         plat::sim::AppendHostFile(T(t).machine().folder() + "/spooler/users.ini",
                                   "[denied.1]\r\nprinter=\"printer one\"\r\nuser=\"Owner\"\r\n");
     },
     [](SimSpoolerTest&) {
         // The process is still an administrator here. The entry in users.ini takes the right away
         // for one printer and one user, and its name matches "Printer One" in other letter case.
         plat::PRINTER_DEFAULTSW defaults{nullptr, nullptr, plat::PRINTER_ALL_ACCESS};
         plat::Handle h = nullptr;
         return spooler().OpenPrinterW(u"Printer One", &h, &defaults);
     },
     plat::ERROR_ACCESS_DENIED},
    {"NoAdmin_AddPrinter", NoAdmin, [](SimSpoolerTest& t) { return AddNamedPrinter(t, u"Printer Two"); },
     plat::ERROR_ACCESS_DENIED},
    {"NoAdmin_AddDriver", NoAdmin, [](SimSpoolerTest& t) { return T(t).AddDriver(u"New Driver"); },
     plat::ERROR_ACCESS_DENIED},
    {"NoAdmin_AddMonitor", NoAdmin,
     [](SimSpoolerTest& t) { return AddMonitor(t, u"testmon", u"testmon.dll"); }, plat::ERROR_ACCESS_DENIED},
    {"NoAdmin_DeleteMonitor",
     [](SimSpoolerTest& t) {
         // The right is needed to add the monitor too, so it is taken away only afterwards.
         ASSERT_TRUE(AddMonitor(t, u"testmon", u"testmon.dll"));
         NoAdmin(t);
     },
     [](SimSpoolerTest&) { return spooler().DeleteMonitorW(nullptr, kEnv, u"testmon"); },
     plat::ERROR_ACCESS_DENIED},
    {"NoAdmin_DeleteDriver",
     [](SimSpoolerTest& t) {
         ASSERT_TRUE(T(t).AddDriver(u"New Driver"));
         NoAdmin(t);
     },
     [](SimSpoolerTest&) { return spooler().DeletePrinterDriverW(nullptr, kEnv, u"New Driver"); },
     plat::ERROR_ACCESS_DENIED},
    {"NoAdmin_AddForm",
     [](SimSpoolerTest& t) {
         // The server can still be opened without the right, as no access is asked for. The
         // refusal then comes from AddFormW.
         NoAdmin(t);
         g_handle = T(t).Open(nullptr);
     },
     [](SimSpoolerTest& t) { return T(t).AddForm(g_handle, u"New Form"); }, plat::ERROR_ACCESS_DENIED},
    {"UseHandle_DeletePrinter", OpenForUse, [](SimSpoolerTest&) { return spooler().DeletePrinter(g_handle); },
     plat::ERROR_ACCESS_DENIED},
    {"UseHandle_SetPrinter8", OpenForUse,
     [](SimSpoolerTest&) {
         plat::DEVMODEW devMode{};
         // A consistent device mode, so that the handle's access is the only thing left to refuse.
         devMode.dmSpecVersion = plat::DM_SPECVERSION;
         devMode.dmSize = sizeof devMode;
         plat::PRINTER_INFO_8W info{&devMode};
         return spooler().SetPrinterW(g_handle, 8, reinterpret_cast<uint8_t*>(&info), 0);
     },
     plat::ERROR_ACCESS_DENIED},

    // Handles.
    {"ClosedHandle_GetPrinter",
     [](SimSpoolerTest& t) {
         OpenForUse(t);
         // The close must succeed here, or the row would be testing a handle that is still open.
         ASSERT_TRUE(spooler().ClosePrinter(g_handle));
     },
     [](SimSpoolerTest&) { return spooler().GetPrinterW(g_handle, 2, nullptr, 0, &g_needed); },
     plat::ERROR_INVALID_HANDLE},
    {"ClosedHandle_ClosePrinter",
     [](SimSpoolerTest& t) {
         OpenForUse(t);
         ASSERT_TRUE(spooler().ClosePrinter(g_handle));
     },
     [](SimSpoolerTest&) { return spooler().ClosePrinter(g_handle); }, plat::ERROR_INVALID_HANDLE},
    {"ForeignHandle_DeletePrinter", nullptr,
     [](SimSpoolerTest&) {
         // The address of a local variable is a pointer that the spooler did not hand out. It has
         // to be recognized as no handle of its own.
         int object = 0;
         return spooler().DeletePrinter(&object);
     },
     plat::ERROR_INVALID_HANDLE},
    {"NullHandle_AddForm", nullptr, [](SimSpoolerTest& t) { return T(t).AddForm(nullptr, u"New Form"); },
     plat::ERROR_INVALID_HANDLE},
};

// Turns each row into a test of its own with its own machine, so rows cannot influence each other
// through the spooler's state.
INSTANTIATE_TEST_SUITE_P(Spooler, SpoolerRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SimSpoolerTest, LimitsOfThePrinterName) {
    Scene();
    // The longest name that is accepted; the refusal table has the same with 221 characters.
    const std::u16string longest(220, u'x');
    ASSERT_TRUE(AddPrinter(longest));
    EXPECT_EQ(PrinterNames(), (std::vector<std::u16string>{u"Printer One", longest}));
    // A name that only differs in letter case opens the stored printer.
    const plat::Handle handle = Open(u"PRINTER ONE");
    Buffer info = Fetch([&](uint8_t* data, uint32_t size, uint32_t* needed) {
        return spooler().GetPrinterW(handle, 2, data, size, needed);
    });
    // The name comes back as it was stored, not as it was spelled when opening.
    EXPECT_EQ(std::u16string(info.As<plat::PRINTER_INFO_2W>()->pPrinterName), u"Printer One");
    spooler().ClosePrinter(handle);
}

// Shows that rights are fixed by the access a handle was opened with: reading works through a
// handle for use, deleting does not. The same printer can then be deleted by the system account
// although the administrator setting is still off.
TEST_F(SimSpoolerTest, UseAccessWorksWhereTheAdministerRightIsTakenAway) {
    Scene();
    SetMachineConfig(u"process", u"administrator", u"0");
    const plat::Handle handle = Open(u"Printer One", plat::PRINTER_ACCESS_USE);
    ASSERT_NE(handle, nullptr);
    uint32_t needed = 0;
    EXPECT_FALSE(spooler().GetPrinterDriverW(handle, nullptr, 3, nullptr, 0, &needed));
    // This error shows that the call got as far as measuring its result, so the handle was
    // accepted for reading.
    EXPECT_EQ(LastError(), plat::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(spooler().DeletePrinter(handle));
    EXPECT_EQ(LastError(), plat::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(spooler().ClosePrinter(handle));
    // The system account may administer whatever the user may not.
    SetMachineConfig(u"process", u"account", u"system");
    // The account is looked at when the printer is opened, so a new handle is needed after the
    // change.
    const plat::Handle full = Open(u"Printer One", plat::PRINTER_ALL_ACCESS);
    EXPECT_TRUE(spooler().DeletePrinter(full));
    spooler().ClosePrinter(full);
}

// ---- buffer sizing ----

struct Sized {
    const char* name;
    // Calls with the open handle, a buffer, its size and the receiver for the size needed. Rows
    // that need no handle ignore the first argument.
    std::function<bool(plat::Handle, uint8_t*, uint32_t, uint32_t*)> call;
    // Checks the filled buffer: the records' pointers lead into it and hold what was stored.
    std::function<void(Buffer&)> check;
};

// Runs each reading call three times: without a buffer, with one byte too few and with the exact
// size. The first two must fail with the same size reported and write nothing past the end; the
// third must fill the buffer, after which the row checks its content.
TEST_F(SimSpoolerTest, RecordsArePackedIntoTheBufferAndTooSmallBuffersAreRefused) {
    Scene();
    // A printer with a data type beside the scene's printer, which has none: both are taken.
    plat::PRINTER_INFO_2W two = PrinterInfo(u"Printer Two", u"Test Driver", u"LPT2:");
    // The one member that differs in kind from the first printer's record, where it is null. Both
    // forms must survive the listing.
    two.pDatatype = text_(u"RAW");
    const plat::Handle added = Add(two);
    ASSERT_NE(added, nullptr) << LastError();
    spooler().ClosePrinter(added);
    // Written by the two listing rows and read by their checks. The rows capture it by reference,
    // so it must be declared before them.
    uint32_t returned = 0;
    const Sized rows[] = {
        {"EnumPrinters",
         [&](plat::Handle, uint8_t* data, uint32_t size, uint32_t* needed) {
             return spooler().EnumPrintersW(plat::PRINTER_ENUM_LOCAL | plat::PRINTER_ENUM_CONNECTIONS,
                                            nullptr, 2, data, size, needed, &returned);
         },
         [&](Buffer& b) {
             ASSERT_EQ(returned, 2u);
             const auto* p = b.As<plat::PRINTER_INFO_2W>();
             EXPECT_EQ(std::u16string(p[0].pPrinterName), u"Printer One");
             EXPECT_EQ(std::u16string(p[1].pPrinterName), u"Printer Two");
             EXPECT_EQ(std::u16string(p[1].pPortName), u"LPT2:");
             EXPECT_EQ(std::u16string(p[1].pDriverName), u"Test Driver");
             EXPECT_EQ(std::u16string(p[1].pLocation), u"upstairs");
             EXPECT_EQ(std::u16string(p[1].pPrintProcessor), u"WinPrint");
             EXPECT_EQ(p[1].pShareName, nullptr);
             EXPECT_EQ(p[0].pDatatype, nullptr);
             // Stops the check before a pointer that leads elsewhere is read as a string.
             ASSERT_TRUE(b.Inside(p[1].pDatatype, 2));
             EXPECT_EQ(std::u16string(p[1].pDatatype), u"RAW");
             for (int i = 0; i < 2; ++i) {
                 EXPECT_TRUE(b.Inside(p[i].pPrinterName, 2) && b.Inside(p[i].pLocation, 2));
                 // The public part has to lie inside before dmDriverExtra can be read from it; the
                 // next line then extends the check to the private bytes.
                 ASSERT_TRUE(b.Inside(p[i].pDevMode, sizeof(plat::DEVMODEW)));
                 EXPECT_TRUE(b.Inside(p[i].pDevMode, sizeof(plat::DEVMODEW) + p[i].pDevMode->dmDriverExtra));
                 // The device mode lies among strings of any length, so the spooler has to pad
                 // before it.
                 EXPECT_EQ(reinterpret_cast<uintptr_t>(p[i].pDevMode) % alignof(plat::DEVMODEW), 0u);
             }
         }},
        {"GetPrinter2",
         [&](plat::Handle h, uint8_t* data, uint32_t size, uint32_t* needed) {
             return spooler().GetPrinterW(h, 2, data, size, needed);
         },
         [&](Buffer& b) {
             const auto* p = b.As<plat::PRINTER_INFO_2W>();
             EXPECT_EQ(std::u16string(p->pPrinterName), u"Printer One");
             EXPECT_TRUE(b.Inside(p->pDevMode, sizeof(plat::DEVMODEW)));
         }},
        {"GetPrinter8",
         [&](plat::Handle h, uint8_t* data, uint32_t size, uint32_t* needed) {
             return spooler().GetPrinterW(h, 8, data, size, needed);
         },
         [&](Buffer& b) {
             const plat::DEVMODEW* dm = b.As<plat::PRINTER_INFO_8W>()->pDevMode;
             ASSERT_TRUE(b.Inside(dm, sizeof(plat::DEVMODEW)));
             // The whole device mode, private bytes included, must be in the buffer, with both
             // lengths taken from the structure just shown to lie inside.
             EXPECT_TRUE(b.Inside(dm, dm->dmSize + dm->dmDriverExtra));
         }},
        {"GetPrinter9",
         [&](plat::Handle h, uint8_t* data, uint32_t size, uint32_t* needed) {
             return spooler().GetPrinterW(h, 9, data, size, needed);
         },
         [&](Buffer& b) {
             const plat::DEVMODEW* dm = b.As<plat::PRINTER_INFO_9W>()->pDevMode;
             ASSERT_TRUE(b.Inside(dm, sizeof(plat::DEVMODEW)));
             EXPECT_TRUE(b.Inside(dm, dm->dmSize + dm->dmDriverExtra));
         }},
        {"GetPrinter1",
         [&](plat::Handle h, uint8_t* data, uint32_t size, uint32_t* needed) {
             return spooler().GetPrinterW(h, 1, data, size, needed);
         },
         [&](Buffer& b) {
             const auto* p = b.As<plat::PRINTER_INFO_1W>();
             EXPECT_EQ(p->Flags, 0x00800000u);  // a printer's icon
             ASSERT_TRUE(b.Inside(p->pDescription, 2) && b.Inside(p->pName, 2) && b.Inside(p->pComment, 2));
             // Level 1 joins the printer's name, driver and location with commas.
             EXPECT_EQ(std::u16string(p->pDescription), u"Printer One,Test Driver,upstairs");
             EXPECT_EQ(std::u16string(p->pName), u"Printer One");
             EXPECT_EQ(std::u16string(p->pComment), u"");
         }},
        {"GetPrinter4",
         [&](plat::Handle h, uint8_t* data, uint32_t size, uint32_t* needed) {
             return spooler().GetPrinterW(h, 4, data, size, needed);
         },
         [&](Buffer& b) {
             const auto* p = b.As<plat::PRINTER_INFO_4W>();
             ASSERT_TRUE(b.Inside(p->pPrinterName, 2));
             EXPECT_EQ(std::u16string(p->pPrinterName), u"Printer One");
             EXPECT_EQ(p->pServerName, nullptr);
         }},
        {"GetPrinter5",
         [&](plat::Handle h, uint8_t* data, uint32_t size, uint32_t* needed) {
             return spooler().GetPrinterW(h, 5, data, size, needed);
         },
         [&](Buffer& b) {
             const auto* p = b.As<plat::PRINTER_INFO_5W>();
             ASSERT_TRUE(b.Inside(p->pPrinterName, 2) && b.Inside(p->pPortName, 2));
             EXPECT_EQ(std::u16string(p->pPortName), u"LPT1:");
             EXPECT_EQ(p->DeviceNotSelectedTimeout, 15000u);
             EXPECT_EQ(p->TransmissionRetryTimeout, 45000u);
         }},
        {"GetPrinterDriver1",
         [&](plat::Handle h, uint8_t* data, uint32_t size, uint32_t* needed) {
             return spooler().GetPrinterDriverW(h, nullptr, 1, data, size, needed);
         },
         [&](Buffer& b) {
             const auto* d = b.As<plat::DRIVER_INFO_1W>();
             ASSERT_TRUE(b.Inside(d->pName, 2));
             EXPECT_EQ(std::u16string(d->pName), u"Test Driver");
         }},
        {"GetPrinterDriver2",
         [&](plat::Handle h, uint8_t* data, uint32_t size, uint32_t* needed) {
             return spooler().GetPrinterDriverW(h, nullptr, 2, data, size, needed);
         },
         [&](Buffer& b) {
             const auto* d = b.As<plat::DRIVER_INFO_2W>();
             ASSERT_TRUE(b.Inside(d->pConfigFile, 2));
             EXPECT_EQ(d->cVersion, 3u);
             // The driver was added with bare file names; what comes back are the full paths of
             // the copies in the version folder.
             EXPECT_EQ(std::u16string(d->pDriverPath), kVersionFolder + std::u16string(u"unidrv.dll"));
             EXPECT_EQ(std::u16string(d->pConfigFile), kVersionFolder + std::u16string(u"unidrvui.dll"));
         }},
        {"GetPrinterDriver4",
         [&](plat::Handle h, uint8_t* data, uint32_t size, uint32_t* needed) {
             return spooler().GetPrinterDriverW(h, nullptr, 4, data, size, needed);
         },
         [&](Buffer& b) {
             const auto* d = b.As<plat::DRIVER_INFO_4W>();
             ASSERT_TRUE(b.Inside(d->pDependentFiles, 2) && b.Inside(d->pDefaultDataType, 2));
             // The member is a list of strings, but this comparison ends at the first terminator
             // and so sees only its first entry. The level 3 row walks the whole list.
             EXPECT_EQ(std::u16string(d->pDependentFiles), kVersionFolder + std::u16string(u"unires.dll"));
             EXPECT_EQ(std::u16string(d->pDefaultDataType), u"RAW");
             EXPECT_EQ(d->pszzPreviousNames, nullptr);
         }},
        {"GetPrinterDriver3",
         [&](plat::Handle h, uint8_t* data, uint32_t size, uint32_t* needed) {
             return spooler().GetPrinterDriverW(h, nullptr, 3, data, size, needed);
         },
         [&](Buffer& b) {
             const auto* d = b.As<plat::DRIVER_INFO_3W>();
             const std::u16string folder = kVersionFolder;
             EXPECT_EQ(d->cVersion, 3u);
             EXPECT_EQ(std::u16string(d->pName), u"Test Driver");
             EXPECT_EQ(std::u16string(d->pEnvironment), kEnv);
             EXPECT_EQ(std::u16string(d->pDriverPath), folder + u"unidrv.dll");
             EXPECT_EQ(std::u16string(d->pDataFile), folder + u"test.gpd");
             EXPECT_EQ(std::u16string(d->pConfigFile), folder + u"unidrvui.dll");
             EXPECT_EQ(std::u16string(d->pHelpFile), folder + u"unidrv.hlp");
             EXPECT_EQ(std::u16string(d->pDefaultDataType), u"RAW");
             EXPECT_EQ(d->pMonitorName, nullptr);
             const char16_t* list = d->pDependentFiles;
             std::vector<std::u16string> dependents;
             // Goes from string to string until it meets the empty one that ends the list. The
             // folder has 43 characters, so the first step is 43 + 10 + 1 = 54 characters, past
             // unires.dll and its terminator. The test of the bounds comes first, so a list
             // without an end stops at the buffer's end.
             while (b.Inside(list, 2) && *list != 0) {
                 dependents.emplace_back(list);
                 list += dependents.back().size() + 1;
             }
             // The final zero must itself lie in the buffer; if the loop ended because it ran out
             // of room, this fails.
             EXPECT_TRUE(b.Inside(list, 2));
             EXPECT_EQ(dependents,
                       (std::vector<std::u16string>{folder + u"unires.dll", folder + u"dorvo.ini"}));
         }},
        {"EnumMonitors1",
         [&](plat::Handle, uint8_t* data, uint32_t size, uint32_t* needed) {
             return spooler().EnumMonitorsW(nullptr, 1, data, size, needed, &returned);
         },
         [&](Buffer& b) {
             ASSERT_EQ(returned, 1u);
             EXPECT_EQ(std::u16string(b.As<plat::MONITOR_INFO_1W>()->pName), u"Local Port");
         }},
        {"GetPrinterDriverDirectory",
         [&](plat::Handle, uint8_t* data, uint32_t size, uint32_t* needed) {
             return spooler().GetPrinterDriverDirectoryW(nullptr, kEnv, 1, data, size, needed);
         },
         [&](Buffer& b) {
             EXPECT_EQ(std::u16string(b.As<char16_t>()), u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86");
             // The size needed is in bytes and includes the terminator: 41 characters make 82
             // bytes. The call puts the bare string in the buffer, with no record before it.
             EXPECT_EQ(b.size, sizeof(u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86"));
         }},
    };
    // One handle for use serves all rows, which shows that none of the reading calls needs more
    // access.
    const plat::Handle handle = Open(u"Printer One");
    for (const Sized& row : rows) {
        SCOPED_TRACE(row.name);
        uint32_t needed = 0;
        ASSERT_FALSE(row.call(handle, nullptr, 0, &needed));
        EXPECT_EQ(LastError(), plat::ERROR_INSUFFICIENT_BUFFER);
        ASSERT_GT(needed, 0u);
        // One byte short, the tightest size that must still be refused. The guard bytes directly
        // behind it show whether the spooler wrote by the size it needed instead of the size it
        // was given.
        Buffer small(needed - 1);
        uint32_t again = 0;
        EXPECT_FALSE(row.call(handle, small.data(), small.size, &again));
        EXPECT_EQ(LastError(), plat::ERROR_INSUFFICIENT_BUFFER);
        // The size needed must not depend on the size offered, as callers allocate by the first
        // answer.
        EXPECT_EQ(again, needed);
        EXPECT_TRUE(small.GuardIntact());
        Buffer exact(needed);
        ASSERT_TRUE(row.call(handle, exact.data(), exact.size, &again)) << LastError();
        EXPECT_TRUE(exact.GuardIntact());
        // Runs while the buffer is still alive, since the records point into it.
        row.check(exact);
    }
    spooler().ClosePrinter(handle);
}

TEST_F(SimSpoolerTest, EnumPrintersReportsNothingReturnedWhenTheBufferIsTooSmall) {
    Scene();
    uint32_t needed = 0;
    // Starts at a wrong value, so it is 0 afterwards only if the refused call reset it.
    uint32_t returned = 5;
    // Room for one bare record but not for the strings it points to. A caller who trusted a count
    // of 1 here would read an unfinished record.
    Buffer small(sizeof(plat::PRINTER_INFO_2W));
    EXPECT_FALSE(spooler().EnumPrintersW(plat::PRINTER_ENUM_LOCAL, nullptr, 2, small.data(), small.size,
                                         &needed, &returned));
    EXPECT_EQ(returned, 0u);
    EXPECT_GT(needed, small.size);
}

TEST_F(SimSpoolerTest, DriverFolderOfWindows2000) {
    SetMachineConfig(u"machine", u"version", u"5.0");
    // Both settings are made before the first spooler call, which has to build its answer from
    // them.
    SetMachineConfig(u"machine", u"windir", u"C:\\WINNT");
    uint8_t buffer[520];
    uint32_t needed = 0;
    // A null environment stands for the machine's own, which gives the W32X86 folder.
    ASSERT_TRUE(spooler().GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buffer, sizeof buffer, &needed));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)),
              u"C:\\WINNT\\system32\\spool\\DRIVERS\\W32X86");
    ASSERT_TRUE(
        spooler().GetPrinterDriverDirectoryW(nullptr, u"WINDOWS 4.0", 1, buffer, sizeof buffer, &needed));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)),
              u"C:\\WINNT\\system32\\spool\\DRIVERS\\WIN40");
}

TEST_F(SimSpoolerTest, PrintServerGrantsWhatTheAccountMay) {
    constexpr uint32_t kReadControl = 0x00020000;
    constexpr uint32_t kSystemSecurity = 0x01000000;
    constexpr uint32_t kMaximumAllowed = 0x02000000;
    constexpr uint32_t kGenericAll = 0x10000000;
    // Each row opens the print server with one access mask. An administrator gets the server's
    // rights and the generic ones; the others get listing and reading but nothing that contains
    // the administer right. Asking for the maximum allowed succeeds for both, since it takes
    // whatever the account has. A single bit that cannot be granted refuses the whole mask.
    const struct {
        bool administrator;
        uint32_t access;
        bool opens;
    } cases[] = {
        {true, plat::SERVER_ALL_ACCESS, true},
        {true, kGenericAll | plat::GENERIC_READ | plat::GENERIC_WRITE | plat::GENERIC_EXECUTE, true},
        {true, kMaximumAllowed, true},
        {true, kSystemSecurity, false},
        {true, 0x00000004, false},  // no right of a server
        {true, 0xFFFFFFFF, false},
        {false, plat::SERVER_ACCESS_ENUMERATE | kReadControl, true},
        {false, plat::GENERIC_READ | plat::GENERIC_EXECUTE, true},
        {false, kMaximumAllowed, true},
        {false, plat::SERVER_ACCESS_ADMINISTER, false},
        {false, plat::GENERIC_WRITE, false},
        {false, kGenericAll, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "administrator " << c.administrator << " access 0x" << std::hex << c.access);
        SetMachineConfig(u"process", u"administrator", c.administrator ? u"1" : u"0");
        plat::PRINTER_DEFAULTSW defaults{nullptr, nullptr, c.access};
        plat::Handle server = nullptr;
        // The loop reuses the thread's last error, so it is cleared to keep an earlier row's
        // refusal out of this one.
        plat::SetLastError(0);
        EXPECT_EQ(spooler().OpenPrinterW(nullptr, &server, &defaults), c.opens);
        if (c.opens) {
            EXPECT_TRUE(spooler().ClosePrinter(server));
        } else {
            EXPECT_EQ(LastError(), plat::ERROR_ACCESS_DENIED);
            // A refused open must not leave anything in the caller's handle.
            EXPECT_EQ(server, nullptr);
        }
    }
}

// ---- monitors and drivers ----

TEST_F(SimSpoolerTest, MonitorProvidesThePortsItsLibraryNames) {
    Scene();
    PlaceMonitor(u"dorvomon.dll", {u"dorvoprint"});
    // The library is already in the system folder, yet its port is unknown: a port comes with the
    // monitor's installation, not with the file.
    EXPECT_FALSE(AddPrinter(u"Ours", u"Test Driver", u"dorvoprint"));
    EXPECT_EQ(LastError(), plat::ERROR_UNKNOWN_PORT);

    // The library is spelled in capitals here and must still be found as dorvomon.dll.
    plat::MONITOR_INFO_2W info{text_(u"dorvomon"), text_(kEnv), text_(u"DORVOMON.DLL")};
    ASSERT_TRUE(spooler().AddMonitorW(nullptr, 2, reinterpret_cast<uint8_t*>(&info))) << LastError();
    uint32_t returned = 0;
    Buffer monitors = Fetch([&](uint8_t* data, uint32_t size, uint32_t* needed) {
        return spooler().EnumMonitorsW(nullptr, 1, data, size, needed, &returned);
    });
    ASSERT_EQ(returned, 2u);
    // The built-in monitor comes first and the added one after it.
    EXPECT_EQ(std::u16string(monitors.As<plat::MONITOR_INFO_1W>()[1].pName), u"dorvomon");
    ASSERT_TRUE(AddPrinter(u"Ours", u"Test Driver", u"dorvoprint"));

    // In use while the printer is there; gone with its ports after.
    EXPECT_FALSE(spooler().DeleteMonitorW(nullptr, kEnv, u"dorvomon"));
    EXPECT_EQ(LastError(), plat::ERROR_PRINT_MONITOR_IN_USE);
    const plat::Handle handle = Open(u"Ours", plat::PRINTER_ALL_ACCESS);
    // Deletion takes effect although the handle is still open; the handle is closed separately
    // afterwards.
    ASSERT_TRUE(spooler().DeletePrinter(handle));
    spooler().ClosePrinter(handle);
    // Deleted under a third spelling of the name. The driver and the library file are untouched,
    // so the refusal that follows is about the port alone.
    EXPECT_TRUE(spooler().DeleteMonitorW(nullptr, kEnv, u"DorvoMon"));
    EXPECT_FALSE(AddPrinter(u"Ours", u"Test Driver", u"dorvoprint"));
    EXPECT_EQ(LastError(), plat::ERROR_UNKNOWN_PORT);
}

TEST_F(SimSpoolerTest, DriverFilesAreCopiedIntoTheVersionFolderAndADriverIsReplaced) {
    PlaceDriverFiles();
    ASSERT_TRUE(AddDriver(u"Test Driver"));
    for (const char16_t* name :
         {u"unidrv.dll", u"unidrvui.dll", u"unidrv.hlp", u"unires.dll", u"dorvo.ini", u"test.gpd"}) {
        EXPECT_EQ(HostRead(kVersionFolder + std::u16string(name)),
                  "stand-in: printer driver file\nname=" + Utf8(name) + "\n")
            << Utf8(name);
    }
    // This file lies in the same source folder, but the driver does not name it, so it has to stay
    // behind.
    EXPECT_FALSE(HostExists(kVersionFolder + std::u16string(u"other.gpd")));

    // The same name again replaces the driver; a printer on it sees the new data file.
    ASSERT_TRUE(AddPrinter(u"Printer One"));
    // The source now differs from the copy made earlier. The new driver record does not name
    // test.gpd, so the old copy has to keep its first content, which the check below confirms.
    ASSERT_TRUE(HostWrite(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\test.gpd", "changed"));
    // The name matches the installed driver except for letter case, so it replaces the driver
    // instead of adding a second. The new spelling is stored too.
    ASSERT_TRUE(AddDriver(u"TEST DRIVER", u"other.gpd"));
    EXPECT_EQ(HostRead(kVersionFolder + std::u16string(u"test.gpd")),
              "stand-in: printer driver file\nname=test.gpd\n");
    const plat::Handle handle = Open(u"Printer One");
    Buffer driver = Fetch([&](uint8_t* data, uint32_t size, uint32_t* needed) {
        return spooler().GetPrinterDriverW(handle, kEnv, 3, data, size, needed);
    });
    spooler().ClosePrinter(handle);
    // The printer was made with the old record. That it reports the new data file shows that a
    // printer refers to its driver by name and holds no copy of it.
    EXPECT_EQ(std::u16string(driver.As<plat::DRIVER_INFO_3W>()->pDataFile),
              kVersionFolder + std::u16string(u"other.gpd"));
    EXPECT_EQ(std::u16string(driver.As<plat::DRIVER_INFO_3W>()->pName), u"TEST DRIVER");

    // Deleted once no printer uses it.
    const plat::Handle full = Open(u"Printer One", plat::PRINTER_ALL_ACCESS);
    ASSERT_TRUE(spooler().DeletePrinter(full));
    spooler().ClosePrinter(full);
    // Even "Test Driver" finds the driver now stored as TEST DRIVER.
    EXPECT_TRUE(spooler().DeletePrinterDriverW(nullptr, nullptr, u"Test Driver"));
    EXPECT_FALSE(AddPrinter(u"Printer One"));
    EXPECT_EQ(LastError(), plat::ERROR_UNKNOWN_PRINTER_DRIVER);
}

// ---- state shared by the machine's processes ----

TEST_F(SimSpoolerTest, TwoMachinesOnOneFolderSeeOneSpooler) {
    Scene();
    std::string error;
    // A second machine object on the same folder, as another process would have it. The two share
    // the state files but neither handles nor last errors.
    std::unique_ptr<plat::sim::Machine> other = plat::sim::Machine::Open(machineFolder(), &error);
    ASSERT_NE(other, nullptr) << error;
    plat::Spooler& second = *other->platform().spooler;

    // A printer, its default device mode and a form made through the first are there for the second.
    const plat::Handle first = Open(u"Printer One", plat::PRINTER_ALL_ACCESS);
    // The form is added through the first machine and looked for through the second further down.
    ASSERT_TRUE(AddForm(first, u"Shared Form"));
    OwnDevMode changed(GetDevMode(u"Printer One", 8));
    changed.get()->dmOrientation = plat::DMORIENT_LANDSCAPE;
    ASSERT_TRUE(SetDevMode(u"Printer One", 8, changed.get()));

    plat::Handle handle = nullptr;
    ASSERT_TRUE(second.OpenPrinterW(u"Printer One", &handle, nullptr));
    uint32_t needed = 0;
    // Taken large enough at the outset instead of asking for the size, since the Fetch helper
    // belongs to the first machine's checks.
    Buffer buffer(4096);
    ASSERT_TRUE(second.GetPrinterW(handle, 8, buffer.data(), buffer.size, &needed));
    EXPECT_EQ(DevModeBytes(buffer.As<plat::PRINTER_INFO_8W>()->pDevMode), changed.bytes());
    plat::FORM_INFO_1W form{plat::FORM_USER, text_(u"shared form"), {1000, 1000}, {0, 0, 1000, 1000}};
    // The second machine knows the form if it refuses to add it again; the other letter case shows
    // that it compares names as the first does.
    EXPECT_FALSE(second.AddFormW(handle, 1, reinterpret_cast<uint8_t*>(&form)));
    // Read from the second machine's own system interface, as plat::GetLastError answers for the
    // machine the fixture opened.
    EXPECT_EQ(other->platform().system->GetLastError(), plat::ERROR_FILE_EXISTS);
    char16_t name[260];
    uint32_t size = 260;
    ASSERT_TRUE(second.GetDefaultPrinterW(name, &size));
    // The first printer added became the user's default, and the choice is visible here as well.
    EXPECT_EQ(std::u16string(name), u"Printer One");

    // A handle belongs to the spooler that gave it.
    EXPECT_FALSE(second.DeletePrinter(first));
    EXPECT_EQ(other->platform().system->GetLastError(), plat::ERROR_INVALID_HANDLE);

    // The second deletes the printer; the first's handle is left pointing at nothing.
    second.ClosePrinter(handle);
    plat::PRINTER_DEFAULTSW all{nullptr, nullptr, plat::PRINTER_ALL_ACCESS};
    ASSERT_TRUE(second.OpenPrinterW(u"Printer One", &handle, &all));
    ASSERT_TRUE(second.DeletePrinter(handle));
    second.ClosePrinter(handle);
    EXPECT_EQ(PrinterNames(), std::vector<std::u16string>{});
    EXPECT_FALSE(spooler().GetPrinterW(first, 2, nullptr, 0, &needed));
    // The handle itself is still known, or the error would be that of an invalid handle. What is
    // gone is the printer behind it.
    EXPECT_EQ(LastError(), plat::ERROR_INVALID_PRINTER_NAME);
    // A printer made again under the name is a new printer for old handles.
    ASSERT_TRUE(AddPrinter(u"Printer One"));
    // A handle is bound to the printer it was opened on and not to the name. Otherwise an old
    // handle with full access would suddenly act on a printer made later.
    EXPECT_FALSE(spooler().GetPrinterW(first, 2, nullptr, 0, &needed));
    EXPECT_EQ(LastError(), plat::ERROR_INVALID_PRINTER_NAME);
    // Closing must work even then, so that the caller can let go of it.
    EXPECT_TRUE(spooler().ClosePrinter(first));
}

TEST_F(SimSpoolerTest, DamagedStateIsReportedAndKept) {
    Scene();
    const std::string path = machineFolder() + "/spooler/printers.ini";
    // An entry without a name, which no spooler call would write. The rest of it is well formed.
    const std::string damaged = "[printer.1]\r\nid=\"1\"\r\nport=\"LPT1:\"\r\n";
    ASSERT_TRUE(plat::sim::WriteHostFileAtomic(path, damaged));
    uint32_t needed = 0;
    uint32_t returned = 0;
    EXPECT_FALSE(
        spooler().EnumPrintersW(plat::PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(LastError(), 13u);
    // Adding a printer has to rewrite this file, so it must stop at the damage. Going on with what
    // could be read would drop the damaged entry for good.
    EXPECT_FALSE(AddPrinter(u"Printer Two"));
    EXPECT_EQ(LastError(), 13u);
    std::string after;
    ASSERT_TRUE(plat::sim::ReadHostFile(path, &after));
    // Compared byte for byte: the content is neither repaired nor replaced.
    EXPECT_EQ(after, damaged);
    std::string log;
    plat::sim::ReadHostFile(machineFolder() + "/debug.log", &log);
    // The message names the file, the section and the key, which is what someone needs to find the
    // damage by hand.
    EXPECT_NE(log.find("printers.ini [printer.1] name is missing"), std::string::npos) << log;
}

TEST_F(SimSpoolerTest, TextsSurviveTheStateFiles) {
    Scene();
    // Blanks at the ends, quotes, backslashes, line breaks and characters beyond Windows-1252.
    plat::PRINTER_INFO_2W info = PrinterInfo(u" \"Druck\u00e9r\" \u0416 ");
    // A line break or a quote written as it is would end the value early in a state file, so these
    // have to be escaped on writing and restored on reading.
    info.pComment = text_(u"line one\r\nline \\two\\ \"quoted\"");
    // Only blanks: a reader that trims its values would return an empty text.
    info.pLocation = text_(u"  ");
    const plat::Handle handle = Add(info);
    ASSERT_NE(handle, nullptr) << LastError();
    Buffer buffer = Fetch([&](uint8_t* data, uint32_t size, uint32_t* needed) {
        return spooler().GetPrinterW(handle, 2, data, size, needed);
    });
    spooler().ClosePrinter(handle);
    const auto* printer = buffer.As<plat::PRINTER_INFO_2W>();
    EXPECT_EQ(std::u16string(printer->pPrinterName), u" \"Druck\u00e9r\" \u0416 ");
    EXPECT_EQ(std::u16string(printer->pComment), u"line one\r\nline \\two\\ \"quoted\"");
    EXPECT_EQ(std::u16string(printer->pLocation), u"  ");
    // No separator file was given, and it has to come back as null. An empty string would be a
    // different answer to a caller that tests the pointer.
    EXPECT_EQ(printer->pSepFile, nullptr);
}

// ---- device modes ----

TEST_F(SimSpoolerTest, NewPrinterTakesTheDriversDefaultDeviceMode) {
    Scene();
    const std::u16string longName = u"A printer whose name is longer than thirty-one characters";
    ASSERT_TRUE(AddPrinter(longName));
    const std::vector<uint8_t> bytes = GetDevMode(longName.c_str(), 8);
    // Must hold before the copy below, which takes the full public part from these bytes.
    ASSERT_GE(bytes.size(), sizeof(plat::DEVMODEW));
    plat::DEVMODEW dm;
    std::memcpy(&dm, bytes.data(), sizeof dm);
    // The field has 32 characters including its terminator, so 31 of the name are left. The
    // printer itself keeps the long name, under which it was just opened.
    EXPECT_EQ(std::u16string(dm.dmDeviceName), longName.substr(0, 31));
    EXPECT_EQ(dm.dmSpecVersion, 0x401);
    EXPECT_EQ(dm.dmSize, 220);
    EXPECT_GT(dm.dmDriverExtra, 0);
    // Public and private part together make up all that is returned.
    EXPECT_EQ(bytes.size(), 220u + dm.dmDriverExtra);
    const uint32_t wanted = plat::DM_ORIENTATION | plat::DM_PAPERSIZE | plat::DM_PRINTQUALITY |
                            plat::DM_YRESOLUTION | plat::DM_COLOR | plat::DM_FORMNAME;
    // Requires each of the listed bits and allows others beside them.
    EXPECT_EQ(dm.dmFields & wanted, wanted);
    EXPECT_EQ(dm.dmOrientation, plat::DMORIENT_PORTRAIT);
    EXPECT_EQ(dm.dmPaperSize, plat::DMPAPER_LETTER);
    EXPECT_EQ(dm.dmPrintQuality, 300);
    EXPECT_EQ(dm.dmYResolution, 300);
    EXPECT_EQ(dm.dmColor, plat::DMCOLOR_MONOCHROME);
    EXPECT_EQ(std::u16string(dm.dmFormName), u"Letter");
}

TEST_F(SimSpoolerTest, DeviceModesRoundTripWithTheirPrivateBytes) {
    Scene();
    // One given to AddPrinterW, with private bytes of its own length.
    std::vector<uint8_t> given(sizeof(plat::DEVMODEW) + 5);
    plat::DEVMODEW dm{};
    dm.dmSpecVersion = plat::DM_SPECVERSION;
    dm.dmSize = sizeof dm;
    dm.dmDriverExtra = 5;
    dm.dmFields = plat::DM_PAPERSIZE | plat::DM_COLOR;
    dm.dmPaperSize = plat::DMPAPER_A4;
    dm.dmColor = plat::DMCOLOR_COLOR;
    dm.dmLogPixels = 7;
    // Members that this mode does not mark as used in dmFields. The comparison below covers them
    // too, so the spooler may not clear or correct them.
    dm.dmPanningHeight = 0xDEADBEEF;
    std::memcpy(given.data(), &dm, sizeof dm);
    for (size_t i = 0; i < 5; ++i) {
        given[sizeof dm + i] = static_cast<uint8_t>(0xF0 + i);
    }
    OwnDevMode own(given);
    plat::PRINTER_INFO_2W info = PrinterInfo(u"Given");
    info.pDevMode = own.get();
    const plat::Handle handle = Add(info);
    ASSERT_NE(handle, nullptr) << LastError();
    spooler().ClosePrinter(handle);
    // Compared as bytes, so the lengths, the unused members and the private part from 0xF0 to 0xF4
    // are all covered.
    EXPECT_EQ(GetDevMode(u"Given", 8), given);

    // SetPrinterW at both levels stores every member and private byte as given.
    for (uint32_t level : {8u, 9u}) {
        SCOPED_TRACE(level);
        OwnDevMode changed(GetDevMode(u"Printer One", level));
        std::vector<uint8_t> bytes = changed.bytes();
        // There must be at least one private byte, since the first of them is changed below.
        ASSERT_GT(bytes.size(), sizeof(plat::DEVMODEW));
        // Gives 608 at level 8 and 609 at level 9, so a value left from the first round cannot
        // satisfy the second.
        changed.get()->dmPrintQuality = static_cast<int16_t>(600 + level);
        changed.get()->dmReserved2 = 0x12345678;
        // Flips all bits of the first private byte, which therefore differs from what was stored
        // whatever it was.
        reinterpret_cast<uint8_t*>(changed.get())[sizeof(plat::DEVMODEW)] ^= 0xFF;
        ASSERT_TRUE(SetDevMode(u"Printer One", level, changed.get())) << LastError();
        EXPECT_EQ(GetDevMode(u"Printer One", level), changed.bytes());
    }
}

TEST_F(SimSpoolerTest, InconsistentDeviceModesAreRefused) {
    Scene();
    const std::vector<uint8_t> before = GetDevMode(u"Printer One", 8);
    struct Case {
        const char* name;
        uint16_t specVersion;
        uint16_t size;
    } cases[] = {
        {"smaller than the public part", plat::DM_SPECVERSION, 219},
        {"the size of an older dmSpecVersion", 0x0320, 156},
        {"larger than the 0x401 layout has", plat::DM_SPECVERSION, 224},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 300 zeroed bytes, more than the largest size claimed, so reading by dmSize stays within
        // the storage.
        OwnDevMode bad(std::vector<uint8_t>(300));
        bad.get()->dmSpecVersion = c.specVersion;
        bad.get()->dmSize = c.size;
        EXPECT_FALSE(SetDevMode(u"Printer One", 8, bad.get()));
        EXPECT_EQ(LastError(), plat::ERROR_INVALID_PARAMETER);
    }
    // At level 8 there has to be a device mode. Only the per-user level takes null, where it has a
    // meaning of its own.
    EXPECT_FALSE(SetDevMode(u"Printer One", 8, nullptr));
    EXPECT_EQ(LastError(), plat::ERROR_INVALID_PARAMETER);
    // Covers all four refusals: none of them may have stored anything.
    EXPECT_EQ(GetDevMode(u"Printer One", 8), before);
}

TEST_F(SimSpoolerTest, PerUserDeviceModeStartsAsACopyAndThenGoesItsOwnWay) {
    Scene();
    const std::vector<uint8_t> original = GetDevMode(u"Printer One", 8);
    // This reading matters for what follows: it gives the user a copy of their own. A user who
    // first reads later gets the global mode of that time, as Guest does below.
    EXPECT_EQ(GetDevMode(u"Printer One", 9), original);

    // The global one changes after the user's first reading: the user keeps the copy.
    OwnDevMode global(original);
    global.get()->dmColor = plat::DMCOLOR_COLOR;
    ASSERT_TRUE(SetDevMode(u"Printer One", 8, global.get()));
    EXPECT_EQ(GetDevMode(u"Printer One", 9), original);

    // The user's own change leaves the global one alone.
    OwnDevMode mine(original);
    mine.get()->dmOrientation = plat::DMORIENT_LANDSCAPE;
    // From here on three different modes are in play: the original in portrait and monochrome, the
    // global one in colour, and the user's own in landscape. A mix-up of levels therefore shows in
    // the comparison.
    ASSERT_TRUE(SetDevMode(u"Printer One", 9, mine.get()));
    EXPECT_EQ(GetDevMode(u"Printer One", 9), mine.bytes());
    EXPECT_EQ(GetDevMode(u"Printer One", 8), global.bytes());

    // Another user starts from the global one as it is now.
    SetMachineConfig(u"session", u"user", u"Guest");
    EXPECT_EQ(GetDevMode(u"Printer One", 9), global.bytes());
    SetMachineConfig(u"session", u"user", u"Owner");
    // Switching users and back must not lose the first user's mode, so it is kept by user and not
    // by session.
    EXPECT_EQ(GetDevMode(u"Printer One", 9), mine.bytes());

    // No device mode at level 9 gives up the user's own one.
    ASSERT_TRUE(SetDevMode(u"Printer One", 9, nullptr));
    EXPECT_EQ(GetDevMode(u"Printer One", 9), global.bytes());

    // A printer made again under the name starts afresh.
    ASSERT_TRUE(SetDevMode(u"Printer One", 9, mine.get()));
    const plat::Handle handle = Open(u"Printer One", plat::PRINTER_ALL_ACCESS);
    ASSERT_TRUE(spooler().DeletePrinter(handle));
    spooler().ClosePrinter(handle);
    ASSERT_TRUE(AddPrinter(u"Printer One"));
    // Neither the user's landscape mode nor the changed global colour may reappear; both levels
    // are back at the driver's default.
    EXPECT_EQ(GetDevMode(u"Printer One", 9), GetDevMode(u"Printer One", 8));
    EXPECT_EQ(GetDevMode(u"Printer One", 8), original);
}

// ---- the default printer ----

TEST_F(SimSpoolerTest, DefaultPrinterFollowsTheRules) {
    PlaceDriverFiles();
    ASSERT_TRUE(AddDriver(u"Test Driver"));
    // With no name the call asks the spooler to choose a printer. Having none to choose from still
    // counts as success and sets no default.
    EXPECT_TRUE(spooler().SetDefaultPrinterW(nullptr));  // nothing to choose from
    EXPECT_EQ(Default(), u"");

    ASSERT_TRUE(AddPrinter(u"First"));
    ASSERT_TRUE(AddPrinter(u"Second"));
    ASSERT_TRUE(AddPrinter(u"Third"));
    EXPECT_EQ(Default(), u"First");  // the first printer added, and it stays so

    EXPECT_FALSE(spooler().SetDefaultPrinterW(u"Fourth"));
    EXPECT_EQ(LastError(), plat::ERROR_INVALID_PRINTER_NAME);
    // The name is found in any letter case, and the default reads back in the spelling the printer
    // was made with.
    EXPECT_TRUE(spooler().SetDefaultPrinterW(u"THIRD"));
    EXPECT_EQ(Default(), u"Third");
    EXPECT_TRUE(spooler().SetDefaultPrinterW(u""));  // a default exists: it is kept
    EXPECT_EQ(Default(), u"Third");

    // Sizes in characters with the terminator.
    char16_t name[8] = {};
    // One too few: "Third" has 5 characters and needs 6 with its terminator. The call fails and
    // puts the needed number in size.
    uint32_t size = 5;
    EXPECT_FALSE(spooler().GetDefaultPrinterW(name, &size));
    EXPECT_EQ(LastError(), plat::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 6u);
    size = 0;
    // Asking with no buffer reports the same number, and the value left in size is then right for
    // the real call.
    EXPECT_FALSE(spooler().GetDefaultPrinterW(nullptr, &size));
    EXPECT_EQ(size, 6u);
    EXPECT_TRUE(spooler().GetDefaultPrinterW(name, &size));
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::u16string(name), u"Third");

    // Each user has their own; a user without one gets the first printer from no name.
    SetMachineConfig(u"session", u"user", u"Guest");
    EXPECT_EQ(Default(), u"");
    // The same call kept Owner's default above. It chooses only where the user has none, and then
    // takes the first printer.
    EXPECT_TRUE(spooler().SetDefaultPrinterW(nullptr));
    EXPECT_EQ(Default(), u"First");
    SetMachineConfig(u"session", u"user", u"Owner");
    EXPECT_EQ(Default(), u"Third");

    // Deleting the default moves it to a printer that is left, then to none; deleting another printer
    // leaves the default alone.
    auto remove = [&](const char16_t* printer) {
        // Full access is needed to delete. The default is looked up afterwards through the names
        // that are left.
        const plat::Handle handle = Open(printer, plat::PRINTER_ALL_ACCESS);
        ASSERT_TRUE(spooler().DeletePrinter(handle));
        spooler().ClosePrinter(handle);
    };
    remove(u"Third");
    const std::u16string moved = Default();
    // Which of the two takes over is left open; the steps below go by the one found.
    EXPECT_TRUE(moved == u"First" || moved == u"Second") << Utf8(moved);
    // Deletes the printer that is not the default, to show that the default then stays where it
    // is.
    remove(moved == u"First" ? u"Second" : u"First");
    EXPECT_EQ(Default(), moved);
    remove(moved.c_str());
    EXPECT_EQ(PrinterNames(), std::vector<std::u16string>{});
    EXPECT_EQ(Default(), u"");
    SetMachineConfig(u"session", u"user", u"Guest");
    // Guest had chosen First, which was deleted while Owner was the current user. A deletion must
    // therefore clear other users' choices as well.
    EXPECT_EQ(Default(), u"");
}

// ---- forms ----

TEST_F(SimSpoolerTest, FormsBelongToThePrintServer) {
    Scene();
    ASSERT_TRUE(AddPrinter(u"Printer Two"));
    // Three kinds of handle: a printer with full access, the server itself, and another printer
    // for use only. Forms added through one must be known through the others.
    const plat::Handle one = Open(u"Printer One", plat::PRINTER_ALL_ACCESS);
    const plat::Handle server = Open(nullptr);
    const plat::Handle two = Open(u"Printer Two");
    EXPECT_TRUE(AddForm(one, u"A0 (841 x 1189 mm)", 841000, 1189000));
    // The name is taken although this is another printer and another spelling, so there is one
    // list of forms for the whole server.
    EXPECT_FALSE(AddForm(two, u"a0 (841 X 1189 MM)"));
    EXPECT_EQ(LastError(), plat::ERROR_FILE_EXISTS);
    EXPECT_TRUE(AddForm(server, u"Square 64 x  64 mm", 64000, 64000));
    // Built-in forms count as existing as well, though they were not added by anyone.
    EXPECT_FALSE(AddForm(one, u"Letter"));
    EXPECT_EQ(LastError(), plat::ERROR_FILE_EXISTS);
    for (plat::Handle h : {one, server, two}) {
        spooler().ClosePrinter(h);
    }
    std::string stored;
    ASSERT_TRUE(plat::sim::ReadHostFile(machineFolder() + "/spooler/forms.ini", &stored));
    EXPECT_NE(stored.find("name=\"A0 (841 x 1189 mm)\""), std::string::npos);
    EXPECT_NE(stored.find("width=\"841000\""), std::string::npos);
    // The two blanks before the second 64 must be stored as they are. Collapsing them would make
    // it another form name.
    EXPECT_NE(stored.find("name=\"Square 64 x  64 mm\""), std::string::npos);
}

}  // namespace

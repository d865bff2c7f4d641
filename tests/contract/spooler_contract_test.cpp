// What the programs rely on from the print spooler, the same on Windows and on the simulated machine.
//
// Under Wine the test shares the prefix's spooler with whatever else is there: it adds its own monitor,
// driver and printer under names of its own, removes them (and the files it placed) before and after
// each test, and asks nothing of printers it did not add. Where Wine answers otherwise than Windows, the
// row says what Wine does and holds Wine to that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/contract/env.h"
#include "tests/contract/spooler_env.h"

namespace {

using namespace plat;

constexpr char16_t kEnv[] = u"Windows NT x86";
constexpr char16_t kMonitor[] = u"Contract Test Monitor";
constexpr char16_t kMonitorLibrary[] = u"ctmon.dll";
constexpr char16_t kDriver[] = u"Contract Test Driver";
constexpr char16_t kPrinter[] = u"Contract Test Printer";
constexpr char16_t kComment[] = u"left by the spooler contract test";
constexpr char16_t kLocation[] = u"nowhere";
// The driver's files, placed in the driver folder; the spooler copies them into its version folder.
const char16_t* const kDriverFiles[] = {u"ctdrv.dll", u"ct.gpd", u"ctui.dll", u"ct.hlp", u"ct.ini"};

constexpr uint32_t kUntouched = 0xDEADBEEF;  // a last error no call sets
constexpr uint32_t kPrinterEnumIcon8 = 0x00800000;

std::string Show(const char16_t* text) {
    return text != nullptr ? ::testing::PrintToString(std::u16string(text)) : "(null)";
}

// Paths of Windows are the same whatever their letter case (Wine writes them in lower case).
bool SamePath(const std::u16string& one, const std::u16string& other) {
    return plat::text().lstrcmpiW(one.c_str(), other.c_str()) == 0;
}

// A buffer aligned for the records the spooler packs into it.
struct Buffer {
    std::vector<uint64_t> words;
    uint32_t size = 0;
    explicit Buffer(uint32_t bytes = 0) : words(bytes / 8 + 1), size(bytes) {}
    uint8_t* data() { return reinterpret_cast<uint8_t*>(words.data()); }
    template <typename Record>
    const Record& As() const {
        return *reinterpret_cast<const Record*>(words.data());
    }
};

// The members of a texts' list (terminated names closed by an empty one); none for a null list.
std::vector<std::u16string> ListOf(const char16_t* list) {
    std::vector<std::u16string> names;
    while (list != nullptr && *list != 0) {
        names.emplace_back(list);
        list += names.back().size() + 1;
    }
    return names;
}

class SpoolerContract : public contract::PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        char16_t folder[260] = {};
        const uint32_t length = files().GetSystemDirectoryW(folder, 260);
        ASSERT_GT(length, 0u);
        ASSERT_LT(length, 260u);
        systemFolder_ = std::u16string(folder, length);
        // Wine's own configuration program lies in every Wine prefix and on no Windows.
        underWine_ =
            files().GetFileAttributesW((systemFolder_ + u"\\winecfg.exe").c_str()) != INVALID_FILE_ATTRIBUTES;
        driverFolder_ = DriverDirectory(nullptr, nullptr);
        ASSERT_FALSE(driverFolder_.empty()) << GetLastError();
        defaultBefore_ = DefaultPrinter();
        ready_ = true;
        RemoveWhatTheTestAdds();
    }

    void TearDown() override {
        if (printer_ != nullptr) {
            spooler().ClosePrinter(printer_);
        }
        if (ready_) {
            RemoveWhatTheTestAdds();
            // A printer added where there was a default may have taken its place.
            if (!defaultBefore_.empty() && DefaultPrinter() != defaultBefore_) {
                spooler().SetDefaultPrinterW(defaultBefore_.c_str());
            }
        }
        PlatformTest::TearDown();
    }

    // Everything is looked up by its name and removed when there; failures are of no interest here.
    void RemoveWhatTheTestAdds() {
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        Handle printer = nullptr;
        if (spooler().OpenPrinterW(kPrinter, &printer, &all) && printer != nullptr) {
            spooler().DeletePrinter(printer);
            spooler().ClosePrinter(printer);
        }
        spooler().DeletePrinterDriverW(nullptr, kEnv, kDriver);
        spooler().DeleteMonitorW(nullptr, kEnv, kMonitor);
        for (const char16_t* name : kDriverFiles) {
            files().DeleteFileW((driverFolder_ + u"\\" + name).c_str());
            files().DeleteFileW((driverFolder_ + u"\\3\\" + name).c_str());
        }
        files().DeleteFileW(MonitorLibraryPath().c_str());
    }

    std::u16string MonitorLibraryPath() const { return systemFolder_ + u"\\" + kMonitorLibrary; }

    bool AddMonitor(const char16_t* environment = kEnv) {
        MONITOR_INFO_2W info{Writable(kMonitor), environment != nullptr ? Writable(environment) : nullptr,
                             Writable(kMonitorLibrary)};
        return spooler().AddMonitorW(nullptr, 2, reinterpret_cast<uint8_t*>(&info));
    }

    // The driver folder of an environment; empty when the call fails.
    static std::u16string DriverDirectory(const char16_t* server, const char16_t* environment,
                                          uint32_t* neededOut = nullptr) {
        Buffer buffer(1040);
        uint32_t needed = 0;
        if (!spooler().GetPrinterDriverDirectoryW(server, environment, 1, buffer.data(), buffer.size,
                                                  &needed)) {
            return std::u16string();
        }
        if (neededOut != nullptr) {
            *neededOut = needed;
        }
        return std::u16string(&buffer.As<char16_t>());
    }

    static std::u16string DefaultPrinter() {
        char16_t name[260] = {};
        uint32_t size = 260;
        return spooler().GetDefaultPrinterW(name, &size) ? std::u16string(name) : std::u16string();
    }

    void AddDriver() {
        for (const char16_t* name : kDriverFiles) {
            ASSERT_TRUE(contract::WriteBytes(driverFolder_ + u"\\" + name, "contract test driver file\n"));
        }
        DRIVER_INFO_3W info{};
        info.cVersion = 3;
        info.pName = Writable(kDriver);
        info.pEnvironment = Writable(kEnv);
        info.pDriverPath = Writable(kDriverFiles[0]);
        info.pDataFile = Writable(kDriverFiles[1]);
        info.pConfigFile = Writable(kDriverFiles[2]);
        info.pHelpFile = Writable(kDriverFiles[3]);
        std::u16string dependents = kDriverFiles[4];
        dependents.append(2, u'\0');
        info.pDependentFiles = Writable(dependents);
        info.pDefaultDataType = Writable(u"RAW");
        ASSERT_TRUE(
            spooler().AddPrinterDriverExW(nullptr, 3, reinterpret_cast<uint8_t*>(&info), APD_COPY_NEW_FILES))
            << GetLastError();
    }

    // The driver and a printer on it; the printer is opened for use.
    void AddPrinter() {
        ASSERT_NO_FATAL_FAILURE(AddDriver());
        PRINTER_INFO_2W info{};
        info.pPrinterName = Writable(kPrinter);
        info.pPortName = Writable(u"LPT1:");
        info.pDriverName = Writable(kDriver);
        info.pComment = Writable(kComment);
        info.pLocation = Writable(kLocation);
        info.pPrintProcessor = Writable(u"WinPrint");
        info.pDatatype = Writable(u"RAW");  // Wine cannot open a printer made without one
        const Handle added = spooler().AddPrinterW(nullptr, 2, reinterpret_cast<uint8_t*>(&info));
        ASSERT_NE(added, nullptr) << GetLastError();
        spooler().ClosePrinter(added);
        ASSERT_TRUE(spooler().OpenPrinterW(kPrinter, &printer_, nullptr)) << GetLastError();
    }

    // A record fetched the way the programs fetch one: the size asked first, then a buffer of that size.
    Buffer Fetch(const std::function<bool(uint8_t*, uint32_t, uint32_t*)>& call) {
        uint32_t needed = 0;
        SetLastError(kUntouched);
        EXPECT_FALSE(call(nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_GT(needed, 0u);
        Buffer buffer(needed);
        uint32_t again = 0;
        EXPECT_TRUE(call(buffer.data(), buffer.size, &again)) << GetLastError();
        EXPECT_EQ(again, needed);
        return buffer;
    }
    // A listing fetched the same way; a listing with nothing in it may need no buffer at all.
    Buffer List(const std::function<bool(uint8_t*, uint32_t, uint32_t*)>& call) {
        uint32_t needed = 0;
        SetLastError(kUntouched);
        if (call(nullptr, 0, &needed)) {
            EXPECT_EQ(needed, 0u);
            return Buffer();
        }
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        Buffer buffer(needed);
        uint32_t again = 0;
        EXPECT_TRUE(call(buffer.data(), buffer.size, &again)) << GetLastError();
        EXPECT_EQ(again, needed);
        return buffer;
    }
    Buffer Printer(uint32_t level) {
        return Fetch([&](uint8_t* data, uint32_t size, uint32_t* needed) {
            return spooler().GetPrinterW(printer_, level, data, size, needed);
        });
    }
    Buffer Driver(uint32_t level, const char16_t* environment = nullptr) {
        return Fetch([&](uint8_t* data, uint32_t size, uint32_t* needed) {
            return spooler().GetPrinterDriverW(printer_, environment, level, data, size, needed);
        });
    }

    char16_t* Writable(std::u16string text) {
        texts_.push_back(std::move(text));
        return texts_.back().data();
    }

    std::u16string systemFolder_;
    std::u16string driverFolder_;
    std::u16string defaultBefore_;
    bool underWine_ = false;
    bool ready_ = false;
    Handle printer_ = nullptr;          // opened by AddPrinter, closed after the test
    std::deque<Buffer> kept_;           // listings whose records a test still reads
    std::deque<std::u16string> texts_;  // their characters stay where they are as more are added
};

TEST_F(SpoolerContract, EmptyEnvironmentIsTheLocalOneAndWindows40IsKnown) {
    const struct {
        const char* what;
        const char16_t* server;
        const char16_t* environment;
        const char16_t* folder;
    } known[] = {
        {"no environment", nullptr, nullptr, u"\\spool\\drivers\\w32x86"},
        {"the local one", nullptr, kEnv, u"\\spool\\drivers\\w32x86"},
        {"an empty environment", nullptr, u"", u"\\spool\\drivers\\w32x86"},
        {"an empty server and environment", u"", u"", u"\\spool\\drivers\\w32x86"},
        {"an empty server", u"", nullptr, u"\\spool\\drivers\\w32x86"},
        {"Windows 4.0 in any letter case", nullptr, u"windowS 4.0", u"\\spool\\drivers\\win40"},
    };
    for (const auto& c : known) {
        SCOPED_TRACE(c.what);
        uint32_t needed = 0;
        const std::u16string folder = DriverDirectory(c.server, c.environment, &needed);
        ASSERT_FALSE(folder.empty()) << GetLastError();
        EXPECT_TRUE(SamePath(folder, systemFolder_ + c.folder)) << Show(folder.c_str());
        EXPECT_EQ(needed, (folder.size() + 1) * sizeof(char16_t));
    }
    EXPECT_EQ(DriverDirectory(nullptr, u"Windows 3.11 x86"), u"");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ENVIRONMENT);

    // A driver of the local environment is not one of Windows 4.0; an empty environment finds it.
    ASSERT_NO_FATAL_FAILURE(AddDriver());
    SetLastError(kUntouched);
    EXPECT_FALSE(spooler().DeletePrinterDriverW(nullptr, u"Windows 4.0", kDriver));
    // Wine fails without setting the last error, as it does for every driver it does not know.
    EXPECT_EQ(GetLastError(), underWine_ ? kUntouched : ERROR_UNKNOWN_PRINTER_DRIVER);
    EXPECT_TRUE(spooler().DeletePrinterDriverW(nullptr, u"", kDriver)) << GetLastError();
}

TEST_F(SpoolerContract, MonitorsAndTheLastErrorsTheyLeave) {
    // No record: the call fails and leaves the last error alone.
    SetLastError(kUntouched);
    EXPECT_FALSE(spooler().AddMonitorW(nullptr, 2, nullptr));
    EXPECT_EQ(GetLastError(), kUntouched);

    // Success sets the last error to 0, whatever it was.
    ASSERT_TRUE(contract::PlaceMonitorLibrary(MonitorLibraryPath()));
    SetLastError(kUntouched);
    ASSERT_TRUE(AddMonitor()) << GetLastError();
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    SetLastError(kUntouched);
    EXPECT_FALSE(AddMonitor(u""));  // the local environment again
    EXPECT_EQ(GetLastError(), ERROR_PRINT_MONITOR_ALREADY_INSTALLED);

    // No monitor name, in every environment that means the local one.
    for (const char16_t* environment : {static_cast<const char16_t*>(nullptr), u"", kEnv}) {
        for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u""}) {
            SCOPED_TRACE(Show(environment) + " " + Show(name));
            SetLastError(kUntouched);
            EXPECT_FALSE(spooler().DeleteMonitorW(nullptr, environment, name));
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        }
    }

    // An empty environment deletes the local monitor, and then finds none.
    EXPECT_TRUE(spooler().DeleteMonitorW(nullptr, u"", kMonitor)) << GetLastError();
    EXPECT_FALSE(spooler().DeleteMonitorW(nullptr, u"", kMonitor));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINT_MONITOR);
}

TEST_F(SpoolerContract, AMonitorsPortsAreListedWhileItIsRegistered) {
    // The names of the ports listed at a level, and at level 2 the port's monitor is named.
    const auto ports = [&](uint32_t level) {
        uint32_t returned = 0;
        const Buffer buffer = List([&](uint8_t* data, uint32_t size, uint32_t* needed) {
            return spooler().EnumPortsW(nullptr, level, data, size, needed, &returned);
        });
        std::vector<std::u16string> names;
        for (uint32_t i = 0; i < returned; ++i) {
            if (level == 1) {
                names.emplace_back((&buffer.As<PORT_INFO_1W>())[i].pName);
            } else {
                const PORT_INFO_2W& port = (&buffer.As<PORT_INFO_2W>())[i];
                names.emplace_back(port.pPortName);
                EXPECT_NE(port.pMonitorName, nullptr) << Show(port.pPortName);
            }
        }
        return names;
    };
    const auto has = [](const std::vector<std::u16string>& names) {
        return std::find(names.begin(), names.end(), contract::kMonitorPort) != names.end();
    };
    EXPECT_FALSE(has(ports(1)));
    ASSERT_TRUE(contract::PlaceMonitorLibrary(MonitorLibraryPath()));
    ASSERT_TRUE(AddMonitor()) << GetLastError();
    EXPECT_TRUE(has(ports(1)));
    EXPECT_TRUE(has(ports(2)));
    uint32_t needed = 0;
    uint32_t returned = 0;
    EXPECT_FALSE(spooler().EnumPortsW(nullptr, 3, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);

    ASSERT_TRUE(spooler().DeleteMonitorW(nullptr, kEnv, kMonitor)) << GetLastError();
    EXPECT_FALSE(has(ports(2)));
}

TEST_F(SpoolerContract, DriversAreListedAtEachLevelOfTheirEnvironment) {
    // The records of the drivers listed at a level; every level's record begins with level 1's name.
    const auto drivers = [&](uint32_t level, const char16_t* environment) {
        uint32_t returned = 0;
        Buffer buffer = List([&](uint8_t* data, uint32_t size, uint32_t* needed) {
            return spooler().EnumPrinterDriversW(nullptr, environment, level, data, size, needed, &returned);
        });
        std::vector<DRIVER_INFO_3W> found;  // level 3's members, as far as the level has them
        for (uint32_t i = 0; i < returned; ++i) {
            DRIVER_INFO_3W info{};
            if (level == 1) {
                info.pName = (&buffer.As<DRIVER_INFO_1W>())[i].pName;
            } else if (level == 2) {
                std::memcpy(&info, &(&buffer.As<DRIVER_INFO_2W>())[i], sizeof(DRIVER_INFO_2W));
            } else {
                info = (&buffer.As<DRIVER_INFO_3W>())[i];
            }
            if (std::u16string(info.pName) == kDriver) {
                found.push_back(info);
            }
        }
        kept_.push_back(std::move(buffer));  // the records point into its words
        return found;
    };
    ASSERT_NO_FATAL_FAILURE(AddDriver());
    EXPECT_EQ(drivers(1, nullptr).size(), 1u);
    const std::vector<DRIVER_INFO_3W> two = drivers(2, u"");
    ASSERT_EQ(two.size(), 1u);
    EXPECT_TRUE(SamePath(two[0].pDataFile, driverFolder_ + u"\\3\\ct.gpd")) << Show(two[0].pDataFile);
    const std::vector<DRIVER_INFO_3W> three = drivers(3, kEnv);
    ASSERT_EQ(three.size(), 1u);
    EXPECT_TRUE(SamePath(three[0].pHelpFile, driverFolder_ + u"\\3\\ct.hlp")) << Show(three[0].pHelpFile);
    EXPECT_EQ(ListOf(three[0].pDependentFiles).size(), 1u);
    EXPECT_EQ(Show(three[0].pDefaultDataType), Show(u"RAW"));
    EXPECT_TRUE(drivers(3, u"Windows 4.0").empty());

    ASSERT_TRUE(spooler().DeletePrinterDriverW(nullptr, kEnv, kDriver)) << GetLastError();
    EXPECT_TRUE(drivers(1, kEnv).empty());
}

TEST_F(SpoolerContract, ListingThatFindsNoPrinterSetsTheLastErrorToZero) {
    // The prefix under Wine may hold printers: a listing that finds some only has to ask for a buffer.
    for (uint32_t flags : {PRINTER_ENUM_LOCAL, PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS}) {
        SCOPED_TRACE(flags);
        uint32_t needed = 99;
        uint32_t returned = 99;
        SetLastError(kUntouched);
        if (spooler().EnumPrintersW(flags, nullptr, 2, nullptr, 0, &needed, &returned)) {
            EXPECT_EQ(needed, 0u);
            EXPECT_EQ(returned, 0u);
            EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        } else {
            // Only right when there are printers: the buffer asked for must list some.
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
            ASSERT_GT(needed, 0u);
            std::vector<uint8_t> buffer(needed);
            ASSERT_TRUE(spooler().EnumPrintersW(flags, nullptr, 2, buffer.data(), needed, &needed, &returned))
                << GetLastError();
            EXPECT_GT(returned, 0u);
        }
    }
}

TEST_F(SpoolerContract, PrintServerOpensOnlyForTheAccessItGrants) {
    const struct {
        const char* what;
        bool withDefaults;
        uint32_t access;
    } granted[] = {
        {"no defaults", false, 0},
        {"enumerate", true, SERVER_ACCESS_ENUMERATE},
        {"everything an administrator may", true, SERVER_ALL_ACCESS},
    };
    for (const auto& c : granted) {
        SCOPED_TRACE(c.what);
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, c.access};
        Handle server = nullptr;
        ASSERT_TRUE(spooler().OpenPrinterW(nullptr, &server, c.withDefaults ? &defaults : nullptr))
            << GetLastError();
        EXPECT_NE(server, nullptr);
        EXPECT_TRUE(spooler().ClosePrinter(server));
    }

    PRINTER_DEFAULTSW every{nullptr, nullptr, 0xFFFFFFFF};
    Handle server = nullptr;
    SetLastError(kUntouched);
    const bool opened = spooler().OpenPrinterW(nullptr, &server, &every);
    if (underWine_) {
        // Wine opens the print server whatever access is asked.
        EXPECT_TRUE(opened);
        spooler().ClosePrinter(server);
    } else {
        EXPECT_FALSE(opened);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(server, nullptr);
    }
}

TEST_F(SpoolerContract, PrinterLevelsAgreeWithLevel2) {
    ASSERT_NO_FATAL_FAILURE(AddPrinter());
    const Buffer two = Printer(2);
    const auto& full = two.As<PRINTER_INFO_2W>();
    ASSERT_EQ(std::u16string(full.pPrinterName), kPrinter);

    const Buffer one = Printer(1);
    const auto& general = one.As<PRINTER_INFO_1W>();
    EXPECT_EQ(general.Flags, kPrinterEnumIcon8);
    EXPECT_EQ(std::u16string(general.pName), kPrinter);
    EXPECT_EQ(std::u16string(general.pComment), kComment);
    // Windows describes a printer by its name, its driver and its location; Wine by its name alone.
    const std::u16string description =
        underWine_ ? std::u16string(kPrinter) : std::u16string(kPrinter) + u"," + kDriver + u"," + kLocation;
    EXPECT_EQ(std::u16string(general.pDescription), description);

    const Buffer four = Printer(4);
    const auto& brief = four.As<PRINTER_INFO_4W>();
    EXPECT_EQ(std::u16string(brief.pPrinterName), kPrinter);
    EXPECT_EQ(brief.pServerName, nullptr);  // a local printer
    EXPECT_EQ(brief.Attributes, full.Attributes);

    const Buffer five = Printer(5);
    const auto& port = five.As<PRINTER_INFO_5W>();
    EXPECT_EQ(std::u16string(port.pPrinterName), kPrinter);
    EXPECT_EQ(std::u16string(port.pPortName), std::u16string(full.pPortName));
    EXPECT_EQ(port.Attributes, full.Attributes);
    // Windows gives the spooler's defaults of 15 and 45 seconds; Wine keeps no timeouts and gives 0.
    EXPECT_EQ(port.DeviceNotSelectedTimeout, underWine_ ? 0u : 15000u);
    EXPECT_EQ(port.TransmissionRetryTimeout, underWine_ ? 0u : 45000u);
}

TEST_F(SpoolerContract, DriverLevelsAgreeWithLevel3) {
    ASSERT_NO_FATAL_FAILURE(AddPrinter());
    const Buffer three = Driver(3);
    const auto& full = three.As<DRIVER_INFO_3W>();
    ASSERT_EQ(std::u16string(full.pName), kDriver);
    const std::u16string dataFile = full.pDataFile;
    EXPECT_TRUE(SamePath(dataFile, driverFolder_ + u"\\3\\ct.gpd")) << Show(full.pDataFile);

    const Buffer one = Driver(1);
    EXPECT_EQ(std::u16string(one.As<DRIVER_INFO_1W>().pName), kDriver);

    const Buffer two = Driver(2);
    const auto& paths = two.As<DRIVER_INFO_2W>();
    EXPECT_EQ(paths.cVersion, full.cVersion);
    EXPECT_EQ(std::u16string(paths.pName), kDriver);
    EXPECT_EQ(std::u16string(paths.pEnvironment), std::u16string(full.pEnvironment));
    EXPECT_EQ(std::u16string(paths.pDriverPath), std::u16string(full.pDriverPath));
    EXPECT_EQ(std::u16string(paths.pDataFile), dataFile);
    EXPECT_EQ(std::u16string(paths.pConfigFile), std::u16string(full.pConfigFile));

    const Buffer four = Driver(4);
    const auto& more = four.As<DRIVER_INFO_4W>();
    EXPECT_EQ(more.cVersion, full.cVersion);
    EXPECT_EQ(std::u16string(more.pName), kDriver);
    EXPECT_EQ(std::u16string(more.pDataFile), dataFile);
    EXPECT_EQ(std::u16string(more.pHelpFile), std::u16string(full.pHelpFile));
    EXPECT_EQ(ListOf(more.pDependentFiles), ListOf(full.pDependentFiles));
    EXPECT_EQ(Show(more.pMonitorName), Show(full.pMonitorName));
    EXPECT_EQ(std::u16string(more.pDefaultDataType), u"RAW");
    EXPECT_EQ(ListOf(more.pszzPreviousNames), std::vector<std::u16string>{});  // null or an empty list

    // An empty environment is the local one; Windows 4.0 holds no driver of this printer.
    const Buffer local = Driver(3, u"");
    EXPECT_EQ(std::u16string(local.As<DRIVER_INFO_3W>().pDataFile), dataFile);
    uint32_t needed = 0;
    EXPECT_FALSE(spooler().GetPrinterDriverW(printer_, u"Windows 4.0", 3, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
}

}  // namespace

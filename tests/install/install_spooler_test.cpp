/*
 * Checks how the installer registers and removes its port monitor, drivers, printers and paper
 * forms, and how it tells its own printers from foreign ones. The install_ calls run against a
 * simulated spooler, and the tests then read its saved state back through Spooler(). Wrapped
 * around that spooler, RefusingSpooler makes chosen calls fail and counts them, while
 * DataFileSpooler forges the driver's data file path. Objects depend on each other in order:
 * driver files before the driver, and monitor and driver before the printer; removal runs the
 * other way. Traces, message boxes and simulated sleep time show how failures were retried and
 * reported.
 */
#include "install/install_spooler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/util_text.h"
#include "tests/install/install_fixture.h"

namespace {

using installtest::Box;
using installtest::ForwardingSpooler;
using installtest::Narrow;
using installtest::Trace;
using installtest::Utf16;
using installtest::Utf8;

// An arbitrary non-null value. SetUp stores it as the installer's main window and ExpectOneBox
// compares box owners with it, so a box shown without an owner fails the test.
const plat::Handle kMainWindow = reinterpret_cast<plat::Handle>(static_cast<uintptr_t>(0x4242));

// The operation a RefusingSpooler refuses.
enum class Refused { Driver, Printer, Deletion };

// Refuses the first refusals calls of one operation with an error, then passes them on.
class RefusingSpooler : public ForwardingSpooler {
  public:
    // With refusals at 0 nothing is refused and the object just counts calls; refused and error
    // then have no effect.
    RefusingSpooler(plat::Spooler* inner, Refused refused, int refusals, uint32_t error)
        : ForwardingSpooler(inner), refused_(refused), refusals_(refusals), error_(error) {}

    bool AddPrinterDriverExW(const char16_t* server, uint32_t level, uint8_t* info, uint32_t flags) override {
        // Counted before the refusal check, so refused attempts are included: nine refusals and
        // one success give 10.
        ++driverCalls;
        if (Refuse(Refused::Driver)) {
            return false;
        }
        return inner_->AddPrinterDriverExW(server, level, info, flags);
    }
    plat::Handle AddPrinterW(const char16_t* server, uint32_t level, uint8_t* info) override {
        ++printerCalls;
        if (Refuse(Refused::Printer)) {
            return nullptr;
        }
        return inner_->AddPrinterW(server, level, info);
    }
    // Never refused, just counted, so a test can tell whether the forms were sent once or again
    // with each printer attempt.
    bool AddFormW(plat::Handle printer, uint32_t level, uint8_t* info) override {
        ++formCalls;
        return inner_->AddFormW(printer, level, info);
    }
    bool DeletePrinter(plat::Handle printer) override {
        if (Refuse(Refused::Deletion)) {
            return false;
        }
        return inner_->DeletePrinter(printer);
    }
    // Shares its counter with DeleteMonitorW, so a count of 0 proves that neither call reached the
    // spooler.
    bool AddMonitorW(const char16_t* server, uint32_t level, uint8_t* info) override {
        ++monitorCalls;
        return inner_->AddMonitorW(server, level, info);
    }
    bool DeleteMonitorW(const char16_t* server, const char16_t* environment,
                        const char16_t* monitor) override {
        ++monitorCalls;
        return inner_->DeleteMonitorW(server, environment, monitor);
    }

    int driverCalls = 0;
    int printerCalls = 0;
    int formCalls = 0;
    int monitorCalls = 0;

  private:
    // Counts down and sets the last error, as a failing spooler call would, because the installer
    // puts that code in its traces and boxes. With refusals_ at 3, the first three matching calls
    // return true and leave 2, 1 and 0; the fourth returns false and is passed on. Calls of
    // another operation don't use up a refusal.
    bool Refuse(Refused operation) {
        if (operation != refused_ || refusals_ <= 0) {
            return false;
        }
        --refusals_;
        plat::SetLastError(error_);
        return true;
    }
    Refused refused_;
    int refusals_;
    uint32_t error_;
};

// Describes every printer's driver with one data file path.
class DataFileSpooler : public ForwardingSpooler {
  public:
    DataFileSpooler(plat::Spooler* inner, std::u16string dataFile)
        : ForwardingSpooler(inner), dataFile_(std::move(dataFile)) {}

    // Follows the usual two-step size query: a null or short buffer fails with
    // ERROR_INSUFFICIENT_BUFFER, but *needed is already set, so the caller can allocate and call
    // again. Printer handle and environment are ignored, so the same path is reported whichever
    // printer was opened. Level 3 is the one level served.
    bool GetPrinterDriverW(plat::Handle, const char16_t*, uint32_t level, uint8_t* buffer, uint32_t size,
                           uint32_t* needed) override {
        if (level != 3) {
            plat::SetLastError(plat::ERROR_INVALID_LEVEL);
            return false;
        }
        // The extra character is the terminator. "dorvo" takes (5 + 1) * 2 = 12 bytes after the
        // structure, and an empty path still takes 2.
        const size_t text = (dataFile_.size() + 1) * sizeof(char16_t);
        *needed = static_cast<uint32_t>(sizeof(plat::DRIVER_INFO_3W) + text);
        if (buffer == nullptr || size < *needed) {
            plat::SetLastError(plat::ERROR_INSUFFICIENT_BUFFER);
            return false;
        }
        // Filled in as a local and copied into the buffer at the end, so the byte buffer needs no
        // particular alignment. Fields not set here stay zero or null.
        plat::DRIVER_INFO_3W info{};
        info.cVersion = 3;
        // The text lies directly behind the structure in the caller's buffer, so the pointer is
        // good for as long as that buffer is.
        info.pDataFile = reinterpret_cast<char16_t*>(buffer + sizeof info);
        std::memcpy(buffer + sizeof info, dataFile_.c_str(), text);
        std::memcpy(buffer, &info, sizeof info);
        return true;
    }

  private:
    std::u16string dataFile_;
};

// Fixture for the spooler tests. Its helpers build up the state that the installer calls expect to
// find, and check the traces and boxes they leave.
class SpoolerObjectsTest : public installtest::InstallTest {
  protected:
    // The eight files of our drivers, in the driver folder as the file placement leaves them.
    void PutOurDriverFiles(const std::u16string& gpdFile) {
        for (const char16_t* file : {u"unidrv.dll", u"unidrv.hlp", u"unidrvui.dll", u"unires.dll",
                                     u"stdnames.gpd", u"dorvo.ini", u"dorvoui.dll", u"dorvouni.dll"}) {
            ASSERT_TRUE(HostWrite(DriverFolder() + file, "stand-in: printer driver file\n"));
        }
        // The file holds its own name, so a test can tell from the contents alone that the right
        // GPD file reached the version folder.
        ASSERT_TRUE(HostWrite(DriverFolder() + gpdFile, "*GPDFileName: \"" + Utf8(gpdFile) + "\"\n"));
    }

    // Registers our monitor and one driver of ours.
    void PrepareOurDriver(const std::u16string& driver) {
        // The files must be in place before install_AddDriver, which otherwise uses up its ten
        // attempts and fails. The monitor provides the port that a later install_AddPrinter needs.
        RegisterOurMonitor();
        PutOurDriverFiles(driver + u".gpd");
        ASSERT_TRUE(install_AddDriver(driver.c_str(), (driver + u".gpd").c_str()));
    }

    // Returns the trace lines that contain the part, in the order they were written, so front()
    // and back() are the first and last attempt.
    std::vector<std::string> TracesWith(const std::string& part) {
        std::vector<std::string> found;
        for (const std::string& line : traces()) {
            if (line.find(part) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    // Expects exactly one box among those recorded, so a test that has already caused a box must
    // call ClearRecords first. The count is asserted before boxes()[0] is read, since indexing an
    // empty vector is undefined.
    void ExpectOneBox(const std::string& text, const std::string& caption) {
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].text, text);
        EXPECT_EQ(boxes()[0].caption, caption);
        EXPECT_EQ(boxes()[0].owner, kMainWindow);
        EXPECT_EQ(boxes()[0].type, plat::MB_OK);
    }

    void SetUp() override {
        installtest::InstallTest::SetUp();
        // Set again for each test, after the base fixture is ready.
        install_MainWindow = kMainWindow;
    }
};

TEST_F(SpoolerObjectsTest, TellsWhetherOurMonitorIsRegisteredWhateverItsLetterCase) {
    EXPECT_FALSE(install_IsMonitorRegistered());
    ASSERT_TRUE(HostWrite(SystemFolder() + u"mon.dll", "stand-in: port monitor\nport=dorvoprint\n"));
    struct Case {
        const char16_t* registered;
        bool ours;
    };
    // The two spellings of the name show that case is ignored, and "dorvomon2" that a matching
    // beginning is not enough. All cases use the same library, so the name alone decides.
    const std::vector<Case> cases = {
        {u"dorvomon", true}, {u"DorvoMon", true}, {u"dorvomon2", false}, {u"other", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.registered));
        std::u16string name = c.registered;
        std::u16string environment = u"Windows NT x86";
        std::u16string library = u"mon.dll";
        // MONITOR_INFO_2W takes pointers to writable text, hence the local string copies, which
        // must live until AddMonitorW returns.
        plat::MONITOR_INFO_2W info{name.data(), environment.data(), library.data()};
        ASSERT_TRUE(plat::spooler().AddMonitorW(nullptr, 2, reinterpret_cast<uint8_t*>(&info)));
        EXPECT_EQ(install_IsMonitorRegistered(), c.ours);
        // Removed again so that the next case doesn't find this one's monitor.
        ASSERT_TRUE(plat::spooler().DeleteMonitorW(nullptr, nullptr, c.registered));
    }
    SetMachineConfig(u"spooler", u"state", u"stopped");
    EXPECT_FALSE(install_IsMonitorRegistered());
}

TEST_F(SpoolerObjectsTest, AddsTheMonitorOnceAndReportsAMissingLibrary) {
    // Zero refusals: used purely to count monitor calls. The inner spooler is fetched before Wrap
    // puts the decorator in its place, so calls are forwarded to the simulated spooler and not
    // back to the decorator.
    RefusingSpooler spooler(&plat::spooler(), Refused::Driver, 0, 0);
    Wrap<plat::Spooler>(&plat::Platform::spooler, &spooler);

    // Its library is not in the system folder yet.
    EXPECT_FALSE(install_AddMonitor());
    ExpectOneBox("Unable to add port monitor", "Error");
    EXPECT_FALSE(install_IsMonitorRegistered());

    // Drops the box from the failed attempt; otherwise the check for no boxes at the end would
    // fail.
    ClearRecords();
    ASSERT_TRUE(HostWrite(SystemFolder() + u"dorvomon.dll", "stand-in: port monitor\nport=dorvoprint\n"));
    EXPECT_TRUE(install_AddMonitor());
    // A copy of the state at this moment. Later installer calls don't show in it, so tests call
    // Spooler() again after each change.
    const plat::sim::SpoolerState state = Spooler();
    const plat::sim::SpoolerMonitor* monitor =
        const_cast<plat::sim::SpoolerState&>(state).FindMonitor(u"dorvomon");
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(Utf8(monitor->library), "dorvomon.dll");
    EXPECT_EQ(Utf8(monitor->environment), "Windows NT x86");

    // Registered already: the spooler is not asked again.
    spooler.monitorCalls = 0;
    EXPECT_TRUE(install_AddMonitor());
    EXPECT_EQ(spooler.monitorCalls, 0);
    EXPECT_TRUE(boxes().empty());
}

// With nothing registered, deletion counts as a success and never reaches the spooler. While a
// printer uses the monitor's port, deletion fails without a box; once the printer is gone, the
// same call succeeds.
TEST_F(SpoolerObjectsTest, DeletesTheMonitorOnlyWhenItIsRegistered) {
    RefusingSpooler spooler(&plat::spooler(), Refused::Driver, 0, 0);
    Wrap<plat::Spooler>(&plat::Platform::spooler, &spooler);
    EXPECT_TRUE(install_DeleteMonitor());
    EXPECT_EQ(spooler.monitorCalls, 0);

    PrepareOurDriver(u"dorvo1");
    ASSERT_TRUE(install_AddPrinter(u"Ours", u"dorvo1"));
    // A printer on its port keeps it in use.
    EXPECT_FALSE(install_DeleteMonitor());
    EXPECT_TRUE(install_IsMonitorRegistered());

    ASSERT_TRUE(install_DeletePrinter(u"Ours"));
    EXPECT_TRUE(install_DeleteMonitor());
    EXPECT_FALSE(install_IsMonitorRegistered());
    EXPECT_TRUE(boxes().empty());
}

// Checks the driver record field by field. Each driver shares the unidrv files and differs in its
// GPD file, which is registered as the data file.
TEST_F(SpoolerObjectsTest, RegistersTheDriverOnTheUniversalDriverWithItsGpdFile) {
    RegisterOurMonitor();
    PutOurDriverFiles(u"dorvo4.gpd");
    ASSERT_TRUE(install_AddDriver(u"dorvo4", u"dorvo4.gpd"));

    plat::sim::SpoolerState state = Spooler();
    const plat::sim::SpoolerDriver* driver = state.FindDriver(u"dorvo4");
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->version, 3u);
    EXPECT_EQ(Utf8(driver->environment), "Windows NT x86");
    EXPECT_EQ(Utf8(driver->driverFile), "unidrv.dll");
    EXPECT_EQ(Utf8(driver->dataFile), "dorvo4.gpd");
    EXPECT_EQ(Utf8(driver->configFile), "unidrvui.dll");
    EXPECT_EQ(Utf8(driver->helpFile), "unidrv.hlp");
    std::vector<std::string> dependents;
    for (const std::u16string& file : driver->dependentFiles) {
        dependents.push_back(Utf8(file));
    }
    // Compared as a sequence, so changing the order in which the installer lists the dependent
    // files fails here too.
    EXPECT_EQ(dependents, (std::vector<std::string>{"unires.dll", "dorvo.ini", "dorvoui.dll", "dorvouni.dll",
                                                    "stdnames.gpd"}));
    EXPECT_FALSE(driver->monitorName.has_value());
    EXPECT_EQ(Utf8(driver->defaultDataType.value_or(u"")), "RAW");
    // The fixture wrote this file to the driver folder; finding it in the version folder shows
    // that adding the driver put it there.
    EXPECT_EQ(HostRead(VersionFolder() + u"dorvo4.gpd"), "*GPDFileName: \"dorvo4.gpd\"\n");
    EXPECT_TRUE(traces().empty());
    // No simulated sleep and no traces: the first attempt succeeded, so the retry path was not
    // entered.
    EXPECT_EQ(machine().sleptMilliseconds(), 0u);
}

TEST_F(SpoolerObjectsTest, ADriverRefusedNineTimesIsAddedOnTheTenthAttempt) {
    RegisterOurMonitor();
    PutOurDriverFiles(u"dorvo1.gpd");
    // One refusal fewer than the ten attempts allowed, so the last possible attempt succeeds.
    RefusingSpooler spooler(&plat::spooler(), Refused::Driver, 9, plat::ERROR_ACCESS_DENIED);
    Wrap<plat::Spooler>(&plat::Platform::spooler, &spooler);

    EXPECT_TRUE(install_AddDriver(u"dorvo1", u"dorvo1.gpd"));
    EXPECT_EQ(spooler.driverCalls, 10);
    // Each failed attempt leaves two records, the retry message and then the error code, which
    // makes 18 for nine refusals. The successful tenth leaves none.
    std::vector<Trace> expected;
    for (int attempt = 1; attempt <= 9; ++attempt) {
        expected.push_back(
            Narrow("AddPrinterDriverEx failed, retrying " + std::to_string(attempt) + " times..."));
        expected.push_back(Narrow("GetlastError()=5"));
    }
    EXPECT_EQ(traceRecords(), expected);
    // One second is slept after each failed attempt: 9 * 1000 ms.
    EXPECT_EQ(machine().sleptMilliseconds(), 9000u);
    EXPECT_TRUE(boxes().empty());
    EXPECT_NE(Spooler().FindDriver(u"dorvo1"), nullptr);
}

// No files were put in the driver folder, so each attempt fails with error 2, file not found.
TEST_F(SpoolerObjectsTest, ADriverWhoseFilesAreMissingFailsAfterTenAttempts) {
    EXPECT_FALSE(install_AddDriver(u"dorvo3", u"dorvo3.gpd"));
    const std::vector<std::string> failures = TracesWith("AddPrinterDriverEx failed, retrying");
    ASSERT_EQ(failures.size(), 10u);
    EXPECT_EQ(failures.back(), "AddPrinterDriverEx failed, retrying 10 times...");
    // After the tenth pair, the error once more.
    const std::vector<Trace>& records = traceRecords();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2], Narrow("GetlastError()=2"));
    EXPECT_EQ(records.back(), Narrow("GetlastError()=2"));
    // The tenth failure is followed by a sleep as well, although no attempt comes after it: 10 *
    // 1000 ms.
    EXPECT_EQ(machine().sleptMilliseconds(), 10000u);
    ExpectOneBox("Unable to add printer driver dorvo3, error code 2", "Error");
}

TEST_F(SpoolerObjectsTest, AddsThePrinterOnOurPortWithTheSixteenForms) {
    // Must be set before the printer is added, because the installer uses the home page as the
    // printer's location.
    util_CopyString(setup_Config.homepage, UTIL_TEXT_CAPACITY, u"http://home.example/");
    PrepareOurDriver(u"dorvo1");
    ASSERT_TRUE(install_AddPrinter(u"VIV Udedu Duvurav", u"dorvo1"));

    plat::sim::SpoolerState state = Spooler();
    const plat::sim::SpoolerPrinter* printer = state.FindPrinter(u"VIV Udedu Duvurav");
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(Utf8(printer->port), "dorvoprint");
    EXPECT_EQ(Utf8(printer->driver), "dorvo1");
    EXPECT_EQ(printer->comment, std::optional<std::u16string>(u""));
    EXPECT_EQ(printer->location, std::optional<std::u16string>(u"http://home.example/"));
    EXPECT_EQ(Utf8(printer->printProcessor), "WinPrint");
    EXPECT_EQ(printer->dataType, std::optional<std::u16string>(u"RAW"));
    EXPECT_EQ(printer->attributes, 0u);
    EXPECT_EQ(printer->priority, 0u);

    // Asserted before the loop, which indexes state.forms up to INSTALL_FORM_COUNT.
    ASSERT_EQ(state.forms.size(), INSTALL_FORM_COUNT);
    // Matching by index also fixes the order: forms are added in the order of install_Forms.
    for (size_t i = 0; i < INSTALL_FORM_COUNT; ++i) {
        SCOPED_TRACE(Utf8(install_Forms[i].name));
        const plat::sim::SpoolerForm& form = state.forms[i];
        EXPECT_EQ(form.name, install_Forms[i].name);
        // The table holds millimetres and the spooler thousandths of a millimetre, so the last
        // form's 216 x 279 mm becomes 216000 x 279000.
        EXPECT_EQ(form.width, install_Forms[i].widthMm * 1000);
        EXPECT_EQ(form.height, install_Forms[i].heightMm * 1000);
        // The printable area starts at 0,0 and covers the whole sheet, so the forms have no
        // margins.
        EXPECT_EQ(form.left, 0);
        EXPECT_EQ(form.top, 0);
        EXPECT_EQ(form.right, form.width);
        EXPECT_EQ(form.bottom, form.height);
    }
    EXPECT_EQ(Utf8(state.forms[11].name), "Square 64 x  64 mm");
    EXPECT_EQ(state.forms[15].width, 216000);
    EXPECT_EQ(state.forms[15].height, 279000);
    EXPECT_TRUE(boxes().empty());

    // A second printer finds the forms there and adds none twice, without an error.
    PutOurDriverFiles(u"dorvo2.gpd");
    ASSERT_TRUE(install_AddDriver(u"dorvo2", u"dorvo2.gpd"));
    EXPECT_TRUE(install_AddPrinter(u"Second", u"dorvo2"));
    // Forms belong to the spooler and not to one printer, so the count stays the same after the
    // second printer.
    EXPECT_EQ(Spooler().forms.size(), INSTALL_FORM_COUNT);
    EXPECT_FALSE(install_AddForms(nullptr));
}

TEST_F(SpoolerObjectsTest, AFormTheSystemHasAlreadyIsNotAddedAgain) {
    PrepareOurDriver(u"dorvo1");
    plat::Handle server = nullptr;
    // A null printer name opens the print server itself, so a form can be added before any printer
    // exists.
    ASSERT_TRUE(plat::spooler().OpenPrinterW(nullptr, &server, nullptr));
    std::u16string name = u"A0 (841 x 1189 mm)";
    // Same name and size as the installer's first form: 841 x 1189 mm in thousandths, with the
    // printable area covering the sheet.
    plat::FORM_INFO_1W a0{0, name.data(), {841000, 1189000}, {0, 0, 841000, 1189000}};
    ASSERT_TRUE(plat::spooler().AddFormW(server, 1, reinterpret_cast<uint8_t*>(&a0)));
    plat::spooler().ClosePrinter(server);

    EXPECT_TRUE(install_AddPrinter(u"Ours", u"dorvo1"));
    const plat::sim::SpoolerState state = Spooler();
    ASSERT_EQ(state.forms.size(), INSTALL_FORM_COUNT);
    // Starts at 1 because form 0 is the one added by hand above. The unchanged total shows that
    // the installer did not add a second A0 form.
    for (size_t i = 1; i < INSTALL_FORM_COUNT; ++i) {
        EXPECT_EQ(state.forms[i].name, install_Forms[i].name);
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(SpoolerObjectsTest, APrinterOnAPortNoMonitorProvidesFailsAfterTenAttempts) {
    PutOurDriverFiles(u"dorvo1.gpd");
    // The library is put in place but the monitor is not registered, so the driver can be added
    // while the port "dorvoprint" stays unknown to the spooler.
    ASSERT_TRUE(HostWrite(SystemFolder() + u"dorvomon.dll", "stand-in: port monitor\nport=dorvoprint\n"));
    ASSERT_TRUE(install_AddDriver(u"dorvo1", u"dorvo1.gpd"));

    EXPECT_FALSE(install_AddPrinter(u"Ours", u"dorvo1"));
    const std::vector<std::string> failures = TracesWith("AddPrinter failed, retrying");
    ASSERT_EQ(failures.size(), 10u);
    EXPECT_EQ(failures.front(), "AddPrinter failed, retrying 1 times...");
    // 1796 is the Windows code for an unknown port.
    EXPECT_EQ(traceRecords().back(), Narrow("GetlastError()=1796"));
    EXPECT_EQ(machine().sleptMilliseconds(), 10000u);
    ExpectOneBox("Unable to add printer Ours, error code 1796", "Error");
    // Forms are not added when the printer itself could not be.
    EXPECT_TRUE(Spooler().forms.empty());
}

TEST_F(SpoolerObjectsTest, APrinterRefusedThreeTimesIsAddedWithItsFormsOnce) {
    PrepareOurDriver(u"dorvo1");
    // Wrapped after PrepareOurDriver, so the counters cover the printer and its forms alone.
    RefusingSpooler spooler(&plat::spooler(), Refused::Printer, 3, plat::ERROR_INVALID_PRINTER_NAME);
    Wrap<plat::Spooler>(&plat::Platform::spooler, &spooler);

    EXPECT_TRUE(install_AddPrinter(u"Ours", u"dorvo1"));
    // Three refused attempts and the one that succeeded.
    EXPECT_EQ(spooler.printerCalls, 4);
    std::vector<Trace> expected;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        expected.push_back(Narrow("AddPrinter failed, retrying " + std::to_string(attempt) + " times..."));
        expected.push_back(Narrow("GetlastError()=1801"));
    }
    EXPECT_EQ(traceRecords(), expected);
    EXPECT_EQ(machine().sleptMilliseconds(), 3000u);
    EXPECT_TRUE(boxes().empty());

    // One pass over the forms, through the printer that was finally added.
    EXPECT_EQ(spooler.formCalls, static_cast<int>(INSTALL_FORM_COUNT));
    plat::sim::SpoolerState state = Spooler();
    EXPECT_NE(state.FindPrinter(u"Ours"), nullptr);
    std::vector<std::string> forms;
    for (const plat::sim::SpoolerForm& form : state.forms) {
        forms.push_back(Utf8(form.name));
    }
    std::vector<std::string> ours;
    for (const InstallForm& form : install_Forms) {
        ours.push_back(Utf8(form.name));
    }
    // Comparing the whole lists catches missing, doubled and reordered forms at once.
    EXPECT_EQ(forms, ours);
}

TEST_F(SpoolerObjectsTest, DeletesAPrinterAndTellsWhenItCannot) {
    PrepareOurDriver(u"dorvo1");
    ASSERT_TRUE(install_AddPrinter(u"Ours", u"dorvo1"));

    // No such printer: false, and nothing shown.
    EXPECT_FALSE(install_DeletePrinter(u"Nobody"));
    EXPECT_FALSE(install_DeletePrinter(u""));
    EXPECT_FALSE(install_DeletePrinter(nullptr));
    EXPECT_TRUE(boxes().empty());

    // A single refusal: the first deletion fails with error 5, access denied, and the second goes
    // through to the simulated spooler.
    RefusingSpooler spooler(&plat::spooler(), Refused::Deletion, 1, plat::ERROR_ACCESS_DENIED);
    Wrap<plat::Spooler>(&plat::Platform::spooler, &spooler);
    EXPECT_FALSE(install_DeletePrinter(u"Ours"));
    // Unlike the retry traces, this text ends with a newline, which is part of the comparison.
    EXPECT_EQ(traceRecords(), (std::vector<Trace>{Narrow("DeletePrinter: GetLastError()=5\n")}));
    ExpectOneBox("Unable to delete printer Ours, you may need to manually delete it", "Error");
    // The state is a temporary that ends with this statement, so the pointer is compared at once
    // and not kept.
    EXPECT_NE(Spooler().FindPrinter(u"Ours"), nullptr);

    EXPECT_TRUE(install_DeletePrinter(u"Ours"));
    EXPECT_EQ(Spooler().FindPrinter(u"Ours"), nullptr);
}

TEST_F(SpoolerObjectsTest, APrinterTheUserMayNotAdministerIsLeftSilently) {
    PrepareOurDriver(u"dorvo1");
    ASSERT_TRUE(install_AddPrinter(u"Ours", u"dorvo1"));
    // Takes the right to administer the printer away from the user, or gives it back.
    auto denyPrinter = [this](bool denied) {
        // Held from loading to saving, so no other change to the spooler state can fall in between
        // and be overwritten.
        plat::sim::SpoolerLock lock(machine());
        plat::sim::SpoolerState state;
        std::string error;
        ASSERT_TRUE(plat::sim::LoadSpoolerState(machine(), &state, &error)) << error;
        // Starts from an empty list, so repeated calls don't pile up denials and
        // denyPrinter(false) removes the earlier one.
        state.denials.clear();
        if (denied) {
            state.denials.push_back(plat::sim::SpoolerDenial{u"Ours", machine().AccountName()});
        }
        ASSERT_TRUE(plat::sim::SaveSpoolerState(machine(), state, &error)) << error;
    };
    struct Case {
        const char* name;
        bool administrator;
        bool printerDenied;
    };
    // Each case takes away one right and leaves the other, so either one missing is enough to stop
    // the deletion.
    const std::vector<Case> cases = {
        {"not an administrator", false, false},
        {"the printer's right taken away", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMachineConfig(u"process", u"administrator", c.administrator ? u"1" : u"0");
        denyPrinter(c.printerDenied);
        // Clears what earlier steps recorded, so the checks for no boxes and no traces apply to
        // this case alone.
        ClearRecords();
        EXPECT_FALSE(install_DeletePrinter(u"Ours"));
        EXPECT_TRUE(boxes().empty());
        EXPECT_TRUE(traces().empty());
        EXPECT_NE(Spooler().FindPrinter(u"Ours"), nullptr);
    }
    // With the right back the same printer goes.
    SetMachineConfig(u"process", u"administrator", u"1");
    denyPrinter(false);
    EXPECT_TRUE(install_DeletePrinter(u"Ours"));
    EXPECT_EQ(Spooler().FindPrinter(u"Ours"), nullptr);
}

TEST_F(SpoolerObjectsTest, APrinterIsOursByTheFileNameOfItsDataFile) {
    // The printer has to exist so that it can be opened; its real data file doesn't matter, since
    // DataFileSpooler replaces the path in each case.
    AddPrinterWithDataFile(u"Any", u"any.gpd");
    struct Case {
        const char16_t* dataFile;
        bool ours;
    };
    // A printer is ours if the part after the last backslash contains "dorvo", in any letter case.
    // So "mydorvofile.gpd" counts, a folder named dorvo does not, and "dorv.gpd" misses by one
    // letter.
    const std::vector<Case> cases = {
        {u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\dorvo3.gpd", true},
        {u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\DORVO3.GPD", true},
        {u"C:\\drivers\\dorvo\\other.gpd", false},
        {u"C:\\drivers\\mydorvofile.gpd", true},
        {u"dorvo", true},
        {u"C:\\drivers\\dorv.gpd", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.dataFile));
        DataFileSpooler spooler(machine().platform().spooler, c.dataFile);
        Wrap<plat::Spooler>(&plat::Platform::spooler, &spooler);
        char16_t path[UTIL_TEXT_CAPACITY];
        // Filled beforehand so that the case with an empty path shows the buffer really being
        // overwritten with an empty string.
        util_CopyString(path, UTIL_TEXT_CAPACITY, u"untouched");
        EXPECT_EQ(install_IsOurPrinter(u"Any", path), c.ours);
        // The path is given back, ours or not.
        EXPECT_EQ(Utf8(path), Utf8(c.dataFile));
        // The path argument is optional, and leaving it out doesn't change the answer.
        EXPECT_EQ(install_IsOurPrinter(u"Any"), c.ours);
    }
}

TEST_F(SpoolerObjectsTest, APrinterThatCannotBeOpenedIsNotOursAndLeavesTheBufferAlone) {
    AddPrinterWithDataFile(u"Foreign", u"other.gpd");
    char16_t path[UTIL_TEXT_CAPACITY];
    // The cast gives the null pointer the same type as the literals, which the braced list needs
    // to deduce its element type.
    for (const char16_t* name : {u"Nobody", u"", static_cast<const char16_t*>(nullptr)}) {
        util_CopyString(path, UTIL_TEXT_CAPACITY, u"untouched");
        EXPECT_FALSE(install_IsOurPrinter(name, path));
        EXPECT_EQ(Utf8(path), "untouched");
    }
    // A printer that opens but is foreign also returns false, yet its path is written. The buffer,
    // not the result, tells the two cases apart.
    EXPECT_FALSE(install_IsOurPrinter(u"Foreign", path));
    // The spooler reports the full path in the version folder. Both sides are lowered because
    // Windows paths ignore letter case.
    EXPECT_EQ(installtest::Lower(Utf8(path)), installtest::Lower(Utf8(VersionFolder() + u"other.gpd")));
}

TEST_F(SpoolerObjectsTest, FindsTheFirstPrinterThatIsNotOurs) {
    char16_t name[UTIL_TEXT_CAPACITY];
    // Old text is put in before the calls that find nothing, to show that the name is emptied and
    // not merely left alone.
    util_CopyString(name, UTIL_TEXT_CAPACITY, u"stale");
    EXPECT_FALSE(install_FirstForeignPrinter(name));
    EXPECT_EQ(Utf8(name), "");

    AddPrinterWithDataFile(u"Ours A", u"dorvo1.gpd");
    util_CopyString(name, UTIL_TEXT_CAPACITY, u"stale");
    EXPECT_FALSE(install_FirstForeignPrinter(name));
    EXPECT_EQ(Utf8(name), "");

    AddPrinterWithDataFile(u"Foreign B", u"b.gpd");
    AddPrinterWithDataFile(u"Foreign C", u"c.gpd");
    // Skips "Ours A" and stops at the first foreign printer in the order they were added, so
    // "Foreign C" is not reported.
    EXPECT_TRUE(install_FirstForeignPrinter(name));
    EXPECT_EQ(Utf8(name), "Foreign B");

    // The foreign printers still exist, but with the spooler stopped none can be listed, and the
    // result is the same as for no foreign printer.
    SetMachineConfig(u"spooler", u"state", u"stopped");
    util_CopyString(name, UTIL_TEXT_CAPACITY, u"stale");
    EXPECT_FALSE(install_FirstForeignPrinter(name));
    EXPECT_EQ(Utf8(name), "");
}

TEST_F(SpoolerObjectsTest, MovesTheDefaultPrinterAwayFromOursOnly) {
    AddPrinterWithDataFile(u"Ours", u"dorvo1.gpd");
    AddPrinterWithDataFile(u"Ours too", u"dorvo2.gpd");
    // Makes the given printer the default, runs the move and returns the name of the default
    // afterwards.
    auto defaultAfterMoving = [](const char16_t* before) {
        EXPECT_TRUE(plat::spooler().SetDefaultPrinterW(before));
        install_MoveDefaultPrinter();
        char16_t current[UTIL_TEXT_CAPACITY] = {};
        // Counts characters, not bytes, and must hold the buffer's capacity before the call.
        uint32_t size = UTIL_TEXT_CAPACITY;
        EXPECT_TRUE(plat::spooler().GetDefaultPrinterW(current, &size));
        return Utf8(current);
    };
    // Only printers of ours: nothing to move to.
    EXPECT_EQ(defaultAfterMoving(u"Ours too"), "Ours too");

    AddPrinterWithDataFile(u"Foreign", u"other.gpd");
    // A foreign default stays as it is; with one of ours as default, the next call moves it to the
    // first foreign printer.
    EXPECT_EQ(defaultAfterMoving(u"Foreign"), "Foreign");
    EXPECT_EQ(defaultAfterMoving(u"Ours too"), "Foreign");
    EXPECT_TRUE(boxes().empty());
}

}  // namespace

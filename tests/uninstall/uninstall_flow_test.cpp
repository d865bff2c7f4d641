// The removal flow run in the test's own process, on a machine installed with setup.exe, where the
// spooler is made to answer as no simulated machine does by itself: a printer of ours whose deletion is
// refused, and a printer whose driver's data file lies in a folder named like our prefix.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/util_spooler_service.h"
#include "install/install_files.h"
#include "install/install_ui.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "setup/setup_cmdline.h"
#include "setup/setup_config.h"
#include "tests/support/forwarding.h"
#include "tests/uninstall/uninstall_fixture.h"
#include "uninstall/uninst_flow.h"

namespace {

using namespace uninstalltest;
using Lines = std::vector<std::string>;

// Refuses to delete one printer, and reports another one's data file at another path.
class InjectingSpooler : public testsupport::ForwardingSpooler {
  public:
    // Each test here uses one of the two injections and passes an empty name for the other.
    InjectingSpooler(plat::Spooler* inner, std::u16string refused, std::u16string moved,
                     std::u16string dataFile)
        : ForwardingSpooler(inner),
          refused_(std::move(refused)),
          moved_(std::move(moved)),
          dataFile_(std::move(dataFile)) {}

    // DeletePrinter and GetPrinterDriverW receive only a handle, so the name has to be matched
    // here and the handle remembered for them.
    bool OpenPrinterW(const char16_t* name, plat::Handle* printer,
                      const plat::PRINTER_DEFAULTSW* defaults) override {
        // The inner spooler opens first, because a handle worth remembering exists only after
        // success. A null name, which stands for the print server itself, must not reach the
        // string comparison.
        const bool opened = inner_->OpenPrinterW(name, printer, defaults);
        if (opened && name != nullptr && name == refused_) {
            refusedHandles_.insert(*printer);
        }
        if (opened && name != nullptr && name == moved_) {
            movedHandles_.insert(*printer);
        }
        return opened;
    }
    bool ClosePrinter(plat::Handle printer) override {
        // Both sets forget the handle before it is closed, so that a later open which gets the
        // same value for another printer does not inherit the injection. Erasing a handle that is
        // in neither set does nothing.
        refusedHandles_.erase(printer);
        movedHandles_.erase(printer);
        return inner_->ClosePrinter(printer);
    }
    bool DeletePrinter(plat::Handle printer) override {
        // The inner spooler is not asked at all, so the printer really stays on the machine and
        // shows up as unremoved in the snapshot.
        if (refusedHandles_.count(printer) != 0) {
            plat::SetLastError(plat::ERROR_ACCESS_DENIED);
            return false;
        }
        return inner_->DeletePrinter(printer);
    }
    bool GetPrinterDriverW(plat::Handle printer, const char16_t* environment, uint32_t level, uint8_t* buffer,
                           uint32_t size, uint32_t* needed) override {
        const bool got = inner_->GetPrinterDriverW(printer, environment, level, buffer, size, needed);
        // Only a filled level 3 buffer holds a DRIVER_INFO_3W. A size query or a failed call
        // passes through unchanged, with the needed size as the inner spooler gave it.
        if (got && level == 3 && buffer != nullptr && movedHandles_.count(printer) != 0) {
            // The path is not copied into the caller's buffer: the pointer leads into dataFile_,
            // which is never changed after construction, so it is valid as long as this spooler
            // exists.
            reinterpret_cast<plat::DRIVER_INFO_3W*>(buffer)->pDataFile = dataFile_.data();
        }
        return got;
    }

  private:
    std::u16string refused_;
    std::u16string moved_;
    std::u16string dataFile_;
    // Sets rather than single handles, since one printer may be open several times at once.
    std::set<plat::Handle> refusedHandles_;
    std::set<plat::Handle> movedHandles_;
};

class RemovalFlowTest : public UninstallTest {
  protected:
    // The flow works on globals of this process, so the silent switch and the configuration are
    // put back before the next test runs.
    void TearDown() override {
        setup_Silent = false;
        setup_Config = SetupConfig{};
        UninstallTest::TearDown();
    }

    // The copy's work after its start, silent, in this process.
    void RunRemoval() {
        // Sets every global the run depends on, because one test may call this repeatedly. The
        // exit code starts as incomplete, so a test that reads UNINST_EXIT_DONE knows that the run
        // itself set it. The folders are prepared before uninst_Run; if that fails, ASSERT_TRUE
        // leaves only this function and the calling test goes on to its own checks.
        setup_Config = SetupConfig{};
        setup_Silent = true;
        std::memset(setup_CommandLine, 0, sizeof setup_CommandLine);
        install_MainWindow = nullptr;
        uninst_ExitCode = UNINST_EXIT_INCOMPLETE;
        ASSERT_TRUE(install_PrepareFolders());
        uninst_Run();
    }
};

TEST_F(RemovalFlowTest, APrinterOfOursThatCannotBeDeletedStopsTheRemovalWithItsMessage) {
    const machinetool::Snapshot before = Take();
    InstallAndConfigure();
    const machinetool::Snapshot installed = Take();
    // setup.exe and dorvocfg ran on this machine too; without their log, Traces() holds the lines
    // of the removal alone.
    std::remove((machineFolder() + "/debug.log").c_str());
    InjectingSpooler spooler(machine().platform().spooler, Utf16(kColorPrinter), u"", u"");
    Wrap<plat::Spooler>(&plat::Platform::spooler, &spooler);

    RunRemoval();
    EXPECT_EQ(uninst_ExitCode, UNINST_EXIT_INCOMPLETE);
    EXPECT_EQ(
        Messages(),
        Lines{
            "[Error] Unable to delete printer VIV Udedu Duvurav, you may need to manually delete it -> OK"});
    const Lines traces = Traces();
    // The 5 is ERROR_ACCESS_DENIED, as InjectingSpooler set it.
    EXPECT_NE(std::find(traces.begin(), traces.end(), "DeletePrinter: GetLastError()=5"), traces.end());
    // This line ends a removal that stopped early as well, so it says nothing about success; the
    // exit code does.
    EXPECT_EQ(traces.back(), "uninstall finished");
    // The settings and the first printer with its driver are gone; this printer and everything after stay.
    EXPECT_EQ(Sorted(Diff(installed, Take())),
              ExpectedChanges(Diff(before, installed), {kSettings, {kBwPrinter}, {"dorvo1"}, true}));
}

TEST_F(RemovalFlowTest, APrinterWhoseDataFileOnlyLiesInAFolderNamedLikeOursIsNotOurs) {
    const machinetool::Snapshot before = Take();
    InstallAndConfigure();
    const machinetool::Snapshot installed = Take();
    // The text "dorvo" occurs in this path only as a folder, while the file name is other.gpd. A
    // check that searched the whole path would take the printer for ours and delete it.
    InjectingSpooler spooler(machine().platform().spooler, u"", Utf16(kBwPrinter),
                             u"C:\\drivers\\dorvo\\other.gpd");
    Wrap<plat::Spooler>(&plat::Platform::spooler, &spooler);

    RunRemoval();
    // A printer judged not ours is no failure, so the run counts as done although the printer is
    // still there.
    EXPECT_EQ(uninst_ExitCode, UNINST_EXIT_DONE);
    EXPECT_EQ(Messages(), Lines{});
    // That printer keeps its driver and, since it still uses our port, the monitor with its files; the
    // removal reaches its end all the same.
    EXPECT_EQ(
        Sorted(Diff(installed, Take())),
        ExpectedChanges(Diff(before, installed),
                        {kEverything & ~(kMonitor | kMonitorFiles), {kColorPrinter}, {"dorvo2"}, true}));
}

// Faults that the removal used to pass over, reporting success while something of ours stayed: each one
// now ends the removal with exit code 1 (with a message where the user can do something about it), or is
// got round, and the removal run again afterwards completes it.
struct Faults {
    // The end of the path is compared, so "\3\dorvoui.dll" hits the file in the version-3 folder
    // but not one of the same name in another folder.
    std::u16string unreadableAttributes;  // GetFileAttributesW of a path ending so fails (access denied)
    bool entryStays = false;              // RegDeleteKeyW fails (access denied)
    bool spoolerWontStart = false;        // StartServiceW fails (the service does not answer)
    std::u16string unreadableDriver;      // GetPrinterDriverW of this printer fails (no answer)
    // Counted down by FaultySpooler as the calls come in, so unlike the other faults this one
    // wears off during a run.
    int failedMonitorListings = 0;        // the first so many EnumMonitorsW fail (no answer)
};

constexpr uint32_t kRpcServerUnavailable = 1722;

class FaultyFiles : public testsupport::ForwardingFiles {
  public:
    FaultyFiles(plat::Files* inner, const Faults& faults) : ForwardingFiles(inner), faults_(faults) {}
    uint32_t GetFileAttributesW(const char16_t* path) override {
        const std::u16string text = path;
        const std::u16string& end = faults_.unreadableAttributes;
        // Without the empty check every path would match. The size check keeps the subtraction
        // from wrapping around: for "C:\WINDOWS\system32\dorvomon.dll" (32 characters) and
        // "\dorvomon.dll" (13) the comparison starts at 19, the last backslash.
        if (!end.empty() && text.size() >= end.size() &&
            text.compare(text.size() - end.size(), end.size(), end) == 0) {
            plat::SetLastError(plat::ERROR_ACCESS_DENIED);
            return plat::INVALID_FILE_ATTRIBUTES;
        }
        return inner_->GetFileAttributesW(path);
    }

  private:
    const Faults& faults_;
};

class FaultyRegistry : public testsupport::ForwardingRegistry {
  public:
    FaultyRegistry(plat::Registry* inner, const Faults& faults)
        : ForwardingRegistry(inner), faults_(faults) {}
    int32_t RegDeleteKeyW(plat::Handle key, const char16_t* subKey) override {
        // Registry functions return their error instead of setting the last error, so this 5 is
        // the code that the expected message names. The fault covers every key deletion, whatever
        // the key.
        return faults_.entryStays ? static_cast<int32_t>(plat::ERROR_ACCESS_DENIED)
                                  : inner_->RegDeleteKeyW(key, subKey);
    }

  private:
    const Faults& faults_;
};

class FaultyServices : public testsupport::ForwardingServiceManager {
  public:
    FaultyServices(plat::ServiceManager* inner, const Faults& faults)
        : ForwardingServiceManager(inner), faults_(faults) {}
    bool StartServiceW(plat::Handle service, uint32_t count, const char16_t** arguments) override {
        // Only the start fails; other service calls are not overridden here, so the spooler can
        // still be stopped and the removal gets as far as starting it again.
        if (faults_.spoolerWontStart) {
            plat::SetLastError(1053);
            return false;
        }
        return inner_->StartServiceW(service, count, arguments);
    }

  private:
    const Faults& faults_;
};

class FaultySpooler : public testsupport::ForwardingSpooler {
  public:
    // Takes the faults by non-const reference, unlike the other classes, because EnumMonitorsW
    // changes the counter in them.
    FaultySpooler(plat::Spooler* inner, Faults& faults) : ForwardingSpooler(inner), faults_(faults) {}
    bool OpenPrinterW(const char16_t* name, plat::Handle* printer,
                      const plat::PRINTER_DEFAULTSW* defaults) override {
        const bool opened = inner_->OpenPrinterW(name, printer, defaults);
        if (opened && name != nullptr && name == faults_.unreadableDriver) {
            unreadable_.insert(*printer);
        }
        return opened;
    }
    bool ClosePrinter(plat::Handle printer) override {
        unreadable_.erase(printer);
        return inner_->ClosePrinter(printer);
    }
    bool GetPrinterDriverW(plat::Handle printer, const char16_t* environment, uint32_t level, uint8_t* buffer,
                           uint32_t size, uint32_t* needed) override {
        // Checked before the inner call, so the size query fails as well as the call that would
        // fill the buffer.
        if (unreadable_.count(printer) != 0) {
            plat::SetLastError(kRpcServerUnavailable);
            return false;
        }
        return inner_->GetPrinterDriverW(printer, environment, level, buffer, size, needed);
    }
    bool EnumMonitorsW(const char16_t* server, uint32_t level, uint8_t* buffer, uint32_t size,
                       uint32_t* needed, uint32_t* returned) override {
        // Every call counts, size queries included: with 2, the first two calls fail and the third
        // reaches the inner spooler.
        if (faults_.failedMonitorListings > 0) {
            --faults_.failedMonitorListings;
            plat::SetLastError(kRpcServerUnavailable);
            return false;
        }
        return inner_->EnumMonitorsW(server, level, buffer, size, needed, returned);
    }

  private:
    Faults& faults_;
    std::set<plat::Handle> unreadable_;
};

struct FaultCase {
    const char* name;
    // A template: each case runs on its own copy.
    Faults faults;
    int exitCode;
    Lines messages;
};

TEST_F(RemovalFlowTest, FaultsThatWerePassedOverEndTheRemovalOrAreGotRound) {
    // The values in the inner braces follow the order of the fields in Faults: path ending, entry,
    // spooler start, printer, number of failed listings. Each case sets exactly one of them.
    const FaultCase cases[] = {
        {"the removal entry stays",
         {u"", true, false, u"", 0},
         UNINST_EXIT_INCOMPLETE,
         {"[Error] Unable to delete the uninstall entry, error code 5 -> OK"}},
        {"the spooler does not start again",
         {u"", false, true, u"", 0},
         UNINST_EXIT_INCOMPLETE,
         {"[Error] Unable to start the printer spool service, you may need to start it manually -> OK"}},
        {"a printer that cannot be told ours",
         {u"", false, false, Utf16(kColorPrinter), 0},
         UNINST_EXIT_INCOMPLETE,
         {}},
        {"the monitors that cannot be listed", {u"", false, false, u"", 2}, UNINST_EXIT_DONE, {}},
        {"a placed file that cannot be looked at",
         {u"\\3\\dorvoui.dll", false, false, u"", 0},
         UNINST_EXIT_DONE,
         {}},
        {"the monitor files that cannot be looked at",
         {u"\\dorvomon.dll", false, false, u"", 0},
         UNINST_EXIT_DONE,
         {}},
    };
    const machinetool::Snapshot before = Take();
    InstallAndConfigure();
    const machinetool::Snapshot installed = Take();
    // A sibling of the machine folder, not a part of it, so it outlives the deletion of that
    // folder at the start of each case.
    const std::string installedFolder = machineFolder() + ".installed";
    // A folder left by a run that broke off would make the copy fail on files that already exist.
    std::filesystem::remove_all(installedFolder);
    std::filesystem::copy(machineFolder(), installedFolder, std::filesystem::copy_options::recursive);
    // What a complete removal changes, whether it takes one run or two.
    const Lines removedWhole = ExpectedChanges(
        Diff(before, installed), {kEverything, {kBwPrinter, kColorPrinter}, {"dorvo1", "dorvo2"}, true});
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the installed machine.
        std::filesystem::remove_all(machineFolder());
        // The logs lie in this folder and go back with it, so Messages() below shows nothing from
        // earlier cases.
        std::filesystem::copy(installedFolder, machineFolder(), std::filesystem::copy_options::recursive);
        // A copy that can be changed, since the listing counter runs down. The four wrappers refer
        // to it and must not outlive it.
        Faults faults = c.faults;
        FaultyFiles files(machine().platform().files, faults);
        FaultyRegistry registry(machine().platform().registry, faults);
        FaultyServices services(machine().platform().serviceManager, faults);
        FaultySpooler spooler(machine().platform().spooler, faults);
        Wrap<plat::Files>(&plat::Platform::files, &files);
        Wrap<plat::Registry>(&plat::Platform::registry, &registry);
        Wrap<plat::ServiceManager>(&plat::Platform::serviceManager, &services);
        Wrap<plat::Spooler>(&plat::Platform::spooler, &spooler);
        RunRemoval();
        // The plain services return before the wrappers go out of scope at the end of the pass,
        // and so that the second run meets no fault.
        Wrap<plat::Files>(&plat::Platform::files, machine().platform().files);
        Wrap<plat::Registry>(&plat::Platform::registry, machine().platform().registry);
        Wrap<plat::ServiceManager>(&plat::Platform::serviceManager, machine().platform().serviceManager);
        Wrap<plat::Spooler>(&plat::Platform::spooler, machine().platform().spooler);
        EXPECT_EQ(uninst_ExitCode, c.exitCode);
        EXPECT_EQ(Messages(), c.messages);
        if (c.exitCode == UNINST_EXIT_DONE) {
            EXPECT_EQ(Sorted(Diff(installed, Take())), removedWhole);
            continue;
        }
        // An incomplete exit code has to mean that something really stayed.
        EXPECT_NE(Sorted(Diff(installed, Take())), removedWhole);
        // Run again without the fault (the spooler started first, as its message asks), the removal
        // completes.
        if (faults.spoolerWontStart) {
            ASSERT_TRUE(util_StartSpooler());
        }
        RunRemoval();
        EXPECT_EQ(uninst_ExitCode, UNINST_EXIT_DONE);
        // Measured from the installed state again, so both runs together must have removed exactly
        // what one undisturbed run does.
        EXPECT_EQ(Sorted(Diff(installed, Take())), removedWhole);
    }
    std::filesystem::remove_all(installedFolder);
}

}  // namespace

// The removal flow run in the test's own process, on a machine installed with setup.exe, where the
// spooler is made to answer as no simulated machine does by itself: a printer of ours whose deletion is
// refused, and a printer whose driver's data file lies in a folder named like our prefix.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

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
    InjectingSpooler(plat::Spooler* inner, std::u16string refused, std::u16string moved,
                     std::u16string dataFile)
        : ForwardingSpooler(inner),
          refused_(std::move(refused)),
          moved_(std::move(moved)),
          dataFile_(std::move(dataFile)) {}

    bool OpenPrinterW(const char16_t* name, plat::Handle* printer,
                      const plat::PRINTER_DEFAULTSW* defaults) override {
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
        refusedHandles_.erase(printer);
        movedHandles_.erase(printer);
        return inner_->ClosePrinter(printer);
    }
    bool DeletePrinter(plat::Handle printer) override {
        if (refusedHandles_.count(printer) != 0) {
            plat::SetLastError(plat::ERROR_ACCESS_DENIED);
            return false;
        }
        return inner_->DeletePrinter(printer);
    }
    bool GetPrinterDriverW(plat::Handle printer, const char16_t* environment, uint32_t level, uint8_t* buffer,
                           uint32_t size, uint32_t* needed) override {
        const bool got = inner_->GetPrinterDriverW(printer, environment, level, buffer, size, needed);
        if (got && level == 3 && buffer != nullptr && movedHandles_.count(printer) != 0) {
            reinterpret_cast<plat::DRIVER_INFO_3W*>(buffer)->pDataFile = dataFile_.data();
        }
        return got;
    }

  private:
    std::u16string refused_;
    std::u16string moved_;
    std::u16string dataFile_;
    std::set<plat::Handle> refusedHandles_;
    std::set<plat::Handle> movedHandles_;
};

class RemovalFlowTest : public UninstallTest {
  protected:
    void TearDown() override {
        setup_Silent = false;
        setup_Config = SetupConfig{};
        UninstallTest::TearDown();
    }

    // The copy's work after its start, silent, in this process.
    void RunRemoval() {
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
    EXPECT_NE(std::find(traces.begin(), traces.end(), "DeletePrinter: GetLastError()=5"), traces.end());
    EXPECT_EQ(traces.back(), "uninstall finished");
    // The settings and the first printer with its driver are gone; this printer and everything after stay.
    EXPECT_EQ(Sorted(Diff(installed, Take())),
              ExpectedChanges(Diff(before, installed), {kSettings, {kBwPrinter}, {"dorvo1"}, true}));
}

TEST_F(RemovalFlowTest, APrinterWhoseDataFileOnlyLiesInAFolderNamedLikeOursIsNotOurs) {
    const machinetool::Snapshot before = Take();
    InstallAndConfigure();
    const machinetool::Snapshot installed = Take();
    InjectingSpooler spooler(machine().platform().spooler, u"", Utf16(kBwPrinter),
                             u"C:\\drivers\\dorvo\\other.gpd");
    Wrap<plat::Spooler>(&plat::Platform::spooler, &spooler);

    RunRemoval();
    EXPECT_EQ(uninst_ExitCode, UNINST_EXIT_DONE);
    EXPECT_EQ(Messages(), Lines{});
    // That printer keeps its driver and, since it still uses our port, the monitor with its files; the
    // removal reaches its end all the same.
    EXPECT_EQ(
        Sorted(Diff(installed, Take())),
        ExpectedChanges(Diff(before, installed),
                        {kEverything & ~(kMonitor | kMonitorFiles), {kColorPrinter}, {"dorvo2"}, true}));
}

}  // namespace

// The setup folder the build assembles, installed on a fresh machine by the library's operations in the
// order of the installer's main flow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "install/install_files.h"
#include "install/install_gpd.h"
#include "install/install_spooler.h"
#include "setup/setup_ini.h"
#include "tests/install/install_fixture.h"
#include "tests/support/run_program.h"

namespace {

using installtest::Lower;
using installtest::Utf16;
using installtest::Utf8;

// Lays the build's setup folder on the simulated machine, carries out the installer's steps there,
// and checks what they leave in the spooler and in the folders. The steps share setup_Config:
// preparing the folders and reading the setup file come first, because the later loops walk its
// printer rows. The same machine is installed twice in a row, so the second pass meets the first
// one's printers, drivers and files. At the end a separate program is run against that machine to
// confirm the result from outside the test's own process.
class InstallFlowTest : public installtest::InstallTest {
  protected:
    // Copies the build's dist/ folder onto the machine's C:\setup\.
    void CopyDistFolder() {
        const std::filesystem::path folder = HostPath(u"C:\\setup");
        ASSERT_FALSE(folder.empty());
        std::filesystem::create_directories(folder);
        size_t copied = 0;
        for (const auto& entry : std::filesystem::directory_iterator(DORVO_DIST_FOLDER)) {
            std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
            ++copied;
        }
        ASSERT_GT(copied, 0u) << "the setup folder " << DORVO_DIST_FOLDER << " is empty";
    }

    // The installer's main flow from the folders to the last printer, and its clean-up.
    void Install() {
        // A failed ASSERT leaves only this function: the remaining steps and the clean-up are
        // skipped, and control returns to the test body.
        ASSERT_TRUE(install_PrepareFolders());
        setup_ReadSetupIni(setup_Config);
        install_DeleteUnusedGpdFiles();
        ASSERT_TRUE(install_CopyAllFiles());
        ASSERT_TRUE(install_AddMonitor());
        for (const PrinterEntry& row : setup_Config.printers) {
            // A row takes part only if it is marked for installation and has a printer name.
            if (row.install == 0 || row.printerName[0] == 0) {
                continue;
            }
            // The result is deliberately left unchecked: on the first run there is no such printer
            // to delete. On the second run this clears the way for adding it again.
            install_DeletePrinter(row.printerName);
            plat::clock().Sleep(1000);
            // The driver goes in before the printer, which refers to it by name.
            ASSERT_TRUE(install_AddDriver(row.driverName, row.gpdFile));
            ASSERT_TRUE(install_AddPrinter(row.printerName, row.driverName));
        }
        // Clean-up waits until the last driver is added. It concerns the copies in the driver
        // folder's top level; the installed ones in its 3 subfolder must stay.
        for (const InstallFileEntry& entry : install_DriverFiles2000) {
            install_RemoveTempFile(entry);
        }
        for (const PrinterEntry& row : setup_Config.printers) {
            if (row.install != 0) {
                // The description files are named by the setup rows, so an entry is built here for
                // each.
                install_RemoveTempFile({row.gpdFile, nullptr, DEST_DRIVER_FOLDER, FILE_REQUIRED});
            }
        }
    }

    std::string Dist(const char* name) {
        std::ifstream in(std::string(DORVO_DIST_FOLDER) + "/" + name, std::ios::binary);
        // The string is sized from the file before reading, and file_size throws if the file is
        // missing. Binary mode keeps the bytes exact for the comparisons.
        std::string bytes(std::filesystem::file_size(std::string(DORVO_DIST_FOLDER) + "/" + name), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
};

TEST_F(InstallFlowTest, InstallsTheTwoPrintersOfTheSampleSetupFolder) {
    CopyDistFolder();
    // setup.exe runs from C:\setup\.
    installtest::ProgramPathFiles files(machine().platform().files, u"C:\\setup\\setup.exe");
    // The wrapper was built around the previous file interface before being installed here, so its
    // forwarded calls reach the machine and not itself. The setup folder expected below,
    // C:\setup\, is the folder part of the path it reports.
    Wrap<plat::Files>(&plat::Platform::files, &files);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Install();
        EXPECT_TRUE(boxes().empty()) << (boxes().empty() ? "" : boxes()[0].text);
        EXPECT_EQ(Utf8(setup_Config.setupFolder), "C:\\setup\\");

        // Loaded anew in each run. The pointers found below point into this object, so it has to
        // outlive them.
        plat::sim::SpoolerState state = Spooler();
        const plat::sim::SpoolerMonitor* monitor = state.FindMonitor(u"dorvomon");
        ASSERT_NE(monitor, nullptr);
        EXPECT_EQ(Utf8(monitor->library), "dorvomon.dll");

        struct Expected {
            const char16_t* printer;
            const char16_t* driver;
            const char* option;
            const char* color;
        };
        // A reinstallation keeps the numbers.
        for (const Expected& e : {Expected{u"VIV Udedu Duvurav(bw)", u"dorvo1", "Option2", "Mono"},
                                  Expected{u"VIV Udedu Duvurav", u"dorvo2", "Option3", "24bpp"}}) {
            SCOPED_TRACE(Utf8(e.printer));
            const plat::sim::SpoolerPrinter* printer = state.FindPrinter(e.printer);
            ASSERT_NE(printer, nullptr);
            EXPECT_EQ(Utf8(printer->port), "dorvoprint");
            EXPECT_EQ(Utf8(printer->driver), Utf8(e.driver));
            EXPECT_EQ(Utf8(printer->location.value_or(u"")), "http://www.ombra.example/");
            const plat::sim::SpoolerDriver* driver = state.FindDriver(e.driver);
            ASSERT_NE(driver, nullptr);
            const std::u16string gpd = std::u16string(e.driver) + u".gpd";
            EXPECT_EQ(driver->dataFile, gpd);
            // For dorvo1 this reads dorvo1.gpd in the 3 subfolder, which must name itself
            // "dorvo1.gpd" and its model "dorvo1".
            const std::string description = HostRead(VersionFolder() + gpd);
            EXPECT_NE(description.find("*GPDFileName: \"" + Utf8(gpd) + "\""), std::string::npos);
            EXPECT_NE(description.find("*ModelName: \"" + Utf8(e.driver) + "\""), std::string::npos);
            EXPECT_NE(description.find(std::string("*DefaultOption: ") + e.option), std::string::npos);
            EXPECT_NE(description.find(std::string("*DefaultOption: ") + e.color), std::string::npos);
            EXPECT_EQ(description.find("[%"), std::string::npos);
            // The generated copy in the driver folder's top level is gone.
            EXPECT_FALSE(HostExists(DriverFolder() + gpd));
        }
        // Exact totals show that the second run replaced the entries: a duplicate would make three
        // or more.
        EXPECT_EQ(state.printers.size(), 2u);
        EXPECT_EQ(state.drivers.size(), 2u);
        EXPECT_EQ(state.forms.size(), INSTALL_FORM_COUNT);

        for (const char* program : {"uninstall.exe", "dorvosrv.exe", "dorvocfg.exe", "dorvocfg_win32.exe",
                                    "dorvohlp.chm", "dorvores.dll"}) {
            SCOPED_TRACE(program);
            const std::string placed = HostRead(u"C:\\Program Files\\dorvo40\\" + Utf16(program));
            EXPECT_FALSE(placed.empty());
            // The names are turned into std::string because comparing the bare pointers would
            // compare addresses, not text.
            if (std::string(program) != "dorvosrv.exe" && std::string(program) != "dorvores.dll") {
                EXPECT_TRUE(placed == Dist(program));  // loose in dist/ (the others are packed)
            }
        }
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the file begins with this text.
        EXPECT_EQ(
            HostRead(u"C:\\Program Files\\dorvo40\\dorvores.dll").rfind("stand-in: resource library\n", 0),
            0u);
        EXPECT_EQ(HostRead(SystemFolder() + u"dorvomon.dll"), Dist("dorvomon.dll"));
        EXPECT_EQ(
            HostRead(SystemFolder() + u"dorvomonui.dll").rfind("stand-in: port monitor user interface\n", 0),
            0u);
        // Windows XP: the XP sources, placed under the universal driver's names, in the version-3 folder.
        EXPECT_NE(HostRead(VersionFolder() + u"unidrv.dll").find("file=uxdrv.dll"), std::string::npos);
        EXPECT_NE(HostRead(VersionFolder() + u"stdnames.gpd").find("file=uxg"), std::string::npos);
        for (const char16_t* file : {u"unidrv.dll", u"unidrv.hlp", u"unidrvui.dll", u"unires.dll",
                                     u"stdnames.gpd", u"dorvo.ini", u"dorvoui.dll", u"dorvouni.dll"}) {
            SCOPED_TRACE(Utf8(file));
            EXPECT_TRUE(HostExists(VersionFolder() + file));
            EXPECT_FALSE(HostExists(DriverFolder() + file));  // the temporary copy is removed
        }
    }
    EXPECT_EQ(Lower(Utf8(setup_Config.driverFolder)), Lower(Utf8(DriverFolder())));

    // The configuration tool, run as a program on the machine, finds both printers ours.
    const testsupport::RunResult listed =
        testsupport::RunProgram(DORVOCFG_PROGRAM, machineFolder(), {"-listprinters"});
    EXPECT_EQ(listed.output, "\nInstalled instances:\nVIV Udedu Duvurav(bw)\nVIV Udedu Duvurav\n");
    // Exit code 1 is the expected result here, together with the full list.
    EXPECT_EQ(listed.exitCode, 1);
}

}  // namespace

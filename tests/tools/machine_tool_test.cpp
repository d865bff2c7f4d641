// dorvo-machine run as a process on a temporary machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/machine.h"
#include "platform/sim/spooler_state.h"
#include "platform/sim/stand_in.h"
#include "tests/support/run_program.h"

namespace {

// The exit code starts at -1, a value that none of the tests expects from the tool.
struct Result {
    int exitCode = -1;
    std::string out;  // standard output and standard error together
};

// Tests the tool from both sides. Run starts it as a separate process on the machine's folder, and
// Machine opens the same folder in the test's process, so a test can check what the tool left
// behind through the platform calls. SetUp creates no machine, because creating one is itself
// under test.
class MachineToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dorvo-tool-XXXXXX";
        // mkdtemp writes the final name into pattern, so root_ must be copied from it after this
        // call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ + "/machine";
    }
    void TearDown() override {
        // The current platform belongs to machine_, which is destroyed after TearDown. Clearing
        // the pointer first keeps it from outliving the machine.
        plat::SetCurrent(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // Runs the tool on the test's machine with these arguments.
    Result Run(std::vector<std::string> args, bool onMachine = true) {
        // Without the option the tool has to find its machine by other means, or it runs a command
        // that needs none.
        if (onMachine) {
            args.insert(args.begin(), {"--machine", folder_});
        }
        testsupport::RunOptions options;
        options.withErrors = true;
        const testsupport::RunResult run =
            testsupport::RunProgram(DORVO_MACHINE_TOOL, folder_, args, options);
        return Result{run.exitCode, run.output};
    }

    // The machine as a program would open it after the tool ran.
    plat::sim::Machine& Machine() {
        std::string error;
        // Each call opens the machine afresh and destroys the one opened before, so references
        // from an earlier call must not be used after it. A test that needs the tool's latest
        // settings calls Machine again.
        machine_ = plat::sim::Machine::Open(folder_, &error);
        EXPECT_NE(machine_, nullptr) << error;
        // The plat:: functions work on the current platform, so some tests call Machine just for
        // this step.
        plat::SetCurrent(&machine_->platform());
        return *machine_;
    }

    std::string root_;
    std::string folder_;
    std::unique_ptr<plat::sim::Machine> machine_;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The settings are checked in the opened configuration, in the folders on the host and in the
// tool's own report, so a setting that is accepted but not stored would be noticed.
TEST_F(MachineToolTest, CreatesTheMachineItIsAskedFor) {
    const Result created =
        Run({"create", "--version", "5.0", "--server", "--terminal-services", "--user", "Anna"});
    ASSERT_EQ(created.exitCode, 0) << created.out;
    plat::sim::Machine& machine = Machine();
    EXPECT_EQ(machine.config().majorVersion, 5u);
    EXPECT_EQ(machine.config().minorVersion, 0u);
    EXPECT_EQ(machine.config().productType, plat::VER_NT_SERVER);
    EXPECT_TRUE(machine.config().terminalServices);
    EXPECT_EQ(machine.config().user, u"Anna");
    // The Windows folder follows from the version: 5.0 gives WINNT, and the folder WINDOWS must
    // then not exist.
    EXPECT_EQ(machine.WindowsFolder(), u"C:\\WINNT");
    EXPECT_TRUE(plat::sim::HostFolderExists(folder_ + "/drive_c/WINNT/system32/spool/drivers/w32x86/3"));
    EXPECT_FALSE(plat::sim::HostFolderExists(folder_ + "/drive_c/WINDOWS"));

    const Result shown = Run({"show"});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_TRUE(Contains(shown.out, "Windows 2000")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "Anna")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "running")) << shown.out;

    // A machine is made once.
    const Result again = Run({"create"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(Contains(again.out, "exists already")) << again.out;
}

// Installs through the tool and then reads the result through the spooler calls that a program
// would use.
TEST_F(MachineToolTest, AddsAnotherMakersPrinterThatProgramsThenSee) {
    ASSERT_EQ(Run({"create"}).exitCode, 0);
    const Result added = Run({"add-printer", "Other Printer", "Other Driver", "other.gpd", "LPT1:"});
    ASSERT_EQ(added.exitCode, 0) << added.out;

    // What a program sees afterwards: the printer on its driver, with the data file in the version folder.
    plat::sim::Machine& machine = Machine();
    plat::Handle handle = nullptr;
    ASSERT_TRUE(plat::spooler().OpenPrinterW(u"Other Printer", &handle, nullptr));
    // Words of 64 bits align the buffer for the pointers in DRIVER_INFO_3W; 512 of them make the
    // 4096 bytes passed below.
    std::vector<uint64_t> words(512);
    uint32_t needed = 0;
    ASSERT_TRUE(plat::spooler().GetPrinterDriverW(handle, nullptr, 3,
                                                  reinterpret_cast<uint8_t*>(words.data()), 4096, &needed));
    // The structure's strings are reached through its pointers, so words must live as long as
    // driver is used.
    const auto* driver = reinterpret_cast<const plat::DRIVER_INFO_3W*>(words.data());
    EXPECT_EQ(std::u16string(driver->pName), u"Other Driver");
    EXPECT_EQ(std::u16string(driver->pDataFile),
              machine.SystemFolder() + u"\\spool\\DRIVERS\\W32X86\\3\\other.gpd");
    plat::spooler().ClosePrinter(handle);
    // The stand-ins it placed for the installation are gone from the driver folder's top level.
    EXPECT_FALSE(
        plat::sim::HostFileExists(folder_ + "/drive_c/WINDOWS/system32/spool/drivers/w32x86/other.gpd"));
    EXPECT_TRUE(
        plat::sim::HostFileExists(folder_ + "/drive_c/WINDOWS/system32/spool/drivers/w32x86/3/other.gpd"));

    const Result listed = Run({"printers"});
    EXPECT_EQ(listed.exitCode, 0);
    // The test never sets a default: the first printer added to the machine became it.
    EXPECT_TRUE(Contains(listed.out, "Other Printer  (default printer)")) << listed.out;
    EXPECT_TRUE(Contains(listed.out, "\\3\\other.gpd")) << listed.out;
    EXPECT_TRUE(Contains(listed.out, "LPT1:")) << listed.out;

    // A second printer on the installed driver, then the first one removed.
    ASSERT_EQ(Run({"add-printer", "Second", "Other Driver", "other.gpd", "COM1:"}).exitCode, 0);
    // The removed printer was the default, so the one that is left has to take its place in the
    // list below.
    ASSERT_EQ(Run({"remove-printer", "Other Printer"}).exitCode, 0);
    const Result remaining = Run({"printers"});
    EXPECT_FALSE(Contains(remaining.out, "Other Printer")) << remaining.out;
    EXPECT_TRUE(Contains(remaining.out, "Second  (default printer)")) << remaining.out;
}

// Three additions cover a new driver, a driver that is already there, and a printer that is
// refused.
TEST_F(MachineToolTest, AddingAPrinterInstallsItsDriverOnlyWhenTheSpoolerLacksIt) {
    ASSERT_EQ(Run({"create"}).exitCode, 0);
    const Result first = Run({"add-printer", "P", "D", "d.gpd"});
    ASSERT_EQ(first.exitCode, 0) << first.out;
    EXPECT_TRUE(Contains(first.out, "Installed the printer driver D with the data file d.gpd")) << first.out;

    // Driver names are compared without letter case, so "d" finds D. The data file named here is
    // not installed; the tool says that D keeps d.gpd.
    const Result second = Run({"add-printer", "Q", "d", "other.gpd"});
    ASSERT_EQ(second.exitCode, 0) << second.out;
    EXPECT_FALSE(Contains(second.out, "Installed")) << second.out;
    EXPECT_TRUE(Contains(second.out,
                         "The driver D is installed with the data file d.gpd; the printer uses it as it is."))
        << second.out;

    // A printer the spooler refuses leaves no driver behind.
    const Result refused = Run({"add-printer", "R", "E", "e.gpd", "nowhere:"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Contains(refused.out, "error 1796")) << refused.out;
    EXPECT_FALSE(Contains(refused.out, "Installed")) << refused.out;
    plat::sim::SpoolerState state;
    std::string error;
    ASSERT_TRUE(plat::sim::LoadSpoolerState(Machine(), &state, &error)) << error;
    // The one driver is D, and the two printers are P and Q; neither R nor E has left a trace.
    EXPECT_EQ(state.drivers.size(), 1u);
    EXPECT_EQ(state.printers.size(), 2u);
}

// The tool reports that the user has no device mode of their own yet. The stored state is then
// loaded to show that the report itself did not create one.
TEST_F(MachineToolTest, ShowsBothDeviceModesWithoutMakingTheUsersCopy) {
    ASSERT_EQ(Run({"create"}).exitCode, 0);
    ASSERT_EQ(Run({"add-printer", "Ours", "dorvo1", "dorvo7.gpd"}).exitCode, 0);
    const Result shown = Run({"devmode", "Ours"});
    ASSERT_EQ(shown.exitCode, 0) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "DM_ORIENTATION | DM_PAPERSIZE")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "DM_FORMNAME")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "dmPaperSize     1 (Letter)")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "dmColor         1 (monochrome)")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "none yet")) << shown.out;

    plat::sim::Machine& machine = Machine();
    plat::sim::SpoolerState state;
    std::string error;
    ASSERT_TRUE(plat::sim::LoadSpoolerState(machine, &state, &error)) << error;
    EXPECT_TRUE(state.userDevModes.empty());
}

TEST_F(MachineToolTest, TakesTheAdministerRightAwayForOnePrinter) {
    ASSERT_EQ(Run({"create"}).exitCode, 0);
    ASSERT_EQ(Run({"add-printer", "P", "D", "d.gpd"}).exitCode, 0);
    // The printer was added as P and is named p here, so the lookup has to ignore letter case.
    ASSERT_EQ(Run({"admin", "off", "--printer", "p"}).exitCode, 0);
    // Called for its effect: it makes the machine current for the spooler calls below.
    Machine();
    plat::PRINTER_DEFAULTSW full{nullptr, nullptr, plat::PRINTER_ALL_ACCESS};
    plat::Handle handle = nullptr;
    // Opening with full access is what needs the administer right, so this call shows whether it
    // was taken away.
    EXPECT_FALSE(plat::spooler().OpenPrinterW(u"P", &handle, &full));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    ASSERT_EQ(Run({"admin", "on", "--printer", "P"}).exitCode, 0);
    // The machine was not opened again, so a change made by another process must reach one that is
    // already running.
    EXPECT_TRUE(plat::spooler().OpenPrinterW(u"P", &handle, &full));
    plat::spooler().ClosePrinter(handle);
}

// Exit code 2 marks a wrong command line and 1 a correct command that failed. Each message is
// matched in part, enough to tell the reason.
TEST_F(MachineToolTest, FailuresAreClearMessagesWithAnExitCode) {
    struct Case {
        std::vector<std::string> args;
        bool create;  // on a machine made first
        int exitCode;
        std::string message;
    } cases[] = {
        {{"frobnicate"}, true, 2, "unknown command frobnicate"},
        {{}, true, 2, "no command"},
        {{"create", "--version", "6.0"}, false, 2, "--version must be"},
        {{"printers"}, false, 1, "no machine in"},
        {{"devmode"}, true, 2, "missing arguments"},
        {{"devmode", "Nobody"}, true, 1, "error 1801"},
        {{"remove-printer", "Nobody"}, true, 1, "error 1801"},
        {{"set-default", "Nobody"}, true, 1, "error 1801"},
        {{"add-printer", "P", "D", "d.gpd", "dorvoprint"}, true, 1, "error 1796"},
        {{"admin", "off", "--printer", "Nobody"}, true, 1, "no printer is named Nobody"},
        {{"files", "C:\\Nowhere"}, true, 1, "cannot find C:\\Nowhere"},
        {{"spooler", "pause"}, true, 2, "spooler takes"},
    };
    for (const Case& c : cases) {
        // Names the command in a failure's message. The case without arguments has no first
        // element to read.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        std::error_code ignored;
        // Each case starts without a machine, so nothing carries over from the one before and the
        // cases marked false really find none.
        std::filesystem::remove_all(folder_, ignored);
        if (c.create) {
            ASSERT_EQ(Run({"create"}).exitCode, 0);
        }
        const Result result = Run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
        EXPECT_TRUE(Contains(result.out, c.message)) << result.out;
    }
}

// A folder with contents but without its settings file must not be taken for a place to create a
// new machine, which would lose what is left of the old one.
TEST_F(MachineToolTest, ADamagedMachineIsAnErrorAndIsNotMadeOver) {
    ASSERT_EQ(Run({"create", "--version", "5.0", "--user", "Alice"}).exitCode, 0);
    // remove returns true only when it deleted something, so this also shows that the file was
    // there.
    ASSERT_TRUE(std::filesystem::remove(folder_ + "/machine.ini"));
    // The list includes create, the command most likely to write a new settings file. The first
    // element names its type so that the type of the whole list can be deduced.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"create"}, {"show"}, {"printers"}}) {
        SCOPED_TRACE(args[0]);
        const Result result = Run(args);
        EXPECT_EQ(result.exitCode, 1) << result.out;
        EXPECT_TRUE(Contains(result.out, folder_ + " holds no machine.ini but is not empty")) << result.out;
        // Checked after each command, so the one that made the file would be named by the trace.
        EXPECT_FALSE(std::filesystem::exists(folder_ + "/machine.ini"));
    }
    // The machine that DORVO_MACHINE names, as the programs open it.
    const Result named = Run({"show"}, /*onMachine=*/false);
    EXPECT_EQ(named.exitCode, 1) << named.out;
    EXPECT_TRUE(Contains(named.out, "holds no machine.ini")) << named.out;
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/machine.ini"));
}

// Disabling also stops the service, and a disabled service cannot be started until it is enabled
// again. The stored settings are checked along the way, to show that the failed start changed
// nothing.
TEST_F(MachineToolTest, StoppedSpoolerIsStoppedForTheProgramsAndTheTool) {
    ASSERT_EQ(Run({"create"}).exitCode, 0);
    ASSERT_EQ(Run({"spooler", "disable"}).exitCode, 0);
    const Result listed = Run({"printers"});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_TRUE(Contains(listed.out, "error 1722")) << listed.out;
    const Result started = Run({"spooler", "start"});
    EXPECT_EQ(started.exitCode, 1);
    EXPECT_TRUE(Contains(started.out, "disabled")) << started.out;
    // Machine is called again after the tool's changes to read them afresh; the next line uses the
    // object that this call opened.
    EXPECT_EQ(Machine().config().spoolerStart, u"disabled");
    EXPECT_EQ(machine_->config().spoolerState, u"stopped");

    // Enabling alone is not relied on to start the service; the start command follows as its own
    // step.
    ASSERT_EQ(Run({"spooler", "enable"}).exitCode, 0);
    ASSERT_EQ(Run({"spooler", "start"}).exitCode, 0);
    EXPECT_EQ(Machine().config().spoolerState, u"running");
    EXPECT_EQ(Run({"printers"}).exitCode, 0);
    // A setting is named by its section and key, and its 0 must be read back as false.
    ASSERT_EQ(Run({"set", "process", "administrator", "0"}).exitCode, 0);
    EXPECT_FALSE(Machine().config().administrator);
}

// The files are written directly on the host, as if a program had left them, and the tool must
// then show both text and binary content.
TEST_F(MachineToolTest, ShowsTheSettingsFoldersWithTheirFiles) {
    ASSERT_EQ(Run({"create", "--user", "Anna"}).exitCode, 0);
    const std::string common =
        folder_ + "/drive_c/Documents and Settings/All Users/Application Data/dorvo40/P1";
    ASSERT_TRUE(plat::sim::MakeHostFolders(common));
    ASSERT_TRUE(plat::sim::WriteHostFileAtomic(common + "/save.ini", "[save]\r\nfolder=C:\\out\r\n"));
    // The length is given because the data holds a zero byte; without it the string would end
    // after the first byte.
    ASSERT_TRUE(plat::sim::WriteHostFileAtomic(common + "/hfolder.bin", std::string("\x01\x00\x02", 3)));
    const Result shown = Run({"settings"});
    ASSERT_EQ(shown.exitCode, 0) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "save.ini")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "| folder=C:\\out")) << shown.out;
    // The binary file is shown as an offset followed by its bytes in hexadecimal, here the three
    // written above.
    EXPECT_TRUE(Contains(shown.out, "0000  01 00 02")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "(no folder)")) << shown.out;  // the user's has none yet

    const Result files =
        Run({"files", "C:\\Documents and Settings\\All Users\\Application Data\\dorvo40\\P1"});
    EXPECT_EQ(files.exitCode, 0) << files.out;
    EXPECT_TRUE(Contains(files.out, "3  hfolder.bin")) << files.out;
}

// Follows a print monitor from its library file to a printer on its port: the tool writes the
// library, the spooler registers it, and the port then takes a printer.
TEST_F(MachineToolTest, WritesAMonitorStandInThatTheSpoolerLoads) {
    ASSERT_EQ(Run({"create"}).exitCode, 0);
    const std::string library = folder_ + "/drive_c/WINDOWS/system32/dorvomon.dll";
    // The library is given as a host path, so the command runs without a machine option.
    ASSERT_EQ(Run({"write-monitor-stand-in", library, "dorvoprint"}, false).exitCode, 0);
    Machine();
    // The structure's members are pointers to writable characters, so the texts are kept in
    // strings of the test that outlive the call.
    std::u16string name = u"dorvomon";
    std::u16string environment = u"Windows NT x86";
    std::u16string dll = u"dorvomon.dll";
    plat::MONITOR_INFO_2W info{name.data(), environment.data(), dll.data()};
    // The 2 tells the spooler which structure the bytes hold and must agree with MONITOR_INFO_2W.
    ASSERT_TRUE(plat::spooler().AddMonitorW(nullptr, 2, reinterpret_cast<uint8_t*>(&info)));
    const Result monitors = Run({"monitors"});
    EXPECT_EQ(monitors.exitCode, 0);
    EXPECT_TRUE(Contains(monitors.out, "dorvomon\n  library:      dorvomon.dll")) << monitors.out;
    EXPECT_TRUE(Contains(monitors.out, "ports:        dorvoprint")) << monitors.out;
    // Without the monitor the same port is refused with error 1796, as the table of failures above
    // shows, so this success depends on the monitor.
    EXPECT_EQ(Run({"add-printer", "Ours", "dorvo1", "dorvo1.gpd", "dorvoprint"}).exitCode, 0);
}

// The contract tests' child program, copied onto the machine's drive C: (the machine must exist).
void PlaceChild(const std::string& machineFolder) {
    std::string program;
    ASSERT_TRUE(plat::sim::ReadHostFile(DORVO_CHILD_PROGRAM, &program));
    // The folder becomes C:\Tools for the machine's programs, so the tests start the copy as
    // C:\Tools\child.exe.
    ASSERT_TRUE(plat::sim::MakeHostFolders(machineFolder + "/drive_c/Tools"));
    ASSERT_TRUE(plat::sim::WriteHostFileAtomic(machineFolder + "/drive_c/Tools/child.exe", program));
}

// Covers four ways to start a program: as another user in another session, for its exit code,
// straight from the host, and in the background.
TEST_F(MachineToolTest, RunsProgramsOfTheMachineAsAnotherUserInAnotherSession) {
    ASSERT_EQ(Run({"create"}).exitCode, 0);
    PlaceChild(folder_);
    // The child writes its own path, session, user and further arguments to the file, one on each
    // line. "two words" must arrive as one argument, which a command line joined without quotes
    // would split.
    const Result report = Run({"run", "--user", "Bob", "--session", "2", "C:\\Tools\\child.exe", "report",
                               "C:\\r.txt", "two words"});
    ASSERT_EQ(report.exitCode, 0) << report.out;
    std::string written;
    ASSERT_TRUE(plat::sim::ReadHostFile(folder_ + "/drive_c/r.txt", &written));
    EXPECT_EQ(written, "C:\\Tools\\child.exe\n2\nBob\ntwo words\n");
    // The tool ends with the program's own exit code, so 7 comes through as it is.
    EXPECT_EQ(Run({"run", "C:\\Tools\\child.exe", "exit", "7"}).exitCode, 7);

    // Started directly from the host, the program is one of the machine's under its Windows path.
    testsupport::RunOptions options;
    const testsupport::RunResult direct = testsupport::RunProgram(
        folder_ + "/drive_c/Tools/child.exe", folder_, {"report", "C:\\direct.txt"}, options);
    EXPECT_EQ(direct.exitCode, 0);
    ASSERT_TRUE(plat::sim::ReadHostFile(folder_ + "/drive_c/direct.txt", &written));
    // Just the first line is compared, the program's Windows path, although the program was
    // started by its host path.
    EXPECT_EQ(written.substr(0, written.find('\n')), "C:\\Tools\\child.exe");

    // In the background: listed until it is terminated.
    const Result started = Run({"start", "--session", "1", "C:\\Tools\\child.exe", "wait"});
    ASSERT_EQ(started.exitCode, 0) << started.out;
    // The first line that start prints is the process id, and terminate takes it in the same form.
    const std::string pid = started.out.substr(0, started.out.find('\n'));
    const Result listed = Run({"processes"});
    EXPECT_TRUE(Contains(listed.out, pid)) << listed.out;
    EXPECT_TRUE(Contains(listed.out, "C:\\Tools\\child.exe")) << listed.out;
    ASSERT_EQ(Run({"terminate", pid}).exitCode, 0);
    EXPECT_TRUE(Contains(Run({"processes"}).out, "No programs run on the machine."))
        << Run({"processes"}).out;
}

// Each change is made by a run of the tool and checked in the opened machine or in a later run's
// output.
TEST_F(MachineToolTest, ChangesTheSessionsAndTheRegistry) {
    ASSERT_EQ(Run({"create", "--user", "Anna"}).exitCode, 0);
    // Session 2 is added and removed again, and session 3 is added without a user and moved to the
    // console. With Anna's first session, two remain.
    ASSERT_EQ(Run({"session", "2", "Bob", "disconnected"}).exitCode, 0);
    ASSERT_EQ(Run({"session", "3", "-", "connected"}).exitCode, 0);
    ASSERT_EQ(Run({"session", "3", "console"}).exitCode, 0);
    ASSERT_EQ(Run({"session", "2", "remove"}).exitCode, 0);
    // The reference belongs to the machine opened here and stays valid because the rest of the
    // test does not call Machine again.
    const plat::sim::MachineConfig& config = Machine().config();
    ASSERT_EQ(config.sessions.size(), 2u);
    EXPECT_EQ(config.sessions[0].user, u"Anna");
    EXPECT_EQ(config.sessions[1].id, 3u);
    EXPECT_EQ(config.sessions[1].state, u"connected");
    EXPECT_EQ(config.consoleSession, 3u);
    EXPECT_TRUE(Contains(Run({"sessions"}).out, "(nobody)        connected, on the console"));

    const std::string key = "HKCU\\Software\\Ombra\\Test";
    ASSERT_EQ(Run({"set-value", key, "Size", "dword", "1464"}).exitCode, 0);
    // An empty name addresses the key's default value, which the list shows as (default). The key
    // Deeper is created on the way.
    ASSERT_EQ(Run({"set-value", key + "\\Deeper", "", "sz", "text"}).exitCode, 0);
    // The path is typed in small letters, while the output must show the keys as they were
    // created. The number appears in both forms: 1464 is 0x5b8.
    const Result shown = Run({"registry", "hkcu\\software\\ombra"});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_TRUE(Contains(shown.out,
                         "HKEY_CURRENT_USER\\Software\\Ombra\\Test\n"
                         "  Size              REG_DWORD     1464 (0x000005b8)\n"
                         "HKEY_CURRENT_USER\\Software\\Ombra\\Test\\Deeper\n"
                         "  (default)         REG_SZ        text\n"))
        << shown.out;
    // Deletes a key that still has keys below it, so the whole branch has to go and not just an
    // empty key.
    ASSERT_EQ(Run({"delete-key", "HKCU\\Software\\Ombra"}).exitCode, 0);
    EXPECT_FALSE(Contains(Run({"registry"}).out, "Ombra"));
    EXPECT_TRUE(Contains(Run({"services"}).out, "state:        running"));
}

// As in the other table, 2 stands for wrong use, while a missing program or key is a failure with
// 1. One machine serves these cases, since none of them is meant to change it.
TEST_F(MachineToolTest, WrongUseOfTheNewCommandsIsNamed) {
    ASSERT_EQ(Run({"create"}).exitCode, 0);
    // The number -1 is refused because it lies below the range, and not stored as a large unsigned
    // value. A root such as HKLM can be listed but not deleted.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"run"}, 2, "name the program"},
        {{"run", "--session", "x", "C:\\a.exe"}, 2, "--session takes"},
        {{"run", "C:\\missing.exe"}, 1, "error 2"},
        {{"terminate", "abc"}, 2, "process id"},
        {{"session", "1", "Bob", "sleeping"}, 2, "active, connected or disconnected"},
        {{"registry", "HKXX\\Software"}, 2, "begins with HKLM or HKCU"},
        {{"registry", "HKLM\\No\\Such\\Key"}, 1, "no key"},
        {{"set-value", "HKLM\\Software\\x", "n", "dword", "-1"}, 2, "from 0 to 4294967295"},
        {{"delete-key", "HKLM"}, 2, "never deleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Result result = Run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
        EXPECT_TRUE(Contains(result.out, c.message)) << result.out;
    }
}

}  // namespace

// The objects are created in the test's own process and listed by the tool from another, so the
// list must reach across processes.
TEST_F(MachineToolTest, ListsTheKernelObjectsOfTheMachinesProcesses) {
    ASSERT_EQ(Run({"create", "--user", "Anna"}).exitCode, 0);
    EXPECT_TRUE(Contains(Run({"objects"}).out, "(no kernel objects)"));
    Machine();
    // The two flags choose automatic reset and a first state of set, which the list spells out.
    const plat::Handle event = plat::objects().CreateEventW(nullptr, false, true, u"Global\\toolevent");
    // The size comes in two halves, high and low, so 0 and 2664 mean 2664 bytes. The name has no
    // prefix, yet the list below shows it under Global.
    const plat::Handle memory =
        plat::objects().CreateFileMappingW(nullptr, plat::PAGE_READWRITE, 0, 2664, u"toolmem");
    ASSERT_NE(event, nullptr);
    ASSERT_NE(memory, nullptr);
    // Both handles are still open here; an object lives while a handle to it does, so closing them
    // earlier would leave nothing to list.
    const Result listed = Run({"objects"});
    EXPECT_EQ(listed.exitCode, 0);
    // The test's own process id is expected, because this process created the objects, under the
    // machine's user Anna.
    const std::string self = "created by Anna (process " + std::to_string(getpid()) + ")";
    EXPECT_TRUE(Contains(listed.out, "Global\\toolevent\n  event, automatic reset, set, 1 handle, " + self))
        << listed.out;
    EXPECT_TRUE(Contains(listed.out, "Global\\toolmem\n  memory, 2664 bytes, 1 handle, " + self))
        << listed.out;
    plat::objects().CloseHandle(event);
    plat::objects().CloseHandle(memory);
}

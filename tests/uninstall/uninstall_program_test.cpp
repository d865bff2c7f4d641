// uninstall.exe end to end: installed with setup.exe -silent and configured with dorvocfg, removed by the
// real program relaunched from its temporary copy, and the machine compared with its snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/host_fs.h"
#include "tests/uninstall/uninstall_fixture.h"

namespace {

using namespace uninstalltest;
using Lines = std::vector<std::string>;

constexpr char kQuestion[] = "[Uninstall] Are you sure you want to remove Ombra Image Printer? -> Yes";
constexpr char kProgressShown[] = "Dialog 101 \"Uninstall\" (modeless)";
constexpr char kProgressClosed[] = "Dialog 101 \"Uninstall\" closed";
constexpr char kSucceeded[] = "[Uninstall] Ombra Image Printer has been successfully uninstalled -> OK";

bool IsOurs(const std::string& line) {
    return IsAbout(line, kEverything) || IsAboutPrinter(line, kBwPrinter) ||
           IsAboutPrinter(line, kColorPrinter) || IsAboutDriver(line, "dorvo1") ||
           IsAboutDriver(line, "dorvo2");
}

// The temporary copy of uninstall.exe, "dor" and up to four hexadecimal digits.
bool IsTemporaryCopy(const std::string& line) {
    static const std::regex kCopy(
        R"(\+ file C:\\Documents and Settings\\Owner\\Local Settings\\Temp\\dor[0-9A-F]{1,4}\.tmp \([0-9,]+ bytes\))");
    return std::regex_match(line, kCopy);
}

// A file of the universal driver, placed into the version-3 folder by setup (or over the system's own).
const std::regex kUniversalDriverFile(
    R"([+~] file C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\)"
    R"((unidrv\.dll|unidrv\.hlp|unidrvui\.dll|unires\.dll|stdnames\.gpd)( \(|: ).*)");

class UninstallProgramTest : public UninstallTest {
  protected:
    // After a removal that reached its end, the machine differs from before the installation only in the
    // temporary copy, the forms (they belong to the print server and stay), the default printer (moved to
    // the first printer of another maker), and the universal driver's files of the version-3 folder,
    // which setup replaced with its own and which the system's other drivers use.
    void ExpectOnlyWhatStays(const machinetool::Snapshot& before, const Lines& installed) {
        Lines expected;
        for (const std::string& line : installed) {
            if (IsOurs(line)) {
                continue;
            }
            if (line.rfind("~ default printer:", 0) == 0) {
                expected.push_back("~ default printer: Second Other -> First Other");
                continue;
            }
            EXPECT_TRUE(line.rfind("+ form ", 0) == 0 || std::regex_match(line, kUniversalDriverFile))
                << "setup changed this too: " << line;
            expected.push_back(line);
        }
        Lines left = Diff(before, Take(), true);
        const auto copies = std::count_if(left.begin(), left.end(), IsTemporaryCopy);
        EXPECT_EQ(copies, 1) << testing::PrintToString(left);
        left.erase(std::remove_if(left.begin(), left.end(), IsTemporaryCopy), left.end());
        std::sort(left.begin(), left.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
    }
};

TEST_F(UninstallProgramTest, TheWholeCycleLeavesOnlyTheTemporaryCopyTheFormsAndTheDefaultPrinterMoved) {
    // Settings shared by all users: the installation makes the all-users folders, dorvocfg writes there,
    // and its own file goes into the user's folder.
    std::string ini = HostRead(u"C:\\setup\\setup.ini");
    const size_t shared = ini.find("allusers=0");
    ASSERT_NE(shared, std::string::npos);
    ASSERT_TRUE(HostWrite(u"C:\\setup\\setup.ini", ini.replace(shared, 10, "allusers=1")));
    const machinetool::Snapshot before = Take();
    InstallAndConfigure();
    const Lines installed = Diff(before, Take());
    for (const char* folder :
         {"+ folder C:\\Documents and Settings\\All Users\\Application Data\\dorvo40\\VIV Udedu Duvurav",
          "+ file C:\\Documents and Settings\\Owner\\Application Data\\dorvo40\\dorvocfg.ini ("}) {
        EXPECT_TRUE(std::any_of(installed.begin(), installed.end(),
                                [&](const std::string& line) { return line.rfind(folder, 0) == 0; }))
            << "not installed: " << folder;
    }
    // What there is to remove: both printers, their drivers and descriptions, the programs, the monitor,
    // the removal entry and the settings dorvocfg wrote.
    for (unsigned part = kProgramFiles; part < kEverything; part <<= 1) {
        EXPECT_TRUE(std::any_of(installed.begin(), installed.end(),
                                [&](const std::string& line) { return IsAbout(line, part); }))
            << "nothing of part " << part << " installed";
    }

    EXPECT_EQ(RunOnMachine(kUninstaller, {}, "Are you sure=Yes\n"), 0);
    EXPECT_EQ(Messages(), (Lines{kQuestion, kProgressShown, kProgressClosed, kSucceeded}));
    ExpectOnlyWhatStays(before, installed);
    EXPECT_EQ(Traces().back(), "uninstall finished");
}

TEST_F(UninstallProgramTest, SilentFirstInstanceStartsASilentCopyThatShowsNothing) {
    const machinetool::Snapshot before = Take();
    InstallAndConfigure();
    const Lines installed = Diff(before, Take());
    std::remove((machineFolder() + "/debug.log").c_str());

    EXPECT_EQ(RunOnMachine(kUninstaller, {"/S"}), 0);
    EXPECT_EQ(Messages(), Lines{});
    // Two processes found the switch: the first instance in its own command line, the copy in the one it
    // was given; the copy did the removal.
    const Lines silent = TracingProcesses("silent");
    ASSERT_EQ(silent.size(), 2u);
    EXPECT_NE(silent[0], silent[1]);
    EXPECT_EQ(TracingProcesses("uninstall finished"), Lines{silent[1]});
    ExpectOnlyWhatStays(before, installed);
}

TEST_F(UninstallProgramTest, AnsweringNoRemovesAndTracesNothing) {
    InstallAndConfigure();
    const machinetool::Snapshot installed = Take();
    std::remove((machineFolder() + "/debug.log").c_str());

    EXPECT_EQ(RunOnMachine(kUninstaller, {}, "Are you sure=No\n"), 0);
    EXPECT_EQ(Messages(), Lines{"[Uninstall] Are you sure you want to remove Ombra Image Printer? -> No"});
    EXPECT_EQ(Traces(), Lines{});
    const Lines changed = Diff(installed, Take(), true);
    ASSERT_EQ(changed.size(), 1u) << testing::PrintToString(changed);
    EXPECT_TRUE(IsTemporaryCopy(changed[0])) << changed[0];
}

// The first instance ends once its copy runs; the copy waits for that through the handle it inherited
// before it deletes the first instance's executable. Here the first instance (a program that keeps
// running from uninstall.exe's place) does not end: the copy waits as long as it waits, then fails.
TEST_F(UninstallProgramTest, TheCopyWaitsForTheFirstInstanceThroughTheHandleItInherited) {
    InstallAndConfigure();
    ASSERT_TRUE(std::filesystem::copy_file(DORVO_CHILD_PROGRAM, HostPath(kUninstaller),
                                           std::filesystem::copy_options::overwrite_existing));
    const std::u16string copy = TempFolder() + u"dor1.tmp";
    ASSERT_TRUE(std::filesystem::copy_file(HostPath(u"C:\\setup\\uninstall.exe"), HostPath(copy)));
    std::remove((machineFolder() + "/ui.log").c_str());
    std::remove((machineFolder() + "/debug.log").c_str());
    plat::Processes& processes = plat::processes();
    auto start = [&](std::u16string line, bool inherit, plat::PROCESS_INFORMATION* info) {
        plat::STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        return processes.CreateProcessW(nullptr, line.data(), inherit, 0, nullptr, &startup, info);
    };

    plat::PROCESS_INFORMATION first{};
    ASSERT_TRUE(start(u"\"" + std::u16string(kUninstaller) + u"\" wait", false, &first))
        << plat::GetLastError();
    const plat::Handle handle = processes.OpenProcess(plat::SYNCHRONIZE, true, first.dwProcessId);
    ASSERT_NE(handle, nullptr);
    const std::string value = std::to_string(reinterpret_cast<uintptr_t>(handle));
    plat::PROCESS_INFORMATION removal{};
    ASSERT_TRUE(start(u"\"" + copy + u"\" -silent PID: " + Utf16(value) + u" EXE: \"" + kUninstaller + u"\"",
                      true, &removal))
        << plat::GetLastError();
    EXPECT_EQ(processes.WaitForSingleObject(removal.hProcess, plat::INFINITE), plat::WAIT_OBJECT_0);
    uint32_t exitCode = 0;
    EXPECT_TRUE(processes.GetExitCodeProcess(removal.hProcess, &exitCode));
    EXPECT_EQ(exitCode, 1u);

    const std::string copyId = std::to_string(removal.dwProcessId);
    std::string clock;
    plat::sim::ReadHostFile(machineFolder() + "/clock.log", &clock);
    EXPECT_NE(clock.find("[" + copyId + "] Wait(10000) WaitForSingleObject on a process timed out"),
              std::string::npos)
        << clock;
    EXPECT_EQ(TracingProcesses("the first instance is still running"), Lines{copyId});
    EXPECT_EQ(Messages(),
              Lines{std::string("[Error] Cannot delete file C:\\Program Files\\dorvo40\\uninstall.exe,  it "
                                "is being used by Windows, you may need to close all applications "
                                "and/or restart Windows, then try again! -> OK")});
    EXPECT_TRUE(processes.TerminateProcess(first.hProcess, 0));
    for (plat::Handle opened : {handle, first.hProcess, first.hThread, removal.hProcess, removal.hThread}) {
        processes.CloseHandle(opened);
    }
}

TEST_F(UninstallProgramTest, TheProductNameComesFromTheResourceLibraryOfTheInstallFolder) {
    struct Case {
        const char* what;
        const char* library;  // the text of the stand-in, or none
        const char* name;
    };
    const std::vector<Case> cases = {
        {"its string 1292", "stand-in: resource library\nstring.1292=Test Image Printer\n",
         "Test Image Printer"},
        {"a library without it", "stand-in: resource library\nstring.7=seven\n", "Ombra Image Printer"},
        {"a file that is no library", "not a library\n", "Ombra Image Printer"},
        {"no library", nullptr, "Ombra Image Printer"},
    };
    const std::u16string library = std::u16string(kInstallFolderPath) + u"dorvores.dll";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.library != nullptr) {
            ASSERT_TRUE(HostWrite(library, c.library));
        } else {
            std::remove(HostPath(library).c_str());
        }
        std::remove((machineFolder() + "/ui.log").c_str());
        // Declined, so that the same machine serves the next case.
        EXPECT_EQ(RunCopy(false, "Are you sure=No\n"), 0);
        EXPECT_EQ(Messages(),
                  Lines{"[Uninstall] Are you sure you want to remove " + std::string(c.name) + "? -> No"});
    }
    // Confirmed, the success message names it too.
    ASSERT_TRUE(HostWrite(library, cases[0].library));
    std::remove((machineFolder() + "/ui.log").c_str());
    EXPECT_EQ(RunCopy(false, "Are you sure=Yes\n"), 0);
    EXPECT_EQ(Messages().back(), "[Uninstall] Test Image Printer has been successfully uninstalled -> OK");
}

struct Row;

class RemovalRowTest : public UninstallTest, public testing::WithParamInterface<Row> {
  public:
    using UninstallTest::HostPath;
    using UninstallTest::HostWrite;
    using UninstallTest::TempFolder;
    using UninstallTest::Tool;

    // Holds a file open without sharing, as a program that uses it would, until the run is over.
    void Hold(const std::u16string& path) {
        const plat::Handle file =
            plat::files().CreateFileW(path.c_str(), plat::GENERIC_READ, 0, plat::OPEN_EXISTING, 0);
        ASSERT_NE(file, plat::kInvalidHandle) << "error " << plat::GetLastError();
        held_.push_back(file);
    }
    void ReleaseHeld() {
        for (plat::Handle file : held_) {
            plat::files().CloseHandle(file);
        }
        held_.clear();
    }
    void TearDown() override {
        ReleaseHeld();
        UninstallTest::TearDown();
    }

  private:
    std::vector<plat::Handle> held_;
};

// One row of the removal's failures and edge cases: what is done to the installed machine, how the remover
// is run, what it shows, and what it removes. Everything else must be left as it was.
struct Row {
    const char* name;
    std::function<void(RemovalRowTest&)> prepare;
    enum Run { kFirstInstance, kSilentCopy, kCopy, kPidInInstallFolder } run;
    int exitCode;
    Lines messages;
    Removal removal;
    Lines traced = {};     // debugger output lines the run must write
    Lines notTraced = {};  // and lines it must not
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.name;
}

const Lines kBoth = {kBwPrinter, kColorPrinter};
const Lines kOurDrivers = {"dorvo1", "dorvo2"};
constexpr unsigned kAllFiles = kProgramFiles | kInstallFolder | kDriverFiles | kDescriptions | kSettings;
constexpr char kCannotDelete[] =
    ",  it is being used by Windows, you may need to close all applications and/or restart Windows, then try "
    "again! -> OK";

const Row kRows[] = {
    {"CopyCannotBeMade",
     [](RemovalRowTest& t) {
         // A file where the temporary folder should be: no temporary file can be made in it.
         const std::u16string folder = t.TempFolder();
         const std::string temp = t.HostPath(folder.substr(0, folder.size() - 1));
         std::filesystem::remove_all(temp);
         ASSERT_TRUE(plat::sim::WriteHostFileAtomic(temp, "no folder"));
     },
     Row::kFirstInstance,
     1,
     {},
     {},
     {"uninstall: no temporary file (267)"}},
    {"InstallFolderCannotBeCreated",
     [](RemovalRowTest& t) {
         std::filesystem::remove_all(t.HostPath(u"C:\\Program Files\\dorvo40"));
         ASSERT_TRUE(t.HostWrite(u"C:\\Program Files\\dorvo40", "a file in the folder's place"));
     },
     Row::kSilentCopy,
     1,
     {"[Error] Cannot create folder C:\\Program Files\\dorvo40\\ -> OK"},
     {}},
    {"SpoolerStoppedBeforeTheStart",
     [](RemovalRowTest& t) {
         ASSERT_EQ(t.Tool({"spooler", "stop"}), 0);
     },
     Row::kSilentCopy,
     1,
     {"[Error] Unable to get printer driver directory, this may be caused by that the printer spool "
      "service is stopped. -> OK"},
     {},
     {},
     {"starting spooler"}},
    {"PrinterOfOursCannotBeOpened",
     [](RemovalRowTest& t) {
         ASSERT_EQ(t.Tool({"admin", "off", "--printer", kColorPrinter}), 0);
     },
     Row::kSilentCopy,
     1,
     {},
     {kSettings, {kBwPrinter}, {"dorvo1"}, true}},
    {"SecondPrinterOnADriverOfOurs",
     [](RemovalRowTest& t) {
         ASSERT_EQ(t.Tool({"add-printer", "Second On Ours", "dorvo1", "dorvo1.gpd"}), 0);
     },
     Row::kSilentCopy,
     1,
     {"[Error] Unable to delete printer driver dorvo1 -> OK"},
     {kSettings, {kBwPrinter}, {}, true},
     {"DeletePrinterDriver: GetLastError()=3001"}},
    {"ProgramFileInUse",
     [](RemovalRowTest& t) { t.Hold(u"C:\\Program Files\\dorvo40\\dorvocfg.exe"); },
     Row::kSilentCopy,
     1,
     {std::string("[Error] Cannot delete file C:\\Program Files\\dorvo40\\dorvocfg.exe") + kCannotDelete},
     {kSettings | kDescriptions,
      kBoth,
      kOurDrivers,
      true,
      {"dorvo40\\uninstall.exe (", "dorvo40\\dorvosrv.exe ("},
      {},
      {"~ file C:\\Program Files\\dorvo40\\dorvocfg.exe: attributes A -> normal"}}},
    {"MonitorFileInUse",
     [](RemovalRowTest& t) { t.Hold(u"C:\\WINDOWS\\system32\\dorvomon.dll"); },
     Row::kCopy,
     1,
     {kQuestion, kProgressShown,
      std::string("[Error] Cannot delete file C:\\WINDOWS\\system32\\dorvomon.dll") + kCannotDelete,
      kProgressClosed},
     {kEverything & ~kMonitorFiles,
      kBoth,
      kOurDrivers,
      true,
      {},
      {},
      {"~ file C:\\WINDOWS\\system32\\dorvomon.dll: attributes A -> normal"}}},
    {"ShortNamedFileInTheInstallFolder",
     [](RemovalRowTest& t) { ASSERT_TRUE(t.HostWrite(u"C:\\Program Files\\dorvo40\\a.db", "kept")); },
     Row::kSilentCopy,
     1,
     {"[Error] Unable to remove folder C:\\Program Files\\dorvo40\\ -> OK"},
     {kAllFiles & ~kInstallFolder, kBoth, kOurDrivers, true, {}, {"dorvo40\\a.db"}}},
    {"SubfolderInTheInstallFolder",
     [](RemovalRowTest& t) {
         ASSERT_TRUE(t.HostWrite(u"C:\\Program Files\\dorvo40\\logs\\today.txt", "kept"));
     },
     Row::kSilentCopy,
     1,
     {"[Error] Unable to remove folder C:\\Program Files\\dorvo40\\ -> OK"},
     {kAllFiles & ~kInstallFolder, kBoth, kOurDrivers, true, {}, {"dorvo40\\logs"}}},
    {"MonitorStaysRegistered",
     [](RemovalRowTest& t) {
         ASSERT_EQ(t.Tool({"add-printer", "Port User", "Other Driver", "other.gpd", "dorvoprint"}), 0);
     },
     Row::kSilentCopy,
     0,
     {},
     {kEverything & ~(kMonitor | kMonitorFiles), kBoth, kOurDrivers, true},
     {},
     {"stopping spooler"}},
    // Drivers of ours that no printer uses (their printers went before) go as well, so that a removal
    // that stopped at a driver completes when it runs again.
    {"NoPrinterOfOurs",
     [](RemovalRowTest& t) {
         ASSERT_EQ(t.Tool({"remove-printer", kBwPrinter}), 0);
         ASSERT_EQ(t.Tool({"remove-printer", kColorPrinter}), 0);
     },
     Row::kSilentCopy,
     0,
     {},
     {kEverything, {}, kOurDrivers},
     {"uninstall finished"}},
    {"DataFileNamedInCapitals",
     [](RemovalRowTest& t) {
         ASSERT_EQ(t.Tool({"add-printer", "Capitals", "Capitals Driver", "DORVO9.GPD"}), 0);
     },
     Row::kSilentCopy,
     0,
     {},
     {kEverything, {kBwPrinter, kColorPrinter, "Capitals"}, {"dorvo1", "dorvo2", "Capitals Driver"}, true}},
    {"PidGivenInTheInstallFolder",
     nullptr,
     Row::kPidInInstallFolder,
     1,
     {kQuestion, kProgressShown,
      std::string("[Error] Cannot delete file C:\\Program Files\\dorvo40\\uninstall.exe") + kCannotDelete,
      kProgressClosed},
     {kSettings | kDescriptions,
      kBoth,
      kOurDrivers,
      true,
      {},
      {},
      {"~ file C:\\Program Files\\dorvo40\\uninstall.exe: attributes A -> normal"}}},
};

TEST_P(RemovalRowTest, RemovesWhatComesBeforeTheFailureAndLeavesTheRest) {
    const Row& row = GetParam();
    const machinetool::Snapshot before = Take();
    InstallAndConfigure();
    if (row.prepare) {
        row.prepare(*this);
    }
    const machinetool::Snapshot prepared = Take();
    std::remove((machineFolder() + "/ui.log").c_str());
    std::remove((machineFolder() + "/debug.log").c_str());

    int exitCode = -1;
    switch (row.run) {
        case Row::kFirstInstance:
            exitCode = RunOnMachine(kUninstaller, {"-silent"});
            break;
        case Row::kSilentCopy:
        case Row::kCopy:
            exitCode = RunCopy(row.run == Row::kSilentCopy);
            break;
        case Row::kPidInInstallFolder:
            // The marker in any letter case, and no handle after it.
            exitCode = RunOnMachine(kUninstaller, {"Pid:", "0"});
            break;
    }
    ReleaseHeld();
    EXPECT_EQ(exitCode, row.exitCode);
    EXPECT_EQ(Messages(), row.messages);
    EXPECT_EQ(Sorted(Diff(prepared, Take())), ExpectedChanges(Diff(before, prepared), row.removal));

    const Lines traces = Traces();
    for (const std::string& line : row.traced) {
        EXPECT_NE(std::find(traces.begin(), traces.end(), line), traces.end()) << "not traced: " << line;
    }
    for (const std::string& line : row.notTraced) {
        EXPECT_EQ(std::find(traces.begin(), traces.end(), line), traces.end()) << "traced: " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RemovalRowTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

// setup.exe as a person or a script runs it: the program of the build's setup folder (dist/), copied with
// the whole folder onto a fresh simulated machine's C:\setup\ and started there as a process, its message
// boxes and dialogs answered by a DORVO_ANSWERS script (or by their default buttons). Each test looks at
// the machine afterwards: the spooler's objects, the files, the registry, what ui.log shows, the pauses of
// clock.log, and the exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "install/install_spooler.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/spooler_state.h"
#include "tests/support/machine_changes.h"
#include "tests/support/run_program.h"
#include "tests/support/sim_machine_test.h"

namespace {

using testsupport::Utf16;
using testsupport::Utf8;

constexpr char16_t kSetupIni[] = u"C:\\setup\\setup.ini";
constexpr char16_t kInstallFolder[] = u"C:\\Program Files\\dorvo40\\";
constexpr char16_t kUninstallEntry[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\dorvo40";
constexpr char16_t kAllUsersFolder[] = u"C:\\Documents and Settings\\All Users\\Application Data\\dorvo40\\";
constexpr char16_t kUserFolder[] = u"C:\\Documents and Settings\\Owner\\Application Data\\dorvo40\\";

const std::string kBw = "VIV Udedu Duvurav(bw)";
const std::string kColor = "VIV Udedu Duvurav";
const std::string kQuestion = "[Setup] This will install Ombra Image Printer, do you wish to continue?";
const std::string kFinished =
    "[Setup] Ombra Image Printer setup finished successfully. To use Ombra Image Printer, just print to it "
    "from any Windows application that supports printing.";
const std::string kFailed =
    "[Setup] Setup for Ombra Image Printer failed, you may need to try the setup again!";
const std::string kNoPrinter = "[Setup cancelled] No printer specified to install";
// What a run that ends after the folders' step leaves on the machine.
const std::vector<std::string> kOnlyTheInstallFolder = {"+ folder C:\\Program Files\\dorvo40"};

// The driver files that setup copies into the top of the driver folder, under their placed names.
const std::vector<std::u16string> kDriverFiles = {u"unidrv.dll",  u"unidrv.hlp",   u"unidrvui.dll",
                                                  u"unires.dll",  u"stdnames.gpd", u"dorvo.ini",
                                                  u"dorvoui.dll", u"dorvouni.dll"};

// What one installed printer of ours should be.
struct Installed {
    std::string name;
    std::string driver;      // dorvo N
    std::string resolution;  // the name of the description's default resolution
    std::string colorMode;   // the description's default color option
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The text of a "*Name:" of the option that a feature of the description names as its default.
std::string DefaultOptionName(const std::string& gpd, const std::string& feature) {
    const size_t at = gpd.find("*Feature: " + feature);
    const size_t line = gpd.find("*DefaultOption: ", at);
    if (at == std::string::npos || line == std::string::npos) {
        return "(no default option)";
    }
    const size_t start = line + 16;
    const std::string option = gpd.substr(start, gpd.find_first_of("\r\n", start) - start);
    const size_t name = gpd.find("*Name: \"", gpd.find("*Option: " + option, start));
    if (name == std::string::npos) {
        return option;
    }
    return gpd.substr(name + 8, gpd.find('"', name + 8) - name - 8);
}

class SetupProgramTest : public testsupport::SimMachineTest {
  protected:
    void SetUp() override {
        testsupport::SimMachineTest::SetUp();
        unsetenv("DORVO_ANSWERS");
        const std::filesystem::path folder = HostPath(u"C:\\setup");
        std::filesystem::create_directories(folder);
        for (const auto& entry : std::filesystem::directory_iterator(DORVO_DIST_FOLDER)) {
            std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
        }
        ASSERT_TRUE(HostExists(u"C:\\setup\\setup.exe")) << "no setup.exe in " << DORVO_DIST_FOLDER;
    }
    void TearDown() override {
        unsetenv("DORVO_ANSWERS");
        testsupport::SimMachineTest::TearDown();
    }

    // Runs C:\setup\setup.exe on the machine with the arguments and the answers script (none: every box
    // and dialog gets its default button); the exit code. ui.log and clock.log are read from here on.
    int RunSetup(const std::vector<std::string>& args, const std::string& answers = "") {
        return Run(HostPath(u"C:\\setup\\setup.exe"), args, answers);
    }
    // The same through the machine tool: dorvo-machine run "C:\setup\setup.exe" ARGS.
    int RunSetupWithTheTool(const std::vector<std::string>& args) {
        std::vector<std::string> toolArgs = {"run", "C:\\setup\\setup.exe"};
        toolArgs.insert(toolArgs.end(), args.begin(), args.end());
        return Run(DORVO_MACHINE_TOOL, toolArgs, "");
    }
    int Run(const std::string& program, const std::vector<std::string>& args, const std::string& answers) {
        uiMark_ = LogText("ui.log").size();
        clockMark_ = LogText("clock.log").size();
        if (!answers.empty()) {
            const std::string script = machineFolder() + "/answers.txt";
            std::ofstream(script) << answers;
            setenv("DORVO_ANSWERS", script.c_str(), 1);
        }
        testsupport::RunOptions options;
        options.withErrors = true;
        const testsupport::RunResult run = testsupport::RunProgram(program, machineFolder(), args, options);
        unsetenv("DORVO_ANSWERS");
        output_ = run.output;
        return run.exitCode;
    }
    const std::string& output() const { return output_; }

    std::string LogText(const std::string& name) const {
        std::string text;
        plat::sim::ReadHostFile(machineFolder() + "/" + name, &text);
        return text;
    }
    // The lines of ui.log that the last run wrote, without the process id and without the controls of
    // the dialogs' pictures.
    std::vector<std::string> UiEvents() const {
        std::vector<std::string> events;
        for (const std::string& line : Lines(LogText("ui.log").substr(uiMark_))) {
            const size_t text = line.find("] ");
            if (text != std::string::npos && line.compare(text + 2, 2, "  ") != 0) {
                events.push_back(line.substr(text + 2));
            }
        }
        return events;
    }
    // The message boxes of the last run: "[caption] text".
    std::vector<std::string> Boxes() const {
        std::vector<std::string> boxes;
        for (const std::string& event : UiEvents()) {
            if (event.rfind("MessageBox ", 0) == 0) {
                boxes.push_back(event.substr(11, event.find("  {") - 11));
            }
        }
        return boxes;
    }
    bool Showed(const std::string& event) const {
        for (const std::string& line : UiEvents()) {
            if (line.rfind(event, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    // The pauses the last run took.
    std::vector<std::string> Pauses() const {
        std::vector<std::string> pauses;
        for (const std::string& line : Lines(LogText("clock.log").substr(clockMark_))) {
            const size_t text = line.find("] ");
            pauses.push_back(text == std::string::npos ? line : line.substr(text + 2));
        }
        return pauses;
    }

    // Changes setup.ini of the setup folder; no value deletes the key, no key the section.
    void SetIni(const char16_t* section, const char16_t* key, const char16_t* value) {
        ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(section, key, value, kSetupIni));
    }

    plat::sim::SpoolerState Spooler() {
        plat::sim::SpoolerState state;
        std::string error;
        EXPECT_TRUE(plat::sim::LoadSpoolerState(machine(), &state, &error)) << error;
        return state;
    }
    std::string DefaultPrinter() {
        char16_t name[260] = {};
        uint32_t size = 260;
        return plat::spooler().GetDefaultPrinterW(name, &size) ? Utf8(name) : "(none)";
    }
    // A value of the removal entry; none when the entry or the value is missing.
    std::optional<std::vector<uint8_t>> EntryValue(const char16_t* name, uint32_t* type) {
        return testsupport::LocalMachineValue(kUninstallEntry, name, type);
    }
    bool HasRemovalEntry() {
        uint32_t type = 0;
        return EntryValue(u"DisplayName", &type).has_value();
    }

    std::u16string DriverFolder() { return machine().DriverFolder() + u"\\"; }
    std::u16string VersionFolder() { return machine().DriverFolder() + u"\\3\\"; }
    std::u16string SystemFolder() { return machine().SystemFolder() + u"\\"; }

    bool ReadOnly(const std::u16string& path) {
        const uint32_t attributes = plat::files().GetFileAttributesW(path.c_str());
        return attributes != plat::INVALID_FILE_ATTRIBUTES &&
               (attributes & plat::FILE_ATTRIBUTE_READONLY) != 0;
    }

    // Whether the placed file holds what the setup folder of the build holds (the programs are large:
    // compared piece by piece).
    bool SameAsDist(const std::u16string& placed, const std::string& name) const {
        std::ifstream a(HostPath(placed), std::ios::binary);
        std::ifstream b(std::string(DORVO_DIST_FOLDER) + "/" + name, std::ios::binary);
        std::vector<char> x(1 << 16);
        std::vector<char> y(1 << 16);
        while (a && b) {
            a.read(x.data(), static_cast<std::streamsize>(x.size()));
            b.read(y.data(), static_cast<std::streamsize>(y.size()));
            if (a.gcount() != b.gcount() ||
                std::memcmp(x.data(), y.data(), static_cast<size_t>(a.gcount())) != 0) {
                return false;
            }
        }
        return a.eof() && b.eof();
    }
    std::string Dist(const std::string& name) const {
        std::string bytes;
        plat::sim::ReadHostFile(std::string(DORVO_DIST_FOLDER) + "/" + name, &bytes);
        return bytes;
    }

    // The machine after a good installation of exactly these printers of ours.
    void ExpectInstalled(const std::vector<Installed>& printers);
    void ExpectPlacedFiles();
    void ExpectRemovalEntry();

  private:
    size_t uiMark_ = 0;
    size_t clockMark_ = 0;
    std::string output_;
};

void SetupProgramTest::ExpectInstalled(const std::vector<Installed>& printers) {
    plat::sim::SpoolerState state = Spooler();
    const plat::sim::SpoolerMonitor* monitor = state.FindMonitor(u"dorvomon");
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(Utf8(monitor->library), "dorvomon.dll");
    EXPECT_EQ(monitor->ports, std::vector<std::u16string>{u"dorvoprint"});

    size_t ours = 0;
    for (const plat::sim::SpoolerPrinter& printer : state.printers) {
        ours += printer.port == u"dorvoprint" ? 1 : 0;
    }
    EXPECT_EQ(ours, printers.size());
    for (const Installed& expected : printers) {
        SCOPED_TRACE(expected.name);
        const plat::sim::SpoolerPrinter* printer = state.FindPrinter(Utf16(expected.name));
        ASSERT_NE(printer, nullptr);
        EXPECT_EQ(Utf8(printer->port), "dorvoprint");
        EXPECT_EQ(Utf8(printer->driver), expected.driver);
        EXPECT_EQ(Utf8(printer->location.value_or(u"")), "http://www.ombra.example/");
        const plat::sim::SpoolerDriver* driver = state.FindDriver(Utf16(expected.driver));
        ASSERT_NE(driver, nullptr);
        const std::u16string gpd = Utf16(expected.driver) + u".gpd";
        EXPECT_EQ(driver->dataFile, gpd);
        EXPECT_EQ(Utf8(driver->driverFile), "unidrv.dll");
        EXPECT_EQ(Utf8(driver->configFile), "unidrvui.dll");
        EXPECT_EQ(Utf8(driver->helpFile), "unidrv.hlp");
        EXPECT_EQ(driver->dependentFiles,
                  (std::vector<std::u16string>{u"unires.dll", u"dorvo.ini", u"dorvoui.dll", u"dorvouni.dll",
                                               u"stdnames.gpd"}));
        const std::string description = HostRead(VersionFolder() + gpd);
        EXPECT_NE(description.find("*GPDFileName: \"" + Utf8(gpd) + "\""), std::string::npos);
        EXPECT_NE(description.find("*ModelName: \"" + expected.driver + "\""), std::string::npos);
        EXPECT_EQ(DefaultOptionName(description, "Resolution"), expected.resolution);
        EXPECT_NE(description.find("*DefaultOption: " + expected.colorMode), std::string::npos);
        // The generated description is gone from the top of the driver folder.
        EXPECT_FALSE(HostExists(DriverFolder() + gpd));
    }

    // Windows XP: the XP sources under the universal driver's names, where the spooler put them.
    EXPECT_NE(HostRead(VersionFolder() + u"unidrv.dll").find("file=uxdrv.dll"), std::string::npos);
    EXPECT_NE(HostRead(VersionFolder() + u"stdnames.gpd").find("file=uxg"), std::string::npos);
    for (const std::u16string& file : kDriverFiles) {
        EXPECT_TRUE(HostExists(VersionFolder() + file)) << Utf8(file);
    }

    ASSERT_EQ(state.forms.size(), INSTALL_FORM_COUNT);
    for (const InstallForm& form : install_Forms) {
        bool found = false;
        for (const plat::sim::SpoolerForm& added : state.forms) {
            found = found || (added.name == form.name && added.width == form.widthMm * 1000 &&
                              added.height == form.heightMm * 1000);
        }
        EXPECT_TRUE(found) << Utf8(form.name);
    }
    ExpectPlacedFiles();
    ExpectRemovalEntry();
}

void SetupProgramTest::ExpectPlacedFiles() {
    // The loose files of the setup folder as they are; the packed ones as the packer's stand-ins.
    for (const char* program : {"uninstall.exe", "dorvocfg.exe", "dorvocfg_win32.exe", "dorvohlp.chm"}) {
        SCOPED_TRACE(program);
        EXPECT_TRUE(SameAsDist(kInstallFolder + Utf16(program), program));
    }
    EXPECT_EQ(
        HostRead(u"C:\\Program Files\\dorvo40\\dorvosrv.exe").rfind("stand-in: print server program\n", 0),
        0u);
    EXPECT_EQ(HostRead(u"C:\\Program Files\\dorvo40\\dorvores.dll").rfind("stand-in: resource library\n", 0),
              0u);
    EXPECT_EQ(HostRead(SystemFolder() + u"dorvomon.dll"), Dist("dorvomon.dll"));
    EXPECT_EQ(
        HostRead(SystemFolder() + u"dorvomonui.dll").rfind("stand-in: port monitor user interface\n", 0), 0u);
    // The temporary copies of the driver files are gone from the top of the driver folder.
    for (const std::u16string& file : kDriverFiles) {
        EXPECT_FALSE(HostExists(DriverFolder() + file)) << Utf8(file);
    }
}

void SetupProgramTest::ExpectRemovalEntry() {
    uint32_t type = 0;
    const auto name = EntryValue(u"DisplayName", &type);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(type, plat::REG_SZ);
    EXPECT_EQ(Utf8(reinterpret_cast<const char16_t*>(name->data())), "Ombra Image Printer");
    const auto command = EntryValue(u"UninstallString", &type);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(type, plat::REG_SZ);
    EXPECT_EQ(Utf8(reinterpret_cast<const char16_t*>(command->data())),
              "\"C:\\Program Files\\dorvo40\\uninstall.exe\"");
    const auto size = EntryValue(u"EstimatedSize", &type);
    ASSERT_TRUE(size.has_value());
    ASSERT_EQ(size->size(), 4u);
    EXPECT_EQ(type, plat::REG_DWORD);
    uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(HostPath(kInstallFolder))) {
        bytes += entry.path().filename().string().size() > 4 ? entry.file_size() : 0;
    }
    uint32_t kb = 0;
    std::memcpy(&kb, size->data(), 4);
    EXPECT_EQ(kb, bytes / 1024);
}

const std::vector<Installed> kSamplePrinters = {
    {kBw, "dorvo1", "300 x 300 dots per inch", "Mono"},
    {kColor, "dorvo2", "200 x 200 dots per inch", "24bpp"},
};

TEST_F(SetupProgramTest, SilentRunInstallsTheSampleAndAgainWithTheSameNumbers) {
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // The first run as a script would start it, the second through the machine tool.
        EXPECT_EQ(run == 1 ? RunSetup({"-silent"}) : RunSetupWithTheTool({"-silent"}), 0) << output();
        EXPECT_EQ(UiEvents(), std::vector<std::string>{}) << "silent: nothing is shown";
        // The pause before each printer, on the machine's clock.
        EXPECT_EQ(Pauses(), (std::vector<std::string>{"Sleep(1000)", "Sleep(1000)"}));
        ExpectInstalled(kSamplePrinters);
        EXPECT_EQ(Spooler().printers.size(), 2u);
        // setup.ini names no default printer: the first printer the machine got is its default.
        EXPECT_EQ(DefaultPrinter(), kBw);
    }
    // The configuration tool that setup placed finds both printers its own.
    const testsupport::RunResult listed = testsupport::RunProgram(
        HostPath(u"C:\\Program Files\\dorvo40\\dorvocfg.exe"), machineFolder(), {"-listprinters"});
    EXPECT_EQ(listed.output, "\nInstalled instances:\n" + kBw + "\n" + kColor + "\n");
}

TEST_F(SetupProgramTest, GuidedRunInstallsWhatTheConfigurationDialogSays) {
    struct Case {
        const char* script;
        std::vector<Installed> printers;
    };
    const std::vector<Case> cases = {
        {"dialog 103=set 1002 Office Mono; set 1003 Office Color; select 1015 150 x 150; press OK",
         {{"Office Mono", "dorvo1", "300 x 300 dots per inch", "Mono"},
          {"Office Color", "dorvo2", "150 x 150 dots per inch", "24bpp"}}},
        // The color printer unselected: only the black-and-white one, at the resolution chosen.
        {"dialog 103=set 1002 Faxes; select 1014 200 x 200; clear 1001; press OK",
         {{"Faxes", "dorvo1", "200 x 200 dots per inch", "Mono"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TearDown();
        SetUp();
        EXPECT_EQ(RunSetup({}, std::string("This will install=Yes\n") + c.script + "\n"), 0) << output();
        EXPECT_EQ(Boxes(), (std::vector<std::string>{kQuestion, kFinished}));
        EXPECT_TRUE(Showed("Dialog 103 \"Setup-Ombra Image Printer\" -> 1"));
        // The status dialog, with its status line through the installation.
        std::vector<std::string> status;
        for (const std::string& event : UiEvents()) {
            if (event.rfind("Dialog 102", 0) == 0) {
                status.push_back(event);
            }
        }
        std::vector<std::string> expected = {"Dialog 102 \"Setup - Ombra Image Printer\" (modeless)",
                                             "Dialog 102: 1004 \"Terminating running processes...\"",
                                             "Dialog 102: 1004 \"Copying files...\"",
                                             "Dialog 102: 1004 \"Creating printer port...\""};
        for (const Installed& printer : c.printers) {
            expected.push_back("Dialog 102: 1004 \"Adding printer driver " + printer.driver + "...\"");
            expected.push_back("Dialog 102: 1004 \"Adding printer " + printer.name + "...\"");
        }
        expected.push_back("Dialog 102: 1004 \"Deleting temporary files...\"");
        expected.push_back("Dialog 102 \"Setup - Ombra Image Printer\" closed");
        EXPECT_EQ(status, expected);
        ExpectInstalled(c.printers);
        EXPECT_EQ(Spooler().FindPrinter(Utf16(kColor)), nullptr);
    }
}

// Cancel, closing, and OK while it is disabled (both printers selected, names equal but for letter case,
// which closes the dialog): the installation ends, and nothing changed but the install folder, which the
// folders' step before the dialog creates.
TEST_F(SetupProgramTest, ConfigurationDialogEndedWithoutOkChangesNothing) {
    struct Case {
        const char* script;
        const char* seen;
    };
    const std::vector<Case> cases = {
        {"press Cancel", "Dialog 103: press Cancel (script)"},
        {"close", "Dialog 103: close (script)"},
        {"set 1003 viv udedu duvurav(BW); press OK", "Dialog 103: press OK refused: control 1 is disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TearDown();
        SetUp();
        const testsupport::MachineChanges changes(machine());
        EXPECT_EQ(RunSetup({}, std::string("dialog 103=") + c.script + "\n"), 0) << output();
        EXPECT_TRUE(Showed(c.seen)) << output();
        EXPECT_TRUE(Showed("Dialog 103 \"Setup-Ombra Image Printer\" -> 0"));
        EXPECT_EQ(Boxes(), std::vector<std::string>{kQuestion});
        EXPECT_FALSE(Showed("Dialog 102"));
        EXPECT_EQ(changes.Lines(), kOnlyTheInstallFolder);
    }
}

// The question declined, and a Windows older than 2000: the run ends before it changed anything.
TEST_F(SetupProgramTest, RunsThatEndBeforeAnythingChanges) {
    struct Case {
        const char* about;
        const char* version;
        const char* answers;
        int exitCode;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"the question declined", "5.1", "This will install=No\n", 0,
         "MessageBox " + kQuestion + "  {Yes/No} (question icon) -> No (script)"},
        {"Windows NT 4.0", "4.0", "", 1,
         "MessageBox [Setup] This Virtual Printer Driver only supports Windows 2000/XP/2003, setup has been "
         "cancelled!  {OK} -> OK (default)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.about);
        TearDown();
        SetUp();
        SetMachineConfig(u"machine", u"version", Utf16(c.version));
        const testsupport::MachineChanges changes(machine());
        EXPECT_EQ(RunSetup({}, c.answers), c.exitCode) << output();
        EXPECT_EQ(UiEvents(), std::vector<std::string>{c.shown});
        EXPECT_EQ(changes.Lines(), std::vector<std::string>{});
    }
}

// Nothing selected, from setup.ini or in the dialog: the run ends with its own message and exit code
// before anything but the install folder was made.
TEST_F(SetupProgramTest, NoPrinterSelectedEndsWithItsOwnExitCode) {
    struct Case {
        const char* about;
        std::function<void()> prepare;
        std::vector<std::string> args;
        std::string answers;
    };
    const std::vector<Case> cases = {
        {"setup.ini names no printer",
         [this] {
             SetIni(u"bw_1", nullptr, nullptr);
             SetIni(u"color_1", nullptr, nullptr);
         },
         {"-silent"},
         ""},
        {"both rows have install=0",
         [this] {
             SetIni(u"bw_1", u"install", u"0");
             SetIni(u"color_1", u"install", u"0");
         },
         {"-silent"},
         ""},
        {"both unselected in the dialog", [] {}, {}, "dialog 103=clear 1000; clear 1001; press OK\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.about);
        TearDown();
        SetUp();
        c.prepare();
        const testsupport::MachineChanges changes(machine());
        EXPECT_EQ(RunSetup(c.args, c.answers), 2) << output();
        EXPECT_EQ(Boxes().back(), kNoPrinter);
        EXPECT_FALSE(Showed("Dialog 102"));
        EXPECT_EQ(changes.Lines(), kOnlyTheInstallFolder);
    }
}

// A printer selected with an empty name passes the check for a selection but is not installed: the run
// succeeds with the port monitor and the removal entry and no printer.
TEST_F(SetupProgramTest, SelectedPrinterWithAnEmptyNameIsSkipped) {
    EXPECT_EQ(RunSetup({}, "dialog 103=set 1002 \"\"; clear 1001; press OK\n"), 0) << output();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{kQuestion, kFinished}));
    plat::sim::SpoolerState state = Spooler();
    EXPECT_TRUE(state.printers.empty());
    EXPECT_TRUE(state.drivers.empty());
    EXPECT_NE(state.FindMonitor(u"dorvomon"), nullptr);
    ExpectPlacedFiles();
    ExpectRemovalEntry();
}

TEST_F(SetupProgramTest, StoppedSpoolerIsStartedUnlessItIsDisabled) {
    SetMachineConfig(u"spooler", u"state", u"stopped");
    EXPECT_EQ(RunSetup({"-silent"}), 0) << output();
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    ExpectInstalled(kSamplePrinters);

    TearDown();
    SetUp();
    SetMachineConfig(u"spooler", u"state", u"stopped");
    SetMachineConfig(u"spooler", u"start", u"disabled");
    const testsupport::MachineChanges changes(machine());
    EXPECT_EQ(RunSetup({"-silent"}), 1) << output();
    // The folders' step finds no spooler; the run ends there, without the final message.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"[Error] Unable to get printer driver directory, this may be "
                                                "caused by that the printer spool service is stopped."});
    EXPECT_EQ(changes.Lines(), kOnlyTheInstallFolder);
}

// Failures while the files, the port monitor, the drivers and the printers are installed: the step's own
// message, then the final one (silent or not), exit code 1, no removal entry; the driver files are gone
// from the top of the driver folder, and what was installed before the failure stays.
TEST_F(SetupProgramTest, FailuresDuringTheInstallationEndWithTheFailureMessage) {
    struct Case {
        const char* about;
        std::function<void()> prepare;
        std::string message;
        std::vector<std::string> pauses;
        std::vector<std::string> printersLeft;
    };
    plat::Handle held = plat::kInvalidHandle;
    const std::vector<std::string> sixRetries(6, "Sleep(1000)");
    std::vector<std::string> tenRetries = {"Sleep(1000)"};  // the pause before the printer
    tenRetries.insert(tenRetries.end(), 10, "Sleep(1000)");
    const std::vector<Case> cases = {
        {"the template is missing",
         [this] { std::filesystem::remove(HostPath(u"C:\\setup\\template.gpd")); },
         "[Setup cancelled] Unable to find template GPD file",
         {},
         {}},
        {"a required file is in use",
         [this, &held] {
             ASSERT_TRUE(HostWrite(u"C:\\Program Files\\dorvo40\\uninstall.exe", "an older uninstaller"));
             held =
                 plat::files().CreateFileW(u"C:\\Program Files\\dorvo40\\uninstall.exe", plat::GENERIC_READ,
                                           0, plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
             ASSERT_NE(held, plat::kInvalidHandle);
         },
         "[Setup cancelled] Cannot copy file to C:\\Program Files\\dorvo40\\uninstall.exe,  it is being "
         "used by Windows, you may need to close all applications and/or restart Windows, then try the setup "
         "again!",
         sixRetries,
         {}},
        {"the port monitor is refused (no administrator rights)",
         [this] { SetMachineConfig(u"process", u"administrator", u"0"); },
         "[Error] Unable to add port monitor",
         {},
         {}},
        {"the driver is refused ten times (no administrator rights, the monitor already there)",
         [this] {
             RegisterPortMonitor(u"dorvomon", u"dorvomon.dll", {u"dorvoprint"});
             SetMachineConfig(u"process", u"administrator", u"0");
         },
         "[Error] Unable to add printer driver dorvo1, error code 5",
         tenRetries,
         {}},
        {"the second printer's name is refused",
         [this] { SetIni(u"color_1", u"printername", u"Office, Color"); },
         "[Error] Unable to add printer Office, Color, error code 1801",
         [] {
             std::vector<std::string> pauses = {"Sleep(1000)", "Sleep(1000)"};  // before each printer
             pauses.insert(pauses.end(), 10, "Sleep(1000)");
             return pauses;
         }(),
         {kBw}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.about);
        TearDown();
        SetUp();
        c.prepare();
        EXPECT_EQ(RunSetup({"-silent"}), 1) << output();
        if (held != plat::kInvalidHandle) {
            plat::files().CloseHandle(held);
            held = plat::kInvalidHandle;
        }
        EXPECT_EQ(Boxes(), (std::vector<std::string>{c.message, kFailed}));
        EXPECT_EQ(Pauses(), c.pauses);
        EXPECT_FALSE(HasRemovalEntry());
        for (const std::u16string& file : kDriverFiles) {
            EXPECT_FALSE(HostExists(DriverFolder() + file)) << Utf8(file);
        }
        plat::sim::SpoolerState state = Spooler();
        std::vector<std::string> left;
        for (const plat::sim::SpoolerPrinter& printer : state.printers) {
            left.push_back(Utf8(printer.name));
        }
        EXPECT_EQ(left, c.printersLeft);
    }
}

// After the printer failure above, the first printer's description is still in the top of the driver
// folder (it goes only after a good run); a run that then succeeds reuses the number and removes it.
TEST_F(SetupProgramTest, RunAfterAFailureFinishesTheInstallation) {
    SetIni(u"color_1", u"printername", u"Office, Color");
    EXPECT_EQ(RunSetup({"-silent"}), 1) << output();
    EXPECT_TRUE(HostExists(DriverFolder() + u"dorvo1.gpd"));
    EXPECT_TRUE(HostExists(DriverFolder() + u"dorvo2.gpd"));

    SetIni(u"color_1", u"printername", Utf16(kColor).c_str());
    EXPECT_EQ(RunSetup({"-silent"}), 0) << output();
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    ExpectInstalled(kSamplePrinters);
}

// An existing printer of a row's name, another maker's, is deleted and added again as ours.
TEST_F(SetupProgramTest, PrinterOfTheSameNameIsReplaced) {
    AddTestDriver(u"Other Driver", u"other.gpd");
    AddTestPrinter(Utf16(kColor), u"Other Driver");
    EXPECT_EQ(RunSetup({"-silent"}), 0) << output();
    ExpectInstalled(kSamplePrinters);
    EXPECT_EQ(Spooler().printers.size(), 2u);
}

// defaultprinter is applied at the end of the run, after a failure as after a success.
TEST_F(SetupProgramTest, DefaultPrinterIsSetAfterSuccessAndFailure) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failure" : "success");
        TearDown();
        SetUp();
        AddTestDriver(u"Other Driver", u"other.gpd");
        AddTestPrinter(u"Other A", u"Other Driver");
        AddTestPrinter(u"Other B", u"Other Driver");
        ASSERT_EQ(DefaultPrinter(), "Other A");
        SetIni(u"setup", u"defaultprinter", u"  Other B  ");
        if (failing) {
            std::filesystem::remove(HostPath(u"C:\\setup\\template.gpd"));
        }
        EXPECT_EQ(RunSetup({"-silent"}), failing ? 1 : 0) << output();
        EXPECT_EQ(DefaultPrinter(), "Other B");
    }
}

// Shared settings: the settings files of the copy lists land in the all-users folder (allusers=1) or the
// user's (allusers=0, which also deletes the all-users tree); all of a list read-only when it names
// readonly.ini.
TEST_F(SetupProgramTest, SettingsFilesOfTheCopyListsAreInstalled) {
    for (const bool allUsers : {true, false}) {
        SCOPED_TRACE(allUsers ? "allusers=1" : "allusers=0");
        TearDown();
        SetUp();
        ASSERT_TRUE(HostWrite(u"C:\\setup\\save_bw.ini", "[save]\r\nfolder=C:\\Faxes\r\n"));
        ASSERT_TRUE(HostWrite(u"C:\\setup\\image_bw.ini", "[image]\r\nfileformat=1\r\n"));
        ASSERT_TRUE(HostWrite(u"C:\\setup\\readonly.ini", "; locked\r\n"));
        ASSERT_TRUE(HostWrite(u"C:\\setup\\image_color.ini", "[image]\r\nfileformat=2\r\n"));
        ASSERT_TRUE(HostWrite(std::u16string(kAllUsersFolder) + u"Old Printer\\image.ini", "[image]\r\n"));
        SetIni(u"setup", u"allusers", allUsers ? u"1" : u"0");
        SetIni(u"bw_1", u"copyinifiles", u"save_bw.ini; image_bw.ini,readonly.ini missing.ini");
        SetIni(u"color_1", u"copyinifiles", u"image_color.ini");

        EXPECT_EQ(RunSetup({"-silent"}), 0) << output();
        const std::u16string folder = allUsers ? kAllUsersFolder : kUserFolder;
        const std::u16string bw = folder + Utf16(kBw) + u"\\";
        const std::u16string color = folder + Utf16(kColor) + u"\\";
        EXPECT_EQ(HostRead(bw + u"save.ini"), "[save]\r\nfolder=C:\\Faxes\r\n");
        EXPECT_EQ(HostRead(bw + u"image.ini"), "[image]\r\nfileformat=1\r\n");
        EXPECT_FALSE(HostExists(bw + u"missing.ini"));
        for (const char16_t* file : {u"save.ini", u"image.ini", u"readonly.ini"}) {
            EXPECT_TRUE(ReadOnly(bw + file)) << Utf8(file);
        }
        EXPECT_EQ(HostRead(color + u"image.ini"), "[image]\r\nfileformat=2\r\n");
        EXPECT_FALSE(ReadOnly(color + u"image.ini"));
        EXPECT_EQ(HostExists(std::u16string(kAllUsersFolder) + u"Old Printer"), allUsers);
    }
}

// The success is reported by the tips dialog on a server with Terminal Services, else by a message.
TEST_F(SetupProgramTest, TerminalServerShowsTheTipsDialog) {
    struct Case {
        const char* productType;
        const char* terminalServices;
        bool tips;
    };
    for (const Case& c :
         {Case{"workstation", "0", false}, Case{"server", "0", false}, Case{"server", "1", true}}) {
        SCOPED_TRACE(std::string(c.productType) + " terminalservices=" + c.terminalServices);
        TearDown();
        SetUp();
        SetMachineConfig(u"machine", u"producttype", Utf16(c.productType));
        SetMachineConfig(u"machine", u"terminalservices", Utf16(c.terminalServices));
        EXPECT_EQ(RunSetup({}, "dialog 105=press OK\n"), 0) << output();
        EXPECT_EQ(Showed("Dialog 105 \"Tips for Terminal Server \" -> 1"), c.tips) << output();
        const std::vector<std::string> boxes =
            c.tips ? std::vector<std::string>{kQuestion} : std::vector<std::string>{kQuestion, kFinished};
        EXPECT_EQ(Boxes(), boxes);
        ExpectInstalled(kSamplePrinters);
    }
}

// The switches in any letter case, and anywhere in the line, also inside a path: no question, no dialog,
// no final message. Other lines leave the run guided (here every box and dialog gets its default button).
TEST_F(SetupProgramTest, SilentSwitchesInAnyCaseAndInsidePaths) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"/Q"}, true},        {{"-SILENT"}, true}, {{"/s"}, true},
        {{"-S"}, true},        {{"/Silent"}, true}, {{"C:\\My-Setups\\printer"}, true},
        {{"Z:/Setups"}, true}, {{}, false},         {{"/x", "C:\\Setup Folder"}, false},
    };
    for (const auto& [args, silent] : cases) {
        std::string line;
        for (const std::string& arg : args) {
            line += "[" + arg + "]";
        }
        SCOPED_TRACE(line);
        EXPECT_EQ(RunSetup(args), 0) << output();
        const std::vector<std::string> boxes =
            silent ? std::vector<std::string>{} : std::vector<std::string>{kQuestion, kFinished};
        EXPECT_EQ(Boxes(), boxes);
        EXPECT_EQ(Showed("Dialog 103"), !silent);
        EXPECT_EQ(Showed("Dialog 102"), !silent);
        ExpectInstalled(kSamplePrinters);
    }
}

}  // namespace

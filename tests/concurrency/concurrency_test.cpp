// Several programs run at once on one simulated machine, as real processes (the machine's locks are per
// process): dorvocfg changing one printer's settings and default page settings, setting the default
// printer and listing printers while dorvo-machine adds printers, and processes writing keys of one INI
// file through the profile functions. Afterwards every file parses, none is torn, every final value is
// one that some process wrote, and the spooler's state reads back whole.
//
// The settings store lets the last writer of a file win: a run rewrites each file that differs from the
// record it loaded, so it can put back the old value of a key that another run changed in the meantime.
// These tests allow exactly that (a key ends with its value from before or with the one written) and
// nothing else; scripts/measure-lost-changes counts how often it happens.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/host_process.h"
#include "tests/cfg/cfg_machine.h"
#include "tests/concurrency/ini_whole.h"
#include "tests/concurrency/together.h"
#include "tests/settings_store/ini_text.h"

extern char** environ;

namespace {

using concurrency::Command;
using concurrency::Outcome;
using testsupport::Utf16;
using testsupport::Utf8;

constexpr char kPrinter[] = "VIV Udedu Duvurav";
constexpr char kSecondPrinter[] = "VIV Udedu Duvurav(bw)";
constexpr char kOtherPrinter[] = "Other Laser";

// How many times each group of processes is started: every round is a new chance for them to meet.
constexpr int kRounds = 4;

const char* const kSettingsFiles[] = {"save.ini",     "image.ini", "general.ini",  "app.ini",
                                      "docuname.ini", "text.ini",  "advimage.ini", "paper.ini",
                                      "hfolder.bin",  "hbase.bin"};

// One keyword=value change and where its value is found afterwards.
struct Change {
    std::string keyword;
    std::string file;     // the settings file
    std::string section;  // and the key in it
    std::string key;
    bool text = false;  // a text value, else a number
};

class ConcurrencyTest : public cfgtest::CfgMachineTest {
  protected:
    void SetUp() override {
        CfgMachineTest::SetUp();
        AddOurPrinter(Utf16(kPrinter), u"dorvo1.gpd");
        AddOurPrinter(Utf16(kSecondPrinter), u"dorvo2.gpd");
        AddOtherPrinter(Utf16(kOtherPrinter));
        scratch_ = std::filesystem::path(machineFolder()).parent_path().string();
    }

    static Command Cfg(std::vector<std::string> args) {
        return Command{DORVOCFG_PROGRAM, std::move(args), {}};
    }
    static Command MachineTool(std::vector<std::string> args) {
        return Command{DORVO_MACHINE_TOOL, std::move(args), {}};
    }

    // Runs the commands at once; every one must end (none hangs, none crashes).
    std::vector<Outcome> RunTogether(const std::vector<Command>& commands) {
        const concurrency::Together together = concurrency::RunTogether(machineFolder(), commands, scratch_);
        EXPECT_EQ(together.error, "");
        for (size_t i = 0; i < commands.size(); ++i) {
            const Outcome& outcome = together.outcomes[i];
            EXPECT_FALSE(outcome.hung) << concurrency::Describe(commands[i]) << " did not end";
            EXPECT_GE(outcome.exitCode, 0) << concurrency::Describe(commands[i]) << " crashed:\n"
                                           << outcome.output;
        }
        return together.outcomes;
    }

    // Runs one command alone and expects it to succeed.
    void RunAlone(const Command& command) {
        const std::vector<Outcome> outcomes = RunTogether({command});
        ASSERT_EQ(outcomes[0].exitCode, 0) << concurrency::Describe(command) << ":\n" << outcomes[0].output;
    }

    std::u16string UserProductFolder() {
        char16_t path[260] = {};
        EXPECT_EQ(plat::shell().SHGetFolderPathW(nullptr, plat::CSIDL_APPDATA, nullptr, 0, path), plat::S_OK);
        return std::u16string(path) + u"\\dorvo40";
    }
    std::u16string SettingsFile(const std::string& printer, const std::string& file) {
        return UserProductFolder() + u"\\" + Utf16(printer) + u"\\" + Utf16(file);
    }

    // The printer's ten settings files, each of which must be there and whole, by file name.
    std::map<std::string, concurrency::IniFile> ReadSettings(const std::string& printer) {
        std::map<std::string, concurrency::IniFile> files;
        for (const char* name : kSettingsFiles) {
            if (!HostExists(SettingsFile(printer, name))) {
                ADD_FAILURE() << name << " is missing";
                continue;
            }
            const std::string bytes = HostRead(SettingsFile(printer, name));
            std::string problem;
            if (std::string(name).find(".bin") != std::string::npos) {
                EXPECT_TRUE(concurrency::HistoryFileWhole(bytes, &problem)) << name << ": " << problem;
                continue;
            }
            files[name] = concurrency::ParseWholeIni(bytes, &problem);
            EXPECT_EQ(problem, "") << name << " is not whole:\n" << bytes;
        }
        // Nothing but the settings files: no copy that a writer left behind.
        std::set<std::string> expected(std::begin(kSettingsFiles), std::end(kSettingsFiles));
        const std::string folder = HostPath(UserProductFolder() + u"\\" + Utf16(printer));
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            EXPECT_TRUE(expected.count(entry.path().filename().string()) == 1)
                << "left in the settings folder: " << entry.path().filename().string();
        }
        return files;
    }

    // Starts the changes of each round together, every one with a value of its own for that round, and
    // checks that each key ends with its value from before the round or with the one written in it.
    // Returns how many changes were undone by another run's rewrite of their file.
    int ChangeTogether(const std::vector<Change>& changes,
                       const std::function<std::string(size_t, int)>& valueOf) {
        // One run alone first makes all the files, so that every round starts from whole files.
        RunAlone(Cfg({kPrinter, changes[0].keyword + "=" + valueOf(0, 0)}));
        int lost = 0;
        for (int round = 1; round <= kRounds; ++round) {
            std::map<std::string, concurrency::IniFile> before = ReadSettings(kPrinter);
            std::vector<Command> commands;
            for (size_t i = 0; i < changes.size(); ++i) {
                commands.push_back(Cfg({kPrinter, changes[i].keyword + "=" + valueOf(i, round)}));
            }
            const std::vector<Outcome> outcomes = RunTogether(commands);
            std::map<std::string, concurrency::IniFile> after = ReadSettings(kPrinter);
            for (size_t i = 0; i < changes.size(); ++i) {
                const Change& c = changes[i];
                const std::string written = valueOf(i, round);
                // A run may say that it could not replace a history file: another run loading the
                // settings held it open through all of the writer's attempts (under a heavy load).
                const std::string prefix =
                    "Settings of " + std::string(kPrinter) + " were not all stored: writing ";
                const bool historyHeld =
                    outcomes[i].exitCode == 1 &&
                    (outcomes[i].output == prefix + "hfolder.bin failed with error 5\n" ||
                     outcomes[i].output == prefix + "hbase.bin failed with error 5\n");
                if (!historyHeld) {
                    EXPECT_EQ(outcomes[i].exitCode, 0) << outcomes[i].output;
                    EXPECT_EQ(outcomes[i].output, "Succeed: key=" + c.keyword + ", value=" + written + "\n");
                }
                const std::string old = before[c.file].Value(c.section, c.key);
                const std::string now = after[c.file].Value(c.section, c.key);
                EXPECT_TRUE(now == written || now == old)
                    << c.keyword << " in round " << round << " is \"" << now
                    << "\": neither the value before (\"" << old << "\") nor the one written (\"" << written
                    << "\")";
                lost += !historyHeld && now != written ? 1 : 0;
            }
        }
        return lost;
    }

    // The printers the spooler lists, with each one's driver and port, which must be installed; each file
    // of the spooler's state is whole.
    std::set<std::string> CheckPrinters() {
        for (const auto& entry : std::filesystem::directory_iterator(machineFolder() + "/spooler")) {
            if (entry.path().filename() == "lock") {
                continue;
            }
            std::string bytes;
            EXPECT_TRUE(plat::sim::ReadHostFile(entry.path().string(), &bytes)) << entry.path();
            const std::string closing = "; end of the spooler state\r\n";
            std::string problem;
            concurrency::ParseWholeIni(bytes, &problem);
            EXPECT_EQ(problem, "") << entry.path();
            EXPECT_EQ(bytes.rfind("; spooler state, format 2\r\n", 0), 0u) << entry.path();
            EXPECT_TRUE(bytes.size() >= closing.size() &&
                        bytes.compare(bytes.size() - closing.size(), closing.size(), closing) == 0)
                << entry.path() << " is cut short";
        }
        std::set<std::string> names;
        uint32_t needed = 0;
        uint32_t count = 0;
        plat::spooler().EnumPrintersW(plat::PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
        std::vector<uint8_t> buffer(needed);
        if (!plat::spooler().EnumPrintersW(plat::PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed,
                                           &needed, &count)) {
            ADD_FAILURE() << "the printers cannot be listed: error " << plat::GetLastError();
            return names;
        }
        std::set<std::string> ports;
        uint32_t portsNeeded = 0;
        uint32_t portCount = 0;
        plat::spooler().EnumPortsW(nullptr, 1, nullptr, 0, &portsNeeded, &portCount);
        std::vector<uint8_t> portBuffer(portsNeeded);
        EXPECT_TRUE(
            plat::spooler().EnumPortsW(nullptr, 1, portBuffer.data(), portsNeeded, &portsNeeded, &portCount));
        for (uint32_t i = 0; i < portCount; ++i) {
            ports.insert(Utf8(reinterpret_cast<const plat::PORT_INFO_1W*>(portBuffer.data())[i].pName));
        }
        const auto* printers = reinterpret_cast<const plat::PRINTER_INFO_2W*>(buffer.data());
        for (uint32_t i = 0; i < count; ++i) {
            const std::string name = Utf8(printers[i].pPrinterName);
            names.insert(name);
            EXPECT_EQ(ports.count(Utf8(printers[i].pPortName)), 1u) << name << " is on a port no monitor has";
            plat::Handle printer = nullptr;
            if (!plat::spooler().OpenPrinterW(printers[i].pPrinterName, &printer, nullptr)) {
                ADD_FAILURE() << name << " cannot be opened: error " << plat::GetLastError();
                continue;
            }
            uint32_t driverNeeded = 0;
            plat::spooler().GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &driverNeeded);
            std::vector<uint8_t> driver(driverNeeded);
            const bool found =
                driverNeeded > 0 && plat::spooler().GetPrinterDriverW(printer, nullptr, 3, driver.data(),
                                                                      driverNeeded, &driverNeeded);
            plat::spooler().ClosePrinter(printer);
            EXPECT_TRUE(found) << "the driver of " << name << " is not there: error " << plat::GetLastError();
            if (!found) {
                continue;
            }
            const auto* info = reinterpret_cast<const plat::DRIVER_INFO_3W*>(driver.data());
            EXPECT_EQ(Utf8(info->pName), Utf8(printers[i].pDriverName));
            for (const char16_t* file : {info->pDriverPath, info->pDataFile, info->pConfigFile}) {
                EXPECT_TRUE(HostExists(file)) << "the driver of " << name << " lacks " << Utf8(file);
            }
        }
        return names;
    }

    std::string scratch_;
};

struct ChangeGroup {
    const char* name;
    std::vector<Change> changes;  // one run each, all at once
};

void PrintTo(const ChangeGroup& group, std::ostream* os) {
    *os << group.name;
}

class ChangeGroupTest : public ConcurrencyTest, public ::testing::WithParamInterface<ChangeGroup> {};

TEST_P(ChangeGroupTest, EveryKeyEndsWithAValueSomeRunWrote) {
    const std::vector<Change>& changes = GetParam().changes;
    const int lost = ChangeTogether(changes, [&](size_t i, int round) {
        return changes[i].text ? "r" + std::to_string(round) + "k" + std::to_string(i)
                               : std::to_string(10 * round + static_cast<int>(i));
    });
    std::printf("%d of %d changes undone by another run\n", lost, kRounds * static_cast<int>(changes.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Concurrently, ChangeGroupTest,
    ::testing::Values(ChangeGroup{"KeysOfOneFile",
                                  {{"image.qfactor", "image.ini", "image", "qfactor"},
                                   {"image.color2bwthreshold", "image.ini", "image", "color2bwthreshold"},
                                   {"tiff-fax.software", "image.ini", "tiff-fax", "software", true},
                                   {"tiff-fax.pagenumber", "image.ini", "tiff-fax", "pagenumber"},
                                   {"tiff-fax.datetime", "image.ini", "tiff-fax", "datetime"},
                                   {"tiff-fax.t4options", "image.ini", "tiff-fax", "t4options"},
                                   {"tiff-fax.adjustwidth", "image.ini", "tiff-fax", "adjustwidth"},
                                   {"tiff-fax.forcefaxdpi", "image.ini", "tiff-fax", "forcefaxdpi"}}},
                      // Each of its own file; save.basefilename also rewrites the history file hbase.bin.
                      ChangeGroup{
                          "KeysOfDifferentFiles",
                          {{"save.basefilename", "save.ini", "save", "basefilename", true},
                           {"image.qfactor", "image.ini", "image", "qfactor"},
                           {"general.sentinel", "general.ini", "general", "sentinel"},
                           {"app.parameters", "app.ini", "application", "parameters", true},
                           {"docuname.unwantedstrings", "docuname.ini", "docuname", "unwantedstrings", true},
                           {"text.formfeed", "text.ini", "text", "formfeed"},
                           {"crop.originx", "advimage.ini", "crop", "originx"}}}),
    [](const ::testing::TestParamInfo<ChangeGroup>& info) { return info.param.name; });

// The default page settings are the spooler's: every change is one call that reads the device mode and
// one that stores it, so the last store wins there too, but a device mode is never torn or mixed up
// between the printer's (level 8) and the user's own (level 9).
TEST_F(ConcurrencyTest, PageSettingsOfOnePrinterEndWithAValueSomeRunWrote) {
    const std::u16string printer = Utf16(kPrinter);
    for (int round = 1; round <= kRounds; ++round) {
        const plat::DEVMODEW global = ReadDevMode(printer, 8);
        const plat::DEVMODEW own = ReadDevMode(printer, 9);
        const int orientation = round % 2 + 1;     // 1 or 2
        const int paper = round % 2 == 0 ? 9 : 1;  // A4 or Letter
        const int color = round % 2 + 1;
        const char* quality = round % 2 == 0 ? "300x300" : "600x600";
        const std::vector<Command> commands = {
            Cfg({kPrinter, "printer.9.dmOrientation=" + std::to_string(orientation)}),
            Cfg({kPrinter, "printer.9.dmPaperSize=" + std::to_string(paper)}),
            Cfg({kPrinter, "printer.9.dmColor=" + std::to_string(color)}),
            Cfg({kPrinter, std::string("printer.9.dmPrintQuality=") + quality}),
            Cfg({kPrinter, "printer.8.dmOrientation=" + std::to_string(3 - orientation)}),
            Cfg({kPrinter, "printer.8.dmPaperSize=" + std::to_string(paper == 9 ? 1 : 9)}),
            Cfg({kPrinter, "-show"}),
            Cfg({kPrinter, "-show"}),
        };
        const std::vector<Outcome> outcomes = RunTogether(commands);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(outcomes[i].exitCode, 0) << outcomes[i].output;
            EXPECT_EQ(outcomes[i].output.rfind("Succeed: key=printer.", 0), 0u) << outcomes[i].output;
        }
        for (size_t i = 6; i < commands.size(); ++i) {
            EXPECT_EQ(outcomes[i].exitCode, 1);
            // A listing that is whole: both blocks of page settings, to their last line.
            EXPECT_NE(outcomes[i].output.find("printer.8.dmOrientation="), std::string::npos)
                << outcomes[i].output;
            EXPECT_NE(outcomes[i].output.find("printer.9.dmOrientation="), std::string::npos)
                << outcomes[i].output;
        }
        const plat::DEVMODEW globalAfter = ReadDevMode(printer, 8);
        const plat::DEVMODEW ownAfter = ReadDevMode(printer, 9);
        auto oneOf = [](int now, int before, int written) { return now == before || now == written; };
        EXPECT_TRUE(oneOf(ownAfter.dmOrientation, own.dmOrientation, orientation)) << ownAfter.dmOrientation;
        EXPECT_TRUE(oneOf(ownAfter.dmPaperSize, own.dmPaperSize, paper)) << ownAfter.dmPaperSize;
        EXPECT_TRUE(oneOf(ownAfter.dmColor, own.dmColor, color)) << ownAfter.dmColor;
        EXPECT_TRUE(oneOf(ownAfter.dmPrintQuality, own.dmPrintQuality, std::atoi(quality)))
            << ownAfter.dmPrintQuality;
        EXPECT_TRUE(oneOf(globalAfter.dmOrientation, global.dmOrientation, 3 - orientation))
            << globalAfter.dmOrientation;
        EXPECT_TRUE(oneOf(globalAfter.dmPaperSize, global.dmPaperSize, paper == 9 ? 1 : 9))
            << globalAfter.dmPaperSize;
        // What only the other level was told stays as it was on this one.
        EXPECT_EQ(globalAfter.dmColor, global.dmColor);
        EXPECT_EQ(globalAfter.dmPrintQuality, global.dmPrintQuality);
        EXPECT_EQ(Utf8(ownAfter.dmDeviceName), kPrinter);
        EXPECT_EQ(Utf8(globalAfter.dmDeviceName), kPrinter);
    }
    ReadSettings(kPrinter);
}

TEST_F(ConcurrencyTest, SetDefaultEndsWithOneOfThePrintersNamed) {
    const std::vector<std::string> printers = {kPrinter, kSecondPrinter, kOtherPrinter};
    for (int round = 1; round <= kRounds; ++round) {
        std::vector<Command> commands;
        for (const std::string& printer : printers) {
            commands.push_back(Cfg({printer, "-setdefault"}));
        }
        commands.push_back(Cfg({kSecondPrinter, "printer.9.dmOrientation=2"}));
        commands.push_back(Cfg({"-listprinters"}));
        const std::vector<Outcome> outcomes = RunTogether(commands);
        for (size_t i = 0; i < printers.size(); ++i) {
            EXPECT_EQ(outcomes[i].exitCode, 0) << outcomes[i].output;
            EXPECT_EQ(outcomes[i].output, "Set to default printer: " + printers[i] + "\n");
        }
        EXPECT_EQ(outcomes[printers.size()].exitCode, 0) << outcomes[printers.size()].output;
        EXPECT_EQ(outcomes.back().output,
                  "\nInstalled instances:\nVIV Udedu Duvurav\nVIV Udedu Duvurav(bw)\n");
        char16_t name[260] = {};
        uint32_t size = 260;
        ASSERT_TRUE(plat::spooler().GetDefaultPrinterW(name, &size)) << "error " << plat::GetLastError();
        EXPECT_NE(std::find(printers.begin(), printers.end(), Utf8(name)), printers.end()) << Utf8(name);
    }
    CheckPrinters();
}

// dorvo-machine adds printers, some on drivers of their own and two pairs on one new driver each, while
// dorvocfg lists the printers, shows one, changes its page settings and sets the default printer.
TEST_F(ConcurrencyTest, PrintersAddedWhileOthersUseTheSpoolerAreAllThere) {
    std::vector<std::string> added;
    std::vector<Command> commands;
    for (int i = 1; i <= 8; ++i) {
        const std::string name = "Added " + std::to_string(i);
        // 1 to 4 have drivers of their own (2 and 4 of ours); 5 and 6 share one of ours, 7 and 8 one of
        // another maker.
        const std::string driver = i <= 4 ? "Driver " + std::to_string(i) : i <= 6 ? "Shared A" : "Shared B";
        const bool ours = i <= 4 ? i % 2 == 0 : i <= 6;
        const std::string dataFile = (ours ? "dorvo" : "other") + std::to_string(i <= 4 ? i : i <= 6 ? 5 : 7);
        added.push_back(name);
        commands.push_back(
            MachineTool({"add-printer", name, driver, dataFile + ".gpd", ours ? "dorvoprint" : "LPT1:"}));
    }
    const size_t tools = commands.size();
    commands.push_back(Cfg({"-listprinters"}));
    commands.push_back(Cfg({"-listprinters"}));
    commands.push_back(Cfg({kPrinter, "-show"}));
    commands.push_back(Cfg({kPrinter, "printer.8.dmOrientation=2"}));
    commands.push_back(Cfg({kSecondPrinter, "-setdefault"}));
    const std::vector<Outcome> outcomes = RunTogether(commands);
    for (size_t i = 0; i < tools; ++i) {
        EXPECT_EQ(outcomes[i].exitCode, 0) << concurrency::Describe(commands[i]) << ":\n"
                                           << outcomes[i].output;
    }
    // Each listing shows the printers of ours there were at one moment: the two from before, and added
    // ones of ours only.
    const std::set<std::string> ours = {kPrinter, kSecondPrinter, "Added 2", "Added 4", "Added 5", "Added 6"};
    for (size_t i = tools; i < tools + 2; ++i) {
        EXPECT_EQ(outcomes[i].exitCode, 1);
        const std::string& text = outcomes[i].output;
        ASSERT_EQ(text.rfind("\nInstalled instances:\n", 0), 0u) << text;
        std::set<std::string> listed;
        size_t at = std::string("\nInstalled instances:\n").size();
        for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            listed.insert(text.substr(at, end - at));
        }
        EXPECT_EQ(at, text.size()) << "the listing ends inside a line:\n" << text;
        for (const std::string& name : listed) {
            EXPECT_EQ(ours.count(name), 1u) << "listed: " << name;
        }
        EXPECT_EQ(listed.count(kPrinter) + listed.count(kSecondPrinter), 2u) << text;
    }
    EXPECT_EQ(outcomes[tools + 2].exitCode, 1) << outcomes[tools + 2].output;
    EXPECT_EQ(outcomes[tools + 3].exitCode, 0) << outcomes[tools + 3].output;
    EXPECT_EQ(outcomes[tools + 4].exitCode, 0) << outcomes[tools + 4].output;

    const std::set<std::string> names = CheckPrinters();
    for (const std::string& name : added) {
        EXPECT_EQ(names.count(name), 1u) << name << " is missing";
    }
    EXPECT_EQ(ReadDevMode(Utf16(kPrinter), 8).dmOrientation, 2);
    // The stand-ins that the tool placed to install the drivers are gone again.
    for (const auto& entry : std::filesystem::directory_iterator(HostPath(machine().DriverFolder()))) {
        EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "testdrv.dll" ||
                    entry.path().filename() == "testui.dll" || entry.path().extension() == ".gpd" ||
                    entry.path().extension() == ".ppd")
            << "left in the driver folder: " << entry.path().filename();
    }
}

// setup.exe installs two printers of ours (its port monitor, drivers, forms, settings) while dorvo-machine
// adds other makers' printers and dorvocfg changes, lists and sets the default printer. Setup ends every
// running dorvocfg before it places the files (TerminateProcess, exit code 0): a dorvocfg that it ended
// printed nothing, and what it was changing has its value from before or the new one, in whole files.
TEST_F(ConcurrencyTest, SetupInstallsWhileOtherProgramsUseTheSpooler) {
    const std::filesystem::path setup = HostPath(u"C:\\setup");
    std::filesystem::create_directories(setup);
    for (const auto& entry : std::filesystem::directory_iterator(DORVO_DIST_FOLDER)) {
        std::filesystem::copy_file(entry.path(), setup / entry.path().filename());
    }
    ASSERT_TRUE(HostWrite(u"C:\\setup\\setup.ini",
                          "[setup]\r\nallusers=0\r\nproduct=Ombra Image Printer\r\ndefaultprinter=\r\n"
                          "[bw_1]\r\nprintername=Setup Bw\r\ninstall=1\r\ndpi=300 x 300\r\n"
                          "[color_1]\r\nprintername=Setup Color\r\ninstall=1\r\ndpi=200 x 200\r\n"));
    RunAlone(Cfg({kPrinter, "image.qfactor=41"}));
    const int orientation = ReadDevMode(Utf16(kPrinter), 9).dmOrientation;
    const std::vector<Command> commands = {
        Command{HostPath(u"C:\\setup\\setup.exe"), {"-silent"}, {}},
        MachineTool({"add-printer", "Other A", "Other Driver A", "othera.ppd", "LPT2:"}),
        MachineTool({"add-printer", "Other B", "Other Driver B", "otherb.ppd", "COM1:"}),
        Cfg({kPrinter, "image.qfactor=42"}),
        Cfg({kPrinter, "printer.9.dmOrientation=" + std::to_string(3 - orientation)}),
        Cfg({"-listprinters"}),
        Cfg({kOtherPrinter, "-setdefault"}),
    };
    const std::vector<Outcome> outcomes = RunTogether(commands);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(outcomes[i].exitCode, 0) << concurrency::Describe(commands[i]) << ":\n"
                                           << outcomes[i].output;
    }
    // What each dorvocfg prints when it runs to its end; one that setup ended exits with 0 and has printed
    // nothing, or all of it (it is ended after its output), or part of a listing.
    const std::string orientationSet =
        "Succeed: key=printer.9.dmOrientation, value=" + std::to_string(3 - orientation) + "\n";
    const std::vector<std::string> printed = {"Succeed: key=image.qfactor, value=42\n", orientationSet, "",
                                              "Set to default printer: Other Laser\n"};
    for (size_t i = 3; i < commands.size(); ++i) {
        const Outcome& outcome = outcomes[i];
        const std::string& whole = printed[i - 3];
        const bool listing = i == 5;
        const bool ran =
            listing ? outcome.exitCode == 1 && outcome.output.rfind("\nInstalled instances:\n", 0) == 0
                    : outcome.exitCode == 0 && outcome.output == whole;
        const bool ended = outcome.exitCode == 0 && (listing || outcome.output.empty());
        EXPECT_TRUE(ran || ended) << concurrency::Describe(commands[i]) << ":\n" << outcome.output;
    }
    const std::set<std::string> names = CheckPrinters();
    for (const std::string name :
         {"Setup Bw", "Setup Color", "Other A", "Other B", kPrinter, kSecondPrinter}) {
        EXPECT_EQ(names.count(name), 1u) << name << " is missing";
    }
    // The page setting's run saves the settings files too: the last writer of image.ini wins.
    const std::string qfactor = ReadSettings(kPrinter)["image.ini"].Value("image", "qfactor");
    EXPECT_TRUE(qfactor == "42" || qfactor == "41") << qfactor;
    const int orientationNow = ReadDevMode(Utf16(kPrinter), 9).dmOrientation;
    EXPECT_TRUE(orientationNow == 3 - orientation ||
                (outcomes[4].output.empty() && orientationNow == orientation));
    // The printers setup installed work: a change of one of them is stored.
    RunAlone(Cfg({"Setup Color", "image.qfactor=43"}));
    EXPECT_EQ(ReadSettings("Setup Color")["image.ini"].Value("image", "qfactor"), "43");
}

#if defined(__x86_64__)
// What the traced process's file descriptor is open on.
std::string FdPath(pid_t pid, unsigned long long fd) {
    char target[4096] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    return readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "";
}

// The text at address in the traced process's memory.
std::string TextAt(pid_t pid, unsigned long long address) {
    char text[4096] = {};
    const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem >= 0) {
        const ssize_t n = pread(mem, text, sizeof text - 1, static_cast<off_t>(address));
        close(mem);
        if (n <= 0) {
            text[0] = 0;
        }
    }
    return text;
}

// The host does not let a test trace its child (EndAtSystemCall gives -kCannotTrace).
constexpr int kCannotTrace = 126;

// Runs the program on the machine traced from system call to system call, until the first system call
// for which stop() holds returns; there it lets atCall() act while the program waits, and then lets it go
// on untraced. The exit status; -1 when no such call came, -kCannotTrace.
int RunTracedUntil(const std::string& machineFolder, std::vector<std::string> argv,
                   const std::function<bool(pid_t, const user_regs_struct&)>& stop,
                   const std::function<void(pid_t)>& atCall) {
    std::vector<std::string> environment = {"DORVO_MACHINE=" + machineFolder};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "DORVO_MACHINE=", 14) != 0) {
            environment.emplace_back(*entry);
        }
    }
    std::vector<char*> envp;
    std::vector<char*> argp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    for (std::string& arg : argv) {
        argp.push_back(arg.data());
    }
    envp.push_back(nullptr);
    argp.push_back(nullptr);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            _exit(kCannotTrace);
        }
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    close(devNull);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);  // stopped at its start
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotTrace) {
        return -kCannotTrace;
    }
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int signal = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
        signal = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
            ADD_FAILURE() << argv[0] << " ended before the system call came: status " << status;
            return -1;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);  // passed on
            continue;
        }
        user_regs_struct regs{};
        // At a call's entry the kernel has put -ENOSYS where its result will be.
        if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) == 0 && static_cast<long long>(regs.rax) != -ENOSYS &&
            stop(pid, regs)) {
            break;
        }
    }
    atCall(pid);
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    waitpid(pid, &status, 0);
    return status;
}

// Runs the program so, and sends it what TerminateProcess sends (exit code 7) just as the first system
// call for which ends() holds returns: the program is ended at that point, or as soon after it as the
// program lets it.
int EndAtSystemCall(const std::string& machineFolder, std::vector<std::string> argv,
                    const std::function<bool(pid_t, const user_regs_struct&)>& ends) {
    return RunTracedUntil(machineFolder, std::move(argv), ends,
                          [](pid_t pid) { EXPECT_TRUE(plat::sim::TerminateHostProcess(pid, 7)); });
}
#endif

// A program of the machine that TerminateProcess ends while it writes an INI file leaves the file whole.
// The writer shortens a key's value, which it writes over the old text and then cuts the file to the new
// length; it is ended just as its write of the file returns, before the cut: the file must not keep the
// old text's tail.
TEST_F(ConcurrencyTest, AWriterEndedRightAfterItsWriteLeavesTheFileWhole) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the system call is read from the x86-64 registers";
#else
    const std::u16string file = u"C:\\ended.ini";
    const std::string before =
        "[first]\r\nchurned=" + std::string(200, 'x') + "\r\n[second]\r\nkept=yes\r\nalso=kept\r\n";
    ASSERT_TRUE(HostWrite(file, before));
    const std::string host = HostPath(file);
    const int status = EndAtSystemCall(
        machineFolder(), {PROFILE_WRITER_PROGRAM, "set", "C:\\ended.ini", "first", "churned", "y"},
        [&](pid_t pid, const user_regs_struct& regs) {
            return regs.orig_rax == SYS_pwrite64 && FdPath(pid, regs.rdi) == host;
        });
    if (status == -kCannotTrace) {
        GTEST_SKIP() << "this host does not let a process trace its child";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "status " << status;
    std::string problem;
    const std::string bytes = HostRead(file);
    concurrency::ParseWholeIni(bytes, &problem);
    EXPECT_EQ(problem, "") << bytes;
    // The write is done whole (the ending waits for it) or not at all.
    EXPECT_TRUE(bytes == before || bytes == "[first]\r\nchurned=y\r\n[second]\r\nkept=yes\r\nalso=kept\r\n")
        << bytes;
#endif
}

// The same for the spooler's state: a program ended right after it made the copy that it writes the
// state into, beside the state file, leaves no copy behind, and the state whole.
TEST_F(ConcurrencyTest, AProgramEndedWhileItStoresTheSpoolersStateLeavesItWhole) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the system call is read from the x86-64 registers";
#else
    const std::string spooler = machineFolder() + "/spooler/";
    const int status = EndAtSystemCall(machineFolder(), {DORVOCFG_PROGRAM, kOtherPrinter, "-setdefault"},
                                       [&](pid_t pid, const user_regs_struct& regs) {
                                           if (regs.orig_rax != SYS_openat) {
                                               return false;
                                           }
                                           const std::string path = TextAt(pid, regs.rsi);
                                           return path.find("/spooler/") != std::string::npos &&
                                                  path.find(".~") != std::string::npos;
                                       });
    if (status == -kCannotTrace) {
        GTEST_SKIP() << "this host does not let a process trace its child";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "status " << status;
    for (const auto& entry : std::filesystem::directory_iterator(spooler)) {
        EXPECT_EQ(entry.path().filename().string().find(".~"), std::string::npos)
            << "left in the spooler's state: " << entry.path().filename();
    }
    CheckPrinters();
#endif
}

// A file made with CREATE_NEW takes its maker's sharing at once, as on Windows: caught right as the
// system call that makes it returns, the file cannot be opened by another process (it is not there under
// its name yet, or its maker's sharing keeps the open out), so that nobody can write into a file its maker
// holds without sharing (a byte order mark written over another process's text tore settings files).
TEST_F(ConcurrencyTest, AFileMadeWithoutSharingCannotBeOpenedBeforeItsSharingIsInPlace) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the system call is read from the x86-64 registers";
#else
    const std::u16string file = u"C:\\made.txt";
    const std::string host = HostPath(file);
    bool openedMeanwhile = true;
    const int status = RunTracedUntil(
        machineFolder(), {PROFILE_WRITER_PROGRAM, "create", "C:\\made.txt"},
        [&](pid_t pid, const user_regs_struct& regs) {
            return regs.orig_rax == SYS_openat && (regs.rdx & O_CREAT) != 0 &&
                   TextAt(pid, regs.rsi).rfind(host, 0) == 0;
        },
        [&](pid_t) {
            const plat::Handle other =
                plat::files().CreateFileW(file.c_str(), plat::GENERIC_READ | plat::GENERIC_WRITE,
                                          plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE, plat::OPEN_EXISTING,
                                          plat::FILE_ATTRIBUTE_NORMAL);
            openedMeanwhile = other != plat::kInvalidHandle;
            if (openedMeanwhile) {
                plat::files().CloseHandle(other);
            }
        });
    if (status == -kCannotTrace) {
        GTEST_SKIP() << "this host does not let a process trace its child";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_FALSE(openedMeanwhile);
    EXPECT_EQ(HostRead(file), "made");
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(host).parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find("made.txt.~"), std::string::npos)
            << "left beside the file: " << entry.path().filename();
    }
#endif
}

struct ProfileCase {
    const char* name;
    std::string startingFile;  // the file's bytes before the writers start; empty: no file
    bool dropEven;             // each writer deletes its even keys again
};

void PrintTo(const ProfileCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileWritersTest : public ConcurrencyTest, public ::testing::WithParamInterface<ProfileCase> {};

// Eight writers, four in one section and four in sections of their own, each writing its own keys one
// call at a time: every key written is there afterwards, with its value, and no deleted one comes back.
TEST_P(ProfileWritersTest, EveryKeyWrittenIsThere) {
    const ProfileCase& c = GetParam();
    const std::u16string file = u"C:\\shared.ini";
    if (!c.startingFile.empty()) {
        ASSERT_TRUE(HostWrite(file, c.startingFile));
    }
    constexpr int kWriters = 8;
    constexpr int kKeys = 30;
    auto sectionOf = [](int writer) {
        return writer < 4 ? std::string("shared") : "own" + std::to_string(writer);
    };
    auto prefixOf = [](int writer) { return "w" + std::to_string(writer) + "k"; };
    std::vector<Command> commands;
    for (int w = 0; w < kWriters; ++w) {
        Command command{
            PROFILE_WRITER_PROGRAM, {"C:\\shared.ini", sectionOf(w), prefixOf(w), std::to_string(kKeys)}, {}};
        if (c.dropEven) {
            command.args.push_back("drop-even");
        }
        commands.push_back(command);
    }
    const std::vector<Outcome> outcomes = RunTogether(commands);
    for (const Outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    }
    std::string problem;
    const std::string bytes = HostRead(file);
    const concurrency::IniFile ini = concurrency::ParseWholeIni(bytes, &problem);
    ASSERT_EQ(problem, "") << bytes;
    EXPECT_EQ(bytes.rfind("\xFF\xFE", 0) == 0, c.startingFile.rfind("\xFF\xFE", 0) == 0)
        << "the encoding changed";
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 1; k <= kKeys; ++k) {
            const std::string key = prefixOf(w) + std::to_string(k);
            const bool kept = !c.dropEven || k % 2 == 1;
            EXPECT_EQ(ini.Has(sectionOf(w), key), kept) << key;
            if (kept) {
                EXPECT_EQ(ini.Value(sectionOf(w), key), "value of " + key);
            }
        }
    }
    // What was in the file before stays.
    if (!c.startingFile.empty()) {
        EXPECT_EQ(ini.Value("before", "kept"), "yes");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Concurrently, ProfileWritersTest,
    ::testing::Values(ProfileCase{"NewFile", "", false},
                      ProfileCase{"AnsiFile", "[before]\r\nkept=yes\r\n", false},
                      ProfileCase{"Utf16File", settingstest::Utf16FileBytes("[before]\r\nkept=yes\r\n"),
                                  false},
                      ProfileCase{"WritesAndDeletes", "[before]\r\nkept=yes\r\n", true}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

}  // namespace

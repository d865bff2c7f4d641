// dorvocfg run as a program on a simulated machine prepared by the test: what it prints, its exit code,
// and what it leaves in the settings files and the spooler.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/cfg/cfg_machine.h"
#include "tests/settings_store/history_lists.h"
#include "tests/settings_store/ini_text.h"
#include "tests/support/run_program.h"
#include "tests/support/stopped_lock_holder.h"

namespace {

using cfgtest::kOtherPrinter;
using cfgtest::kOurPrinter;
using cfgtest::kOurSecondPrinter;
using settingstest::IniText;
using testsupport::RunResult;
using testsupport::Utf16;
using testsupport::Utf8;

// Reports a missing file with EXPECT, because GoogleTest's ASSERT macros cannot be used in a
// function that returns a value. The caller then compares with an empty text and fails as well.
std::string ReadDataFile(const char* name) {
    std::ifstream file(std::string(CFG_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The files in an instance's own folder: eight INI files and the two histories. dorvocfg.ini is
// not among them, as it lies one folder higher and is shared by the instances. A settings file
// added to the program has to be added here, or the tests that look for unwanted writes will miss
// it.
constexpr const char* kSettingsFiles[] = {"save.ini",     "image.ini", "general.ini",  "app.ini",
                                          "docuname.ini", "text.ini",  "advimage.ini", "paper.ini",
                                          "hfolder.bin",  "hbase.bin"};

class CfgProgramTest : public cfgtest::CfgMachineTest {
  protected:
    // The base class prepares the machine first, since the printers are installed on it. The tests
    // then have two printers of ours, to tell a named one from the last one used, and one that is
    // not ours.
    void SetUp() override {
        CfgMachineTest::SetUp();
        AddOurPrinter(kOurPrinter, u"dorvo1.gpd");
        AddOurPrinter(kOurSecondPrinter, u"dorvo2.gpd");
        AddOtherPrinter(kOtherPrinter);
    }

    // Every call starts a new process, so one run can know of another only through the machine
    // folder. Without input the program meets the end of input at once when it waits for a key.
    RunResult Run(const std::vector<std::string>& args, const std::string& input = std::string()) {
        testsupport::RunOptions options;
        options.input = input;
        return testsupport::RunProgram(DORVOCFG_PROGRAM, machineFolder(), args, options);
    }

    // Asks the simulated shell in the test process instead of writing the path out, so the
    // expected paths follow the machine that the program is run on.
    std::u16string ShellFolder(int csidl) {
        char16_t path[260] = {};
        EXPECT_EQ(plat::shell().SHGetFolderPathW(nullptr, csidl, nullptr, 0, path), plat::S_OK);
        return path;
    }
    // The product folder of the user, where dorvocfg.ini lies and the instances have their folders.
    std::u16string UserProductFolder() { return ShellFolder(plat::CSIDL_APPDATA) + u"\\dorvo40"; }
    std::u16string InstanceFolder(const std::u16string& printer) {
        return UserProductFolder() + u"\\" + printer;
    }

    // Empty when the file or the key is missing, because the default handed to the profile call is
    // empty; tests use that to show that no printer was stored.
    std::string LastPrinter() {
        char16_t name[260] = {};
        const std::u16string path = UserProductFolder() + u"\\dorvocfg.ini";
        plat::profile().GetPrivateProfileStringW(u"configure", u"printername", u"", name, 260, path.c_str());
        return Utf8(name);
    }
    // Replaces the whole file, so an earlier last printer is gone. The ASSERT leaves only this
    // function: the calling test goes on after a failure.
    void StoreLastPrinter(const std::u16string& printer) {
        const std::u16string path = UserProductFolder() + u"\\dorvocfg.ini";
        ASSERT_TRUE(HostWrite(path, "[configure]\r\nprintername=" + Utf8(printer) + "\r\n"));
    }
};

// What dorvocfg.ini names before the run: nothing, a printer of ours, or an installed one that the
// program must not fall back on.
enum class Stored { kNothing, kOurs, kNotOurs };

// One row of the table below: the state before the run, the arguments, and everything that the run
// must show or leave behind.
struct Situation {
    const char* name;
    std::vector<std::string> args;
    Stored stored;
    std::string printed;  // "@file" for a file of the test data
    int exitCode;
    bool saved;  // the instance's settings files were written
};

void PrintTo(const Situation& situation, std::ostream* os) {
    *os << situation.name;
}

// The rows run on the machine of CfgProgramTest, prepared anew for each, so no row sees what
// another one stored.
class CfgSituationTest : public CfgProgramTest, public ::testing::WithParamInterface<Situation> {};

// The output is compared as a whole, so an additional line fails a row just as a missing one does.
TEST_P(CfgSituationTest, PrintsItsMessageAndEndsWithItsCode) {
    const Situation& s = GetParam();
    if (s.stored == Stored::kOurs) {
        StoreLastPrinter(kOurPrinter);
    } else if (s.stored == Stored::kNotOurs) {
        StoreLastPrinter(kOtherPrinter);
    }
    const RunResult result = Run(s.args);
    // rfind with position 0 looks at the first character only, so this is a test for a leading
    // "@". An empty text gives npos and is taken as it stands.
    const std::string expected =
        s.printed.rfind('@', 0) == 0 ? ReadDataFile(s.printed.c_str() + 1) : s.printed;
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.exitCode, s.exitCode);
    // One file stands for all of them, since a first save writes every settings file. The rows
    // that save all do so for the first printer of ours, whether it is named or stored.
    EXPECT_EQ(HostExists(InstanceFolder(kOurPrinter) + u"\\image.ini"), s.saved);
}

// Longer than the command text can hold. The 28 characters before the value leave room for 231 of
// these 300, and the other 69 are lost.
const std::string kLongName(300, 'a');

// The rows also fix what wins when several requests meet. Help and the printer list ignore a pair,
// and -setdefault goes before -show and a pair. Options are found in any case and inside a word,
// as in "My-Helper". -silent takes the messages away but leaves the exit code. An unknown keyword
// ends with 0 and saves nothing. "app.name=a=b" is split at its last equals sign, which makes the
// key "app.name=a". The row names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    FailureHandling, CfgSituationTest,
    ::testing::Values(
        Situation{"NoArguments", {}, Stored::kNothing, "@help.txt", 1, false},
        Situation{"Help", {"VIV Udedu Duvurav", "-HELP"}, Stored::kNothing, "@help.txt", 1, false},
        Situation{
            "HelpInsideAWord", {"My-Helper", "image.fileformat=2"}, Stored::kOurs, "@help.txt", 1, false},
        Situation{"Examples", {"-examples"}, Stored::kNothing, "@examples.txt", 1, false},
        Situation{"ListPrinters",
                  {"-listprinters", "image.fileformat=2"},
                  Stored::kNothing,
                  "\nInstalled instances:\nVIV Udedu Duvurav\nVIV Udedu Duvurav(bw)\n",
                  1,
                  false},
        Situation{
            "NoPair", {"VIV Udedu Duvurav"}, Stored::kOurs, "Error, no key-value pair specified\n", 1, false},
        Situation{"NoPairQuiet", {"VIV Udedu Duvurav", "-silent"}, Stored::kOurs, "", 1, false},
        Situation{"SetDefault",
                  {"Other", "Laser", "-setdefault"},
                  Stored::kNothing,
                  "Set to default printer: Other Laser\n",
                  0,
                  false},
        Situation{"SetDefaultBeforeShowAndPair",
                  {"Other Laser", "-show", "image.fileformat=2", "-setdefault"},
                  Stored::kOurs,
                  "Set to default printer: Other Laser\n",
                  0,
                  false},
        Situation{
            "SetDefaultNotInstalled", {"No Such Printer", "-setdefault"}, Stored::kNothing, "", 0, false},
        Situation{"NotOursNothingStored",
                  {"VIV Udedu", "image.fileformat=2"},
                  Stored::kNothing,
                  "Printer name invalid\n",
                  1,
                  false},
        Situation{"NotOursStoredNotOurs",
                  {"image.fileformat=2"},
                  Stored::kNotOurs,
                  "Printer name invalid\n",
                  1,
                  false},
        Situation{
            "NotOursQuiet", {"VIV Udedu", "image.fileformat=2", "-silent"}, Stored::kNothing, "", 1, false},
        Situation{"StoredOurs",
                  {"save.folder=c:\\temp"},
                  Stored::kOurs,
                  "printer name=VIV Udedu Duvurav\nSucceed: key=save.folder, value=c:\\temp\n",
                  0,
                  true},
        Situation{
            "StoredOursQuiet", {"VIV Udedu", "image.fileformat=2", "-silent"}, Stored::kOurs, "", 0, true},
        Situation{"KnownKeyword",
                  {"VIV Udedu Duvurav", "image.fileformat=2"},
                  Stored::kNothing,
                  "Succeed: key=image.fileformat, value=2\n",
                  0,
                  true},
        Situation{"UnknownKeyword",
                  {"VIV Udedu Duvurav", "foo.bar=1"},
                  Stored::kNothing,
                  "Unknown key-value pair: key=foo.bar, value=1\n",
                  0,
                  false},
        Situation{"UnknownKeywordQuiet",
                  {"-SILENT", "VIV Udedu Duvurav", "foo.bar=1"},
                  Stored::kNothing,
                  "",
                  0,
                  false},
        Situation{"EqualsInTheValue",
                  {"VIV Udedu Duvurav", "app.name=a=b"},
                  Stored::kNothing,
                  "Unknown key-value pair: key=app.name=a, value=b\n",
                  0,
                  false},
        // The command text keeps 259 characters: " VIV Udedu Duvurav app.name=" and 231 of the value.
        Situation{"CommandTextCut",
                  {"VIV Udedu Duvurav", "app.name=" + kLongName},
                  Stored::kNothing,
                  "Succeed: key=app.name, value=" + kLongName.substr(0, 231) + "\n",
                  0,
                  true}),
    [](const ::testing::TestParamInfo<Situation>& info) { return std::string(info.param.name); });

// Separates a first save, which writes everything, from a later one, which may touch only the file
// of the changed setting.
TEST_F(CfgProgramTest, TheTypicalRequestChangesOneSettingAndRewritesOnlyItsFile) {
    // A first run writes every settings file of the instance.
    ASSERT_EQ(Run({"VIV Udedu Duvurav", "image.fileformat=1"}).exitCode, 0);
    // Two days back, so that a file written during the test has a clearly different time, however
    // coarse the clock of the file system is.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    for (const char* file : kSettingsFiles) {
        const std::string path = HostPath(InstanceFolder(kOurPrinter) + u"\\" + Utf16(file));
        // Stops here when a file is missing, because last_write_time throws for a path that does
        // not exist.
        ASSERT_TRUE(std::filesystem::exists(path)) << file;
        std::filesystem::last_write_time(path, old);
    }
    // A different last printer, so that the check below proves that the run stored the one it was
    // given.
    StoreLastPrinter(kOurSecondPrinter);

    const RunResult result = Run({"VIV Udedu Duvurav", "image.fileformat=2"});
    EXPECT_EQ(result.output, "Succeed: key=image.fileformat, value=2\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(LastPrinter(), "VIV Udedu Duvurav");
    for (const char* file : kSettingsFiles) {
        const std::string path = HostPath(InstanceFolder(kOurPrinter) + u"\\" + Utf16(file));
        // Both sides are truth values: the time must have changed for image.ini and must not have
        // changed for the other files.
        EXPECT_EQ(std::filesystem::last_write_time(path) != old, std::string(file) == "image.ini") << file;
    }

    // JPEG takes true color when the settings are stored.
    const RunResult shown = Run({"-show"});
    // A listing ends with 1 even when all went well, so a caller cannot tell success by the exit
    // code here.
    EXPECT_EQ(shown.exitCode, 1);
    EXPECT_EQ(
        shown.output.find("printer name=VIV Udedu Duvurav\n\nParameters(keyword-value pairs) for VIV Udedu "
                          "Duvurav:\n"),
        0u)
        << shown.output;
    // Both lines are searched as one text, so they must follow each other. No run here asked for
    // imagecolor=3; it comes with the file format.
    EXPECT_NE(shown.output.find("\nimage.fileformat=2\nimage.imagecolor=3\n"), std::string::npos)
        << shown.output;
}

// The name ends in "(bw)" and begins with the full name of the other printer, so a match that
// stopped too early would pick the wrong one.
TEST_F(CfgProgramTest, ThePrinterNameMayBeQuotedOrGivenAsSeveralWords) {
    const std::vector<std::vector<std::string>> forms = {
        {"VIV Udedu Duvurav(bw)", "image.qfactor=31"},
        {"VIV", "Udedu", "Duvurav(bw)", "image.qfactor=32"},
        {"\"VIV Udedu Duvurav(bw)\"", "image.qfactor=33"},
    };
    // Goes up with the rows, 31 to 33, so a value left by the run before cannot pass for the
    // present one.
    int qfactor = 31;
    for (const std::vector<std::string>& args : forms) {
        // Reset before each run: a name that was not recognised would send the change to this
        // printer, and its folder would exist at the end.
        StoreLastPrinter(kOurPrinter);
        const RunResult result = Run(args);
        const std::string value = std::to_string(qfactor++);
        EXPECT_EQ(result.output, "Succeed: key=image.qfactor, value=" + value + "\n") << args[0];
        EXPECT_EQ(LastPrinter(), "VIV Udedu Duvurav(bw)");
        const std::string image = IniText(HostRead(InstanceFolder(kOurSecondPrinter) + u"\\image.ini"));
        EXPECT_NE(image.find("qfactor=" + value), std::string::npos) << image;
    }
    // No run fell back on the last printer, nor did any take the shorter name.
    EXPECT_FALSE(HostExists(InstanceFolder(kOurPrinter) + u"\\image.ini"));
}

// Builds the lines of one level as -show prints them, with the blank line that closes a block. The
// quality comes as text because it joins two members, the horizontal and the vertical resolution.
std::string DevModeBlock(const char* heading, int level, const std::string& quality, int paper,
                         const std::string& form, int color, int orientation) {
    const std::string prefix = "printer." + std::to_string(level) + ".";
    return std::string(heading) + "\n" + prefix + "dmPrintQuality=" + quality + "\n" + prefix +
           "dmPaperSize=" + std::to_string(paper) + "\n" + prefix + "dmFormName=" + form + "\n" + prefix +
           "dmColor=" + std::to_string(color) + "\n" + prefix +
           "dmOrientation=" + std::to_string(orientation) + "\n\n";
}

const char kDefaultSettingsLines[] =
    "save.basefilename=[%DocName]\n"
    "save.filenameindex=1\n"
    "save.filexistact=0\n"
    "save.popupdialog=1\n"
    "docuname.removepath=0\n"
    "docuname.removestrings=0\n"
    "docuname.unwantedstrings=\n"
    "image.fileformat=1\n"
    "image.imagecolor=0\n"
    "image.compression=2\n"
    "image.pagetype=0\n"
    "image.rowsperstrip=0\n"
    "image.qfactor=75\n"
    "image.color2bwthreshold=200\n"
    "tiff-fax.fillorder=2\n"
    "tiff-fax.forcefaxdpi=0\n"
    "tiff-fax.faxdpi=0\n"
    "tiff-fax.adjustwidth=0\n"
    "tiff-fax.t4options=4\n"
    "tiff-fax.pagenumber=0\n"
    "tiff-fax.datetime=1\n"
    "tiff-fax.software=\n"
    "general.hidestsdialog=0\n"
    "general.opacity=30\n"
    "general.sentinel=0\n"
    "general.startdocfilename=0\n"
    "general.dorvosrvresident=1\n"
    "app.name=\n"
    "app.parameters=\n"
    "app.enableapp=0\n"
    "app.rundefaultapp=1\n"
    "app.waitappcompletion=0\n"
    "app.apptimeoutinterval=1 seconds\n"
    "text.file=\n"
    "text.suppressimage=0\n"
    "text.enabletextout=0\n"
    "text.appending=0\n"
    "text.prefixbom=1\n"
    "text.encoding=3\n"
    "text.linebreaks=0\n"
    "text.formfeed=1\n"
    "crop.enable=0\n"
    "crop.originx=0\n"
    "crop.originy=0\n"
    "crop.dimx=0\n"
    "crop.dimy=0\n"
    "scaling.enable=0\n"
    "scaling.type=1\n"
    "scaling.horizontal=1.00\n"
    "scaling.vertical=1.00\n"
    "trim.enable=0\n"
    "trim.left=0\n"
    "trim.right=0\n"
    "trim.top=0\n"
    "trim.bottom=0\n"
    "invert.enable=0\n";

// Compares the complete output, which makes this the test that fixes the order of the parts:
// heading, global block, user's block, folder line, settings.
TEST_F(CfgProgramTest, ShowPrintsBothPageSettingsBlocksAndEverySettingInOrder) {
    // The global default with a device constant for its resolution and a form name that fills its
    // buffer without a terminator; the user's own differs in every shown member.
    plat::DEVMODEW global = ReadDevMode(kOurPrinter, 8);
    // A device constant is a negative number, and the listing prints it as such: DMRES_HIGH is -4,
    // which gives "-4x-4".
    global.dmPrintQuality = plat::DMRES_HIGH;
    global.dmYResolution = plat::DMRES_HIGH;
    // Fills all 32 units and leaves no room for a terminator. The listing must stop at the end of
    // the field by itself.
    for (char16_t& c : global.dmFormName) {
        c = u'F';
    }
    // dmLogPixels follows dmFormName directly in the structure. A reader that ran past the name
    // would pick up this G and print a 33rd character.
    global.dmLogPixels = u'G';
    WriteDevMode(kOurPrinter, 8, global);
    plat::DEVMODEW user = ReadDevMode(kOurPrinter, 9);
    user.dmPrintQuality = 200;
    user.dmYResolution = 100;
    user.dmPaperSize = plat::DMPAPER_A4;
    const std::u16string a4 = u"A4";
    // The user's default may start as a copy of the global one, and then holds the long name.
    // Without the clearing, "A4" would be followed by the remaining 30 letters F.
    std::memset(user.dmFormName, 0, sizeof(user.dmFormName));
    a4.copy(user.dmFormName, a4.size());
    user.dmColor = plat::DMCOLOR_COLOR;
    user.dmOrientation = plat::DMORIENT_LANDSCAPE;
    WriteDevMode(kOurPrinter, 9, user);

    const RunResult result = Run({"VIV Udedu Duvurav", "-show"});

    // The default of save.folder is the user's documents folder, to which the program adds a
    // backslash.
    const std::string expected =
        "\nParameters(keyword-value pairs) for VIV Udedu Duvurav:\n" +
        DevModeBlock("Global default printer settings:", 8, "-4x-4", 1, std::string(32, 'F'), 1, 1) +
        DevModeBlock("Per-user default printer settings:", 9, "200x100", 9, "A4", 2, 2) +
        "INI files folder=" + Utf8(InstanceFolder(kOurPrinter)) + "\n" +
        "save.folder=" + Utf8(ShellFolder(plat::CSIDL_PERSONAL)) + "\\\n" + kDefaultSettingsLines;
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.exitCode, 1);
}

// Changing one level must leave the other alone, although the user's default began as a copy of
// the global one.
TEST_F(CfgProgramTest, TheGlobalOrientationIsSetAndShown) {
    plat::DEVMODEW global = ReadDevMode(kOurPrinter, 8);
    // dmFields tells which members are valid. With the bit taken away, the run has to set the flag
    // together with the value, and the check of dmFields below can fail if it does not.
    global.dmFields &= ~plat::DM_ORIENTATION;
    WriteDevMode(kOurPrinter, 8, global);
    // The user's own default exists before the change (the spooler copies the global one at its first
    // reading), so it shows the orientation it had.
    ASSERT_EQ(ReadDevMode(kOurPrinter, 9).dmOrientation, plat::DMORIENT_PORTRAIT);

    const RunResult set = Run({"VIV Udedu Duvurav", "printer.8.dmOrientation=2"});
    EXPECT_EQ(set.output, "Succeed: key=printer.8.dmOrientation, value=2\n");
    EXPECT_EQ(set.exitCode, 0);
    // Read again from the spooler, so the check does not rest on the message that the run printed.
    const plat::DEVMODEW after = ReadDevMode(kOurPrinter, 8);
    EXPECT_EQ(after.dmOrientation, plat::DMORIENT_LANDSCAPE);
    EXPECT_NE(after.dmFields & plat::DM_ORIENTATION, 0u);

    const RunResult shown = Run({"VIV Udedu Duvurav", "-show"});
    EXPECT_NE(shown.output.find("\nprinter.8.dmOrientation=2\n"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("\nprinter.9.dmOrientation=1\n"), std::string::npos) << shown.output;
}

// Two ways of lacking the right, one for the whole process and one for a single printer, must have
// the same effect.
TEST_F(CfgProgramTest, AUserWhoMayNotAdministerThePrinterSeesAndChangesNoPageSettings) {
    for (const bool perPrinter : {false, true}) {
        SCOPED_TRACE(perPrinter ? "the printer denied to the user" : "a user who is no administrator");
        if (perPrinter) {
            // The pass before made the user no administrator. The right is given back here, so
            // that only the denial on this printer can stop the change.
            SetMachineConfig(u"process", u"administrator", u"1");
            DenyAdminister(kOurPrinter);
        } else {
            SetMachineConfig(u"process", u"administrator", u"0");
        }
        // Taken after the rights are set and before the first run, so that they show any change
        // made by the runs of this pass.
        const plat::DEVMODEW before8 = ReadDevMode(kOurPrinter, 8);
        const plat::DEVMODEW before9 = ReadDevMode(kOurPrinter, 9);

        const RunResult shown = Run({"VIV Udedu Duvurav", "-show"});
        EXPECT_EQ(shown.exitCode, 1);
        // The folder line follows the heading directly: both blocks are left out together with
        // their headings, and no error is printed in their place.
        EXPECT_EQ(
            shown.output.find("\nParameters(keyword-value pairs) for VIV Udedu Duvurav:\nINI files folder="),
            0u)
            << shown.output;
        EXPECT_EQ(shown.output.find("printer."), std::string::npos) << shown.output;
        EXPECT_NE(shown.output.find(kDefaultSettingsLines), std::string::npos) << shown.output;

        for (const char* pair : {"printer.8.dmOrientation=2", "printer.9.dmColor=2",
                                 "printer.8.dmPaperSize=9", "printer.9.dmPrintQuality=600x600"}) {
            const RunResult set = Run({"VIV Udedu Duvurav", pair});
            std::string expected = pair;
            // Turns the argument into the text of the message: "printer.9.dmColor=2" becomes
            // "printer.9.dmColor, value=2".
            expected.replace(expected.find('='), 1, ", value=");
            // The run reports success and ends with 0 although the page settings stay as they are,
            // so neither tells a caller whether the change took effect.
            EXPECT_EQ(set.output, "Succeed: key=" + expected + "\n");
            EXPECT_EQ(set.exitCode, 0);
        }
        const plat::DEVMODEW after8 = ReadDevMode(kOurPrinter, 8);
        const plat::DEVMODEW after9 = ReadDevMode(kOurPrinter, 9);
        // The whole structure is compared byte for byte, so a change in a member that the listing
        // does not show would be found too.
        EXPECT_EQ(std::memcmp(&after8, &before8, sizeof(after8)), 0) << "the global default changed";
        EXPECT_EQ(std::memcmp(&after9, &before9, sizeof(after9)), 0) << "the user's default changed";
    }
}

// Options are looked for in the whole command text, values included. From "x-silenty -o" the text
// "-silent" is cut out, which leaves "xy -o" to be stored, and the run becomes a quiet one, hence
// the empty output. "-o" is no option and stays.
TEST_F(CfgProgramTest, AnOptionInsideAValueIsTakenOutOfIt) {
    const RunResult set = Run({"VIV Udedu Duvurav", "app.parameters=x-silenty -o"});
    EXPECT_EQ(set.output, "");
    EXPECT_EQ(set.exitCode, 0);
    const RunResult shown = Run({"VIV Udedu Duvurav", "-show"});
    EXPECT_NE(shown.output.find("\napp.parameters=xy -o\n"), std::string::npos) << shown.output;
}

// No key, one key and several keys must give the same output: the end of input counts as the key,
// and further characters are not echoed or taken for another pause.
TEST_F(CfgProgramTest, ExamplesWaitForOneKeyAndGoOnAtTheEndOfInput) {
    const std::string expected = ReadDataFile("examples.txt");
    for (const std::string input : {"", "q", "qrs"}) {
        const RunResult result = Run({"-examples"}, input);
        EXPECT_EQ(result.output, expected) << "input " << input;
        EXPECT_EQ(result.exitCode, 1);
    }
}

// The printers are removed step by step, and each step leaves one kind of list: ours and others,
// others only, none at all.
TEST_F(CfgProgramTest, ListPrintersPrintsOnlyTheHeadingWithoutInstancesOfOursAndNothingWithoutPrinters) {
    const RunResult withOurs = Run({"-listprinters"});
    EXPECT_EQ(withOurs.output, "\nInstalled instances:\nVIV Udedu Duvurav\nVIV Udedu Duvurav(bw)\n");

    for (const std::u16string& name : {std::u16string(kOurPrinter), std::u16string(kOurSecondPrinter)}) {
        // Deleting a printer needs a handle opened with the right to administer it, so the access
        // has to be asked for when the printer is opened.
        plat::PRINTER_DEFAULTSW defaults{nullptr, nullptr, plat::PRINTER_ALL_ACCESS};
        plat::Handle printer = nullptr;
        ASSERT_TRUE(plat::spooler().OpenPrinterW(name.c_str(), &printer, &defaults));
        EXPECT_TRUE(plat::spooler().DeletePrinter(printer));
        // DeletePrinter does not close the handle; that remains the caller's task.
        plat::spooler().ClosePrinter(printer);
    }
    const RunResult othersOnly = Run({"-listprinters"});
    // A printer that is not ours is enough for the heading, even though no name follows it.
    EXPECT_EQ(othersOnly.output, "\nInstalled instances:\n");
    EXPECT_EQ(othersOnly.exitCode, 1);

    plat::PRINTER_DEFAULTSW defaults{nullptr, nullptr, plat::PRINTER_ALL_ACCESS};
    plat::Handle printer = nullptr;
    ASSERT_TRUE(plat::spooler().OpenPrinterW(kOtherPrinter, &printer, &defaults));
    EXPECT_TRUE(plat::spooler().DeletePrinter(printer));
    plat::spooler().ClosePrinter(printer);
    const RunResult none = Run({"-listprinters"});
    // An empty list prints nothing, not even the heading, and still ends with 1.
    EXPECT_EQ(none.output, "");
    EXPECT_EQ(none.exitCode, 1);

    // A list that cannot be fetched is told apart from an empty one: it has a message where the
    // empty one prints nothing. The exit code is 1 for both.
    SetMachineConfig(u"spooler", u"state", u"stopped");
    const RunResult stopped = Run({"-listprinters"});
    EXPECT_EQ(stopped.output, "\nUnable to enumerate printers\n");
    EXPECT_EQ(stopped.exitCode, 1);
}

// A printer does not have to be ours to become the default, and the stored last printer, which
// later runs fall back on, is not touched by this request.
TEST_F(CfgProgramTest, SetDefaultMakesAnyInstalledPrinterTheDefaultAndKeepsTheLastPrinter) {
    StoreLastPrinter(kOurSecondPrinter);
    struct Case {
        const char16_t* printer;
        bool silent;
    };
    // Each run names another printer than the one before, so that each changes the default.
    const Case cases[] = {{kOtherPrinter, false}, {kOurPrinter, false}, {kOtherPrinter, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.printer) + (c.silent ? " -silent" : ""));
        std::vector<std::string> args = {Utf8(c.printer), "-setdefault"};
        if (c.silent) {
            args.push_back("-silent");
        }
        const RunResult result = Run(args);
        EXPECT_EQ(result.output, c.silent ? "" : "Set to default printer: " + Utf8(c.printer) + "\n");
        EXPECT_EQ(result.exitCode, 0);
        // Read through the spooler in the test process, so the default must have reached the
        // machine and not only the run's own memory. size holds the room on the way in and the
        // length used on the way out.
        char16_t name[260] = {};
        uint32_t size = 260;
        ASSERT_TRUE(plat::spooler().GetDefaultPrinterW(name, &size));
        EXPECT_EQ(std::u16string(name), c.printer);
        EXPECT_EQ(LastPrinter(), "VIV Udedu Duvurav(bw)");
    }
}

// Must stay an array: a test below takes its length with sizeof, which would give the size of a
// pointer if this were one.
const char kListingStart[] = "\nParameters(keyword-value pairs) for VIV Udedu Duvurav:\n";

// The pair stands once before and once after -show, since the order must not matter. The listing
// still has the defaults, fileformat 1 and horizontal 1.00, so the pair was not even applied in
// memory.
TEST_F(CfgProgramTest, ShowWithAPairOnlyShowsAndSavesNothing) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"VIV Udedu Duvurav", "image.fileformat=2", "-show"},
          std::vector<std::string>{"-show", "VIV Udedu Duvurav", "scaling.horizontal=2.5"}}) {
        SCOPED_TRACE(args[1]);
        const RunResult result = Run(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.output.find(kListingStart), 0u) << result.output;
        EXPECT_NE(result.output.find("\nimage.fileformat=1\n"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("\nscaling.horizontal=1.00\n"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("Succeed"), std::string::npos) << result.output;
        for (const char* file : kSettingsFiles) {
            // Showing creates no settings files, not even for an instance that has none yet.
            EXPECT_FALSE(HostExists(InstanceFolder(kOurPrinter) + u"\\" + Utf16(file))) << file;
        }
    }
}

// The line with the printer's name appears when the run falls back on the stored printer. -silent
// removes that line but not the listing. The last row shows that a name that is not installed
// falls back in the same way.
TEST_F(CfgProgramTest, SilentShowOfTheLastPrinterPrintsTheListingWithoutItsName) {
    StoreLastPrinter(kOurPrinter);
    struct Case {
        std::vector<std::string> args;
        std::string before;  // what comes before the listing
    };
    const Case cases[] = {
        {{"-show"}, "printer name=VIV Udedu Duvurav\n"},
        {{"-show", "-silent"}, ""},
        {{"No Such Printer", "-silent", "-show"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult result = Run(c.args);
        EXPECT_EQ(result.exitCode, 1);
        // Cuts off as many characters as the two expected parts have; the 1 taken away is the
        // terminator that sizeof counts.
        EXPECT_EQ(result.output.substr(0, c.before.size() + sizeof(kListingStart) - 1),
                  c.before + kListingStart);
        const std::string last = "\ninvert.enable=0\n";
        // Keeps the subtraction below from wrapping around when the output is shorter than the
        // last line.
        ASSERT_GE(result.output.size(), last.size());
        EXPECT_EQ(result.output.substr(result.output.size() - last.size()), last);
    }
}

// The runs reach the last printer by different ways: no name, a name that is not installed, the
// name of an installed printer that is not ours, and a listing.
TEST_F(CfgProgramTest, ARunOnTheLastPrinterLeavesItsFileAsItWas) {
    const std::vector<std::vector<std::string>> runs = {
        {"image.fileformat=2"},
        {"VIV Udedu", "image.fileformat=2"},
        {"Other Laser", "image.qfactor=50"},
        {"-show"},
    };
    const std::u16string file = UserProductFolder() + u"\\dorvocfg.ini";
    // The comment line and the line ends would not survive if the program wrote the file anew from
    // what it knows.
    const std::string content = "; kept\r\n[configure]\r\nprintername=VIV Udedu Duvurav\r\n";
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[0]);
        ASSERT_TRUE(HostWrite(file, content));
        const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
        // Set after the file was written, as writing gives it the present time. The comparison of
        // the content alone would miss a rewrite with the same bytes; the time shows it.
        std::filesystem::last_write_time(HostPath(file), old);

        const RunResult result = Run(args);

        EXPECT_EQ(result.output.find("printer name=VIV Udedu Duvurav\n"), 0u) << result.output;
        EXPECT_EQ(HostRead(file), content);
        EXPECT_EQ(std::filesystem::last_write_time(HostPath(file)), old) << "dorvocfg.ini was written";
    }
    // The runs with a pair changed the last printer's settings.
    EXPECT_NE(IniText(HostRead(InstanceFolder(kOurPrinter) + u"\\image.ini")).find("qfactor=50"),
              std::string::npos);
}

// The two folders hold different values for the same key, so the listing reveals which one was
// read: 42 comes from the folder for all users, 43 from the user's own.
TEST_F(CfgProgramTest, ShowNamesTheAllUsersFolderWhenItExistsAndReadsTheSettingsFromIt) {
    const std::u16string common = ShellFolder(plat::CSIDL_COMMON_APPDATA) + u"\\dorvo40\\VIV Udedu Duvurav";
    ASSERT_TRUE(HostWrite(common + u"\\image.ini", "[image]\r\nqfactor=42\r\n"));
    ASSERT_TRUE(HostWrite(InstanceFolder(kOurPrinter) + u"\\image.ini", "[image]\r\nqfactor=43\r\n"));

    const RunResult result = Run({"VIV Udedu Duvurav", "-show"});

    EXPECT_NE(result.output.find("\nINI files folder=" + Utf8(common) + "\n"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("\nimage.qfactor=42\n"), std::string::npos) << result.output;
}

// 1e39 lies above the largest float, about 3.4e38, so the conversion has to stop at that limit,
// with the sign kept, instead of storing an infinity.
TEST_F(CfgProgramTest, AScaleFactorBeyondTheFloatRangeIsStoredAsTheLargestFloat) {
    ASSERT_EQ(Run({"VIV Udedu Duvurav", "scaling.type=2"}).exitCode, 0);
    // The largest float written out in full with the two decimals that scale factors have, both in
    // the file and in the listing.
    const std::string largest = "340282346638528859811704183484516925440.00";
    struct Case {
        const char* pair;
        std::string stored;
    };
    const Case cases[] = {
        {"scaling.horizontal=1e39", "horizontal=" + largest},
        {"scaling.vertical=-1e39", "vertical=-" + largest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair);
        const RunResult set = Run({"VIV Udedu Duvurav", c.pair});
        EXPECT_EQ(set.exitCode, 0);
        const std::string advimage = IniText(HostRead(InstanceFolder(kOurPrinter) + u"\\advimage.ini"));
        // The line ends on both sides make this match a whole line, so further digits or a
        // different sign could not pass.
        EXPECT_NE(advimage.find("\n" + c.stored + "\r\n"), std::string::npos) << advimage;

        // The next run reads the number back from the file.
        const RunResult shown = Run({"VIV Udedu Duvurav", "-show"});
        EXPECT_NE(shown.output.find("\nscaling." + c.stored + "\n"), std::string::npos) << shown.output;
    }
}

// The files and folders under drive C:, as host paths relative to it.
std::set<std::string> DriveListing(const std::string& drive) {
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(drive)) {
        // Taking off the drive's own path leaves names such as "/folder/file", the form in which
        // the tests write the paths they expect.
        entries.insert(entry.path().string().substr(drive.size()));
    }
    return entries;
}

// set_difference needs sorted input, which std::set provides. Entries that have gone are not
// reported, only new ones.
std::set<std::string> Added(const std::set<std::string>& before, const std::set<std::string>& after) {
    std::set<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::inserter(added, added.end()));
    return added;
}

// A text shorter than asked for is returned whole, so a comparison with it fails normally instead
// of computing a start before the text.
std::string EndOf(const std::string& text, size_t size) {
    return text.size() < size ? text : text.substr(text.size() - size);
}

// For each length the setting is stored and then shown, or the user is told why not. A name that
// is too long must leave no trace on the disk.
TEST_F(CfgProgramTest, ForLongPrinterNamesEveryChangeIsStoredAndShownOrNothingIsWritten) {
    // The per-user product folder has 57 characters; with a backslash and the longest file name (12)
    // names of up to 189 characters fit. The spooler takes names of up to 220 characters.
    struct Case {
        size_t length;
        const char* outcome;  // "stored", "too long" (an installed printer) or "not installed"
    };
    // The lengths sit on both sides of the two limits, 189 and 190 for the path, 220 and 221 for
    // the spooler. The order matters: the names that can be stored come first, because the ones
    // not installed later fall back on the last of them.
    const Case cases[] = {{185, "stored"},        {189, "stored"},       {190, "too long"},
                          {199, "too long"},      {220, "too long"},     {221, "not installed"},
                          {240, "not installed"}, {260, "not installed"}};
    // The folder is listed with its files at the end, so the program's own file belongs to the
    // expected entries.
    std::set<std::string> expectedFolders = {"dorvocfg.ini"};
    std::string lastStored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // The length includes the leading P, so every row has a name of its own.
        const std::string name = "P" + std::string(c.length - 1, 'n');
        const std::string outcome = c.outcome;
        if (outcome != "not installed") {
            AddOurPrinter(Utf16(name));
        }
        const RunResult set = Run({name, "general.opacity=66"});
        const RunResult shown = Run({name, "-show"});
        if (outcome == "not installed") {
            // Not a printer: the run falls back on the last printer, one whose settings could be stored
            // (the command text, cut at 259 characters, may leave it no pair).
            EXPECT_EQ(set.output.find(name), std::string::npos) << set.output;
            // Both outcomes are accepted because of the cut. At 260 characters the name alone
            // fills the command text, so the pair behind it is lost and the run stops with the
            // message about the missing pair. At 221 the pair still fits and goes to the last
            // printer.
            EXPECT_TRUE(set.output.rfind("printer name=" + lastStored + "\n", 0) == 0 ||
                        set.output == "Error, no key-value pair specified\n")
                << set.output;
        } else {
            // The message must open the output when the setting was stored, and must not occur
            // anywhere when it was not.
            EXPECT_EQ(set.output.find("Succeed"), outcome == "stored" ? 0u : std::string::npos) << set.output;
            EXPECT_EQ(set.exitCode, outcome == "stored" ? 0 : 1);
        }
        if (outcome == "stored") {
            lastStored = name;
            expectedFolders.insert(name);
            EXPECT_NE(shown.output.find("\ngeneral.opacity=66\n"), std::string::npos) << shown.output;
        } else if (outcome == "too long") {
            const std::string message = "Settings of " + name + " cannot be stored: its name is too long\n";
            EXPECT_EQ(set.output, message);
            // The listing is printed first and the refusal comes last, so only the end of the
            // output is compared.
            EXPECT_EQ(EndOf(shown.output, message.size()), message) << shown.output;
            // -silent takes away this message too.
            EXPECT_EQ(Run({name, "general.opacity=66", "-silent"}).output, "");
        }
        EXPECT_EQ(shown.exitCode, 1);
    }
    std::set<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(HostPath(UserProductFolder()))) {
        folders.insert(entry.path().filename().string());
    }
    // Neither the names that are too long nor the ones that are not installed have left a folder.
    EXPECT_EQ(folders, expectedFolders);
}

// The spooler accepts these names, but as a part of a path they would lead to another folder: up
// the tree, into a subfolder, or, as with "P1." where Windows drops the dot at the end, into the
// folder of another printer.
TEST_F(CfgProgramTest, APrinterNameThatIsNotOneFolderNameWritesNoFileAnywhere) {
    const std::vector<std::string> names = {"..",      ".",   "a/b",
                                            "../../x", "P1.", "x/../../../../WINDOWS/system32"};
    for (const std::string& name : names) {
        AddOurPrinter(Utf16(name));
    }
    AddOurPrinter(u"P1");
    // The whole drive is watched, not only the product folder, because a name with ".." could put
    // files anywhere on it.
    const std::string drive = HostPath(u"C:\\");
    // The product folder as DriveListing names it: relative to the drive, with slashes.
    std::string product = "/" + Utf8(UserProductFolder()).substr(3);
    std::replace(product.begin(), product.end(), '\\', '/');
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Taken anew for each name, so that an unexpected file is reported under the name that
        // caused it.
        const std::set<std::string> before = DriveListing(drive);
        const std::string message =
            "Settings of " + name + " cannot be stored: its name cannot be a folder name\n";
        const RunResult set = Run({name, "save.basefilename=x"});
        EXPECT_EQ(set.output, message);
        EXPECT_EQ(set.exitCode, 1);
        const RunResult shown = Run({name, "-show"});
        // A listing is still printed for such a printer; the refusal follows at its end.
        EXPECT_EQ(EndOf(shown.output, message.size()), message) << shown.output;
        EXPECT_EQ(shown.exitCode, 1);
        // The default page settings are no settings file: they still change.
        const RunResult page = Run({name, "printer.9.dmColor=2"});
        EXPECT_EQ(page.output, "Succeed: key=printer.9.dmColor, value=2\n");
        EXPECT_EQ(page.exitCode, 0);
        EXPECT_EQ(ReadDevMode(Utf16(name), 9).dmColor, plat::DMCOLOR_COLOR);
        // Nothing is written, not even the last printer: a run without a name still has none.
        EXPECT_EQ(Added(before, DriveListing(drive)), std::set<std::string>{});
        EXPECT_EQ(Run({"-show"}).output, "Printer name invalid\n");
    }
    // "P1" has its own folder, which "P1." did not share.
    const std::set<std::string> before = DriveListing(drive);
    EXPECT_EQ(Run({"P1", "save.basefilename=x"}).exitCode, 0);
    // Besides the settings files, the instance's folder itself and the file with the last printer
    // are new, and nothing else may be.
    std::set<std::string> expected = {product + "/P1", product + "/dorvocfg.ini"};
    for (const char* file : kSettingsFiles) {
        expected.insert(product + "/P1/" + file);
    }
    EXPECT_EQ(Added(before, DriveListing(drive)), expected);
}

// An INI file is read line by line, so a line break in a value would start a line of its own.
// "[junk]" would then open a new section, and the keys behind it would no longer be found in
// theirs. A line feed, the pair of both characters and a lone carriage return are refused alike.
TEST_F(CfgProgramTest, AValueWithALineBreakIsRefusedAndLaterChangesOfItsFileReadBack) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"VIV Udedu Duvurav", "save.basefilename=report\n[junk]"},
          std::vector<std::string>{"VIV Udedu Duvurav", "save.basefilename=report\r\n[junk]"},
          std::vector<std::string>{"VIV Udedu Duvurav", "save.folder=C:\\out\r"}}) {
        SCOPED_TRACE(args[1]);
        // The message names the keyword only and does not repeat the value, whose line break would
        // spread into the output.
        const std::string keyword = args[1].substr(0, args[1].find('='));
        const RunResult refused = Run(args);
        EXPECT_EQ(refused.output, "Invalid value, line breaks are not allowed: key=" + keyword + "\n");
        EXPECT_EQ(refused.exitCode, 1);
        // A copy, as the list of forms is constant. The refusal keeps its exit code when its
        // message is taken away.
        std::vector<std::string> silent = args;
        silent.push_back("-silent");
        const RunResult quiet = Run(silent);
        EXPECT_EQ(quiet.output, "");
        EXPECT_EQ(quiet.exitCode, 1);
    }
    // Nothing was written, not even the last printer.
    EXPECT_FALSE(HostExists(InstanceFolder(kOurPrinter)));
    EXPECT_EQ(LastPrinter(), "");

    // Every key of the file takes a later change and reads it back.
    const std::vector<std::pair<std::string, std::string>> changes = {
        {"save.basefilename=report", "save.basefilename=report"},
        {"save.folder=C:\\out", "save.folder=C:\\out\\"},
        {"save.filenameindex=7", "save.filenameindex=7"},
        {"save.filexistact=2", "save.filexistact=2"},
        {"save.popupdialog=0", "save.popupdialog=0"},
    };
    // All changes are made first and read back together afterwards, so a later one that damaged
    // the line of an earlier one would be found. The folder is shown with the backslash that the
    // program adds.
    for (const auto& [pair, shownLine] : changes) {
        EXPECT_EQ(Run({"VIV Udedu Duvurav", pair}).exitCode, 0) << pair;
    }
    const RunResult shown = Run({"VIV Udedu Duvurav", "-show"});
    for (const auto& [pair, shownLine] : changes) {
        EXPECT_NE(shown.output.find("\n" + shownLine + "\n"), std::string::npos) << shownLine << shown.output;
    }
}

// The name passes through the arguments, a folder name, dorvocfg.ini and the output. One step that
// did not keep the characters would make a check below fail.
TEST_F(CfgProgramTest, AChinesePrinterNameAndFolderSurviveASaveAndALaterRun) {
    const std::string printer = "\xe6\x89\x93\xe5\x8d\xb0\xe6\x9c\xba \xe9\x9b\xaa";  // "打印机 雪"
    const std::string folder = "C:\\\xe9\x9b\xaa";                                    // "C:\雪"
    AddOurPrinter(Utf16(printer));

    const RunResult set = Run({printer, "save.folder=" + folder});
    EXPECT_EQ(set.output, "Succeed: key=save.folder, value=" + folder + "\n");
    EXPECT_EQ(set.exitCode, 0);

    // A later run without a printer name takes the stored one, and the folder as it was given.
    const RunResult shown = Run({"-show"});
    EXPECT_EQ(shown.output.find("printer name=" + printer + "\n"), 0u) << shown.output;
    EXPECT_NE(shown.output.find("\nINI files folder=" + Utf8(InstanceFolder(Utf16(printer))) + "\n"),
              std::string::npos)
        << shown.output;
    EXPECT_NE(shown.output.find("\nsave.folder=" + folder + "\\\n"), std::string::npos) << shown.output;
    // The output folder exists after these runs although the test did not create it.
    EXPECT_TRUE(HostExists(Utf16(folder)));
    // Reads the name back through the profile call, which shows that the file holds it in a form
    // that this call understands.
    EXPECT_EQ(LastPrinter(), printer);
}

// ---- a careless or hostile user

// A run with some variables of the environment set for it.
class CfgHostileTest : public CfgProgramTest {
  protected:
    // The variables are set in the test process and inherited by the program it starts. They are
    // taken away again right after the run, so that later runs and tests have normal conditions. A
    // variable that was set before is not restored, only removed.
    RunResult RunWith(const std::vector<std::pair<const char*, std::string>>& variables,
                      const std::vector<std::string>& args, bool withErrors = false) {
        for (const auto& [name, value] : variables) {
            setenv(name, value.c_str(), 1);
        }
        testsupport::RunOptions options;
        options.withErrors = withErrors;
        RunResult result = testsupport::RunProgram(DORVOCFG_PROGRAM, machineFolder(), args, options);
        for (const auto& [name, value] : variables) {
            unsetenv(name);
        }
        return result;
    }
    // The bytes of every settings file of the instance.
    std::map<std::string, std::string> StoredFiles() {
        // Keyed by file name, so a comparison of two such maps covers all the files at once and a
        // failure shows which one differs.
        std::map<std::string, std::string> files;
        for (const char* file : kSettingsFiles) {
            files[file] = HostRead(InstanceFolder(kOurPrinter) + u"\\" + Utf16(file));
        }
        return files;
    }
    // A folder next to the machine's own, on the host but not on any simulated drive. Something
    // that appears here has left the machine.
    std::string Outside() {
        return std::filesystem::path(machineFolder()).parent_path().string() + "/outside";
    }
    std::set<std::string> OutsideListing() {
        // Joins path and content, so that new, removed and changed files all make the sets differ.
        // Reading with >> takes the text up to the first white space, which covers the one word
        // that the test writes there.
        std::set<std::string> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Outside())) {
            std::string bytes;
            std::ifstream(entry.path(), std::ios::binary) >> bytes;
            entries.insert(entry.path().string() + "=" + bytes);
        }
        return entries;
    }
};

// What stops a write never loses what was stored, and the run says that nothing was stored.
TEST_F(CfgHostileTest, AWriteThatFailsIsReportedAndKeepsTheStoredSettings) {
    // Gives the instance a complete set of files first, so that there is something to lose when
    // the later writes fail.
    ASSERT_EQ(Run({"VIV Udedu Duvurav", "save.folder=C:\\a"}).exitCode, 0);
    const std::map<std::string, std::string> stored = StoredFiles();
    // The size matters for the file-size limit below, which must be smaller than this.
    ASSERT_EQ(stored.at("hfolder.bin").size(), 800u);
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> variables;
        std::string pair;
        std::string message;
    };
    const std::string notStored = "Settings of VIV Udedu Duvurav were not all stored: writing ";
    // The numbers are Windows error codes: 112 for a full disk, 5 for access denied. The file in
    // each message is the first one whose write failed, save.ini for a changed folder although the
    // history would have to change as well.
    const Case cases[] = {
        {"a full disk",
         {{"DORVO_DISK_FULL_AFTER", "0"}},
         "image.fileformat=2",
         "image.ini failed with error 112"},
        {"a full disk, a history change",
         {{"DORVO_DISK_FULL_AFTER", "0"}},
         "save.folder=C:\\b",
         "save.ini failed with error 112"},
        {"a read-only disk",
         {{"DORVO_DISK_READONLY", "1"}},
         "image.qfactor=50",
         "image.ini failed with error 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult result = RunWith(c.variables, {"VIV Udedu Duvurav", c.pair});
        EXPECT_EQ(result.output, notStored + c.message + "\n");
        EXPECT_EQ(result.exitCode, 1);
        // A write that fails at its first byte must not have emptied or shortened the file it was
        // meant for.
        EXPECT_EQ(StoredFiles(), stored);
        EXPECT_EQ(RunWith(c.variables, {"VIV Udedu Duvurav", c.pair, "-silent"}).output, "");
    }

    // The process's file-size limit lets save.ini be written, not the 800 bytes of the folder history.
    const RunResult limited =
        testsupport::RunProgram("/bin/sh", machineFolder(),
                                {"-c", "ulimit -f 1; exec \"$0\" \"$@\"", DORVOCFG_PROGRAM,
                                 "VIV Udedu Duvurav", "save.folder=C:\\b"});
    // The shell counts the limit in blocks of 512 bytes, so 800 bytes do not fit. The shell
    // receives the program as $0 and its arguments as $@, and exec runs it in the same process, so
    // the limit stays in force.
    EXPECT_EQ(limited.output, notStored + "hfolder.bin failed with error 112\n");
    EXPECT_EQ(limited.exitCode, 1);
    // Only the history is compared here: save.ini was small enough to be written before the run
    // failed.
    EXPECT_EQ(HostRead(InstanceFolder(kOurPrinter) + u"\\hfolder.bin"), stored.at("hfolder.bin"));

    // Once the disk has room again, the change is stored and the history kept.
    EXPECT_EQ(Run({"VIV Udedu Duvurav", "save.folder=C:\\c"}).output,
              "Succeed: key=save.folder, value=C:\\c\n");
    const std::string history = HostRead(InstanceFolder(kOurPrinter) + u"\\hfolder.bin");
    // The new folder, the one from the first run and the default must all be there, so the failed
    // writes have cost no entry.
    for (const std::u16string& entry :
         {std::u16string(u"C:\\c"), std::u16string(u"C:\\a"), ShellFolder(plat::CSIDL_PERSONAL) + u"\\"}) {
        // Compares the characters and the terminator of an entry, two bytes each, and not what
        // fills the rest of its place. For "C:\c" that is 2 * 4 + 2 = 10 bytes.
        EXPECT_NE(history.find(settingstest::HistoryBytes({entry}).substr(0, 2 * entry.size() + 2)),
                  std::string::npos)
            << Utf8(entry);
    }
}

// A folder in place of a file can be neither read nor replaced. Reading goes on with the defaults,
// writing reports the file, and what lies in the folder is kept.
TEST_F(CfgHostileTest, ASettingsFileReplacedByAFolderIsReportedAndTheFolderStays) {
    ASSERT_EQ(Run({"VIV Udedu Duvurav", "image.qfactor=50"}).exitCode, 0);
    const std::pair<const char*, const char*> cases[] = {{"image.ini", "image.fileformat=3"},
                                                         {"hfolder.bin", "save.folder=C:\\x"}};
    for (const auto& [file, pair] : cases) {
        SCOPED_TRACE(file);
        const std::u16string path = InstanceFolder(kOurPrinter) + u"\\" + Utf16(file);
        ASSERT_TRUE(std::filesystem::remove(HostPath(path)));
        // Writing a file below the path makes the folder. Its content later proves that the
        // program did not clear the folder away to make room.
        ASSERT_TRUE(HostWrite(path + u"\\inside.txt", "inside"));

        const RunResult shown = Run({"VIV Udedu Duvurav", "-show"});
        EXPECT_EQ(shown.exitCode, 1);
        EXPECT_NE(shown.output.find("\nimage.fileformat=1\n"), std::string::npos) << shown.output;
        const RunResult set = Run({"VIV Udedu Duvurav", pair});
        EXPECT_EQ(set.output, "Settings of VIV Udedu Duvurav were not all stored: writing " +
                                  std::string(file) + " failed with error 5\n");
        EXPECT_EQ(set.exitCode, 1);
        EXPECT_EQ(HostRead(path + u"\\inside.txt"), "inside");
        // The next case changes another setting and expects its own file in the message, so this
        // folder must not stand in the way.
        std::filesystem::remove_all(HostPath(path));
    }
}

// Links are placed at three points: a settings file, a part of the output folder's path, and the
// settings folder. None of them may let the program write outside the machine.
TEST_F(CfgHostileTest, LinksOutOfTheMachineWriteNothingOutsideIt) {
    ASSERT_TRUE(std::filesystem::create_directories(Outside()));
    std::ofstream(Outside() + "/host.txt") << "host";
    ASSERT_EQ(Run({"VIV Udedu Duvurav", "save.folder=C:\\a"}).exitCode, 0);
    const std::set<std::string> before = OutsideListing();

    // The folder history a link to a host file.
    const std::string history = HostPath(InstanceFolder(kOurPrinter) + u"\\hfolder.bin");
    // The link takes the name of the history file, and create_symlink fails when that name is in
    // use.
    ASSERT_TRUE(std::filesystem::remove(history));
    std::filesystem::create_symlink(Outside() + "/host.txt", history);
    // Two runs with different folders, so that each has a new entry for the history and a reason
    // to write it. Only the effect outside the machine is checked, not what the runs print.
    Run({"VIV Udedu Duvurav", "save.folder=C:\\b"});
    Run({"VIV Udedu Duvurav", "save.folder=C:\\c"});
    EXPECT_EQ(OutsideListing(), before);

    // A link as the output folder's parent, which loading would create.
    std::filesystem::create_symlink(Outside(), HostPath(u"C:\\link"));
    // The path is stored like any other and the run succeeds; the folders below the link are
    // simply not made.
    EXPECT_EQ(Run({"VIV Udedu Duvurav", "save.folder=C:\\link\\made\\here"}).exitCode, 0);
    EXPECT_EQ(Run({"VIV Udedu Duvurav", "-show"}).exitCode, 1);
    EXPECT_EQ(OutsideListing(), before);

    // The settings folder itself a link.
    const std::string folder = HostPath(InstanceFolder(kOurSecondPrinter));
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
    std::filesystem::create_symlink(Outside(), folder);
    const RunResult set = Run({"VIV Udedu Duvurav(bw)", "image.fileformat=2"});
    // The run changed an image setting, but an instance without files has all of them written, and
    // save.ini is the first.
    EXPECT_EQ(
        set.output,
        "Settings of VIV Udedu Duvurav(bw) were not all stored: writing save.ini failed with error 5\n");
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_EQ(OutsideListing(), before);
}

// A process that is stopped while it holds the lock will not release it. The run must give up
// after its wait and say so, instead of hanging.
TEST_F(CfgHostileTest, AStoppedHolderOfTheProfileLockMakesTheRunFailSoon) {
    ASSERT_EQ(Run({"VIV Udedu Duvurav", "image.qfactor=50"}).exitCode, 0);
    const std::map<std::string, std::string> stored = StoredFiles();
    testsupport::StoppedLockHolder holder(machineFolder() + "/profile.lock");
    // Without a holder the run would succeed, and the checks below would fail for the wrong
    // reason.
    ASSERT_TRUE(holder.started());

    // A steady clock, so that a change of the system time cannot distort the measurement.
    const auto start = std::chrono::steady_clock::now();
    const RunResult result =
        RunWith({{"DORVO_LOCK_WAIT_MS", "50"}}, {"VIV Udedu Duvurav", "image.qfactor=60"}, true);
    const auto took = std::chrono::steady_clock::now() - start;
    // Ended before the checks, so that neither a failed one nor the last run is left with the lock
    // held.
    holder.End();

    EXPECT_NE(result.output.find("another process has held the profile lock"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Settings of VIV Udedu Duvurav were not all stored: writing "),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("Succeed"), std::string::npos) << result.output;
    EXPECT_EQ(result.exitCode, 1);
    // Far above the 50 milliseconds asked for, which leaves room for a slow computer and still
    // tells a run that gave up from one that hangs.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(StoredFiles(), stored);
    // With the holder gone, the lock is free.
    EXPECT_EQ(Run({"VIV Udedu Duvurav", "image.qfactor=60"}).exitCode, 0);
}

// A folder that has content but no machine.ini could be a machine that lost its file. The program
// must not take it for an empty place and set up a new machine over it.
TEST_F(CfgHostileTest, ADamagedMachineIsAnErrorAndStaysAsItWas) {
    const std::string damaged = std::filesystem::path(machineFolder()).parent_path().string() + "/damaged";
    ASSERT_TRUE(std::filesystem::create_directories(damaged + "/drive_c/WINNT"));
    testsupport::RunOptions options;
    options.withErrors = true;
    // Started directly and not through Run, because the program has to work on the damaged folder
    // and not on the fixture's machine.
    const RunResult result = testsupport::RunProgram(DORVOCFG_PROGRAM, damaged,
                                                     {"VIV Udedu Duvurav", "image.qfactor=60"}, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find(damaged + " holds no machine.ini but is not empty"), std::string::npos)
        << result.output;
    // The refusal must come before anything is written, so the file that was missing is still
    // missing.
    EXPECT_FALSE(std::filesystem::exists(damaged + "/machine.ini"));
}

}  // namespace

/*
 * Writes setup.ini files onto the simulated machine, has the readers fill the global setup_Config,
 * and compares its fields with the text. The full reading, the reading of a single printer
 * section, the early reading from the program's own folder and the two resolution helpers are each
 * tested directly. The outcome depends on the file, on setup_Silent and on what the record held
 * before, so many tests first store odd values such as -1, 3 or "stale" to tell a field that was
 * written from one that was left alone.
 */
#include "setup/setup_ini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/util_text.h"
#include "tests/install/install_fixture.h"

namespace {

using installtest::Utf8;

class SetupIniTest : public installtest::InstallTest {
  protected:
    void SetUp() override {
        installtest::InstallTest::SetUp();
        // Ends in a backslash and names the folder where PutIni writes, so the full reading finds
        // that file.
        util_CopyString(setup_Config.setupFolder, UTIL_TEXT_CAPACITY, u"C:\\setup\\");
    }
    // A failed ASSERT in a helper leaves the helper, not the test, which then goes on without its
    // file and fails in later checks.
    void PutIni(const std::string& text) { ASSERT_TRUE(HostWrite(u"C:\\setup\\setup.ini", text)); }
};

// Failures are reported at the lines in here, so callers that loop add SCOPED_TRACE to show the
// row. The copy list defaults to empty, which makes a leftover list fail too.
void ExpectRow(const PrinterEntry& entry, int install, const std::string& name, int32_t dpiX, int32_t dpiY,
               const std::string& copyinifiles = "") {
    EXPECT_EQ(entry.install, install);
    EXPECT_EQ(Utf8(entry.printerName), name);
    EXPECT_EQ(entry.dpiX, dpiX);
    EXPECT_EQ(entry.dpiY, dpiY);
    EXPECT_EQ(Utf8(entry.copyinifiles), copyinifiles);
}

TEST_F(SetupIniTest, WithoutAFileEverythingIsItsDefault) {
    // Names left over from an earlier reading are cleared.
    setup_Config.printers[0].install = 1;
    util_CopyString(setup_Config.printers[0].printerName, UTIL_TEXT_CAPACITY, u"stale");
    setup_ReadSetupIni(setup_Config);
    EXPECT_EQ(setup_Config.showstatusdialog, 1);
    EXPECT_EQ(setup_Config.showaskdialog, 1);
    EXPECT_EQ(setup_Config.showfinishdialog, 1);
    EXPECT_EQ(setup_Config.showconfigdialog, 1);
    EXPECT_EQ(setup_Config.allusers, 0);
    EXPECT_EQ(Utf8(setup_Config.product), "Ombra Image Printer");
    EXPECT_EQ(Utf8(setup_Config.homepage), Utf8(SETUP_DEFAULT_HOMEPAGE));
    EXPECT_EQ(Utf8(setup_Config.defaultprinter), "");
    for (int row = 0; row < SETUP_PRINTER_ROWS; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(setup_Config.printers[row].install, 0);
        EXPECT_EQ(Utf8(setup_Config.printers[row].printerName), "");
        // The color flag is set for rows without any printer too, and follows from the row's
        // position alone.
        EXPECT_EQ(setup_Config.printers[row].color, row >= SETUP_FIRST_COLOR_ROW ? 1 : 0);
    }
    // A missing file is a normal case and raises no message box.
    EXPECT_TRUE(boxes().empty());
}

TEST_F(SetupIniTest, ReadsTheSetupSection) {
    // Section and key names are matched in any letter case, text values lose their outer blanks,
    // and a switch keeps its number: 7 stays 7 and is not turned into 1.
    PutIni(
        "[Setup]\nShowStatusDialog=0\nshowaskdialog=0\nshowfinishdialog=7\nshowconfigdialog=0\nallusers=1\n"
        "homepage=  http://x.example/  \nproduct=  My Printer  \ndefaultprinter=  Office  \n");
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "not silent");
        setup_Silent = silent;
        // Neither 7 nor 0, the two expected values, so each pass proves that the reading wrote the
        // field.
        setup_Config.showfinishdialog = -1;
        setup_ReadSetupIni(setup_Config);
        EXPECT_EQ(setup_Config.showstatusdialog, 0);
        EXPECT_EQ(setup_Config.showaskdialog, 0);
        EXPECT_EQ(setup_Config.showfinishdialog, silent ? 0 : 7);
        EXPECT_EQ(setup_Config.showconfigdialog, 0);
        EXPECT_EQ(setup_Config.allusers, 1);
        EXPECT_EQ(Utf8(setup_Config.homepage), "http://x.example/");
        EXPECT_EQ(Utf8(setup_Config.product), "My Printer");
        EXPECT_EQ(Utf8(setup_Config.defaultprinter), "Office");
    }
}

TEST_F(SetupIniTest, SilentModeClearsTheDialogSwitchesOnly) {
    // All four dialog switches are 1 in the file, so the zeros below can come from silent mode
    // alone.
    PutIni(
        "[setup]\nshowstatusdialog=1\nshowaskdialog=1\nshowfinishdialog=1\nshowconfigdialog=1\nallusers=1\n");
    setup_Silent = true;
    setup_ReadSetupIni(setup_Config);
    EXPECT_EQ(setup_Config.showstatusdialog, 0);
    EXPECT_EQ(setup_Config.showaskdialog, 0);
    EXPECT_EQ(setup_Config.showfinishdialog, 0);
    EXPECT_EQ(setup_Config.showconfigdialog, 0);
    EXPECT_EQ(setup_Config.allusers, 1);
    EXPECT_EQ(Utf8(setup_Config.product), "Ombra Image Printer");
}

TEST_F(SetupIniTest, ReadsThePrinterSections) {
    const std::string longName(300, 'L');
    // Section bw_N fills row N - 1 and color_N fills row 23 + N: bw_24 is row 23, color_1 row 24
    // and color_24 row 47. Numbers outside 1 to 24 and the spelling bw_01 are ignored; bw_25 must
    // not spill into row 24, nor color_0 into row 23.
    PutIni(
        "[bw_1]\nprintername=A\n"
        "[bw_2]\nprintername=  B  \n"
        "[bw_3]\nprintername= Third \ninstall=0\ndpi=150 x 150\n"
        "[bw_4]\nprintername=Fourth\n"
        "[bw_5]\nprintername=Fifth\ndpi=600 x 600\ncopyinifiles=  save.ini; image.ini  \n"
        "[bw_24]\nprintername=Last bw\ndpi=100x100\n"
        "[bw_25]\nprintername=Too far\n"
        "[bw_01]\nprintername=Leading zero\n"
        "[color_0]\nprintername=Zero\n"
        "[color_1]\nprintername=First color\n"
        "[COLOR_2]\nPrinterName=Second color\ninstall=1\ndpi=120,120\n"
        "[color_24]\nprintername=" +
        longName + "\n");
    setup_ReadSetupIni(setup_Config);
    const PrinterEntry* rows = setup_Config.printers;
    // "A" and the trimmed "B" are one character long, too short for a name, so both rows count as
    // left out.
    ExpectRow(rows[0], 0, "", 0, 0);
    ExpectRow(rows[1], 0, "", 0, 0);
    // With install=0 the row still gets its name and resolution; it is just not selected. Without
    // the key, as in the next row, a named printer is selected.
    ExpectRow(rows[2], 0, "Third", 150, 150);
    // Without a dpi key a black-and-white row gets 300 x 300, and a color row such as row 24 gets
    // 200 x 200.
    ExpectRow(rows[3], 1, "Fourth", 300, 300);
    // A resolution that is given but not offered, here 600 x 600, becomes 200 x 200, not the 300 x
    // 300 of a missing key.
    ExpectRow(rows[4], 1, "Fifth", 200, 200, "save.ini; image.ini");
    ExpectRow(rows[23], 1, "Last bw", 100, 100);
    ExpectRow(rows[24], 1, "First color", 200, 200);
    ExpectRow(rows[25], 1, "Second color", 120, 120);
    // The 300 letters are cut to the 259 that a name can hold.
    ExpectRow(rows[47], 1, std::string(259, 'L'), 200, 200);
    // Rows without a section, next to filled ones: a gap leaves them empty and does not stop the
    // reading, as rows 23 and 47 show.
    for (int row : {5, 6, 22, 26, 46}) {
        SCOPED_TRACE(row);
        ExpectRow(rows[row], 0, "", 0, 0);
    }
    EXPECT_EQ(rows[23].color, 0);
    EXPECT_EQ(rows[24].color, 1);
    EXPECT_EQ(rows[47].color, 1);
}

TEST_F(SetupIniTest, ARowLeftOutKeepsItsOtherFields) {
    // The name trims to the single character "x", so the row is left out. The file's other values
    // differ from those stored below, which shows that they are not taken over.
    PutIni("[bw_1]\nprintername= x \ndpi=300 x 300\ncopyinifiles=a.ini\n");
    PrinterEntry& row = setup_Config.printers[0];
    row.install = 1;
    row.dpiX = 120;
    row.dpiY = 120;
    util_CopyString(row.gpdFile, UTIL_TEXT_CAPACITY, u"dorvo9.gpd");
    util_CopyString(row.driverName, UTIL_TEXT_CAPACITY, u"dorvo9");
    util_CopyString(row.copyinifiles, UTIL_TEXT_CAPACITY, u"old.ini");
    setup_ReadPrinterSection(u"C:\\setup\\setup.ini", u"bw_1", row, 0);
    EXPECT_EQ(row.install, 0);
    EXPECT_EQ(row.dpiX, 120);
    EXPECT_EQ(Utf8(row.gpdFile), "dorvo9.gpd");
    EXPECT_EQ(Utf8(row.driverName), "dorvo9");
    EXPECT_EQ(Utf8(row.copyinifiles), "old.ini");
}

// Parsing works inside the caller's buffer: each character that is not a digit becomes a blank,
// then the first two numbers are read. A pair that is not offered, or fewer than two numbers,
// gives 200 x 200.
TEST_F(SetupIniTest, ParsesResolutions) {
    struct Case {
        std::u16string text;
        int32_t x;
        int32_t y;
        std::u16string after;  // the text once parsed
    };
    // In "-150 by -150" the minus signs and "by" turn into blanks, leaving 150 and 150. A third
    // number is ignored, 0300 is read as decimal 300, and a number too large for 32 bits ends in
    // the fallback.
    const std::vector<Case> cases = {
        {u"300 x 300", 300, 300, u"300   300"},
        {u"300x300", 300, 300, u"300 300"},
        {u"120,120", 120, 120, u"120 120"},
        {u"150 150", 150, 150, u"150 150"},
        {u"100 x 100 x 7", 100, 100, u"100   100   7"},
        {u"-150 by -150", 150, 150, u" 150     150"},
        {u"600 x 600", 200, 200, u"600   600"},
        {u"200 x 100", 200, 200, u"200   100"},
        {u"300", 200, 200, u"300"},
        {u"", 200, 200, u""},
        {u"dpi", 200, 200, u"   "},
        {u"99999999999999 x 300", 200, 200, u"99999999999999   300"},
        {u"0300 x 0300", 300, 300, u"0300   0300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        // A fresh writable copy for each case, because the parser changes the text it is given.
        char16_t text[UTIL_TEXT_CAPACITY];
        util_CopyString(text, UTIL_TEXT_CAPACITY, c.text.c_str());
        int32_t x = -1;
        int32_t y = -1;
        setup_ParseDpi(text, &x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(Utf8(text), Utf8(c.after));
    }
}

TEST_F(SetupIniTest, FindsOfferedResolutions) {
    struct Case {
        int32_t x;
        int32_t y;
        int index;
    };
    // Offered pairs are numbered from 300 x 300 down to 100 x 100, and -1 means not offered. Both
    // values must match one entry: 300 x 200 fails although each number occurs in the list.
    const std::vector<Case> cases = {{300, 300, 0}, {200, 200, 1},  {150, 150, 2},  {120, 120, 3},
                                     {100, 100, 4}, {600, 600, -1}, {300, 200, -1}, {0, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y));
        EXPECT_EQ(setup_FindDpi(c.x, c.y), c.index);
    }
}

TEST_F(SetupIniTest, EarlySettingsComeFromTheProgramsOwnFolder) {
    // Makes the program's own path C:\setup\setup.exe, from which the early reading derives its
    // folder.
    installtest::ProgramPathFiles files(machine().platform().files, u"C:\\setup\\setup.exe");
    Wrap<plat::Files>(&plat::Platform::files, &files);
    // The setup folder of the record is not known yet and plays no part.
    util_CopyString(setup_Config.setupFolder, UTIL_TEXT_CAPACITY, u"C:\\elsewhere\\");
    ASSERT_TRUE(HostWrite(u"C:\\elsewhere\\setup.ini", "[setup]\nshowaskdialog=5\nproduct=Wrong\n"));

    // C:\setup has no setup.ini yet, so the defaults appear; a 5 or "Wrong" would mean that the
    // other folder was read.
    setup_ReadEarlySettings(setup_Config);
    EXPECT_EQ(setup_Config.showaskdialog, 1);
    EXPECT_EQ(Utf8(setup_Config.product), "Ombra Image Printer");

    PutIni("[setup]\nshowaskdialog=0\nproduct=Early Product\nshowconfigdialog=0\n");
    setup_Config.showconfigdialog = 3;
    setup_ReadEarlySettings(setup_Config);
    EXPECT_EQ(setup_Config.showaskdialog, 0);
    EXPECT_EQ(Utf8(setup_Config.product), "Early Product");
    EXPECT_EQ(setup_Config.showconfigdialog, 3);  // not read here

    PutIni("[setup]\nshowaskdialog=1\n");
    setup_Config.showstatusdialog = 2;
    setup_Config.showfinishdialog = 2;
    // Silent mode overrides the 1 in the file and also clears the switches the file does not name,
    // including showconfigdialog, which still holds the 3 from the step before.
    setup_Silent = true;
    setup_ReadEarlySettings(setup_Config);
    EXPECT_EQ(setup_Config.showaskdialog, 0);
    EXPECT_EQ(setup_Config.showstatusdialog, 0);
    EXPECT_EQ(setup_Config.showfinishdialog, 0);
    EXPECT_EQ(setup_Config.showconfigdialog, 0);
}

}  // namespace

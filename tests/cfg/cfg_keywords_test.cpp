// The keywords of dorvocfg and their value forms, applied to cfg_Settings.
#include "cfg/cfg_keywords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cfg/cfg_command.h"
#include "common/util_multistring.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "settings/settings_files.h"
#include "tests/cfg/cfg_machine.h"

namespace {

using testsupport::Utf8;

// cfg_Settings and cfg_Quiet are globals that outlive a test, so the fixture sets both: messages
// on, since one test reads them, and the record zeroed, which also makes the history lists empty.
class CfgKeywordTest : public cfgtest::CfgMachineTest {
  protected:
    void SetUp() override {
        CfgMachineTest::SetUp();
        cfg_Quiet = false;
        std::memset(&cfg_Settings, 0, sizeof(cfg_Settings));
    }
};

// field is a function and not a pointer to the member, because the members differ in type. A
// double holds any 32-bit integer and any float exactly, so one exact comparison serves them all.
struct NumberCase {
    const char16_t* keyword;
    const char16_t* value;
    double (*field)();
    double expected;
};

// This function and the ones after it read cfg_Settings when they are called, so the table can be
// built before the keyword is applied and still see the new value.
double FileFormat() {
    return cfg_Settings.image.fileformat;
}
double ImageColor() {
    return cfg_Settings.image.imagecolor;
}
double Compression() {
    return cfg_Settings.image.compression;
}
// An 8-bit field: 300 is stored as 300 - 256 = 44, and -1 as 255.
double QFactor() {
    return cfg_Settings.image.qfactor;
}
double Threshold() {
    return cfg_Settings.image.color2bwthreshold;
}
// An unsigned 32-bit field: "-7" is stored as 4294967296 - 7 = 4294967289.
double FileNameIndex() {
    return cfg_Settings.save.filenameindex;
}
// Two keywords end here, general.opacity and general.stsdlgtransparency. The test gives them
// different values, 10 and 55, so neither can pass on what the other stored.
double Opacity() {
    return cfg_Settings.general.opacity;
}
double StartDocFileName() {
    return cfg_Settings.general.startdocfilename;
}
double Resident() {
    return cfg_Settings.general.dorvosrvresident;
}
double StartSubDlgIndex() {
    return cfg_Settings.general.startsubdlgindex;
}
// The fractions tried, such as 1.5 and 0.25, have exact binary forms, so they can be compared
// without a tolerance.
double Horizontal() {
    return cfg_Settings.scale.horizontal;
}
double Vertical() {
    return cfg_Settings.scale.vertical;
}
double Timeout() {
    return cfg_Settings.application.apptimeoutinterval;
}
double FillOrder() {
    return cfg_Settings.tiff_fax.fillorder;
}
// A signed field, so the lower limit shows here: -99999999999 stops at -2147483648, as too large a
// timeout stops at 2147483647.
double TrimBottom() {
    return cfg_Settings.trim.bottom;
}

// Leading spaces, tabs and a plus sign are passed over, and reading stops at the first character
// that does not fit: "-2.5e1x" is -25, and an exponent without digits is dropped, so "2e" is 2.
TEST_F(CfgKeywordTest, NumbersAreConvertedAndPutUncheckedIntoTheirFields) {
    const NumberCase cases[] = {
        {u"image.fileformat", u"2", FileFormat, 2},
        {u"IMAGE.FileFormat", u"1", FileFormat, 1},
        {u"jpeg.fileformat", u" +2", FileFormat, 2},
        {u"bmp.imagecolor", u"7", ImageColor, 7},
        {u"tiff.compression", u"20", Compression, 20},
        // Small integers keep the low 8 bits.
        {u"image.qfactor", u"300", QFactor, 44},
        {u"jpeg.qfactor", u"-1", QFactor, 255},
        {u"tiff.qfactor", u"80", QFactor, 80},
        {u"image.color2bwthreshold", u"256", Threshold, 0},
        // Digits up to the first other character; none give 0.
        {u"save.filenameindex", u"12abc", FileNameIndex, 12},
        {u"save.filenameindex", u"abc", FileNameIndex, 0},
        {u"save.filenameindex", u"\t-7", FileNameIndex, 4294967289.0},
        {u"app.apptimeoutinterval", u"99999999999", Timeout, 2147483647},
        {u"trim.bottom", u"-99999999999", TrimBottom, -2147483648.0},
        {u"general.startsubdlgindex", u"9", StartSubDlgIndex, 9},
        // The aliases reach the same fields.
        {u"general.opacity", u"10", Opacity, 10},
        {u"general.stsdlgtransparency", u"55", Opacity, 55},
        {u"general.startdocfilename", u"3", StartDocFileName, 3},
        {u"general.bStartDocFolder", u"4", StartDocFileName, 4},
        {u"general.dorvosrvresident", u"0", Resident, 0},
        {u"tiff-fax.fillorder", u"1", FillOrder, 1},
        // Reals: sign, digits, decimal point and exponent; a comma ends the number.
        {u"scaling.horizontal", u"1.5", Horizontal, 1.5},
        {u"scaling.horizontal", u"1,5", Horizontal, 1},
        {u"scaling.vertical", u" -2.5e1x", Vertical, -25},
        {u"scaling.vertical", u".25", Vertical, 0.25},
        {u"scaling.vertical", u"abc", Vertical, 0},
        {u"scaling.vertical", u"2e", Vertical, 2},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(Utf8(c.keyword) + "=" + Utf8(c.value));
        // No expected value equals a field of 0xCC bytes. On a zeroed record the rows that expect
        // 0, such as "abc", would pass even if nothing had been stored.
        std::memset(&cfg_Settings, 0xCC, sizeof(cfg_Settings));
        EXPECT_TRUE(cfg_ApplyKeyword(c.keyword, c.value));
        EXPECT_EQ(c.field(), c.expected);
    }
}

TEST_F(CfgKeywordTest, TextsAreCopiedWithin259Characters) {
    struct Case {
        const char16_t* keyword;
        std::u16string value;
        const char16_t* field;
        std::u16string expected;
    };
    const std::u16string long300(300, u'n');
    // The field pointers lead into the global record, whose address does not change, so the rows
    // can be built before the keywords run. The 300 characters are cut to 259, with the terminator
    // behind them.
    const Case cases[] = {
        {u"app.name", long300, cfg_Settings.application.name, long300.substr(0, 259)},
        {u"app.parameters", u"-x \"%1\"", cfg_Settings.application.parameters, u"-x \"%1\""},
        {u"text.file", u"C:\\out\\", cfg_Settings.text.file, u"C:\\out\\"},
        {u"tiff-fax.software", long300, cfg_Settings.tiff_fax.software, long300.substr(0, 259)},
        {u"docuname.unwantedstrings", u"Microsoft Word - ;.doc", cfg_Settings.docuname.unwantedstrings,
         u"Microsoft Word - ;.doc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.keyword));
        EXPECT_TRUE(cfg_ApplyKeyword(c.keyword, c.value.c_str()));
        EXPECT_EQ(std::u16string(c.field), c.expected);
    }
}

std::u16string Entry(const char16_t* list, size_t index) {
    const char16_t* entries[4] = {};
    util_MultiStringToArray(list, SETTINGS_HISTORY_CAPACITY, entries, 4);
    return entries[index] != nullptr ? std::u16string(entries[index]) : u"<none>";
}

// The list goes from {C:\old\} to {c:\temp, C:\old\}, stays so for "C:\TEMP", and then becomes
// {c:\OLD\, c:\temp}. Entries are matched without regard to letter case, and the new spelling is
// taken over when an earlier entry moves to the front.
TEST_F(CfgKeywordTest, ListValuesBecomeTheCurrentEntryOfTheHistory) {
    char16_t old[] = u"C:\\old\\";
    util_MultiStringPushFront(cfg_Settings.save.folder, SETTINGS_HISTORY_CAPACITY, old);

    cfg_ApplyKeyword(u"save.folder", u"c:\\temp");
    EXPECT_EQ(Entry(cfg_Settings.save.folder, 0), u"c:\\temp");
    EXPECT_EQ(Entry(cfg_Settings.save.folder, 1), u"C:\\old\\");

    // A change of letter case alone is not applied.
    cfg_ApplyKeyword(u"save.folder", u"C:\\TEMP");
    EXPECT_EQ(Entry(cfg_Settings.save.folder, 0), u"c:\\temp");
    EXPECT_EQ(Entry(cfg_Settings.save.folder, 2), u"<none>");

    // An earlier entry moves to the front as the value writes it.
    cfg_ApplyKeyword(u"save.folder", u"c:\\OLD\\");
    EXPECT_EQ(Entry(cfg_Settings.save.folder, 0), u"c:\\OLD\\");
    EXPECT_EQ(Entry(cfg_Settings.save.folder, 1), u"c:\\temp");

    cfg_ApplyKeyword(u"save.basefilename", u"[%DocName]");
    EXPECT_EQ(Entry(cfg_Settings.save.basefilename, 0), u"[%DocName]");
}

// The keyword is matched in any letter case but printed as typed. The value is printed as text and
// not used as a format, so "%s" comes out unchanged, and the output is UTF-8: the last letter of
// the first word becomes the bytes C3 A9.
TEST_F(CfgKeywordTest, MessagesTellTheKeywordAsTypedAndTheValue) {
    struct Case {
        const char16_t* keyword;
        const char16_t* value;
        bool known;
        const char* printed;
    };
    const Case cases[] = {
        {u"Image.FileFormat", u"2", true, "Succeed: key=Image.FileFormat, value=2\n"},
        {u"copy.ini", u"anything", true, "Succeed: key=copy.ini, value=anything\n"},
        {u"image.fileformats", u"2", false, "Unknown key-value pair: key=image.fileformats, value=2\n"},
        {u"a.b=c", u"d e", false, "Unknown key-value pair: key=a.b=c, value=d e\n"},
        {u"app.name", u"Caf\u00e9 %s", true, "Succeed: key=app.name, value=Caf\xc3\xa9 %s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.keyword));
        // With a non-zero pattern in it, the record shows a stray zero as well as a stray value
        // when it is compared with the copy.
        std::memset(&cfg_Settings, 0x5A, sizeof(cfg_Settings));
        PrinterSettings before = cfg_Settings;
        console.output.clear();
        EXPECT_EQ(cfg_ApplyKeyword(c.keyword, c.value), c.known);
        EXPECT_EQ(console.output, c.printed);
        // copy.ini is a known keyword that leaves the record alone, so it is held to the same
        // comparison as the unknown ones.
        if (!c.known || std::u16string(c.keyword) == u"copy.ini") {
            EXPECT_EQ(std::memcmp(&before, &cfg_Settings, sizeof(before)), 0) << "the record changed";
        }

        // Quiet runs print nothing, and the outcome stays the same.
        cfg_Quiet = true;
        console.output.clear();
        EXPECT_EQ(cfg_ApplyKeyword(c.keyword, c.value), c.known);
        EXPECT_EQ(console.output, "");
        cfg_Quiet = false;
    }
}

using S = PrinterSettings;
using D = plat::DEVMODEW;

// Gives the entries as strings of their own. Canonical and Lead need that, because Rebuild clears
// the very buffer the entries were read from. At most 64 entries are fetched; unfilled slots stay
// null and are skipped.
std::vector<std::u16string> Entries(const char16_t* list) {
    const char16_t* entries[64] = {};
    util_MultiStringToArray(list, SETTINGS_HISTORY_CAPACITY, entries, 64);
    std::vector<std::u16string> texts;
    for (const char16_t* entry : entries) {
        if (entry != nullptr) {
            texts.push_back(entry);
        }
    }
    return texts;
}
// The zeros of the fill serve as terminators: "ab" and "c" go to places 0 and 3, with zeros at 2
// and 4, and the zero at 5 ends the list. The length is not measured here, so the entries with
// their terminators must fit in SETTINGS_HISTORY_BUFFER.
void Rebuild(char16_t* list, const std::vector<std::u16string>& entries) {
    std::fill(list, list + SETTINGS_HISTORY_BUFFER, u'\0');
    size_t at = 0;
    for (const std::u16string& entry : entries) {
        entry.copy(list + at, entry.size());
        at += entry.size() + 1;
    }
}
// The list rebuilt from its entries in a zeroed buffer, so that two lists of the same entries compare
// equal byte for byte.
void Canonical(char16_t* list) {
    Rebuild(list, Entries(list));
}
// The list with value in front of the entries it held.
void Lead(char16_t* list, const char16_t* value) {
    // value goes in front without a search for an equal entry, so a row has to use one that the
    // loaded history does not hold.
    std::vector<std::u16string> entries = Entries(list);
    entries.insert(entries.begin(), value);
    Rebuild(list, entries);
}
// A text field holding value, the characters behind its terminator unchanged.
template <size_t N>
void Put(char16_t (&field)[N], std::u16string_view value) {
    // ASSERT_LT returns from Put before anything is copied, and the strict comparison keeps one
    // place free for the terminator.
    ASSERT_LT(value.size(), N);
    value.copy(field, value.size());
    field[value.size()] = 0;
}

// Every row of the table, applied to a record loaded for a printer of ours: the row must change exactly
// its own field (or its own level of the page settings), in its own value form. The values tell the forms
// apart: 32-bit fields keep 700xx whole, 8-bit fields keep the low 8 bits of 3xx, reals keep their
// fraction, texts are copied, list values go in front of the entries the record held.
class CfgKeywordRowTest : public cfgtest::CfgMachineTest {
  protected:
    void SetUp() override {
        CfgMachineTest::SetUp();
        // The printer has to exist and be named before settings_LoadAll loads its record; the
        // page-setting keywords use the same name later.
        AddOurPrinter(cfgtest::kOurPrinter);
        util_CopyString(cfg_PrinterName, CFG_TEXT_CAPACITY, cfgtest::kOurPrinter);
        cfg_Quiet = true;
        settings_LoadAll(cfg_PrinterName, loaded);
        // The history lists compare by their entries: whatever lies behind a list's end is cleared.
        Canonical(loaded.save.folder);
        Canonical(loaded.save.basefilename);
        // The page settings each page-setting row starts from: they differ from every value the rows give.
        start = ReadDevMode(cfgtest::kOurPrinter, 8);
        // With these four bits cleared, a row can show that it sets its own. DM_YRESOLUTION is not
        // among them, because the resolution keyword leaves that bit as it finds it.
        start.dmFields &=
            ~(plat::DM_PAPERSIZE | plat::DM_PRINTQUALITY | plat::DM_COLOR | plat::DM_ORIENTATION);
        start.dmPaperSize = 5;
        start.dmPrintQuality = 72;
        start.dmYResolution = 72;
        start.dmColor = plat::DMCOLOR_MONOCHROME;
        start.dmOrientation = plat::DMORIENT_PORTRAIT;
    }

    // Page settings written to the printer carry over from row to row, unlike cfg_Settings, which
    // the loop assigns anew.
    void ResetPageSettings() {
        WriteDevMode(cfgtest::kOurPrinter, 8, start);
        WriteDevMode(cfgtest::kOurPrinter, 9, start);
    }

    // The record as loaded, with both history lists in canonical form. The rows start from it, and
    // it is not changed after SetUp.
    PrinterSettings loaded{};
    plat::DEVMODEW start{};
};

// The changes of the page-setting rows.
void A4Paper(D& d) {
    // Member and bit change together, since the device modes are compared byte for byte. The rows
    // give "9", the number of DMPAPER_A4.
    d.dmPaperSize = plat::DMPAPER_A4;
    d.dmFields |= plat::DM_PAPERSIZE;
}
void Resolution200x100(D& d) {
    // "200x100" gives its first number to dmPrintQuality and its second to dmYResolution, but just
    // the bit of the first is set: a DM_YRESOLUTION here would make the expected device mode
    // differ.
    d.dmPrintQuality = 200;
    d.dmYResolution = 100;
    d.dmFields |= plat::DM_PRINTQUALITY;
}
void Color(D& d) {
    d.dmColor = plat::DMCOLOR_COLOR;
    d.dmFields |= plat::DM_COLOR;
}
void Landscape(D& d) {
    d.dmOrientation = plat::DMORIENT_LANDSCAPE;
    d.dmFields |= plat::DM_ORIENTATION;
}

// A row changes the record or the page settings, and copy.ini neither. The defaults let a record
// row stop after three values; a row with a level must name devMode as well, since the test calls
// it without a check for null.
struct KeywordRow {
    const char16_t* keyword;
    const char16_t* value;
    void (*record)(S&);             // the change the row makes to the record; null: none
    uint32_t level = 0;             // the level of the page settings it changes; 0: none
    void (*devMode)(D&) = nullptr;  // the change at that level
};

TEST_F(CfgKeywordRowTest, EveryRowChangesItsOwnFieldInItsOwnForm) {
    // The numbers tell the width of a field. 316 in 8 bits is 316 - 256 = 60, and 443 is 187.
    // 70011 is above 65535, so a conversion to 16 bits would make it 4475. Rows that share a
    // field, such as image.fileformat and bmp.fileformat, have different numbers, so a stored
    // value points to its row.
    const KeywordRow rows[] = {
        {u"printer.8.dmPaperSize", u"9", nullptr, 8, A4Paper},
        {u"printer.9.dmPaperSize", u"9", nullptr, 9, A4Paper},
        {u"printer.8.dmPrintQuality", u"200x100", nullptr, 8, Resolution200x100},
        {u"printer.9.dmPrintQuality", u"200x100", nullptr, 9, Resolution200x100},
        {u"printer.9.dmColor", u"2", nullptr, 9, Color},
        {u"printer.9.dmOrientation", u"2", nullptr, 9, Landscape},
        {u"printer.8.dmColor", u"2", nullptr, 8, Color},
        {u"printer.8.dmOrientation", u"2", nullptr, 8, Landscape},
        {u"save.folder", u"C:\\kw9\\", [](S& s) { Lead(s.save.folder, u"C:\\kw9\\"); }},
        {u"save.basefilename", u"kw10-[%DocName]",
         [](S& s) { Lead(s.save.basefilename, u"kw10-[%DocName]"); }},
        {u"save.filenameindex", u"70011", [](S& s) { s.save.filenameindex = 70011; }},
        {u"save.filexistact", u"70012", [](S& s) { s.save.filexistact = 70012; }},
        {u"save.popupdialog", u"70013", [](S& s) { s.save.popupdialog = 70013; }},
        {u"image.fileformat", u"70014", [](S& s) { s.image.fileformat = 70014; }},
        {u"image.imagecolor", u"70015", [](S& s) { s.image.imagecolor = 70015; }},
        {u"image.compression", u"316", [](S& s) { s.image.compression = 60; }},
        {u"image.color2bwthreshold", u"317", [](S& s) { s.image.color2bwthreshold = 61; }},
        {u"bmp.fileformat", u"70018", [](S& s) { s.image.fileformat = 70018; }},
        {u"bmp.imagecolor", u"70019", [](S& s) { s.image.imagecolor = 70019; }},
        {u"bmp.compression", u"320", [](S& s) { s.image.compression = 64; }},
        {u"tiff.fileformat", u"70021", [](S& s) { s.image.fileformat = 70021; }},
        {u"tiff.imagecolor", u"70022", [](S& s) { s.image.imagecolor = 70022; }},
        {u"tiff.compression", u"323", [](S& s) { s.image.compression = 67; }},
        {u"jpeg.fileformat", u"70024", [](S& s) { s.image.fileformat = 70024; }},
        {u"jpeg.imagecolor", u"70025", [](S& s) { s.image.imagecolor = 70025; }},
        {u"jpeg.compression", u"326", [](S& s) { s.image.compression = 70; }},
        {u"image.pagetype", u"327", [](S& s) { s.image.pagetype = 71; }},
        {u"image.rowsperstrip", u"328", [](S& s) { s.image.rowsperstrip = 72; }},
        {u"image.qfactor", u"329", [](S& s) { s.image.qfactor = 73; }},
        {u"tiff.pagetype", u"330", [](S& s) { s.image.pagetype = 74; }},
        {u"tiff.rowsperstrip", u"331", [](S& s) { s.image.rowsperstrip = 75; }},
        {u"tiff.qfactor", u"332", [](S& s) { s.image.qfactor = 76; }},
        {u"jpeg.qfactor", u"333", [](S& s) { s.image.qfactor = 77; }},
        {u"tiff-fax.fillorder", u"70034", [](S& s) { s.tiff_fax.fillorder = 70034; }},
        {u"tiff-fax.forcefaxdpi", u"70035", [](S& s) { s.tiff_fax.forcefaxdpi = 70035; }},
        {u"tiff-fax.faxdpi", u"70036", [](S& s) { s.tiff_fax.faxdpi = 70036; }},
        {u"tiff-fax.adjustwidth", u"70037", [](S& s) { s.tiff_fax.adjustwidth = 70037; }},
        {u"tiff-fax.t4options", u"70038", [](S& s) { s.tiff_fax.t4options = 70038; }},
        {u"tiff-fax.pagenumber", u"70039", [](S& s) { s.tiff_fax.pagenumber = 70039; }},
        {u"tiff-fax.datetime", u"70040", [](S& s) { s.tiff_fax.datetime = 70040; }},
        {u"tiff-fax.software", u"kw41 software", [](S& s) { Put(s.tiff_fax.software, u"kw41 software"); }},
        {u"general.hidestsdialog", u"70042", [](S& s) { s.general.hidestsdialog = 70042; }},
        {u"general.stsdlgtransparency", u"343", [](S& s) { s.general.opacity = 87; }},
        {u"general.opacity", u"443", [](S& s) { s.general.opacity = 187; }},
        {u"general.startdlgindex", u"344", [](S& s) { s.general.startdlgindex = 88; }},
        {u"general.startsubdlgindex", u"70045", [](S& s) { s.general.startsubdlgindex = 70045; }},
        {u"general.tipdlg", u"70046", [](S& s) { s.general.tipdlg = 70046; }},
        {u"general.sentinel", u"70047", [](S& s) { s.general.sentinel = 70047; }},
        {u"general.bStartDocFolder", u"70048", [](S& s) { s.general.startdocfilename = 70048; }},
        {u"general.startdocfilename", u"70148", [](S& s) { s.general.startdocfilename = 70148; }},
        {u"general.dorvosrvresident", u"70049", [](S& s) { s.general.dorvosrvresident = 70049; }},
        {u"docuname.removepath", u"70050", [](S& s) { s.docuname.removepath = 70050; }},
        {u"docuname.removestrings", u"70051", [](S& s) { s.docuname.removestrings = 70051; }},
        {u"docuname.unwantedstrings", u"kw52;unwanted",
         [](S& s) { Put(s.docuname.unwantedstrings, u"kw52;unwanted"); }},
        {u"app.name", u"kw53 name.exe", [](S& s) { Put(s.application.name, u"kw53 name.exe"); }},
        {u"app.parameters", u"kw54 -p \"%1\"",
         [](S& s) { Put(s.application.parameters, u"kw54 -p \"%1\""); }},
        {u"app.enableapp", u"70055", [](S& s) { s.application.enableapp = 70055; }},
        {u"app.rundefaultapp", u"70056", [](S& s) { s.application.rundefaultapp = 70056; }},
        {u"app.waitappcompletion", u"70057", [](S& s) { s.application.waitappcompletion = 70057; }},
        {u"app.apptimeoutinterval", u"70058", [](S& s) { s.application.apptimeoutinterval = 70058; }},
        {u"text.file", u"C:\\kw59\\out.txt", [](S& s) { Put(s.text.file, u"C:\\kw59\\out.txt"); }},
        {u"text.suppressimage", u"70060", [](S& s) { s.text.suppressimage = 70060; }},
        {u"text.enabletextout", u"70061", [](S& s) { s.text.enabletextout = 70061; }},
        {u"text.appending", u"70062", [](S& s) { s.text.appending = 70062; }},
        {u"text.prefixbom", u"70063", [](S& s) { s.text.prefixbom = 70063; }},
        {u"text.encoding", u"70064", [](S& s) { s.text.encoding = 70064; }},
        {u"text.linebreaks", u"70065", [](S& s) { s.text.linebreaks = 70065; }},
        {u"text.formfeed", u"70066", [](S& s) { s.text.formfeed = 70066; }},
        {u"crop.enable", u"70067", [](S& s) { s.crop.enable = 70067; }},
        {u"crop.originx", u"70068", [](S& s) { s.crop.originx = 70068; }},
        {u"crop.originy", u"70069", [](S& s) { s.crop.originy = 70069; }},
        {u"crop.dimx", u"70070", [](S& s) { s.crop.dimx = 70070; }},
        {u"crop.dimy", u"70071", [](S& s) { s.crop.dimy = 70071; }},
        {u"scaling.enable", u"70072", [](S& s) { s.scale.enable = 70072; }},
        {u"scaling.type", u"70073", [](S& s) { s.scale.type = 70073; }},
        {u"scaling.horizontal", u"1.5", [](S& s) { s.scale.horizontal = 1.5f; }},
        {u"scaling.vertical", u"2.75", [](S& s) { s.scale.vertical = 2.75f; }},
        {u"trim.enable", u"70076", [](S& s) { s.trim.enable = 70076; }},
        {u"trim.left", u"70077", [](S& s) { s.trim.left = 70077; }},
        {u"trim.right", u"70078", [](S& s) { s.trim.right = 70078; }},
        {u"trim.top", u"70079", [](S& s) { s.trim.top = 70079; }},
        {u"trim.bottom", u"70080", [](S& s) { s.trim.bottom = 70080; }},
        {u"invert.enable", u"70081", [](S& s) { s.invert.enable = 70081; }},
        {u"copy.ini", u"70082", nullptr},
    };
    for (const KeywordRow& row : rows) {
        SCOPED_TRACE(Utf8(row.keyword) + "=" + Utf8(row.value));
        cfg_Settings = loaded;
        PrinterSettings expected = loaded;
        if (row.record != nullptr) {
            row.record(expected);
            // Guards the row itself: if loaded already held the value, a keyword that did nothing
            // would pass.
            EXPECT_NE(std::memcmp(&expected, &loaded, sizeof(expected)), 0) << "the change does not show";
        }
        if (row.level != 0) {
            ResetPageSettings();
        }
        // Read after the reset and before the keyword runs. For a record row these are the page
        // settings as they stand, and they have to stay so.
        D expected8 = ReadDevMode(cfgtest::kOurPrinter, 8);
        D expected9 = ReadDevMode(cfgtest::kOurPrinter, 9);
        if (row.level != 0) {
            D& changed = row.level == 8 ? expected8 : expected9;
            const D before = changed;
            row.devMode(changed);
            EXPECT_NE(std::memcmp(&before, &changed, sizeof(before)), 0) << "the change does not show";
        }

        EXPECT_TRUE(cfg_ApplyKeyword(row.keyword, row.value));

        // Old characters may lie behind the end of a list. Both lists get the zeroed form that
        // SetUp and Lead gave the expected ones, or equal histories could compare as different.
        Canonical(cfg_Settings.save.folder);
        Canonical(cfg_Settings.save.basefilename);
        // Comparing the whole record finds a write into a neighbouring field, which a check of the
        // row's own field would miss.
        EXPECT_EQ(std::memcmp(&expected, &cfg_Settings, sizeof(expected)), 0) << "the record";
        const D after8 = ReadDevMode(cfgtest::kOurPrinter, 8);
        const D after9 = ReadDevMode(cfgtest::kOurPrinter, 9);
        // Both levels are compared for every row, so a level 8 keyword that also changed level 9,
        // or a record keyword that touched the page settings, shows up.
        EXPECT_EQ(std::memcmp(&expected8, &after8, sizeof(D)), 0) << "the global page settings";
        EXPECT_EQ(std::memcmp(&expected9, &after9, sizeof(D)), 0) << "the user's page settings";
    }
}

// text is a copy and can be changed in place. A to Z move up by 32 ("A" 65 becomes "a" 97) and
// other characters stay; the cast is needed because the sum is an int.
std::u16string LowerAscii(std::u16string text) {
    for (char16_t& c : text) {
        c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    }
    return text;
}

// Keywords are matched without regard to letter case, so they are lowered before the comparison.
// Aliases share one list with the keywords: an alias may not be the keyword of another row either.
TEST(CfgKeywordTable, NoKeywordOrAliasIsInTwoRows) {
    std::vector<std::u16string> seen;
    for (const KeywordEntry& entry : cfg_KeywordTable) {
        ASSERT_NE(entry.handler, nullptr) << Utf8(entry.keyword);
        const std::u16string keyword = LowerAscii(entry.keyword);
        const std::u16string alias = LowerAscii(entry.alias);
        EXPECT_EQ(std::find(seen.begin(), seen.end(), keyword), seen.end()) << Utf8(entry.keyword);
        seen.push_back(keyword);
        // An empty alias stands for none, and one equal to its own keyword is allowed. That
        // keyword has just been added to seen, so without this condition the row would count as
        // its own double.
        if (!alias.empty() && alias != keyword) {
            EXPECT_EQ(std::find(seen.begin(), seen.end(), alias), seen.end()) << Utf8(entry.alias);
            seen.push_back(alias);
        }
    }
}

}  // namespace

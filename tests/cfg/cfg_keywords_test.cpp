// The keywords of dorvocfg and their value forms, applied to cfg_Settings.
#include "cfg/cfg_keywords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cfg/cfg_command.h"
#include "common/util_multistring.h"
#include "tests/cfg/cfg_machine.h"

namespace {

using testsupport::Utf8;

class CfgKeywordTest : public cfgtest::CfgMachineTest {
  protected:
    void SetUp() override {
        CfgMachineTest::SetUp();
        cfg_Quiet = false;
        std::memset(&cfg_Settings, 0, sizeof(cfg_Settings));
    }
};

struct NumberCase {
    const char16_t* keyword;
    const char16_t* value;
    double (*field)();
    double expected;
};

double FileFormat() {
    return cfg_Settings.image.fileformat;
}
double ImageColor() {
    return cfg_Settings.image.imagecolor;
}
double Compression() {
    return cfg_Settings.image.compression;
}
double QFactor() {
    return cfg_Settings.image.qfactor;
}
double Threshold() {
    return cfg_Settings.image.color2bwthreshold;
}
double FileNameIndex() {
    return cfg_Settings.save.filenameindex;
}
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
double TrimBottom() {
    return cfg_Settings.trim.bottom;
}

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
        std::memset(&cfg_Settings, 0x5A, sizeof(cfg_Settings));
        PrinterSettings before = cfg_Settings;
        console.output.clear();
        EXPECT_EQ(cfg_ApplyKeyword(c.keyword, c.value), c.known);
        EXPECT_EQ(console.output, c.printed);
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

std::u16string LowerAscii(std::u16string text) {
    for (char16_t& c : text) {
        c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    }
    return text;
}

TEST(CfgKeywordTable, NoKeywordOrAliasIsInTwoRows) {
    std::vector<std::u16string> seen;
    for (const KeywordEntry& entry : cfg_KeywordTable) {
        ASSERT_NE(entry.handler, nullptr) << Utf8(entry.keyword);
        const std::u16string keyword = LowerAscii(entry.keyword);
        const std::u16string alias = LowerAscii(entry.alias);
        EXPECT_EQ(std::find(seen.begin(), seen.end(), keyword), seen.end()) << Utf8(entry.keyword);
        seen.push_back(keyword);
        if (!alias.empty() && alias != keyword) {
            EXPECT_EQ(std::find(seen.begin(), seen.end(), alias), seen.end()) << Utf8(entry.alias);
            seen.push_back(alias);
        }
    }
}

}  // namespace

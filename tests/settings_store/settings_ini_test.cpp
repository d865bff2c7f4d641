/*
 * Checks how printer settings travel between a PrinterSettings record and its INI and history
 * files, on a simulated machine that each test gets from its fixture. Most tests put exact bytes
 * on that machine, call a reader or writer, then compare a field, the whole record or the file's
 * bytes with a worked-out result. Records start zeroed or filled with a marker byte, so a default
 * that was applied can be told from a field that was never touched. The failure tests provoke a
 * full disk, a read-only file or a competing reader, and then check the return value, the last
 * error and what is left on disk. Whatever they change on the machine has to be undone before the
 * next case of the same loop runs.
 */
#include "settings/settings_ini.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/util_multistring.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/settings_store/history_lists.h"
#include "tests/settings_store/ini_text.h"
#include "tests/support/forwarding.h"
#include "tests/support/sim_machine_test.h"

namespace {

using settingstest::EntriesOf;
using settingstest::HistoryBytes;
using settingstest::IniText;
using settingstest::Utf16FileBytes;
using testsupport::Utf8;

// The folder expected wherever a reader falls back to the default save folder. It ends in a
// backslash, as the folders that the save reader returns do.
constexpr char16_t kDocuments[] = u"C:\\Documents and Settings\\Owner\\My Documents\\";

// A record whose every byte is 0xA5, so that a field a reader leaves alone shows.
PrinterSettings Dirty() {
    // Two records made here agree in every byte, padding included, so a test can run a reader on
    // one, the default setters on the other, and compare them with memcmp.
    PrinterSettings record;
    std::memset(&record, 0xA5, sizeof(record));
    return record;
}

// Starts from zeros so that a default other than zero shows that the reader applied it: a
// fillorder of 2 after reading a file without a usable fillorder can only have come from the
// defaults.
PrinterSettings Zeroed() {
    PrinterSettings record;
    std::memset(&record, 0, sizeof(record));
    return record;
}

// Puts entries into a list buffer of SETTINGS_HISTORY_BUFFER characters, closed by an empty string.
void SetList(char16_t* list, const std::vector<std::u16string>& entries) {
    // Clearing the whole buffer first supplies both the terminator of each entry and the empty
    // string that closes the list, since the loop copies characters only. The list must have room
    // for SETTINGS_HISTORY_BUFFER characters.
    std::memset(list, 0, SETTINGS_HISTORY_BUFFER * sizeof(char16_t));
    size_t at = 0;
    for (const auto& entry : entries) {
        std::copy(entry.begin(), entry.end(), list + at);
        // The extra 1 steps over the terminator: {"ab", "c"} puts "ab" at 0 and "c" at 3, giving
        // ab\0c\0\0. An empty first entry makes the list read as empty, although later entries
        // still lie in the buffer.
        at += entry.size() + 1;
    }
}

// Gives each test a folder C:\t on the simulated machine and a slot for one open handle, which is
// closed even when a failed assertion ends the test early.
class SettingsIniTest : public testsupport::SimMachineTest {
  protected:
    void SetUp() override {
        // The base class has to run first, because the next line already uses the machine's file
        // functions.
        SimMachineTest::SetUp();
        ASSERT_TRUE(plat::files().CreateDirectoryW(u"C:\\t"));
    }

    void TearDown() override {
        // A handle is still here only when a test stopped between opening and closing it. It is
        // closed before the base class takes down the machine it belongs to.
        if (held_ != plat::kInvalidHandle) {
            plat::files().CloseHandle(held_);
        }
        SimMachineTest::TearDown();
    }

    // A handle that a test case keeps open to block a writer; kInvalidHandle means none. Code that
    // closes it must put kInvalidHandle back, or TearDown closes it a second time.
    plat::Handle held_ = plat::kInvalidHandle;

    // Writes a file on the machine and returns its path.
    std::u16string File(std::u16string_view name, std::string_view content) {
        const std::u16string path = u"C:\\t\\" + std::u16string(name);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so do
        // not compile in a function that returns a string.
        EXPECT_TRUE(HostWrite(path, content));
        return path;
    }
};

// The hash starts at 0 and takes hash * 33 + byte for each byte: "abc" gives 97, then 97 * 33 + 98
// = 3299, then 3299 * 33 + 99 = 108966. Bytes from 0x80 up are subtracted as negative numbers, so
// 0xE9 adds -23, which is 0xFFFFFFE9 modulo 2^32.
TEST_F(SettingsIniTest, HashesTheAnsiBytesOfAKeyAsSignedValues) {
    struct Case {
        std::u16string text;
        uint32_t hash;
    };
    const std::vector<Case> cases = {
        {u"abc", 108966},
        {u"\u00e9", 0xFFFFFFE9},  // the byte 0xE9 counts as negative
        {u"\u20ac", 0xFFFFFF80},  // the euro sign is 0x80 in the ANSI code page, not its UTF-16 unit
        {u"a\u20ac", 3073},       // 97 * 33 - 128
        {u"color2bwthreshold", 2098209783},  // wraps modulo 2^32
        {u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        EXPECT_EQ(settings_KeyHash(c.text.c_str()), c.hash);
    }
    // A null key hashes like the empty one, to 0, instead of being read.
    EXPECT_EQ(settings_KeyHash(nullptr), 0u);
}

// A line needs at least 4 characters, an "=" no earlier than position 2, a key of two or more
// characters after trimming, and a value. The key comes back trimmed and in lower case; the value
// is trimmed too, but keeps its letter case and any further "=" signs.
TEST_F(SettingsIniTest, ParsesUsableKeyValueLines) {
    // Longer than the 260-character buffers, so the parser has to cut it to 259 characters plus
    // the terminator.
    const std::u16string longValue(300, u'v');
    struct Case {
        std::u16string line;
        bool ok;
        std::u16string key;
        std::u16string value;
    };
    const std::vector<Case> cases = {
        {u"ab=1", true, u"ab", u"1"},
        {u"a=1", false, u"", u""},     // shorter than 4 characters
        {u"ab=", false, u"", u""},     // empty value
        {u"x==yy", false, u"", u""},   // the first "=" before position 2
        {u" a=12", false, u"", u""},   // key of one character once trimmed
        {u"   =12", false, u"", u""},  // key of spaces only
        {u"no equals", false, u"", u""},
        {u"  FileFormat = 2 ", true, u"fileformat", u"2"},
        {u"Folder=D:\\Out\\Mixed", true, u"folder", u"D:\\Out\\Mixed"},  // the value keeps its case
        {u"key=a=b", true, u"key", u"a=b"},
        {u"ab=   ", true, u"ab", u"   "},  // a value of spaces only stays as it is
        {u"ab=" + longValue, true, u"ab", longValue.substr(0, 259)},
        {std::u16string(300, u'K') + u"=1", true, std::u16string(259, u'k'), u"1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.line.substr(0, 40)));
        char16_t key[260];
        char16_t value[260];
        // The filler makes a buffer that the parser did not write visible. Rejected lines must
        // leave both buffers as empty strings, so the parser has to terminate them on failure too.
        std::fill(std::begin(key), std::end(key), u'#');
        std::fill(std::begin(value), std::end(value), u'#');
        EXPECT_EQ(settings_ParseKeyValue(c.line.c_str(), key, value), c.ok);
        EXPECT_EQ(std::u16string(key), c.key);
        EXPECT_EQ(std::u16string(value), c.value);
    }
}

// Each reader must apply its own group of defaults even when it returns false, and must leave the
// fields of the other groups alone, since the groups share one record.
TEST_F(SettingsIniTest, ReadersOfAMissingFileSetTheirDefaultsAndTouchNothingElse) {
    using Defaults = void (*)(PrinterSettings&);
    // Pairs a reader with the setters that describe its group. The save group needs a lambda
    // because its defaults are split over two functions, one of them for the lists.
    struct Case {
        const char* name;
        bool (*read)(const char16_t*, PrinterSettings&);
        Defaults defaults;
    };
    const std::vector<Case> cases = {
        {"save", settings_ReadSave,
         [](PrinterSettings& r) {
             settings_SetSaveDefaults(r);
             settings_SetSaveListDefaults(r);
         }},
        {"image", settings_ReadImage, settings_SetImageDefaults},
        {"general", settings_ReadGeneral, settings_SetGeneralDefaults},
        {"application", settings_ReadApplication, settings_SetApplicationDefaults},
        {"docuname", settings_ReadDocuname, settings_SetDocunameDefaults},
        {"text", settings_ReadText, settings_SetTextDefaults},
        {"advimage", settings_ReadAdvImage, settings_SetAdvImageDefaults},
        {"paper", settings_ReadPaper, settings_SetPaperDefaults},
    };
    for (const Case& c : cases) {
        // An empty path has to behave exactly like a path to a file that does not exist.
        for (const char16_t* path : {u"C:\\t\\missing.ini", u""}) {
            SCOPED_TRACE(std::string(c.name) + " " + Utf8(path));
            PrinterSettings record = Dirty();
            PrinterSettings expected = Dirty();
            c.defaults(expected);
            EXPECT_FALSE(c.read(path, record));
            // Compares the whole record, not only the group that was read, so a reader that writes
            // one byte outside its group fails here.
            EXPECT_EQ(std::memcmp(&record, &expected, sizeof(record)), 0);
        }
    }
    // The comparison above uses the same setters for the expected record and would pass with other
    // default values as well. These checks pin the values themselves for the save group.
    PrinterSettings record = Dirty();
    settings_ReadSave(u"C:\\t\\missing.ini", record);
    EXPECT_EQ(std::u16string(record.save.folder), kDocuments);
    EXPECT_EQ(std::u16string(record.save.basefilename), u"[%DocName]");
    EXPECT_EQ(record.save.popupdialog, 1);
    EXPECT_EQ(record.save.filenameindex, 1u);
    EXPECT_EQ(record.save.filexistact, 0u);
}

// Covers which sections a reader looks at, which of several equal keys wins, and how number text
// is turned into a field. An expected value that differs from the one in the file means that the
// line was ignored, and the default stands, or that the number was narrowed.
TEST_F(SettingsIniTest, ReadsNumbersFromTheSectionsThatCount) {
    using Field = std::function<int64_t(const PrinterSettings&)>;
    const Field fileformat = [](const PrinterSettings& r) { return r.image.fileformat; };
    const Field qfactor = [](const PrinterSettings& r) { return r.image.qfactor; };
    const Field fillorder = [](const PrinterSettings& r) { return r.tiff_fax.fillorder; };
    const Field faxmode = [](const PrinterSettings& r) { return r.tiff_fax.faxmode; };
    const Field opacity = [](const PrinterSettings& r) { return r.general.opacity; };
    const Field subdlg = [](const PrinterSettings& r) { return r.general.startsubdlgindex; };
    const Field index = [](const PrinterSettings& r) { return r.save.filenameindex; };
    const Field cropEnable = [](const PrinterSettings& r) { return r.crop.enable; };
    const Field trimEnable = [](const PrinterSettings& r) { return r.trim.enable; };
    const Field trimLeft = [](const PrinterSettings& r) { return r.trim.left; };
    // One file with a single setting of interest. The file kind selects both the file name and the
    // reader through settings_ReadFile. Narrowing keeps the remainder modulo 256 where it applies:
    // 300 becomes 300 - 256 = 44, 260 becomes 4 and -1 becomes 255.
    struct Case {
        SettingsFile file;
        std::string content;
        Field field;
        int64_t expected;
    };
    // A number too large for 32 bits wraps instead of stopping at the limit: 99999999999 - 23 *
    // 4294967296 = 1215752191. The two long rows of zeros differ by one digit; the first has 19
    // characters and reads as 1, the second has 20, so its final 1 is cut off and it reads as 0.
    const std::vector<Case> cases = {
        // image.ini: image keys from every section, tiff-fax keys only from [tiff-fax], exactly written.
        {SettingsFile::kImage, "[other]\r\nFileFormat = 2\r\n", fileformat, 2},
        {SettingsFile::kImage, "[tiff-fax]\r\nqfactor=50\r\n", qfactor, 50},
        {SettingsFile::kImage, "[other]\r\nfillorder=1\r\n", fillorder, 2},
        {SettingsFile::kImage, "[tiff-fax]\r\nfillorder=1\r\n", fillorder, 1},
        {SettingsFile::kImage, "[TIFF-FAX]\r\nfillorder=1\r\n", fillorder, 2},
        {SettingsFile::kImage, "[image]\r\nfaxmode=0\r\n", faxmode, 1},
        {SettingsFile::kImage, "[tiff-fax]\r\nfaxmode=0\r\n", faxmode, 0},  // read, never written
        // 8-bit fields keep the low 8 bits; startsubdlgindex too although it is 32 bits wide.
        {SettingsFile::kImage, "[image]\r\nqfactor=300\r\n", qfactor, 44},
        {SettingsFile::kImage, "[image]\r\nqfactor=-1\r\n", qfactor, 255},
        {SettingsFile::kGeneral, "[general]\r\nstartsubdlgindex=260\r\n", subdlg, 4},
        // Every section of general.ini counts, the last occurrence elsewhere winning; but a key's first line
        // in its own section, the one a write replaces, wins over any other. An empty value is ignored.
        {SettingsFile::kGeneral, "[general]\r\nopacity=50\r\n[x]\r\nopacity=60\r\n", opacity, 50},
        {SettingsFile::kGeneral, "[x]\r\nopacity=50\r\n[General]\r\nopacity=60\r\n", opacity, 60},
        {SettingsFile::kGeneral, "[general]\r\nopacity=50\r\nopacity=60\r\n", opacity, 50},
        {SettingsFile::kGeneral, "[x]\r\nopacity=50\r\n[y]\r\nopacity=60\r\n", opacity, 60},
        {SettingsFile::kGeneral, "[general]\r\n  opacity  =  70\r\n", opacity, 70},
        {SettingsFile::kGeneral, "[general]\r\nopacity=\r\n", opacity, 30},
        // Integers: digits modulo 2^32, a sign, leading white space, the first 19 characters only.
        {SettingsFile::kSave, "[save]\r\nfilenameindex=4294967295\r\n", index, 4294967295},
        {SettingsFile::kSave, "[save]\r\nfilenameindex=-16\r\n", index, 4294967280},
        {SettingsFile::kSave, "[save]\r\nfilenameindex=99999999999\r\n", index, 1215752191},
        {SettingsFile::kSave, "[save]\r\nfilenameindex=\t+12abc\r\n", index, 12},
        {SettingsFile::kSave, "[save]\r\nfilenameindex=abc\r\n", index, 0},
        {SettingsFile::kSave, "[save]\r\nfilenameindex=0000000000000000001\r\n", index, 1},
        {SettingsFile::kSave, "[save]\r\nfilenameindex=00000000000000000001\r\n", index, 0},
        // advimage.ini: only [trim], [scale], [crop], [invert], letter case included; enable is per section.
        {SettingsFile::kAdvImage, "[Crop]\r\nenable=1\r\n", cropEnable, 0},
        {SettingsFile::kAdvImage, "[crop]\r\nenable=1\r\n", cropEnable, 1},
        {SettingsFile::kAdvImage, "[crop]\r\nenable=1\r\n", trimEnable, 0},
        {SettingsFile::kAdvImage, "[other]\r\nleft=5\r\n", trimLeft, 0},
        {SettingsFile::kAdvImage, "[trim]\r\nleft=-5\r\n", trimLeft, -5},
        {SettingsFile::kAdvImage, "[crop]\r\nunit=258\r\n",
         [](const PrinterSettings& r) { return r.crop.unit; }, 2},
        {SettingsFile::kPaper, "[anything]\r\nunit=1\r\n",
         [](const PrinterSettings& r) { return r.paper.unit; }, 1},
        {SettingsFile::kText, "[text]\r\nENCODING=1\r\n",
         [](const PrinterSettings& r) { return r.text.encoding; }, 1},
        {SettingsFile::kDocuname, "[docuname]\r\nregexglobal=1\r\n",
         [](const PrinterSettings& r) { return r.docuname.regexglobal; }, 1},
        {SettingsFile::kApplication, "[application]\r\napptimeoutinterval=5000\r\n",
         [](const PrinterSettings& r) { return r.application.apptimeoutinterval; }, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(settings_FileName(c.file)) + ": " + c.content);
        const std::u16string path = File(settings_FileName(c.file), c.content);
        PrinterSettings record = Zeroed();
        // A file that exists makes the reader return true even when none of its lines count, so
        // success does not mean that a value was found.
        EXPECT_TRUE(settings_ReadFile(c.file, path.c_str(), record));
        EXPECT_EQ(c.field(record), c.expected);
    }
}

// Number text is read up to the first character that does not fit, so "1,5" gives 1 and "3e" gives
// 3. Text without a leading number gives 0, while a section that is not recognised leaves the
// default of 1, which is how "abc" and "[Scale]" differ.
TEST_F(SettingsIniTest, ReadsScaleFactorsAsDecimalRealNumbers) {
    struct Case {
        std::string content;
        float horizontal;
    };
    // Beyond the float range a number stays finite, so that it can be written back.
    constexpr float kMax = std::numeric_limits<float>::max();
    const std::vector<Case> cases = {
        {"[scale]\r\nhorizontal=1.5\r\n", 1.5f},     {"[scale]\r\nhorizontal=1,5\r\n", 1.0f},
        {"[scale]\r\nhorizontal=-0.25\r\n", -0.25f}, {"[scale]\r\nhorizontal=.5\r\n", 0.5f},
        {"[scale]\r\nhorizontal=2.5e1\r\n", 25.0f},  {"[scale]\r\nhorizontal=3e\r\n", 3.0f},
        {"[scale]\r\nhorizontal=abc\r\n", 0.0f},     {"[scale]\r\nhorizontal=0x10\r\n", 0.0f},
        {"[scale]\r\nhorizontal=inf\r\n", 0.0f},     {"[scale]\r\nhorizontal=1e999\r\n", kMax},
        {"[scale]\r\nhorizontal=1e-999\r\n", 0.0f},  {"[Scale]\r\nhorizontal=2\r\n", 1.0f},
        {"[scale]\r\nhorizontal=-1e999\r\n", -kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const std::u16string path = File(u"advimage.ini", c.content);
        PrinterSettings record = Zeroed();
        settings_ReadAdvImage(path.c_str(), record);
        EXPECT_EQ(record.scale.horizontal, c.horizontal);
        // The files never name vertical, so it must hold its default whatever happened to
        // horizontal.
        EXPECT_EQ(record.scale.vertical, 1.0f);
    }
}

// Texts are cut to their field with room left for the terminator: 300 characters become 255 in
// application.name and 259 in docuname.unwantedstrings. Spaces around a value are dropped.
TEST_F(SettingsIniTest, ReadsTextsAtTheirCapacities) {
    using Field = std::function<std::u16string(const PrinterSettings&)>;
    const Field folder = [](const PrinterSettings& r) { return std::u16string(r.save.folder); };
    const Field base = [](const PrinterSettings& r) { return std::u16string(r.save.basefilename); };
    const Field name = [](const PrinterSettings& r) { return std::u16string(r.application.name); };
    const Field unwanted = [](const PrinterSettings& r) {
        return std::u16string(r.docuname.unwantedstrings);
    };
    const Field software = [](const PrinterSettings& r) { return std::u16string(r.tiff_fax.software); };
    const std::string a300(300, 'a');
    struct Case {
        SettingsFile file;
        std::string content;
        Field field;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {SettingsFile::kApplication, "[application]\r\nname=" + a300 + "\r\n", name,
         std::u16string(255, u'a')},
        {SettingsFile::kDocuname, "[docuname]\r\nunwantedstrings=" + a300 + "\r\n", unwanted,
         std::u16string(259, u'a')},
        {SettingsFile::kImage, "[tiff-fax]\r\nsoftware=  My Soft  \r\n", software, u"My Soft"},
        {SettingsFile::kImage, "[image]\r\nsoftware=elsewhere\r\n", software, u""},
        {SettingsFile::kText, "[text]\r\nfile=C:\\out\\a.txt\r\n",
         [](const PrinterSettings& r) { return std::u16string(r.text.file); }, u"C:\\out\\a.txt"},
        // save.folder: a final backslash; a value of one character stands for the documents folder.
        {SettingsFile::kSave, "[save]\r\nfolder=D:\\out\r\n", folder, u"D:\\out\\"},
        {SettingsFile::kSave, "[save]\r\nfolder = D:\\out  \r\n", folder, u"D:\\out\\"},
        {SettingsFile::kSave, "[save]\r\nfolder=D:\\out\\\r\n", folder, u"D:\\out\\"},
        {SettingsFile::kSave, "[save]\r\nfolder=x\r\n", folder, kDocuments},
        {SettingsFile::kSave, "[save]\r\nfolder=x\r\n", base, u"kept"},
        {SettingsFile::kSave, "[save]\r\nbasefilename=\r\n", base, u"kept"},
        {SettingsFile::kSave, "[save]\r\nbasefilename=Report\r\n", base, u"Report"},
        {SettingsFile::kSave, "[save]\r\nbasefilename=Report\r\n", folder, u"C:\\kept\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(settings_FileName(c.file)) + ": " + c.content.substr(0, 60));
        const std::u16string path = File(settings_FileName(c.file), c.content);
        PrinterSettings record = Zeroed();
        // Both lists hold a value beforehand because the save reader replaces a list only when the
        // file has a usable value for its key. A file with only a folder must leave "kept" as the
        // base name, and an empty basefilename must do the same.
        SetList(record.save.folder, {u"C:\\kept\\"});
        SetList(record.save.basefilename, {u"kept"});
        EXPECT_TRUE(settings_ReadFile(c.file, path.c_str(), record));
        EXPECT_EQ(c.field(record), c.expected);
    }
}

// The writers take signed values, so an unsigned field above the signed range is stored as a
// negative number: 4294967280 becomes -16. The reader turns -16 back into 4294967280, so the round
// trip loses nothing.
TEST_F(SettingsIniTest, WritesNumbersAsSignedDecimalsAndRealsWithTwoDecimals) {
    const char16_t* path = u"C:\\t\\values.ini";
    struct Case {
        std::function<bool()> write;
        std::string line;
    };
    // Every case writes the same key of the same file. A write that added a line instead of
    // replacing the old one would leave two "k=" lines and fail from the second case on.
    const std::vector<Case> cases = {
        {[&] { return settings_IniWriteInt(path, u"s", u"k", 0); }, "k=0"},
        {[&] { return settings_IniWriteInt(path, u"s", u"k", -5); }, "k=-5"},
        {[&] { return settings_IniWriteInt(path, u"s", u"k", static_cast<int32_t>(4294967280u)); }, "k=-16"},
        {[&] { return settings_IniWriteInt(path, u"s", u"k", INT32_MIN); }, "k=-2147483648"},
        {[&] { return settings_IniWriteFloat(path, u"s", u"k", 1.0f); }, "k=1.00"},
        {[&] { return settings_IniWriteFloat(path, u"s", u"k", 1.333f); }, "k=1.33"},
        {[&] { return settings_IniWriteFloat(path, u"s", u"k", 0.5f); }, "k=0.50"},
        {[&] { return settings_IniWriteFloat(path, u"s", u"k", 100.0f); }, "k=100.00"},
        {[&] { return settings_IniWriteFloat(path, u"s", u"k", -1.5f); }, "k=-1.50"},
        {[&] { return settings_IniWriteString(path, u"s", u"k", u""); }, "k="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(c.write());
        // The first case creates the file, so it is UTF-16 and stays so for the later ones.
        EXPECT_EQ(HostRead(path), Utf16FileBytes("[s]\r\n" + c.line + "\r\n"));
    }
}

// The value of qfactor changes on its own line, and keys that the section lacks are added at its
// end, after foreign=1 and before [other]. A missing section goes to the end of the file. Comments
// and unknown keys stay where they were.
TEST_F(SettingsIniTest, WritersKeepForeignLinesAndReplaceValuesInPlace) {
    const std::u16string path =
        File(u"image.ini", "[image]\r\n; kept note\r\nqfactor=10\r\nforeign=1\r\n[other]\r\ny=2\r\n");
    PrinterSettings record = Zeroed();
    settings_SetImageDefaults(record);
    // Replaces a value of two digits by one of three, so the text after it has to move without
    // being damaged.
    record.image.qfactor = 255;
    EXPECT_TRUE(settings_WriteImage(path.c_str(), record));
    EXPECT_EQ(HostRead(path),
              "[image]\r\n; kept note\r\nqfactor=255\r\nforeign=1\r\nfileformat=1\r\nimagecolor=0\r\n"
              "compression=2\r\npagetype=0\r\nrowsperstrip=0\r\ncolor2bwthreshold=200\r\n"
              "[other]\r\ny=2\r\n"
              "[tiff-fax]\r\npagenumber=0\r\ndatetime=1\r\nforcefaxdpi=0\r\nfaxdpi=0\r\nfillorder=2\r\n"
              "adjustwidth=0\r\nt4options=4\r\nsoftware=\r\n");
}

// A key that a hand-edited file holds twice, or in another section too: what a save writes reads back.
TEST_F(SettingsIniTest, AWrittenValueReadsBackWhereverElseTheFileHoldsItsKey) {
    // In all three files the first opacity line of the general section holds 10, while the other
    // lines hold 20 or 30. Section names match in any letter case here, so [GENERAL] counts as the
    // section itself.
    for (const char* content : {"[general]\r\nopacity=10\r\nopacity=20\r\n",
                                "[general]\r\nopacity=10\r\n[other]\r\nopacity=20\r\n",
                                "[other]\r\nopacity=20\r\n[GENERAL]\r\nopacity=10\r\n[more]\r\nopacity=30\r\n"}) {
        SCOPED_TRACE(content);
        const std::u16string path = File(u"general.ini", content);
        PrinterSettings record = Zeroed();
        ASSERT_TRUE(settings_ReadFile(SettingsFile::kGeneral, path.c_str(), record));
        // The reader must pick the line that the writer will replace. If it took the last
        // occurrence instead, the 66 written below would be hidden behind a 20 or 30 that the
        // writer leaves alone.
        EXPECT_EQ(record.general.opacity, 10);
        record.general.opacity = 66;
        ASSERT_TRUE(settings_WriteFile(SettingsFile::kGeneral, path.c_str(), record));
        PrinterSettings again = Zeroed();
        ASSERT_TRUE(settings_ReadFile(SettingsFile::kGeneral, path.c_str(), again));
        EXPECT_EQ(again.general.opacity, 66);
    }
}

// The encoding is chosen when a file is created and then kept. The same record therefore survives
// in the new file, but loses characters in the one that was ANSI before.
TEST_F(SettingsIniTest, NewFilesAreUnicodeAndExistingAnsiFilesStayAnsi) {
    PrinterSettings record = Zeroed();
    settings_SetSaveDefaults(record);
    SetList(record.save.folder, {u"C:\\\u96ea\\"});
    SetList(record.save.basefilename, {u"\u62a5\u544a \u00e9t\u00e9"});

    const std::u16string fresh = u"C:\\t\\save.ini";
    EXPECT_TRUE(settings_WriteSave(fresh.c_str(), record));
    EXPECT_EQ(HostRead(fresh),
              Utf16FileBytes("[save]\r\nfolder=C:\\\xe9\x9b\xaa\\\r\nbasefilename=\xe6\x8a\xa5\xe5\x91\x8a "
                             "\xc3\xa9t\xc3\xa9\r\nfilenameindex=1\r\nfilexistact=0\r\npopupdialog=1\r\n"));
    // Starts from an empty record, so the two lists can only have come from the file.
    PrinterSettings read = Zeroed();
    EXPECT_TRUE(settings_ReadSave(fresh.c_str(), read));
    EXPECT_EQ(EntriesOf(read.save.folder), std::vector<std::u16string>{u"C:\\\u96ea\\"});
    EXPECT_EQ(EntriesOf(read.save.basefilename), std::vector<std::u16string>{u"\u62a5\u544a \u00e9t\u00e9"});

    // A file that exists keeps its ANSI text: what Windows-1252 holds survives, the rest does not.
    const std::u16string ansi = File(u"ansi.ini", "; prepared\r\n");
    EXPECT_TRUE(settings_WriteSave(ansi.c_str(), record));
    EXPECT_EQ(HostRead(ansi).find("; prepared\r\n[save]\r\nfolder=C:\\?\\\r\nbasefilename=?? \xe9t\xe9\r\n"),
              0u)
        << HostRead(ansi);
}

// A line break inside a value would start a new line in the file, and the rest of the value would
// then be read as a section or key of its own. Line feed, carriage return and the pair of both all
// end the value.
TEST_F(SettingsIniTest, TextsAreWrittenUpToTheirFirstLineBreak) {
    const std::u16string path = u"C:\\t\\lines.ini";
    for (const char16_t* value : {u"report\n[junk]", u"report\r\nx=1", u"report\rend"}) {
        SCOPED_TRACE(Utf8(value));
        EXPECT_TRUE(settings_IniWriteString(path.c_str(), u"save", u"basefilename", value));
        // A second key written afterwards shows that the section is still intact: it has to land
        // directly below basefilename and not below some line that came out of the value.
        EXPECT_TRUE(settings_IniWriteString(path.c_str(), u"save", u"filexistact", u"2"));
        EXPECT_EQ(IniText(HostRead(path)), "[save]\r\nbasefilename=report\r\nfilexistact=2\r\n");
    }

    // A record field holding a line break is stored up to it, and counts as stored when that part is.
    PrinterSettings record = Zeroed();
    settings_SetApplicationDefaults(record);
    // If the whole text reached the file, its last line would read back as enableapp=1, which the
    // check on enableapp below would catch.
    util_CopyString(record.application.name, 256, u"C:\\run.exe\n[application]\nenableapp=1");
    const std::u16string app = u"C:\\t\\app.ini";
    EXPECT_TRUE(settings_WriteApplication(app.c_str(), record));
    PrinterSettings read = Zeroed();
    EXPECT_TRUE(settings_ReadApplication(app.c_str(), read));
    EXPECT_EQ(std::u16string(read.application.name), u"C:\\run.exe");
    EXPECT_EQ(read.application.enableapp, 0);
    // The two names differ in memory, yet they count as the same, because the comparison looks at
    // what the file can hold. Without that, a record with a line break would look unsaved after
    // each save.
    EXPECT_TRUE(settings_SameFileValues(SettingsFile::kApplication, read, record));
}

TEST_F(SettingsIniTest, WritersWithoutAPathWriteNothing) {
    PrinterSettings record = Zeroed();
    settings_SetDefaults(record);
    // Walks the file kinds by number from 0 up to kBaseHistory, so a kind added behind
    // kBaseHistory needs a new upper bound here to be covered.
    for (int i = 0; i <= static_cast<int>(SettingsFile::kBaseHistory); ++i) {
        const auto file = static_cast<SettingsFile>(i);
        SCOPED_TRACE(Utf8(settings_FileName(file)));
        EXPECT_FALSE(settings_WriteFile(file, u"", record));
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_PATH_NOT_FOUND);
        EXPECT_FALSE(settings_WriteFile(file, nullptr, record));
        // The Windows profile functions place a file named without a folder in the Windows folder.
        // A writer that passed on only the bare file name would leave its file there.
        EXPECT_FALSE(HostExists(u"C:\\WINDOWS\\" + std::u16string(settings_FileName(file))));
    }
}

// Checks the thin layer that the readers and writers use, including its results for missing keys,
// sections and paths.
TEST_F(SettingsIniTest, ReachesSectionsAndKeysThroughTheProfileFunctions) {
    const std::u16string path = File(u"p.ini", "[a]\r\nk=v\r\n[b]\r\n");
    char16_t text[260];
    EXPECT_EQ(settings_IniReadString(path.c_str(), u"a", u"k", text), 1u);
    EXPECT_EQ(std::u16string(text), u"v");
    EXPECT_EQ(settings_IniReadString(path.c_str(), u"a", u"missing", text), 0u);
    // A missing key must clear the buffer, which still holds "v" from the read before.
    EXPECT_EQ(std::u16string(text), u"");
    EXPECT_TRUE(settings_IniSectionHasKeys(path.c_str(), u"a"));
    // A section without keys and a section that does not exist give the same answer.
    EXPECT_FALSE(settings_IniSectionHasKeys(path.c_str(), u"b"));
    EXPECT_FALSE(settings_IniSectionHasKeys(path.c_str(), u"c"));

    char16_t list[32];
    // The count includes the terminator of each name but not the final one: "a", "b" and their two
    // terminators make 4.
    EXPECT_EQ(settings_IniSectionNames(path.c_str(), list, 32), 4u);
    // The lengths are given explicitly because the texts contain null characters, at which an
    // ordinary conversion would stop.
    EXPECT_EQ(std::u16string(list, 5), std::u16string(u"a\0b\0\0", 5));
    EXPECT_EQ(settings_IniSection(path.c_str(), u"a", list, 32), 4u);
    EXPECT_EQ(std::u16string(list, 5), std::u16string(u"k=v\0\0", 5));
    EXPECT_EQ(settings_IniSectionNames(u"", list, 32), 0u);
    // An empty path must also empty the list, which still holds the section from the call before.
    EXPECT_EQ(list[0], 0);
}

// The file always has 400 characters of two bytes, however short the list is.
TEST_F(SettingsIniTest, WritesHistoryFilesOf800BytesInUtf16Le) {
    const char16_t* path = u"C:\\t\\hfolder.bin";
    PrinterSettings record = Zeroed();
    SetList(record.save.folder, {u"C:\\a\\", u"D:\\\u00e9t\u00e9\\"});
    SetList(record.save.basefilename, {u"[%DocName]", u"Invoice"});
    settings_WriteFolderHistory(path, record);
    EXPECT_EQ(HostRead(path), HistoryBytes({u"C:\\a\\", u"D:\\\u00e9t\u00e9\\"}));
    // Writes to the same path on purpose: the second list must replace the first completely and
    // leave no entry of it behind.
    settings_WriteBaseHistory(path, record);
    EXPECT_EQ(HostRead(path), HistoryBytes({u"[%DocName]", u"Invoice"}));

    // A list that fills its buffer without a terminator is written as its first 400 characters.
    std::fill(std::begin(record.save.folder), std::end(record.save.folder), u'Z');
    settings_WriteFolderHistory(path, record);
    std::string zs;
    for (int i = 0; i < 400; ++i) {
        // The length of 2 keeps the null byte, the high byte of a UTF-16LE "Z"; without it the
        // string would end before that byte.
        zs += std::string("Z\0", 2);
    }
    EXPECT_EQ(HostRead(path), zs);
}

// Whatever stops a history file's write (a full disk, a read-only file, a folder in its place), the file
// keeps what it held and no copy is left beside it; copies that stopped writers left go with the next write.
TEST_F(SettingsIniTest, AHistoryWriteThatFailsLeavesTheOldFileWhole) {
    const std::u16string path = u"C:\\t\\hfolder.bin";
    const std::string old = HistoryBytes({u"C:\\old\\"});
    PrinterSettings record = Zeroed();
    SetList(record.save.folder, {u"C:\\new\\", u"C:\\old\\"});
    // What stands in the way of the write and the last error that has to reach the caller.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        uint32_t error;
    };
    // The limit of 799 is one less than the 800 bytes of a history file, so the write fails at its
    // very end. The reader in the last case shares reading but not deletion, and Windows does not
    // replace a file that is open that way.
    const std::vector<Case> cases = {
        {"a full disk", [&] { SetMachineConfig(u"disk", u"fullafter", u"799"); }, plat::ERROR_DISK_FULL},
        {"a read-only file",
         [&] { ASSERT_TRUE(plat::files().SetFileAttributesW(path.c_str(), plat::FILE_ATTRIBUTE_READONLY)); },
         plat::ERROR_ACCESS_DENIED},
        {"a file held open by a reader",
         [&] {
             held_ = plat::files().CreateFileW(path.c_str(), plat::GENERIC_READ, plat::FILE_SHARE_READ,
                                               plat::OPEN_EXISTING, 0);
         },
         plat::ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(HostWrite(path, old));
        c.prepare();
        // Clears any code left by the preparation, so the error checked below must come from the
        // writer itself.
        plat::SetLastError(0);
        EXPECT_FALSE(settings_WriteFolderHistory(path.c_str(), record));
        // Read before the clean-up below, whose calls may change the last error.
        EXPECT_EQ(plat::GetLastError(), c.error);
        // The clean-up must lift every obstacle, whichever case set it: an open handle, the disk
        // limit or the read-only attribute would make the next case fail for the wrong reason.
        if (held_ != plat::kInvalidHandle) {
            plat::files().CloseHandle(held_);
            held_ = plat::kInvalidHandle;
        }
        EXPECT_EQ(HostRead(path), old);
        // The writer fills a copy named after the file with the extension .~ and a number, then
        // moves it over the file. A failed write has to remove that copy.
        EXPECT_FALSE(HostExists(u"C:\\t\\hfolder.~1"));
        SetMachineConfig(u"disk", u"fullafter", u"");
        plat::files().SetFileAttributesW(path.c_str(), plat::FILE_ATTRIBUTE_NORMAL);
    }

    // A folder in the file's place stays, with what it holds.
    ASSERT_TRUE(plat::files().CreateDirectoryW(u"C:\\t\\hbase.bin"));
    ASSERT_TRUE(HostWrite(u"C:\\t\\hbase.bin\\inside.txt", "inside"));
    // The same writer must refuse a path that is a folder and must not clear the folder away to
    // make room.
    EXPECT_FALSE(settings_WriteBaseHistory(u"C:\\t\\hbase.bin", record));
    EXPECT_EQ(HostRead(u"C:\\t\\hbase.bin\\inside.txt"), "inside");

    // Copies of stopped writers are deleted, except one that another writer is writing right now.
    ASSERT_TRUE(HostWrite(u"C:\\t\\hfolder.~1", "stopped"));
    ASSERT_TRUE(HostWrite(u"C:\\t\\hfolder.~7", "stopped"));
    // Only names with a number after the tilde belong to the writers, so this one must survive.
    ASSERT_TRUE(HostWrite(u"C:\\t\\hfolder.~notmine", "someone's"));
    // Opened without any sharing, as a writer at work would hold it, so the attempt to delete it
    // fails. That must neither stop the write nor make it reuse this name.
    const plat::Handle writing =
        plat::files().CreateFileW(u"C:\\t\\hfolder.~2", plat::GENERIC_WRITE, 0, plat::CREATE_NEW, 0);
    ASSERT_NE(writing, plat::kInvalidHandle);
    EXPECT_TRUE(settings_WriteFolderHistory(path.c_str(), record)) << plat::GetLastError();
    // Closed before the checks; the copy must still exist because it was spared, not because the
    // handle kept it alive.
    plat::files().CloseHandle(writing);
    EXPECT_EQ(HostRead(path), HistoryBytes({u"C:\\new\\", u"C:\\old\\"}));
    EXPECT_FALSE(HostExists(u"C:\\t\\hfolder.~1"));
    EXPECT_FALSE(HostExists(u"C:\\t\\hfolder.~7"));
    EXPECT_TRUE(HostExists(u"C:\\t\\hfolder.~2"));
    EXPECT_TRUE(HostExists(u"C:\\t\\hfolder.~notmine"));
}

// Another run that loads the settings holds a history file open for the moment of its read, which keeps
// the file from being replaced; the writer then writes its copy again and replaces the file once the
// reader is done. Here a reader holds the file open during the first replacements.
class ReadDuringReplacement : public testsupport::ForwardingFiles {
  public:
    ReadDuringReplacement(plat::Files* inner, int times) : ForwardingFiles(inner), times_(times) {}
    bool MoveFileExW(const char16_t* existing, const char16_t* newName, uint32_t flags) override {
        // Compares the number of earlier calls, then counts this one. With times = 1 the first
        // call sees 0 and is disturbed; the second sees 1 and passes straight through.
        if (replacements_++ >= times_) {
            return ForwardingFiles::MoveFileExW(existing, newName, flags);
        }
        // Shares reading only, without deletion, which is what makes the replacement below fail.
        const plat::Handle reader = CreateFileW(newName, plat::GENERIC_READ, plat::FILE_SHARE_READ,
                                                plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
        const bool moved = ForwardingFiles::MoveFileExW(existing, newName, flags);
        // Kept across CloseHandle, which may set an error of its own; the writer needs the code of
        // the failed replacement to decide what to do.
        const uint32_t error = plat::GetLastError();
        CloseHandle(reader);
        plat::SetLastError(error);
        return moved;
    }
    int replacements() const { return replacements_; }

  private:
    // Number of replacements, counted from the first, that meet an open reader.
    int times_;
    int replacements_ = 0;
};

// Fixes the number of attempts at three: with two disturbed replacements the third succeeds, and
// with three the write fails, although a fourth attempt would have gone through.
TEST_F(SettingsIniTest, AHistoryWriteWaitsOutAReaderOfTheMoment) {
    const std::u16string path = u"C:\\t\\hfolder.bin";
    const std::string old = HistoryBytes({u"C:\\old\\"});
    PrinterSettings record = Zeroed();
    SetList(record.save.folder, {u"C:\\new\\", u"C:\\old\\"});
    struct Case {
        int readers;  // replacements during which a reader holds the file
        bool written;
    };
    for (const Case c : {Case{1, true}, Case{2, true}, Case{3, false}}) {
        SCOPED_TRACE(std::to_string(c.readers) + " replacements read during");
        ASSERT_TRUE(HostWrite(path, old));
        ReadDuringReplacement files(platform().files, c.readers);
        // Taken before Wrap, because afterwards the platform's pointer leads to the wrapper.
        plat::Files* const original = platform().files;
        Wrap<plat::Files>(&plat::Platform::files, &files);
        const bool written = settings_WriteFolderHistory(path.c_str(), record);
        // Saved at once, before the original files are put back and other calls can overwrite it.
        const uint32_t error = plat::GetLastError();
        // The wrapper lives only for this pass of the loop, so the platform must stop pointing to
        // it before the pass ends. No ASSERT stands between the two Wrap calls, since an early
        // return would skip this step.
        Wrap<plat::Files>(&plat::Platform::files, original);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(HostRead(path), c.written ? HistoryBytes({u"C:\\new\\", u"C:\\old\\"}) : old);
        if (!c.written) {
            EXPECT_EQ(error, plat::ERROR_ACCESS_DENIED);  // a reader that stays keeps the file
        }
        // Copies made for failed attempts have to be gone as well, whether the write succeeded in
        // the end or not.
        EXPECT_FALSE(HostExists(u"C:\\t\\hfolder.~1"));
    }
}

// A writer writes every key even when one fails, and says that not all were written.
TEST_F(SettingsIniTest, AWriterThatCouldNotWriteEveryKeySaysSo) {
    PrinterSettings record = Zeroed();
    settings_SetImageDefaults(record);
    const std::u16string path = File(u"image.ini", "[image]\r\nqfactor=10\r\n");
    // Written out in full, the two sections take 230 bytes, so a limit of 200 lets the first keys
    // in and stops later ones. It is set after the file has been prepared, so the preparation
    // itself is not limited.
    SetMachineConfig(u"disk", u"fullafter", u"200");
    plat::SetLastError(0);
    // The result must be false although many keys were stored, and the last error must still name
    // the full disk after the writer has gone through the remaining keys.
    EXPECT_FALSE(settings_WriteImage(path.c_str(), record));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_DISK_FULL);
    // The keys that fitted are in the file, which reads as a whole INI file.
    const std::string text = HostRead(path);
    EXPECT_EQ(text.find("[image]\r\nqfactor=10\r\nfileformat=1\r\n"), 0u) << text;
    // The file must end with a complete line; a key that did not fit may not leave a part of
    // itself behind.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// The reader takes the first entry of the list in the record as the current value and merges it
// with the file's list: it ends up first and appears only once. The other entries keep the order
// of the file.
TEST_F(SettingsIniTest, ReadingAHistoryPutsTheCurrentValueInFront) {
    const std::u16string path = u"C:\\t\\history.bin";
    const std::string ab = HistoryBytes({u"C:\\a\\", u"C:\\b\\"});
    struct Case {
        const char* what;
        std::optional<std::string> file;  // none: no file
        std::u16string current;
        bool result;
        std::vector<std::u16string> entries;
    };
    // A file is read up to 800 bytes and shorter ones are filled with zeros. In the 7-byte file
    // the lone last byte "x" gets a zero as its high byte and so counts as a character. A list
    // without a terminator is dropped as a whole, which leaves just the current value, or nothing
    // if there is none.
    const std::vector<Case> cases = {
        {"current value further back moves to the front", ab, u"C:\\b\\", true, {u"C:\\b\\", u"C:\\a\\"}},
        {"current value already first", ab, u"C:\\a\\", true, {u"C:\\a\\", u"C:\\b\\"}},
        {"new current value is inserted", ab, u"C:\\c\\", true, {u"C:\\c\\", u"C:\\a\\", u"C:\\b\\"}},
        {"no current value", ab, u"", true, {u"C:\\a\\", u"C:\\b\\"}},
        {"missing file", std::nullopt, u"C:\\cur\\", false, {u"C:\\cur\\", u"junk"}},
        {"short file", std::string("C\0:\0\\\0d\0\\\0\0\0", 12), u"C:\\d\\", true, {u"C:\\d\\"}},
        {"odd byte count", std::string("C\0:\0\\\0x", 7), u"C:\\y\\", true, {u"C:\\y\\", u"C:\\x"}},
        {"no terminator anywhere", std::string(800, 'A'), u"C:\\cur\\", true, {u"C:\\cur\\"}},
        {"no terminator anywhere and no current value", std::string(800, 'A'), u"", true, {}},
        {"longer file", ab + std::string(200, 'B'), u"C:\\a\\", true, {u"C:\\a\\", u"C:\\b\\"}},
    };
    // Both histories must follow the same rules, so each case runs once on the folder list and
    // once on the base name list, with the same texts.
    struct Target {
        const char* name;
        bool (*read)(const char16_t*, PrinterSettings&);
        char16_t* (*list)(PrinterSettings&);
    };
    const Target targets[] = {
        {"folder", settings_ReadFolderHistory, [](PrinterSettings& r) -> char16_t* { return r.save.folder; }},
        {"base", settings_ReadBaseHistory,
         [](PrinterSettings& r) -> char16_t* { return r.save.basefilename; }},
    };
    for (const Target& target : targets) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(target.name) + ": " + c.what);
            // The case without a file needs the one from the previous case gone. The result is
            // ignored because there may be none to delete.
            plat::files().DeleteFileW(path.c_str());
            if (c.file) {
                ASSERT_TRUE(HostWrite(path, *c.file));
            }
            PrinterSettings record = Zeroed();
            char16_t* list = target.list(record);
            // The current value, then leftovers that a short file must not leave in the list.
            SetList(list, {c.current, u"junk"});
            EXPECT_EQ(target.read(path.c_str(), record), c.result);
            EXPECT_EQ(EntriesOf(list), c.entries);
            // A missing file leaves the list as it was, "junk" included, so the check for zeros
            // applies only after a successful read.
            if (c.result) {
                // EntriesOf stops at the empty string that closes the list and would not see
                // leftovers behind it, so the rest of the buffer is checked character by
                // character.
                for (size_t i = util_MultiStringLength(list, SETTINGS_HISTORY_CAPACITY); i < 402; ++i) {
                    ASSERT_EQ(list[i], 0) << "at " << i;
                }
            }
        }
    }
}

// A file that exists but cannot be opened is treated like a missing one: the reader returns false
// and leaves the list alone.
TEST_F(SettingsIniTest, AHistoryFileHeldWithoutSharingIsNotRead) {
    const char16_t* path = u"C:\\t\\hfolder.bin";
    ASSERT_TRUE(HostWrite(path, HistoryBytes({u"C:\\a\\"})));
    PrinterSettings record = Zeroed();
    SetList(record.save.folder, {u"C:\\b\\"});
    // A share mode of 0 refuses every other open, for reading too, until the handle is closed.
    const plat::Handle held = plat::files().CreateFileW(path, plat::GENERIC_WRITE, 0, plat::OPEN_EXISTING,
                                                        plat::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(held, plat::kInvalidHandle);
    EXPECT_FALSE(settings_ReadFolderHistory(path, record));
    EXPECT_EQ(EntriesOf(record.save.folder), std::vector<std::u16string>{u"C:\\b\\"});
    EXPECT_FALSE(settings_WriteFolderHistory(path, record));
    plat::files().CloseHandle(held);
    // Read only after the handle is closed, which would otherwise block this check as well. The
    // old content shows that the refused write changed nothing.
    EXPECT_EQ(HostRead(path), HistoryBytes({u"C:\\a\\"}));
}

}  // namespace

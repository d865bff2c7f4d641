/*
 * Checks the settings record: the defaults it starts with, the functions that reset one section,
 * and the validation that brings bad values back into range. The fixture fills one record with
 * defaults on the simulated machine, and each test copies it, damages the copy, calls the function
 * under test and compares. Most checks are tables of cases run in a loop, with a trace naming the
 * row that failed. Numeric fields are reached through a small pair of setter and getter functions,
 * so fields of different sections and widths can share one table. Texts, lists and scale factors
 * are compared directly.
 */
#include "settings/settings_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/util_multistring.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "tests/support/forwarding.h"
#include "tests/support/sim_machine_test.h"

namespace {

using testsupport::Utf8;

// One numeric field of the record, reached by its section and key.
struct Field {
    // Section and key joined by a dot, such as "save.popupdialog"; printed when a comparison
    // fails, because the functions alone cannot say which field they reach.
    const char* name;
    // Values travel as int64_t so that one table can hold both negative numbers and unsigned
    // 32-bit ones such as 4294967295 without loss.
    std::function<void(PrinterSettings&, int64_t)> set;
    std::function<int64_t(const PrinterSettings&)> get;
};

// Builds both functions from one accessor that returns a reference to the field. The accessor is
// called with a mutable record by the setter and with a const one by the getter, so it has to
// accept both.
template <typename Access>
Field MakeField(const char* name, Access access) {
    return Field{name,
                 [access](PrinterSettings& r, int64_t v) {
                     // The reference is what makes the assignment reach the record; a plain auto
                     // would change a copy. The cast converts to the field's own type, so -1 put
                     // into an unsigned 32-bit field is stored as 4294967295.
                     auto& field = access(r);
                     field = static_cast<std::remove_reference_t<decltype(field)>>(v);
                 },
                 [access](const PrinterSettings& r) { return static_cast<int64_t>(access(r)); }};
}

// The stringized section and key become the name, and the same two tokens select the member, so
// name and field cannot drift apart. The lambda needs "-> auto&": without it the field would be
// returned by value and could not be set.
#define FIELD(section, key) \
    MakeField(              \
        #section "." #key, [](auto& r) -> auto& { return r.section.key; })

class SettingsRecordTest : public testsupport::SimMachineTest {
  protected:
    // The base class goes first because the defaults ask the shell for the documents folder, which
    // the simulated machine must already provide. A failed assertion here keeps the test body from
    // running on a half-filled record.
    void SetUp() override {
        SimMachineTest::SetUp();
        ASSERT_TRUE(settings_SetDefaults(defaults_));
    }
    // The reference record: tests copy it and change the copy, so it can still serve as the
    // expected value at the end.
    PrinterSettings defaults_;
};

// Pins the default of each field listed here. A deliberate change of a default has to be made in
// this table too.
TEST_F(SettingsRecordTest, DefaultsFollowTheSettingsTable) {
    const PrinterSettings& r = defaults_;
    EXPECT_EQ(r.size, sizeof(PrinterSettings));
    EXPECT_EQ(r.signature, 0x4583FED2u);
    EXPECT_EQ(Utf8(r.save.folder), "C:\\Documents and Settings\\Owner\\My Documents\\");
    EXPECT_EQ(Utf8(r.save.basefilename), "[%DocName]");
    // The folder and the base file name are history lists, not plain strings. Reading them as text
    // shows just the first entry, so the count proves that nothing follows it.
    EXPECT_EQ(util_MultiStringCount(r.save.folder, SETTINGS_HISTORY_CAPACITY), 1u);
    EXPECT_EQ(util_MultiStringCount(r.save.basefilename, SETTINGS_HISTORY_CAPACITY), 1u);
    for (const char16_t* text : {r.application.name, r.application.parameters, r.text.file,
                                 r.docuname.unwantedstrings, r.tiff_fax.software}) {
        EXPECT_EQ(text[0], 0);
    }
    // The scale factors stay out of the table below because its int64_t values would drop the
    // fraction: 1.5 would read as 1. Comparing for equality is sound, as 1.0 is exact in a float.
    EXPECT_EQ(r.scale.horizontal, 1.0f);
    EXPECT_EQ(r.scale.vertical, 1.0f);

    struct Case {
        Field field;
        int64_t value;
    };
    const std::vector<Case> cases = {
        {FIELD(save, popupdialog), 1},
        {FIELD(save, filenameindex), 1},
        {FIELD(save, filexistact), 0},
        {FIELD(general, hidestsdialog), 0},
        {FIELD(general, opacity), 30},
        {FIELD(general, startdlgindex), 0},
        {FIELD(general, startsubdlgindex), 0},
        {FIELD(general, tipdlg), 1},
        {FIELD(general, sentinel), 0},
        {FIELD(general, startdocfilename), 0},
        {FIELD(general, dorvosrvresident), 1},
        {FIELD(image, pagetype), 0},
        {FIELD(image, compression), 2},
        {FIELD(image, rowsperstrip), 0},
        {FIELD(image, qfactor), 75},
        {FIELD(image, fileformat), 1},
        {FIELD(image, imagecolor), 0},
        {FIELD(image, color2bwthreshold), 200},
        {FIELD(trim, enable), 0},
        {FIELD(trim, bottom), 0},
        {FIELD(scale, enable), 0},
        {FIELD(scale, type), 1},
        {FIELD(crop, enable), 0},
        {FIELD(crop, dimy), 0},
        {FIELD(crop, unit), 2},
        {FIELD(invert, enable), 0},
        {FIELD(application, enableapp), 0},
        {FIELD(application, rundefaultapp), 1},
        {FIELD(application, waitappcompletion), 0},
        {FIELD(application, apptimeoutinterval), 1},
        {FIELD(paper, unit), 2},
        {FIELD(text, enabletextout), 0},
        {FIELD(text, appending), 0},
        {FIELD(text, prefixbom), 1},
        {FIELD(text, encoding), 3},
        {FIELD(text, linebreaks), 0},
        {FIELD(text, formfeed), 1},
        {FIELD(text, suppressimage), 0},
        {FIELD(docuname, removepath), 0},
        {FIELD(docuname, removestrings), 0},
        {FIELD(docuname, regexmatchcase), 0},
        {FIELD(docuname, regexglobal), 0},
        {FIELD(tiff_fax, pagenumber), 0},
        {FIELD(tiff_fax, datetime), 1},
        {FIELD(tiff_fax, orientation), 1},
        {FIELD(tiff_fax, badfaxlines), 0},
        {FIELD(tiff_fax, cleanfaxdata), 0},
        {FIELD(tiff_fax, newsubfiletype), 1},
        {FIELD(tiff_fax, forcefaxdpi), 0},
        {FIELD(tiff_fax, faxdpi), 0},
        {FIELD(tiff_fax, fillorder), 2},
        {FIELD(tiff_fax, adjustwidth), 0},
        {FIELD(tiff_fax, faxmode), 1},
        {FIELD(tiff_fax, t4options), 4},
        {FIELD(tiff_fax, t6options), 0},
        {FIELD(tiff_fax, invertphotometric), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.field.get(r), c.value) << c.field.name;
    }

    // The defaults are valid: validation changes nothing.
    PrinterSettings validated = defaults_;
    // Comparing the whole record by bytes also covers fields that the table above does not list.
    // If a new default lies outside the range validation accepts, it shows up here.
    settings_Validate(validated);
    EXPECT_EQ(std::memcmp(&validated, &defaults_, sizeof(PrinterSettings)), 0);
}

TEST_F(SettingsRecordTest, SectionDefaultsResetOnlyTheirFields) {
    struct Case {
        const char* name;
        // The section function under test; it is handed a record whose listed fields have all been
        // changed beforehand.
        std::function<void(PrinterSettings&)> reset;
        std::vector<Field> own;    // back at the default after the reset
        std::vector<Field> other;  // keep what they held
    };
    // A reset does not always follow the section names: "image" also restores tiff_fax.fillorder,
    // and "advimage" covers trim, scale, crop and invert. The two unit fields guard each other:
    // "advimage" must restore crop.unit and leave paper.unit, while "paper" does the opposite.
    const std::vector<Case> cases = {
        {"save",
         settings_SetSaveDefaults,
         {FIELD(save, popupdialog), FIELD(save, filenameindex)},
         {FIELD(general, opacity), FIELD(image, fileformat)}},
        {"image",
         settings_SetImageDefaults,
         {FIELD(image, fileformat), FIELD(tiff_fax, fillorder)},
         {FIELD(save, popupdialog), FIELD(paper, unit)}},
        {"general",
         settings_SetGeneralDefaults,
         {FIELD(general, opacity), FIELD(general, tipdlg)},
         {FIELD(image, qfactor)}},
        {"application",
         settings_SetApplicationDefaults,
         {FIELD(application, apptimeoutinterval), FIELD(application, rundefaultapp)},
         {FIELD(text, encoding)}},
        {"docuname", settings_SetDocunameDefaults, {FIELD(docuname, removepath)}, {FIELD(text, formfeed)}},
        {"text",
         settings_SetTextDefaults,
         {FIELD(text, encoding), FIELD(text, prefixbom)},
         {FIELD(docuname, removestrings)}},
        {"advimage",
         settings_SetAdvImageDefaults,
         {FIELD(trim, left), FIELD(scale, type), FIELD(crop, unit), FIELD(invert, enable)},
         {FIELD(paper, unit), FIELD(tiff_fax, t4options)}},
        {"paper", settings_SetPaperDefaults, {FIELD(paper, unit)}, {FIELD(crop, unit)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterSettings r = defaults_;
        // 77 is a marker that must differ from the default of every field listed. Otherwise a
        // reset that did nothing, or one that reached too far, would go unnoticed.
        for (const Field& f : c.own) {
            f.set(r, 77);
        }
        for (const Field& f : c.other) {
            f.set(r, 77);
        }
        c.reset(r);
        for (const Field& f : c.own) {
            EXPECT_EQ(f.get(r), f.get(defaults_)) << f.name;
        }
        for (const Field& f : c.other) {
            EXPECT_EQ(f.get(r), 77) << f.name;
        }
    }
}

TEST_F(SettingsRecordTest, SaveListDefaultsFollowTheDocumentsFolder) {
    struct Case {
        // No value makes the lookup of the documents folder fail.
        std::optional<std::u16string> documents;
        bool result;
        std::u16string folder;
    };
    const std::vector<Case> cases = {
        {u"D:\\Docs", true, u"D:\\Docs\\"},
        {u"D:\\Docs\\", true, u"D:\\Docs\\"},
        {std::nullopt, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.documents ? Utf8(*c.documents) : "failure");
        // Lives for one pass of the loop, while the platform holds a pointer to it; the next pass
        // installs its own, and the machine's shell is put back after the loop.
        testsupport::OneFolderShell shell(machine().platform().shell, plat::CSIDL_PERSONAL, c.documents);
        Wrap(&plat::Platform::shell, static_cast<plat::Shell*>(&shell));
        PrinterSettings r = defaults_;
        // An earlier history does not survive the defaults.
        std::u16string old(u"C:\\old\\");
        // With this entry in front, a function that added the documents folder to the list instead
        // of replacing the list would leave more than one entry and fail the count below.
        util_MultiStringPushFront(r.save.folder, SETTINGS_HISTORY_CAPACITY, old.data());
        EXPECT_EQ(settings_SetSaveListDefaults(r), c.result);
        EXPECT_EQ(Utf8(r.save.folder), Utf8(c.folder));
        // When the folder is unknown the list ends up empty, and the old entry is gone as well.
        // The base file name still gets its default, so a false result does not mean that nothing
        // was written.
        EXPECT_EQ(util_MultiStringCount(r.save.folder, SETTINGS_HISTORY_CAPACITY),
                  c.folder.empty() ? 0u : 1u);
        EXPECT_EQ(Utf8(r.save.basefilename), "[%DocName]");
        EXPECT_EQ(settings_SetDefaults(r), c.result);
    }
    Wrap(&plat::Platform::shell, machine().platform().shell);
}

TEST_F(SettingsRecordTest, ValidationClampsEachFieldToItsValues) {
    struct Case {
        Field field;
        int64_t value;
        int64_t expected;
    };
    // Out-of-range values are treated in two ways. Some fields move to the nearest limit: opacity
    // 29 becomes 30 and 101 becomes 100. Others fall back to their default: popupdialog accepts 2,
    // but 3 becomes 1, not 2. The timeout of -1 ends at the upper limit 3600, as a huge unsigned
    // number would. Rows on both sides of a limit pin its exact place.
    const std::vector<Case> cases = {
        {FIELD(general, opacity), 10, 30},
        {FIELD(general, opacity), 29, 30},
        {FIELD(general, opacity), 30, 30},
        {FIELD(general, opacity), 100, 100},
        {FIELD(general, opacity), 101, 100},
        {FIELD(general, startdlgindex), 7, 3},
        {FIELD(general, startdlgindex), 3, 3},
        {FIELD(save, popupdialog), 2, 2},
        {FIELD(save, popupdialog), 3, 1},
        {FIELD(save, popupdialog), -1, 1},
        {FIELD(image, pagetype), 3, 0},
        {FIELD(image, rowsperstrip), 2, 2},
        {FIELD(image, rowsperstrip), 3, 0},
        {FIELD(image, qfactor), 150, 100},
        {FIELD(image, qfactor), 100, 100},
        {FIELD(image, fileformat), 7, 1},
        {FIELD(image, fileformat), -1, 1},
        {FIELD(image, imagecolor), 4294967295, 3},
        {FIELD(save, filenameindex), 4294967295, 4294967280},
        {FIELD(save, filenameindex), 4294967280, 4294967280},
        {FIELD(general, startsubdlgindex), 5, 4},
        {FIELD(general, startsubdlgindex), 4, 4},
        {FIELD(save, filexistact), 3, 0},
        {FIELD(save, filexistact), 2, 2},
        {FIELD(application, apptimeoutinterval), 5000, 3600},
        {FIELD(application, apptimeoutinterval), 3600, 3600},
        {FIELD(application, apptimeoutinterval), -1, 3600},
        {FIELD(text, encoding), 4, 3},
        {FIELD(text, encoding), 0, 0},
        {FIELD(text, linebreaks), 3, 0},
        {FIELD(text, linebreaks), 2, 2},
        {FIELD(paper, unit), 3, 2},
        {FIELD(paper, unit), 0, 0},
        {FIELD(tiff_fax, faxdpi), 2, 0},
        {FIELD(tiff_fax, faxdpi), 1, 1},
        {FIELD(tiff_fax, fillorder), 0, 2},
        {FIELD(tiff_fax, fillorder), 1, 1},
        {FIELD(tiff_fax, faxmode), 5, 1},
        {FIELD(tiff_fax, faxmode), 0, 0},
        {FIELD(crop, unit), 200, 200},  // no limit
        {FIELD(trim, left), -5, -5},    // no limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field.name << " = " << c.value);
        PrinterSettings r = defaults_;
        c.field.set(r, c.value);
        settings_Validate(r);
        // Looks at the changed field alone, since validation may adjust others with it. Image
        // color 3 with the default TIFF compression 2, for example, also turns the compression
        // into 3, as the next test shows.
        EXPECT_EQ(c.field.get(r), c.expected);
    }
}

TEST_F(SettingsRecordTest, ValidationFitsCompressionAndColorToTheFormat) {
    struct Case {
        int32_t format;
        uint32_t color;
        uint8_t compression;
        int32_t expectedFormat;
        uint32_t expectedColor;
        uint8_t expectedCompression;
    };
    // Each value is first made valid by itself, then the three are fitted together. Row {9, 7, 2}
    // shows it: format 9 becomes 1, color 7 becomes 3, and TIFF in color 3 turns compression 2
    // into 3. The order matters for {0, 1, 9}: compression 9 becomes 0, which BMP accepts, whereas
    // the known but unsuitable 3 becomes 20.
    const std::vector<Case> cases = {
        // JPEG has no monochrome or palette form.
        {2, 0, 5, 2, 3, 5},
        {2, 1, 5, 2, 3, 5},
        {2, 2, 5, 2, 2, 5},
        // TIFF by color mode.
        {1, 0, 5, 1, 0, 2},
        {1, 0, 1, 1, 0, 1},
        {1, 2, 1, 1, 2, 3},
        {1, 1, 2, 1, 1, 3},
        {1, 1, 5, 1, 1, 3},
        {1, 1, 20, 1, 1, 20},
        {1, 3, 2, 1, 3, 3},
        {1, 3, 1, 1, 3, 3},
        {1, 3, 5, 1, 3, 5},
        {1, 3, 4, 1, 3, 4},
        // An unknown compression becomes none before the format rules.
        {1, 3, 9, 1, 3, 0},
        {0, 1, 9, 0, 1, 0},
        // BMP palette images: none or RLE8.
        {0, 1, 3, 0, 1, 20},
        {0, 2, 5, 0, 2, 20},
        {0, 1, 0, 0, 1, 0},
        {0, 1, 20, 0, 1, 20},
        {0, 3, 2, 0, 3, 2},
        {0, 0, 4, 0, 0, 4},
        // An unknown format becomes TIFF, then the TIFF rules apply.
        {9, 0, 5, 1, 0, 2},
        {9, 7, 2, 1, 3, 3},
    };
    for (const Case& c : cases) {
        // The compression is widened to int because a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", color " << c.color << ", compression "
                                        << int{c.compression});
        PrinterSettings r = defaults_;
        r.image.fileformat = c.format;
        r.image.imagecolor = c.color;
        r.image.compression = c.compression;
        settings_Validate(r);
        EXPECT_EQ(r.image.fileformat, c.expectedFormat);
        EXPECT_EQ(r.image.imagecolor, c.expectedColor);
        EXPECT_EQ(r.image.compression, c.expectedCompression);
    }
}

TEST_F(SettingsRecordTest, ValidationLimitsScaleFactorsOfTypeOne) {
    // Ordered comparisons with NaN are false, so a simple "less than 1" check would let it
    // through. The row with NaN expects 1.0, the same as for a factor that is too small.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t type;
        float horizontal;
        float vertical;
        float expectedHorizontal;
        float expectedVertical;
    };
    // For type 1 each factor is held between 1.0 and 3.0 independently of the other; types 0 and 2
    // keep even 9.0.
    const std::vector<Case> cases = {
        {1, 0.5f, 4.0f, 1.0f, 3.0f}, {1, 1.5f, 3.0f, 1.5f, 3.0f}, {1, nan, -2.0f, 1.0f, 1.0f},
        {2, 0.5f, 4.0f, 0.5f, 4.0f}, {0, 0.5f, 9.0f, 0.5f, 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ": " << c.horizontal << " x " << c.vertical);
        PrinterSettings r = defaults_;
        r.scale.type = c.type;
        r.scale.horizontal = c.horizontal;
        r.scale.vertical = c.vertical;
        settings_Validate(r);
        EXPECT_EQ(r.scale.horizontal, c.expectedHorizontal);
        EXPECT_EQ(r.scale.vertical, c.expectedVertical);
    }
}

TEST_F(SettingsRecordTest, ValidationCutsTextsAndNamesTheTextFile) {
    // Three characters for the drive, 248 letters and the final backslash. Only three more fit
    // below the limit of 255 for a completed name, hence "doc" from "document".
    const std::u16string longFolder = u"C:\\" + std::u16string(248, u'f') + u"\\";  // 252 characters
    struct Case {
        std::u16string file;
        std::u16string expected;
    };
    // A file that ends in a backslash gets the name "document", though not when the text starts
    // with a space. The cut to 256 characters comes before that: the last row has 258 letters and
    // a backslash, loses the backslash in the cut, and so gets no name.
    const std::vector<Case> cases = {
        {u"C:\\out\\", u"C:\\out\\document"},
        {u" C:\\out\\", u" C:\\out\\"},
        {u"C:\\out\\a.txt", u"C:\\out\\a.txt"},
        {u"", u""},
        {u"\\", u"\\document"},
        {longFolder, longFolder + u"doc"},  // cut to 255 characters
        {std::u16string(258, u'x') + u"\\", std::u16string(256, u'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.file.substr(0, 20)));
        PrinterSettings r = defaults_;
        util_CopyString(r.text.file, SETTINGS_TEXT_BUFFER, c.file.c_str());
        settings_Validate(r);
        EXPECT_EQ(Utf8(r.text.file), Utf8(c.expected));
    }

    PrinterSettings r = defaults_;
    // The name is terminated at index 259, beyond the limit, while the parameters have no
    // terminator at all. Validation must therefore write the end itself, and reading either one as
    // a string is sound only afterwards.
    std::fill(std::begin(r.application.name), std::end(r.application.name), u'n');
    r.application.name[259] = 0;
    std::fill(std::begin(r.application.parameters), std::end(r.application.parameters), u'p');
    settings_Validate(r);
    EXPECT_EQ(std::u16string(r.application.name), std::u16string(256, u'n'));
    EXPECT_EQ(std::u16string(r.application.parameters), std::u16string(256, u'p'));
}

TEST_F(SettingsRecordTest, ValidationEndsUnterminatedListsWithinTheirBuffers) {
    PrinterSettings r = defaults_;
    std::fill(std::begin(r.save.folder), std::end(r.save.folder), u'f');
    std::fill(std::begin(r.save.basefilename), std::end(r.save.basefilename), u'b');
    std::fill(std::begin(r.docuname.unwantedstrings), std::end(r.docuname.unwantedstrings), u'u');
    settings_Validate(r);
    EXPECT_EQ(std::u16string(r.save.folder), std::u16string(400, u'f'));
    // A list needs a second zero after the one that ends its last entry. The string comparison
    // proves the zero at index 400; this one closes the list. The unwanted strings follow the same
    // pattern at 260 and 261.
    EXPECT_EQ(r.save.folder[401], 0);
    EXPECT_EQ(std::u16string(r.save.basefilename), std::u16string(400, u'b'));
    EXPECT_EQ(r.save.basefilename[401], 0);
    EXPECT_EQ(std::u16string(r.docuname.unwantedstrings), std::u16string(260, u'u'));
    EXPECT_EQ(r.docuname.unwantedstrings[261], 0);
    // Nothing else was touched.
    PrinterSettings expected = defaults_;
    // The three lists are copied whole, including what lies behind their terminators, so the byte
    // comparison can fail only over a change elsewhere in the record.
    std::memcpy(expected.save.folder, r.save.folder, sizeof(r.save.folder));
    std::memcpy(expected.save.basefilename, r.save.basefilename, sizeof(r.save.basefilename));
    std::memcpy(expected.docuname.unwantedstrings, r.docuname.unwantedstrings,
                sizeof(r.docuname.unwantedstrings));
    EXPECT_EQ(std::memcmp(&expected, &r, sizeof(PrinterSettings)), 0);
}

TEST_F(SettingsRecordTest, ValidationMakesAClearedCompanionMonochrome) {
    struct Case {
        uint32_t flag;
        int32_t format;
        uint32_t color;
        uint8_t compression;
        uint8_t pagetype;
        int32_t expectedFormat;
        uint32_t expectedColor;
        uint8_t expectedCompression;
        uint8_t expectedPagetype;
    };
    // Flag 0 forces color 0 and then a compression that suits it. In the first row format 2 has no
    // monochrome form, so it becomes 1, compression 5 becomes 2 and the page type returns to 0.
    // Where the format can stay, the page type stays too, and so does a suitable compression such
    // as 3.
    const std::vector<Case> cases = {
        {0, 2, 3, 5, 1, 1, 0, 2, 0},  // JPEG becomes TIFF with CCITT G4
        {0, 1, 3, 5, 1, 1, 0, 2, 1},  // TIFF with JPEG compression
        {0, 1, 2, 3, 2, 1, 0, 3, 2}, {0, 0, 3, 0, 1, 0, 0, 0, 1},
        {1, 2, 3, 5, 1, 2, 3, 5, 1},  // a set flag leaves it alone
        {7, 1, 2, 5, 1, 1, 2, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << ", format " << c.format);
        CompanionSettings companion{};
        companion.flag = c.flag;
        companion.image.fileformat = c.format;
        companion.image.imagecolor = c.color;
        companion.image.compression = c.compression;
        companion.image.pagetype = c.pagetype;
        // Within the limit of 100 and different from the default 75, so both a clamp and a reset
        // would be noticed.
        companion.image.qfactor = 90;
        PrinterSettings r = defaults_;
        // A combination that validation accepts unchanged, and a colored one, so a monochrome rule
        // applied to the record instead of the companion would show in the checks at the end.
        r.image.fileformat = 2;
        r.image.imagecolor = 3;
        r.image.compression = 5;
        r.image.pagetype = 1;
        settings_Validate(r, &companion);
        EXPECT_EQ(companion.flag, c.flag);
        EXPECT_EQ(companion.image.fileformat, c.expectedFormat);
        EXPECT_EQ(companion.image.imagecolor, c.expectedColor);
        EXPECT_EQ(companion.image.compression, c.expectedCompression);
        EXPECT_EQ(companion.image.pagetype, c.expectedPagetype);
        EXPECT_EQ(companion.image.qfactor, 90);
        // The record itself keeps its own (valid) image settings.
        EXPECT_EQ(r.image.fileformat, 2);
        EXPECT_EQ(r.image.imagecolor, 3u);
        EXPECT_EQ(r.image.compression, 5);
        EXPECT_EQ(r.image.pagetype, 1);
    }
}

}  // namespace

/*
 * Checks the helpers that settle which name a print document gets: a default for an empty name,
 * tests for emptiness and quotes, and the clean-up that a printer's settings ask for. The clean-up
 * takes the settings and the document's name and writes to a buffer of the caller; its result says
 * whether unwanted pieces were processed, not whether the name changed. Most cases sit in tables
 * that pair an input with its expected outcome.
 */
#include "common/util_docname.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/util_text.h"
#include "settings/settings_record.h"
#include "tests/support/sim_machine_test.h"

namespace {

using testsupport::Utf8;

TEST(DocumentName, DefaultNameEmptinessAndQuotes) {
    char16_t name[UTIL_TEXT_CAPACITY] = {};
    util_DefaultDocumentName(name);
    EXPECT_EQ(std::u16string(name), u"document");
    util_CopyString(name, UTIL_TEXT_CAPACITY, u"Report");
    util_DefaultDocumentName(name);
    EXPECT_EQ(std::u16string(name), u"Report");
    // Null is accepted and ignored; the test passes if the call returns.
    util_DefaultDocumentName(nullptr);

    struct Case {
        const char16_t* text;
        bool nonEmpty;
        bool quoted;
    };
    // A quoted text needs two quotes, one at either end. The pair with nothing between them
    // counts, a single quote does not, although it is both first and last character.
    const std::vector<Case> cases = {
        {u"\"a\"", true, true}, {u"\"\"", true, true}, {u"\"", true, false}, {u"\"a", true, false},
        {u"a\"", true, false},  {u"a", true, false},   {u"", false, false},  {nullptr, false, false},
    };
    for (const Case& c : cases) {
        // Null needs its own label, as it cannot be converted to text.
        SCOPED_TRACE(c.text == nullptr ? "null" : Utf8(c.text));
        EXPECT_EQ(util_IsNonEmpty(c.text), c.nonEmpty);
        EXPECT_EQ(util_IsQuoted(c.text), c.quoted);
    }
}

struct CleanCase {
    const char* name;
    int32_t removepath;
    int32_t removestrings;
    std::u16string unwanted;
    std::u16string document;
    bool result;
    std::u16string output;
};

class CleanDocumentNameTest : public testsupport::SimMachineTest {};

// Outer blanks of a piece are dropped unless it is quoted or is a single blank: "  - " removes
// just the dash and leaves "a  b", while the quoted form also takes the blanks and leaves "abc".
// The path goes first, then the pieces in any letter case, then the blanks at the ends of the
// name: "Draft - x.txt" becomes " x" and then "x".
TEST_F(CleanDocumentNameTest, AppliesTheDocunameSettings) {
    const std::vector<CleanCase> cases = {
        {"path removed only", 1, 0, u"x", u"C:\\docs\\report.doc", false, u"report.doc"},
        {"nothing to do", 0, 0, u"x", u"C:\\docs\\report.doc", false, u"C:\\docs\\report.doc"},
        {"no pieces", 0, 1, u"", u"report.doc", false, u"report.doc"},
        {"empty name", 0, 1, u"x", u"", false, u""},
        {"pieces removed and trimmed", 0, 1, u"  Microsoft Word - ;.doc ", u"Microsoft Word - Report.doc",
         true, u"Report"},
        {"any letter case", 0, 1, u"DRAFT", u"my draft Draft file", true, u"my   file"},
        {"quotes keep spaces", 0, 1, u"\" - \"", u"a - b - c", true, u"abc"},
        {"spaces around a piece go", 0, 1, u"x;  - ;y", u"a - b", true, u"a  b"},
        {"one space removes every space", 0, 1, u"x; ;y", u"a x b y c", true, u"abc"},
        {"empty pieces skipped", 0, 1, u";;\"\";b", u"abc", true, u"ac"},
        {"path and pieces", 1, 1, u"draft -;.TXT", u"C:\\a\\Draft - x.txt", true, u"x"},
        {"pieces may empty the name", 0, 1, u"report", u"  Report  ", true, u""},
    };
    for (const CleanCase& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterSettings settings{};
        settings.docuname.removepath = c.removepath;
        settings.docuname.removestrings = c.removestrings;
        util_CopyString(settings.docuname.unwantedstrings, SETTINGS_TEXT_BUFFER, c.unwanted.c_str());
        // The mark shows that the buffer is really written, even when the expected name is empty.
        char16_t output[UTIL_TEXT_CAPACITY] = {u'#', 0};
        EXPECT_EQ(util_CleanDocumentName(settings, c.document.c_str(), output), c.result);
        EXPECT_EQ(Utf8(output), Utf8(c.output));
    }
}

// The unwanted "b" stands behind 300 other characters, so the result is true although the output
// shows just the first 259 of them.
TEST_F(CleanDocumentNameTest, LongNamesAndMissingBuffers) {
    PrinterSettings settings{};
    settings.docuname.removestrings = 1;
    util_CopyString(settings.docuname.unwantedstrings, SETTINGS_TEXT_BUFFER, u"b");
    const std::u16string name = std::u16string(300, u'a') + u"b";
    char16_t output[UTIL_TEXT_CAPACITY];
    EXPECT_TRUE(util_CleanDocumentName(settings, name.c_str(), output));
    EXPECT_EQ(std::u16string(output), std::u16string(259, u'a'));

    EXPECT_FALSE(util_CleanDocumentName(settings, u"x", nullptr));
    output[0] = u'#';
    // Without a document name the output is still emptied, so a caller that ignores the result
    // finds no old text.
    EXPECT_FALSE(util_CleanDocumentName(settings, nullptr, output));
    EXPECT_EQ(output[0], 0);
}

}  // namespace

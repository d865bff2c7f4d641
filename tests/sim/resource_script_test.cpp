/*
 * Checks ParseResourceScript, which turns the text of a resource script into DialogTemplate
 * values, from both sides. One test feeds it a script with two dialogs and compares the stored
 * fields, defaults included; the other feeds it broken scripts and compares the exact error text.
 * The tests share no state: each parse gets its own output vector and error string.
 */
#include "platform/sim/ui/resource_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/encoding.h"
#include "platform/ui_constants.h"

namespace {

using plat::sim::DialogTemplate;
using plat::sim::ParseResourceScript;

TEST(ResourceScript, ReadsDialogsAsTheResourceCompilerStoresThem) {
    // The C++ escapes are undone first, so the parser sees a backslash followed by n inside the
    // control text, and doubled quotes inside the caption.
    const std::string script =
        "#include <windows.h>\n"
        "// a comment\n"
        "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n"
        "7 DIALOGEX 1, 2, 30, 0x28\n"
        "STYLE DS_MODALFRAME | (WS_POPUP | WS_SYSMENU)\n"
        "CAPTION \"Say \"\"hi\"\"\"\n"
        "FONT 8, \"MS Sans Serif\", 0, 0, 0x1\n"
        "BEGIN\n"
        "    CONTROL \"a\\nb && c\", -1, \"Static\",\n"
        "            SS_CENTER, 5, 6, 7, 8 /* continued */\n"
        "    CONTROL \"\", 1002, \"Edit\", WS_TABSTOP | ES_AUTOHSCROLL, 9, 10, 11, 12, 0x200\n"
        "END\n"
        "8 DIALOGEX 0, 0, 10, 10\n"
        "{\n"
        "}\n";
    std::vector<DialogTemplate> dialogs;
    std::string error;
    ASSERT_TRUE(ParseResourceScript(script, &dialogs, &error)) << error;
    // The include, comment and LANGUAGE lines yield no dialog. ASSERT ends the test here on a
    // wrong count, since dialogs[0] and dialogs[1] are indexed below.
    ASSERT_EQ(dialogs.size(), 2u);
    const DialogTemplate& d = dialogs[0];
    EXPECT_EQ(d.id, 7);
    // The height is written as 0x28 in the script, so 40 here shows that hexadecimal numbers are
    // read.
    EXPECT_EQ((std::vector<int32_t>{d.x, d.y, d.cx, d.cy}), (std::vector<int32_t>{1, 2, 30, 40}));
    // A caption adds WS_CAPTION and a font DS_SETFONT.
    EXPECT_EQ(d.style,
              plat::DS_MODALFRAME | plat::WS_POPUP | plat::WS_SYSMENU | plat::WS_CAPTION | plat::DS_SETFONT);
    EXPECT_EQ(plat::sim::ToUtf8(d.caption), "Say \"hi\"");
    EXPECT_EQ(d.fontSize, 8);
    EXPECT_EQ(plat::sim::ToUtf8(d.fontName), "MS Sans Serif");
    ASSERT_EQ(d.controls.size(), 2u);
    // The backslash and n have become one newline, while && stays doubled in the stored text.
    EXPECT_EQ(plat::sim::ToUtf8(d.controls[0].text), "a\nb && c");
    EXPECT_EQ(d.controls[0].id, -1);
    EXPECT_EQ(plat::sim::ToUtf8(d.controls[0].className), "Static");
    // Controls are children and visible whatever their style says.
    EXPECT_EQ(d.controls[0].style, plat::SS_CENTER | plat::WS_CHILD | plat::WS_VISIBLE);
    EXPECT_EQ((std::vector<int32_t>{d.controls[1].x, d.controls[1].y, d.controls[1].cx, d.controls[1].cy}),
              (std::vector<int32_t>{9, 10, 11, 12}));
    // The extended style is the optional number after the four coordinates.
    EXPECT_EQ(d.controls[1].exStyle, 0x200u);
    // Without STYLE the resource compiler's default.
    EXPECT_EQ(dialogs[1].style, plat::WS_POPUP | plat::WS_BORDER | plat::WS_SYSMENU);
    // The second dialog is delimited by braces, which stand for BEGIN and END.
    EXPECT_TRUE(dialogs[1].controls.empty());
}

TEST(ResourceScript, RefusesWhatItDoesNotReadWithTheLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1 DIALOGEX 0, 0, 1, 1\nSTYLE WS_POPUP | WS_FANCY\nBEGIN\nEND\n",
         "line 2: expected a known style name (unknown name WS_FANCY)"},
        {"1 DIALOGEX 0, 0, 1, 1\nBEGIN\n  LTEXT \"x\", -1, 0, 0, 1, 1\nEND\n",
         "line 3: expected CONTROL (controls are written as generic CONTROL statements)"},
        {"1 DIALOGEX 0, 0, 1, 1\nBEGIN\n  CONTROL \"x\", -1, \"Static\", 0, 0, 0, 1, 1\n",
         "line 4: expected END"},
        {"1 DIALOGEX 0, 0, 1, 1\nCAPTION \"open\nBEGIN\nEND\n", "line 2: expected the end of the text"},
        {"1 STRINGTABLE\nBEGIN\nEND\n", "line 1: expected DIALOGEX (the only kind of resource read here)"},
        {"1 DIALOGEX 0, 0, 1\nBEGIN\nEND\n", "line 2: expected \",\""},
        {"DIALOGEX 0, 0, 1, 1\n", "line 1: expected a resource number"},
    };
    for (const auto& [script, reason] : cases) {
        // Adds the script to any failure message, as all cases share the same checks.
        SCOPED_TRACE(script);
        std::vector<DialogTemplate> dialogs;
        std::string error;
        EXPECT_FALSE(ParseResourceScript(script, &dialogs, &error));
        EXPECT_EQ(error, reason);
        // A dialog broken off halfway, as in the case without END, must not reach the output.
        EXPECT_TRUE(dialogs.empty());
    }
}

}  // namespace

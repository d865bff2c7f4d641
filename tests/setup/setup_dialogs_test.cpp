/*
 * Drives the setup's dialogs and the uninstaller's progress dialog on the simulated windowing
 * layer and checks what they show, return and write into setup_Config. The config dialog is tested
 * in two ways: opened modeless and worked through its controls, or run modal with an answers
 * script that presses the buttons. The dialog procedures read and write the global printer table
 * directly, so rows are set before a dialog opens and set again between cases. What the simulation
 * drew, did or refused is read back from ui.log.
 */
#include "setup/setup_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/util_text.h"
#include "platform/constants.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/ui/resource_script.h"
#include "platform/ui_constants.h"
#include "setup/setup_config.h"
#include "setup/setup_entry.h"
#include "tests/install/install_fixture.h"
#include "uninstall/uninst_dialogs.h"

namespace {

using installtest::Utf16;
using installtest::Utf8;

// Dialogs of the installer on a fresh machine, with the printer table's rows 0 and 24 filled in and the
// answers script of each test in DORVO_ANSWERS.
class SetupDialogTest : public installtest::InstallTest {
  protected:
    // The base fixture goes first, so that the values written here are the ones the test sees. The
    // status dialog handle and the environment variable are process-wide and could still hold what
    // an earlier test left.
    void SetUp() override {
        installtest::InstallTest::SetUp();
        setup_StatusDialog = nullptr;
        util_CopyString(setup_Config.product, UTIL_TEXT_CAPACITY, u"Ombra Image Printer");
        SetRow(0, 1, u"Ombra BW", 300);
        SetRow(SETUP_FIRST_COLOR_ROW, 1, u"Ombra Color", 200);
        unsetenv("DORVO_ANSWERS");
    }
    // Undoes this class's settings before the base fixture takes down its own, the reverse of
    // SetUp. A handle left in setup_StatusDialog would name a window of a test that is over.
    void TearDown() override {
        unsetenv("DORVO_ANSWERS");
        setup_StatusDialog = nullptr;
        installtest::InstallTest::TearDown();
    }

    // Fills only the install flag, the name and the resolution, the same for both axes; the row's
    // other fields keep their values.
    static void SetRow(int row, int32_t install, const char16_t* name, int32_t dpi) {
        PrinterEntry& entry = setup_Config.printers[row];
        entry.install = install;
        util_CopyString(entry.printerName, UTIL_TEXT_CAPACITY, name);
        entry.dpiX = entry.dpiY = dpi;
    }
    static std::string Name(int row) { return Utf8(setup_Config.printers[row].printerName); }

    void Answer(const std::string& script) {
        const std::string path = machineFolder() + "/answers.txt";
        // The temporary stream is destroyed at the end of this statement, so the script is written
        // out and closed before a dialog can read it. Opening it truncates the file, so each call
        // replaces the previous script, and an empty script leaves an empty file.
        std::ofstream(path) << script;
        setenv("DORVO_ANSWERS", path.c_str(), 1);
    }
    // Returns the whole log, so a test that runs several dialogs finds the lines of all of them in
    // one text.
    std::string UiLog() {
        std::string log;
        plat::sim::ReadHostFile(machineFolder() + "/ui.log", &log);
        return log;
    }

    static plat::Windowing& windows() { return plat::windowing(); }
    // Dialog 103 made modeless (its template is not visible, so nobody answers it): the test acts on it as
    // a user would, through the controls.
    static plat::Handle OpenConfig() {
        // The caller owns the returned window and destroys it. The check below is not fatal: after
        // a failure the test goes on with a null handle.
        plat::Handle dialog = windows().CreateDialogParamW(
            nullptr, plat::MAKEINTRESOURCEW(SETUP_DIALOG_CONFIG), nullptr, &setup_ConfigDlgProc, 0);
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    static std::string ItemText(plat::Handle dialog, int32_t id) {
        // The zeroed buffer makes a control without text read as an empty string.
        char16_t text[UTIL_TEXT_CAPACITY] = {};
        windows().GetDlgItemTextW(dialog, id, text, UTIL_TEXT_CAPACITY);
        return Utf8(text);
    }
    static bool Enabled(plat::Handle dialog, int32_t id) {
        return windows().IsWindowEnabled(windows().GetDlgItem(dialog, id));
    }
    // A click on a check box or a button.
    static void Click(plat::Handle dialog, int32_t id) {
        // The message is sent, not posted, so the dialog procedure has already dealt with the
        // click when this returns and the test can check the effect at once.
        windows().SendDlgItemMessageW(dialog, id, plat::BM_CLICK, 0, 0);
    }
    static void Type(plat::Handle dialog, int32_t id, const std::u16string& text) {
        // Replaces the whole text instead of adding to it. For an edit control this also raises
        // EN_CHANGE, which is how the dialog learns of the new name.
        windows().SetDlgItemTextW(dialog, id, text.c_str());
    }
    static bool Ticked(plat::Handle dialog, int32_t id) {
        return windows().IsDlgButtonChecked(dialog, id) == plat::BST_CHECKED;
    }
    static int Selection(plat::Handle dialog, int32_t id) {
        // The index counts from 0 in list order; with no entry selected the message answers
        // CB_ERR, which is -1.
        return static_cast<int>(windows().SendDlgItemMessageW(dialog, id, plat::CB_GETCURSEL, 0, 0));
    }
    static plat::INT_PTR RunConfig(plat::Handle owner = nullptr) {
        // Returns only when the dialog has ended, so Answer must be called first unless the
        // default button is wanted.
        return windows().DialogBoxParamW(nullptr, plat::MAKEINTRESOURCEW(SETUP_DIALOG_CONFIG), owner,
                                         &setup_ConfigDlgProc, 0);
    }
};

// The templates compiled into the program (the contract test checks their controls on both builds).
TEST_F(SetupDialogTest, TemplatesUseTheDialogFont) {
    for (int32_t id : {UNINST_DIALOG_PROGRESS, SETUP_DIALOG_STATUS, SETUP_DIALOG_CONFIG, SETUP_DIALOG_TIPS}) {
        const plat::sim::DialogTemplate* found = plat::sim::FindDialogTemplate(id);
        ASSERT_NE(found, nullptr) << id;
        EXPECT_EQ(Utf8(found->fontName), "MS Sans Serif") << id;
        EXPECT_EQ(found->fontSize, 8) << id;
    }
    // Comparing with an empty list, rather than testing for emptiness, prints the errors
    // themselves when this fails.
    EXPECT_EQ(plat::sim::ResourceScriptErrors(), std::vector<std::string>{});
}

TEST_F(SetupDialogTest, ConfigDialogShowsRowsZeroAndTwentyFour) {
    // The table must be complete before OpenConfig, because the dialog fills its controls from it
    // while it is being created.
    setup_Config.allusers = 1;
    SetRow(SETUP_FIRST_COLOR_ROW, 0, u"Ombra Color", 600);  // not a choice: the first entry is selected
    setup_Config.printers[0].dpiX = setup_Config.printers[0].dpiY = 150;
    plat::Handle dialog = OpenConfig();

    char16_t title[UTIL_TEXT_CAPACITY] = {};
    windows().GetWindowTextW(dialog, title, UTIL_TEXT_CAPACITY);
    EXPECT_EQ(Utf8(title), "Setup-Ombra Image Printer");
    EXPECT_EQ(ItemText(dialog, SETUP_CONFIG_NAME_BW), "Ombra BW");
    EXPECT_EQ(ItemText(dialog, SETUP_CONFIG_NAME_COLOR), "Ombra Color");
    EXPECT_TRUE(Ticked(dialog, SETUP_CONFIG_INSTALL_BW));
    EXPECT_FALSE(Ticked(dialog, SETUP_CONFIG_INSTALL_COLOR));
    EXPECT_TRUE(Ticked(dialog, SETUP_CONFIG_ALL_USERS));
    // The color printer's controls follow its unticked box.
    EXPECT_TRUE(Enabled(dialog, SETUP_CONFIG_NAME_BW));
    EXPECT_TRUE(Enabled(dialog, SETUP_CONFIG_DPI_BW));
    EXPECT_FALSE(Enabled(dialog, SETUP_CONFIG_NAME_COLOR));
    EXPECT_FALSE(Enabled(dialog, SETUP_CONFIG_DPI_COLOR));

    // Both combo boxes offer the same five resolutions in the same order, from fine to coarse; the
    // indexes checked below rest on that order.
    for (int32_t combo : {SETUP_CONFIG_DPI_BW, SETUP_CONFIG_DPI_COLOR}) {
        std::vector<std::string> entries;
        const auto count = windows().SendDlgItemMessageW(dialog, combo, plat::CB_GETCOUNT, 0, 0);
        for (plat::LRESULT i = 0; i < count; ++i) {
            char16_t entry[32] = {};
            windows().SendDlgItemMessageW(dialog, combo, plat::CB_GETLBTEXT, static_cast<plat::WPARAM>(i),
                                          reinterpret_cast<plat::LPARAM>(entry));
            entries.push_back(Utf8(entry));
        }
        EXPECT_EQ(entries, (std::vector<std::string>{"300 x 300", "200 x 200", "150 x 150", "120 x 120",
                                                     "100 x 100"}));
    }
    // 300, 200 and 150 stand at indexes 0, 1 and 2, so the row's 150 selects entry 2. The color
    // row's 600 matches nothing and falls back to entry 0.
    EXPECT_EQ(Selection(dialog, SETUP_CONFIG_DPI_BW), 2);
    EXPECT_EQ(Selection(dialog, SETUP_CONFIG_DPI_COLOR), 0);
    EXPECT_EQ(ItemText(dialog, SETUP_CONFIG_DPI_BW), "150 x 150");
    windows().DestroyWindow(dialog);
}

// OK is disabled while both printers are selected with names that differ only in letter case (or not at
// all, blanks around them aside); unselecting either enables it again.
TEST_F(SetupDialogTest, OkIsDisabledForTwoSelectedPrintersOfOneName) {
    // The two flags say which boxes stay ticked, the names are typed as given, and okEnabled is
    // the state expected of the OK button.
    struct Case {
        bool bw;
        bool color;
        std::u16string bwName;
        std::u16string colorName;
        bool okEnabled;
    };
    const std::vector<Case> cases = {
        {true, true, u"Ombra", u"Ombra", false},
        {true, true, u"Ombra", u"OMBRA", false},
        {true, true, u"  Ombra ", u"ombra", false},
        {true, true, u"\u00C4rger", u"\u00E4RGER", false},
        {true, true, u"", u"", false},
        {true, true, u"Ombra", u"Ombra 2", true},
        {true, false, u"Ombra", u"ombra", true},
        {false, true, u"Ombra", u"ombra", true},
        {false, false, u"Ombra", u"Ombra", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.bwName) + " / " + Utf8(c.colorName) + (c.bw ? " bw" : "") +
                     (c.color ? " color" : ""));
        plat::Handle dialog = OpenConfig();
        // Both rows are set to install, so both boxes start ticked and one click clears a box.
        if (!c.bw) {
            Click(dialog, SETUP_CONFIG_INSTALL_BW);
        }
        if (!c.color) {
            Click(dialog, SETUP_CONFIG_INSTALL_COLOR);
        }
        // The names go in after the boxes, so the button's state must follow edits as well as
        // clicks. Between the two lines the names are a mix of old and new; only the state after
        // the second counts.
        Type(dialog, SETUP_CONFIG_NAME_BW, c.bwName);
        Type(dialog, SETUP_CONFIG_NAME_COLOR, c.colorName);
        EXPECT_EQ(Enabled(dialog, plat::IDOK), c.okEnabled);
        if (!c.okEnabled) {
            // Every case with a disabled OK has both boxes ticked, so this click clears the color
            // box and the next one ticks it again. The names stay equal throughout, which shows
            // that the clash is worked out anew on each click.
            Click(dialog, SETUP_CONFIG_INSTALL_COLOR);
            EXPECT_TRUE(Enabled(dialog, plat::IDOK)) << "after unselecting the color printer";
            Click(dialog, SETUP_CONFIG_INSTALL_COLOR);
            EXPECT_FALSE(Enabled(dialog, plat::IDOK)) << "after selecting it again";
        }
        windows().DestroyWindow(dialog);
        // The dialog has written names and install flags straight into the table. Without this, a
        // box cleared in one case would open cleared in the next, and the click meant to clear it
        // would tick it.
        SetRow(0, 1, u"Ombra BW", 300);
        SetRow(SETUP_FIRST_COLOR_ROW, 1, u"Ombra Color", 200);
    }
}

TEST_F(SetupDialogTest, NamesAndInstallFlagsAreWrittenAsTheyChangeTheRestOnOk) {
    plat::Handle dialog = OpenConfig();
    // The blanks around the name are dropped before it reaches the table, though no button has
    // been pressed yet.
    Type(dialog, SETUP_CONFIG_NAME_COLOR, u"  New Color  ");
    EXPECT_EQ(Name(SETUP_FIRST_COLOR_ROW), "New Color");
    Click(dialog, SETUP_CONFIG_INSTALL_BW);
    EXPECT_EQ(setup_Config.printers[0].install, 0);
    EXPECT_FALSE(Enabled(dialog, SETUP_CONFIG_NAME_BW));
    // The all-users box and the resolutions wait for OK.
    Click(dialog, SETUP_CONFIG_ALL_USERS);
    // Entry 4 is the last one, 100 x 100. The table still holds 200 below, and gets 100 on both
    // axes only after OK.
    windows().SendDlgItemMessageW(dialog, SETUP_CONFIG_DPI_COLOR, plat::CB_SETCURSEL, 4, 0);
    EXPECT_EQ(setup_Config.allusers, 0);
    EXPECT_EQ(setup_Config.printers[SETUP_FIRST_COLOR_ROW].dpiX, 200);
    // Only the edit's EN_CHANGE is read: another notification of it changes nothing.
    windows().SendMessageW(
        dialog, plat::WM_COMMAND, plat::MAKEWPARAM(SETUP_CONFIG_NAME_BW, 0x0100),
        reinterpret_cast<plat::LPARAM>(windows().GetDlgItem(dialog, SETUP_CONFIG_NAME_BW)));
    EXPECT_EQ(Name(0), "Ombra BW");

    // OK reads the waiting controls in one go. The black and white row's 300 is unchanged, since
    // its combo box still had that entry selected.
    Click(dialog, plat::IDOK);
    EXPECT_EQ(setup_Config.allusers, 1);
    EXPECT_EQ(setup_Config.printers[SETUP_FIRST_COLOR_ROW].dpiX, 100);
    EXPECT_EQ(setup_Config.printers[SETUP_FIRST_COLOR_ROW].dpiY, 100);
    EXPECT_EQ(setup_Config.printers[0].dpiX, 300);
    EXPECT_EQ(setup_Config.printers[0].install, 0);
    EXPECT_EQ(setup_Config.printers[SETUP_FIRST_COLOR_ROW].install, 1);
    windows().DestroyWindow(dialog);
}

// The answers script drives the modal dialog as a user would; its result and the table afterwards.
TEST_F(SetupDialogTest, AnswersScriptDrivesTheConfigDialog) {
    // After the result come the values expected in the table once the dialog has ended. The color
    // resolution is checked on the x axis and the other on the y axis, so both fields are covered.
    struct Case {
        const char* name;
        std::string script;
        plat::INT_PTR result;
        std::string bwName;
        std::string colorName;
        int32_t colorInstall;
        int32_t colorDpi;
        int32_t bwDpi;
        int32_t allusers;
    };
    // A script line names its dialog by number, by the start of its title in any letter case, or
    // by an asterisk for whichever comes up; actions are parted by semicolons. In the first case
    // the quotes keep the semicolon inside the name: "  My BW ; 1 " is typed whole and stored as
    // "My BW ; 1". Control 1015 then sets the color row to 150, and ticking 1004 turns allusers
    // from 0 to 1.
    const std::vector<Case> cases = {
        {"names, a resolution, all users",
         "dialog 103=set 1002 \"  My BW ; 1 \"; set 1003 My Color; "
         "select 1015 150 x 150; tick 1004; press OK\n",
         1, "My BW ; 1", "My Color", 1, 150, 300, 1},
        {"the color printer unselected", "dialog setup-ombra=clear 1001; press 1\n", 1, "Ombra BW",
         "Ombra Color", 0, 200, 300, 0},
        // Text typed into a combo box's edit field leaves no entry selected: the row keeps its resolution.
        {"typed resolutions", "dialog 103=set 1014 100 x 100; set 1015 150 x 150; press OK\n", 1, "Ombra BW",
         "Ombra Color", 1, 200, 300, 0},
        {"typed, then chosen", "dialog 103=set 1014 100 x 100; select 1014 120 X 120; press OK\n", 1,
         "Ombra BW", "Ombra Color", 1, 200, 120, 0},
        // Names typed before Cancel are in the table already; the rest is not read.
        {"cancel", "dialog 103=set 1002 Typed; tick 1004; press Cancel\n", 0, "Typed", "Ombra Color", 1, 200,
         300, 0},
        {"closed", "dialog *=close\n", 0, "Ombra BW", "Ombra Color", 1, 200, 300, 0},
        // A disabled OK cannot be pressed; the default button is disabled too, so the dialog is closed.
        {"OK disabled", "dialog 103=set 1003 OMBRA bw; press OK\n", 0, "Ombra BW", "OMBRA bw", 1, 200, 300,
         0},
        {"no script: the default button", "", 1, "Ombra BW", "Ombra Color", 1, 200, 300, 0},
        {"a line for another dialog", "dialog 105=close\n", 1, "Ombra BW", "Ombra Color", 1, 200, 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Even a cancelled run changes the table, as the "cancel" case shows with its typed name,
        // so every case starts from fresh rows.
        SetRow(0, 1, u"Ombra BW", 300);
        SetRow(SETUP_FIRST_COLOR_ROW, 1, u"Ombra Color", 200);
        setup_Config.allusers = 0;
        Answer(c.script);
        // The result is 1 when the dialog ends through OK and 0 when it is cancelled or closed.
        EXPECT_EQ(RunConfig(), c.result);
        EXPECT_EQ(Name(0), c.bwName);
        EXPECT_EQ(Name(SETUP_FIRST_COLOR_ROW), c.colorName);
        EXPECT_EQ(setup_Config.printers[SETUP_FIRST_COLOR_ROW].install, c.colorInstall);
        EXPECT_EQ(setup_Config.printers[SETUP_FIRST_COLOR_ROW].dpiX, c.colorDpi);
        EXPECT_EQ(setup_Config.printers[0].dpiY, c.bwDpi);
        EXPECT_EQ(setup_Config.allusers, c.allusers);
    }
    // The dialog is pictured in ui.log, with what was done to it and its result.
    const std::string log = UiLog();
    // The log now holds the pictures of all the cases above, so each search is met by whichever
    // case wrote the line.
    EXPECT_NE(log.find("Dialog 103 \"Setup-Ombra Image Printer\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  check  1000  [x] \"Install it\"\n"), std::string::npos);
    EXPECT_NE(
        log.find(
            "  combo  1015  [200 x 200] of: 300 x 300 | 200 x 200 | 150 x 150 | 120 x 120 | 100 x 100\n"),
        std::string::npos);
    EXPECT_NE(log.find("  button 1     <OK> (default)\n"), std::string::npos);
    // Comes from the "OK disabled" case: "OMBRA bw" equals "Ombra BW" apart from letter case, so
    // the button is off and the press is turned down.
    EXPECT_NE(log.find("Dialog 103: press OK refused: control 1 is disabled (script)"), std::string::npos);
    EXPECT_NE(log.find("Dialog 103: close (default)"), std::string::npos);
    EXPECT_NE(log.find("Dialog 103 \"Setup-Ombra Image Printer\" -> 1\n"), std::string::npos);
}

// Each faulty action is logged with its reason and the script goes on with the next one. The
// closing Cancel still takes effect, which gives the result 0.
TEST_F(SetupDialogTest, ScriptMistakesAreReportedAndSkipped) {
    // The mistakes in order: an entry missing from the list, text for a check box, a tick for an
    // edit field, a button that does not exist and an action that is not known.
    Answer("dialog 103=select 1014 600 x 600; set 1000 x; tick 1002; press Later; jump; press Cancel\n");
    EXPECT_EQ(RunConfig(), 0);
    const std::string log = UiLog();
    for (const char* refusal :
         {"select 1014 600 x 600 refused: combo box 1014 has no entry \"600 x 600\"",
          "set 1000 x refused: control 1000 takes no text",
          "tick 1002 refused: control 1002 is not a check box",
          "press Later refused: the dialog has no control Later", "jump refused: unknown action"}) {
        EXPECT_NE(log.find(refusal), std::string::npos) << refusal << "\n" << log;
    }
    EXPECT_EQ(setup_Config.printers[0].dpiX, 300);
}

// The modal dialog's owner takes no input while it is up (from its display on, after WM_INITDIALOG).
TEST_F(SetupDialogTest, ConfigDialogDisablesItsOwnerWhileItRuns) {
    // These are static because a member function of a local class can use the enclosing function's
    // static variables but not its automatic ones. The flag starts as true, so the check fails if
    // no command ever reaches the probe.
    static plat::Handle owner = nullptr;
    static bool ownerEnabledInside = true;
    owner = windows().CreateWindowExW(0, u"Static", u"owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                      nullptr);
    ASSERT_NE(owner, nullptr);
    Answer("dialog 103=press OK\n");
    // Stands in for the dialog procedure: it notes the owner's state and passes every message on,
    // so the dialog behaves as usual. Each WM_COMMAND overwrites the flag, so a command raised
    // while the controls are being filled, with the owner still enabled, does not matter; the last
    // one, from pressing OK, decides.
    struct Probe {
        static plat::INT_PTR Procedure(plat::Handle dialog, uint32_t message, plat::WPARAM wParam,
                                       plat::LPARAM lParam) {
            if (message == plat::WM_COMMAND) {
                ownerEnabledInside = plat::windowing().IsWindowEnabled(owner);
            }
            return setup_ConfigDlgProc(dialog, message, wParam, lParam);
        }
    };
    EXPECT_EQ(windows().DialogBoxParamW(nullptr, plat::MAKEINTRESOURCEW(SETUP_DIALOG_CONFIG), owner,
                                        &Probe::Procedure, 0),
              1);
    EXPECT_FALSE(ownerEnabledInside);
    // The owner has to be enabled again once the dialog has ended, or it would stay dead to input.
    EXPECT_TRUE(windows().IsWindowEnabled(owner));
    // An owner that is no window fails the dialog; a template that does not exist too.
    EXPECT_EQ(RunConfig(reinterpret_cast<plat::Handle>(0x1234)), 0);
    // The two failures differ in their result: 0 for a bad owner handle, -1 for a missing
    // template, where the last error also tells the reason.
    EXPECT_EQ(
        windows().DialogBoxParamW(nullptr, plat::MAKEINTRESOURCEW(104), nullptr, &setup_ConfigDlgProc, 0),
        -1);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(SetupDialogTest, StatusDialogRefusesToCloseAndShowsTheStatus) {
    plat::Handle dialog = windows().CreateDialogParamW(nullptr, plat::MAKEINTRESOURCEW(SETUP_DIALOG_STATUS),
                                                       nullptr, &setup_StatusDlgProc, 0);
    ASSERT_NE(dialog, nullptr);
    char16_t title[UTIL_TEXT_CAPACITY] = {};
    windows().GetWindowTextW(dialog, title, UTIL_TEXT_CAPACITY);
    EXPECT_EQ(Utf8(title), "Setup - Ombra Image Printer");
    EXPECT_TRUE(windows().IsWindowVisible(dialog));

    // The dialog stays both alive and visible, so the close request is neither carried out nor
    // turned into hiding.
    windows().SendMessageW(dialog, plat::WM_CLOSE, 0, 0);
    EXPECT_TRUE(windows().IsWindow(dialog));
    EXPECT_TRUE(windows().IsWindowVisible(dialog));

    // setup_SetStatus writes the status line only while there is a dialog and showstatusdialog is set.
    setup_SetStatus(u"ignored: no status dialog");
    // The handle is assigned by hand, since setup_SetStatus finds the dialog through this global
    // and not through a parameter.
    setup_StatusDialog = dialog;
    setup_Config.showstatusdialog = 0;
    setup_SetStatus(u"ignored: switched off");
    // One check covers both ignored calls: had either written its text, the line would not be
    // empty.
    EXPECT_EQ(ItemText(dialog, SETUP_STATUS_LINE), "");
    setup_Config.showstatusdialog = 1;
    setup_SetStatus(u"Copying files...");
    EXPECT_EQ(ItemText(dialog, SETUP_STATUS_LINE), "Copying files...");

    // Refusing WM_CLOSE does not stop the program itself from taking the dialog down;
    // DestroyWindow still works and is logged as closed.
    EXPECT_TRUE(windows().DestroyWindow(dialog));
    EXPECT_FALSE(windows().IsWindow(dialog));
    const std::string log = UiLog();
    EXPECT_NE(log.find("Dialog 102 \"Setup - Ombra Image Printer\" (modeless)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Dialog 102: 1004 \"Copying files...\"\n"), std::string::npos);
    // Here npos is the wanted outcome: neither ignored text may have left a trace in the log.
    EXPECT_EQ(log.find("ignored"), std::string::npos);
    EXPECT_NE(log.find("Dialog 102 \"Setup - Ombra Image Printer\" closed\n"), std::string::npos);
}

TEST_F(SetupDialogTest, TipsDialogEndsWithOkOrClosing) {
    // The three ways out are OK with 1, closing with 0, and an empty script, where the default
    // button is pressed and gives 1. The second script picks the dialog by its title instead of
    // its number.
    const std::vector<std::pair<std::string, plat::INT_PTR>> cases = {
        {"dialog 105=press OK\n", 1}, {"dialog Tips for Terminal=close\n", 0}, {"", 1}};
    for (const auto& [script, result] : cases) {
        SCOPED_TRACE(script);
        Answer(script);
        EXPECT_EQ(windows().DialogBoxParamW(nullptr, plat::MAKEINTRESOURCEW(SETUP_DIALOG_TIPS), nullptr,
                                            &setup_TipsDlgProc, 0),
                  result);
    }
}

// The uninstaller's progress dialog has no close box and no Cancel button: closing it changes nothing.
TEST_F(SetupDialogTest, ProgressDialogCannotBeClosed) {
    plat::Handle dialog = windows().CreateDialogParamW(
        nullptr, plat::MAKEINTRESOURCEW(UNINST_DIALOG_PROGRESS), nullptr, &uninst_ProgressDlgProc, 0);
    ASSERT_NE(dialog, nullptr);
    // The procedure is called directly here. Returning 1 from WM_INITDIALOG leaves it to the
    // dialog manager to set the first focus.
    EXPECT_EQ(uninst_ProgressDlgProc(dialog, plat::WM_INITDIALOG, 0, 0), 1);
    EXPECT_FALSE(windows().IsWindowVisible(dialog));
    // The dialog is created hidden, so it is shown first; otherwise the visibility check at the
    // end could not tell whether the close had hidden it.
    windows().ShowWindow(dialog, plat::SW_SHOWNORMAL);
    windows().SendMessageW(dialog, plat::WM_CLOSE, 0, 0);
    // The dialog manager answers the close with a Cancel command, which nothing handles.
    plat::MSG message{};
    // The Cancel command is posted to the queue rather than sent, so it must be fetched before it
    // can act. GetMessageW returns 1 for an ordinary message and 0 for WM_QUIT.
    ASSERT_EQ(windows().GetMessageW(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.message, plat::WM_COMMAND);
    EXPECT_EQ(plat::LOWORD(message.wParam), plat::IDCANCEL);
    // Hands the fetched command to the dialog as a message loop would. Only after this do the next
    // two checks prove that Cancel has no effect.
    EXPECT_TRUE(windows().IsDialogMessageW(dialog, &message));
    EXPECT_TRUE(windows().IsWindow(dialog));
    EXPECT_TRUE(windows().IsWindowVisible(dialog));
    windows().DestroyWindow(dialog);
}

}  // namespace

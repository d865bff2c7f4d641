// The dialog templates as the programs see them, and the control behaviour their procedures rely on, the
// same on Windows (the resources compiled by windres) and on the simulated machine (the same scripts read
// as text). Each control is listed as the resource scripts define it: id, class, text, kind and place in
// dialog units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/util_help.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/ui_constants.h"
#include "tests/contract/env.h"

namespace {

using namespace plat;

// Makes UTF-16 text comparable and readable in test messages. Each unit from 0x80 up becomes a
// question mark, so a surrogate pair gives two. The expected texts in this test are plain ASCII
// without question marks, so a stray character from the system still shows up as a difference.
std::string Narrow(const std::u16string& text) {
    std::string result;
    for (char16_t c : text) {
        result += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return result;
}

// The kinds of control that the templates use; Describe turns each into a window class and style
// bits.
enum Kind { kLabel, kCentered, kLine, kGroup, kCheck, kEdit, kCombo, kDefault, kPush };

// One expected control. The place is in dialog units, with cx and cy as width and height, not as
// the right and bottom edges. Controls that no procedure addresses share the id -1, so they are
// told apart by their position in the list.
struct Item {
    int32_t id;
    Kind kind;
    int32_t x, y, cx, cy;
    std::u16string text;
};

// One expected dialog. Style bits named in neither style nor without are left open. The items must
// stand in the order of the resource script, because the test walks the real controls in step with
// them.
struct Template {
    int32_t id;
    std::u16string caption;
    int32_t cx, cy;
    uint32_t style;    // bits that must be set
    uint32_t without;  // bits that must be clear
    std::vector<Item> items;
};

// Shared by dialogs 102 and 103, which show the same paragraph at different places and sizes.
const char16_t kDpiHint[] =
    u"If you have decided to create printer-friendly version of images, choose a dpi resolution that is the "
    u"same as "
    u"the dpi of the printer that will be used. If printing to a 300 dpi printer, for example, use 300 dpi.";

// The expected dialogs, built on the first call and kept until the program ends, so the returned
// reference stays valid. Doubled ampersands are written as the controls return them: the window
// text keeps both, and only drawing turns them into one.
const std::vector<Template>& Templates() {
    static const std::vector<Template> templates = {
        {101,
         u"Uninstall",
         248,
         38,
         WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER | DS_SETFOREGROUND,
         WS_SYSMENU | WS_VISIBLE,
         {{-1, kLabel, 25, 13, 197, 10, u"Uninstall is in progress, this may take a while, please wait..."}}},
        {102,
         u"Setup",
         287,
         186,
         WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME | DS_CENTER | DS_SETFOREGROUND | DS_3DLOOK,
         WS_SYSMENU,
         {{-1, kLabel, 44, 7, 198, 8, u"Setup is in progress now, this may take a while, please wait..."},
          {-1, kLabel, 41, 20, 204, 8, u"This dialog will be automatically dismissed once setup completes."},
          {-1, kLine, 16, 38, 256, 1, u""},
          {-1, kLabel, 15, 48, 256, 19,
           u"To change the standard printer settings locally, open your application, bring up the printer "
           u"properties sheet, click the Paper/Quality tab to configure the settings. "},
          {-1, kLabel, 15, 75, 256, 24,
           u"To set the standard printer settings for all applications globally, select Settings, Printers "
           u"from "
           u"Windows Start menu, then right click on the printer, and choose Printing Preferences(or "
           u"Properties) to "
           u"configure."},
          {-1, kLabel, 15, 107, 256, 24, kDpiHint},
          {-1, kLabel, 15, 139, 256, 19,
           u"If you are creating images for screen viewing or web presentation, a lower dpi may be more "
           u"appropriate. "},
          {1004, kCentered, 16, 166, 256, 10, u""}}},
        {103,
         u"Dialog",
         312,
         298,
         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFOREGROUND,
         WS_VISIBLE,
         {{-1, kGroup, 11, 6, 289, 58, u"Printer 1 (Black && White mode)"},
          {1000, kCheck, 70, 20, 39, 10, u"&Install it"},
          {-1, kLabel, 157, 21, 40, 8, u"&Default DPI:"},
          {1014, kCombo, 205, 19, 84, 133, u""},
          {-1, kLabel, 18, 43, 44, 8, u"Printer &Name:"},
          {1002, kEdit, 70, 40, 219, 14, u""},
          {-1, kGroup, 11, 70, 289, 58, u"Printer 2 (Color mode)"},
          {1001, kCheck, 70, 84, 39, 10, u"Ins&tall it"},
          {-1, kLabel, 157, 85, 40, 8, u"De&fault DPI:"},
          {1015, kCombo, 205, 83, 84, 133, u""},
          {-1, kLabel, 18, 107, 44, 8, u"Printer Na&me:"},
          {1003, kEdit, 70, 104, 219, 14, u""},
          {1004, kCheck, 11, 139, 127, 10, u"&All users share the same settings"},
          {-1, kLabel, 11, 157, 289, 27,
           u"The Black && White mode is a great option to quickly print the document and save to monochrome "
           u"BMP "
           u"or TIFF files. The Color mode allows to save to grayscale or color BMP,TIFF and JPEG images."},
          {-1, kLabel, 11, 192, 289, 29, kDpiHint},
          {-1, kLabel, 11, 229, 289, 29,
           u"If you are creating images for screen viewing, a lower DPI(e.g. 100 x 100) may be more "
           u"appropriate "
           u"since the image could fit on the screen without having to scroll.\nTo create faxable TIFF, set "
           u"default DPI of the black && white printer to 200 x 200."},
          {-1, kLine, 11, 266, 289, 1, u""},
          {1, kDefault, 68, 278, 50, 14, u"&OK"},
          {2, kPush, 193, 278, 50, 14, u"&Cancel"}}},
        {105,
         u"Tips for Terminal Server ",
         286,
         209,
         WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME | DS_CENTER,
         DS_SETFOREGROUND,
         {{-1, kLabel, 20, 9, 244, 21,
           u"Setup finished successfully.  To use our printer driver, just print to it from within any "
           u"Windows "
           u"application that supports printing."},
          {-1, kLabel, 20, 34, 244, 30,
           u"To use our virtual printer driver in a Windows 2000  SP4 or 2003 Terminal Server session, the "
           u"\"Create global objects \" privilege must be enabled by following below steps:"},
          {-1, kLabel, 20, 68, 244, 21,
           u"Click Start, point to Programs, point to Administrative Tools, and then click Local Security "
           u"Policy."},
          {-1, kLabel, 20, 96, 244, 13, u"Open Local Policies | User Rights Assignment. "},
          {-1, kLabel, 20, 115, 244, 21,
           u"Double-click on the privilege \"Create global objects\",  click the user account (Everyone, "
           u"Users "
           u"etc) that you want to add, click Add, and then click OK."},
          {-1, kLabel, 20, 147, 244, 13, u"Click OK to save the policy changes."},
          {-1, kLine, 20, 169, 244, 1, u""},
          {1, kDefault, 118, 186, 50, 14, u"OK"}}},
    };
    return templates;
}

// The class, the bits of the style that tell the kind, and whether it is a tab stop.
struct KindOf {
    const char16_t* className;
    // A control is of the kind when its style, cut down to mask, equals bits. Testing for the bits
    // alone would not do: SS_LEFT and BS_PUSHBUTTON are 0 and would match every style.
    uint32_t mask;
    uint32_t bits;
    bool tabStop;
};

// Gives the expectations for a kind. Static texts, lines and group boxes are skipped by the Tab
// key; the controls that the user can operate are tab stops.
KindOf Describe(Kind kind) {
    switch (kind) {
        case kLabel:
            return {u"Static", SS_TYPEMASK, SS_LEFT, false};
        case kCentered:
            return {u"Static", SS_TYPEMASK, SS_CENTER, false};
        case kLine:
            return {u"Static", SS_TYPEMASK, SS_ETCHEDHORZ, false};
        case kGroup:
            return {u"Button", BS_TYPEMASK, BS_GROUPBOX, false};
        case kCheck:
            return {u"Button", BS_TYPEMASK, BS_AUTOCHECKBOX, true};
        case kEdit:
            // An edit has no type field to compare, so its class and the automatic horizontal
            // scrolling identify it.
            return {u"Edit", ES_AUTOHSCROLL, ES_AUTOHSCROLL, true};
        case kCombo:
            // The mask covers both bits of the combo box type. CBS_DROPDOWNLIST is 3 and contains
            // CBS_DROPDOWN, which is 2, so a looser test would accept a list without an edit
            // field.
            return {u"ComboBox", 0x3, CBS_DROPDOWN, true};
        case kDefault:
            return {u"Button", BS_TYPEMASK, BS_DEFPUSHBUTTON, true};
        case kPush:
            return {u"Button", BS_TYPEMASK, BS_PUSHBUTTON, true};
    }
    // Reached only by a value outside the enumeration; the empty class name then matches no
    // control.
    return {u"", 0, 0, false};
}

// Dialog procedure for looking at a template only. Answering 1 to WM_INITDIALOG lets the dialog
// manager set the focus; 0 leaves every other message to its default handling.
INT_PTR Quiet(Handle, uint32_t message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? 1 : 0;
}

// Reads a window's or control's text, at most 1023 characters and the terminator, which is more
// than the longest expected text. The buffer starts zeroed, so a window without text gives an
// empty string.
std::u16string TextOf(Handle window) {
    char16_t text[1024] = {};
    windowing().GetWindowTextW(window, text, 1024);
    return text;
}

// The window's class name in lower case. Class names are compared without regard to case, so the
// spelling a system reports must not matter; the expected name goes through Lower for the same
// reason.
std::u16string ClassOf(Handle window) {
    char16_t name[64] = {};
    windowing().GetClassNameW(window, name, 64);
    std::u16string lower(name);
    for (char16_t& c : lower) {
        // Shifts A to Z only: "ComboBox" becomes "combobox", and digits or other characters stay.
        c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    }
    return lower;
}

// The same ASCII lowering for an expected class name, so that both sides of the comparison are
// treated alike.
std::u16string Lower(const char16_t* text) {
    std::u16string lower(text);
    for (char16_t& c : lower) {
        c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    }
    return lower;
}

// Fixture without additions of its own; it sets these tests apart as a suite.
class UiContract : public contract::PlatformTest {};

// Creates each dialog in turn and compares its caption, style and client size, then its controls
// one by one in template order. The traces name the dialog and control, since the checks in the
// loops are shared by all of them.
TEST_F(UiContract, DialogTemplatesHaveTheirControlsTextsKindsAndPlaces) {
    Windowing& windows = windowing();
    for (const Template& t : Templates()) {
        SCOPED_TRACE("dialog " + std::to_string(t.id));
        // A modeless dialog, so the call returns at once with the window and its controls in place
        // and no message loop is needed. It must be destroyed by hand. The null module means the
        // templates are looked up in the running program.
        Handle dialog = windows.CreateDialogParamW(nullptr, MAKEINTRESOURCEW(t.id), nullptr, &Quiet, 0);
        ASSERT_NE(dialog, nullptr) << "error " << GetLastError();
        EXPECT_EQ(Narrow(TextOf(dialog)), Narrow(t.caption));
        const auto style = static_cast<uint32_t>(windows.GetWindowLongW(dialog, GWL_STYLE));
        // All the bits of t.style must be there and, in the next check, none of t.without.
        EXPECT_EQ(style & t.style, t.style) << std::hex << style;
        EXPECT_EQ(style & t.without, 0u) << std::hex << style;

        RECT client{};
        ASSERT_TRUE(windows.GetClientRect(dialog, &client));
        // The template's size is that of the client area, in units that depend on the dialog's
        // font, so the dialog itself has to convert it. With base units of 6 by 13 pixels, 248 by
        // 38 becomes 248 * 6 / 4 = 372 by 38 * 13 / 8, rounded to 62.
        RECT size{0, 0, t.cx, t.cy};
        ASSERT_TRUE(windows.MapDialogRect(dialog, &size));
        EXPECT_EQ(client.right, size.right);
        EXPECT_EQ(client.bottom, size.bottom);

        // The dialog manager creates the controls in template order, and the walk from the first
        // child through its next siblings meets them in that order.
        Handle control = windows.GetWindow(dialog, GW_CHILD);
        for (const Item& item : t.items) {
            SCOPED_TRACE("control " + std::to_string(item.id) + " \"" + Narrow(item.text).substr(0, 30) +
                         "\"");
            // Stops the test, as the calls below need a real control.
            ASSERT_NE(control, nullptr) << "fewer controls than the template lists";
            const KindOf kind = Describe(item.kind);
            // Compared in 16 bits because an id of -1 may come back as -1 or as 65535; both become
            // 65535.
            EXPECT_EQ(static_cast<uint16_t>(windows.GetDlgCtrlID(control)), static_cast<uint16_t>(item.id));
            EXPECT_EQ(Narrow(ClassOf(control)), Narrow(Lower(kind.className)));
            EXPECT_EQ(Narrow(TextOf(control)), Narrow(item.text));
            const auto controlStyle = static_cast<uint32_t>(windows.GetWindowLongW(control, GWL_STYLE));
            EXPECT_EQ(controlStyle & kind.mask, kind.bits) << std::hex << controlStyle;
            EXPECT_EQ((controlStyle & WS_TABSTOP) != 0, kind.tabStop) << std::hex << controlStyle;
            EXPECT_TRUE(windows.IsWindowEnabled(control));

            RECT place{};
            ASSERT_TRUE(windows.GetWindowRect(control, &place));
            // GetWindowRect answers in screen coordinates, while the template counts from the
            // dialog's client area. The null source stands for the screen, and the 2 is for the
            // rectangle's two corners, converted as two points.
            windows.MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
            // The dialog manager converts the place and the size each on its own.
            RECT wanted{item.x, item.y, item.cx, item.cy};
            ASSERT_TRUE(windows.MapDialogRect(dialog, &wanted));
            // Only after the conversion do width and height become edges, since rounding would
            // differ otherwise. With 6 pixels per 4 units, x 25 gives 38 and width 197 gives 296,
            // together 334; converting the edge 222 directly would give 333.
            wanted.right += wanted.left;
            wanted.bottom += wanted.top;
            EXPECT_EQ(place.left, wanted.left);
            EXPECT_EQ(place.top, wanted.top);
            // The system sizes an etched line itself (Wine makes it 2 pixels longer), and a closed drop-down
            // list is lower than its template.
            if (item.kind != kLine) {
                EXPECT_EQ(place.right, wanted.right);
            }
            if (item.kind != kLine && item.kind != kCombo) {
                EXPECT_EQ(place.bottom, wanted.bottom);
            }
            // Steps on together with the item list, so a control that is missing or out of order
            // shifts all later comparisons.
            control = windows.GetWindow(control, GW_HWNDNEXT);
        }
        // After the last item the siblings must have run out too, which catches a control that the
        // list lacks.
        EXPECT_EQ(control, nullptr) << "more controls than the template lists";
        // Destroying the dialog takes its controls along; the handle must then no longer count as
        // a window.
        EXPECT_TRUE(windows.DestroyWindow(dialog));
        EXPECT_FALSE(windows.IsWindow(dialog));
    }
}

// The notifications that dialog 103's procedure is written against.
std::vector<std::pair<int32_t, uint16_t>> g_notes;

// Like Quiet, but it also notes each WM_COMMAND as the pair of control id, from the low word, and
// notification code, from the high word. The procedure is a plain function, so the record is a
// global that Noted reads.
INT_PTR Recording(Handle, uint32_t message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND) {
        g_notes.emplace_back(LOWORD(wParam), HIWORD(wParam));
    }
    return message == WM_INITDIALOG ? 1 : 0;
}

// Searches everything recorded since the list was last cleared. A negative answer therefore means
// that the notification has not come at any point so far, not just after the latest step.
bool Noted(int32_t id, uint16_t code) {
    for (const auto& note : g_notes) {
        if (note.first == id && note.second == code) {
            return true;
        }
    }
    return false;
}

// Drives the controls of dialog 103 through the calls its procedure makes. The messages are sent,
// not posted, so their notifications are already in g_notes when the next line looks for them.
TEST_F(UiContract, ControlsBehaveAsTheDialogProceduresExpect) {
    Windowing& windows = windowing();
    // Cleared before the dialog exists, so that notes from its creation count as well but none
    // from an earlier run.
    g_notes.clear();
    Handle dialog = windows.CreateDialogParamW(nullptr, MAKEINTRESOURCEW(103), nullptr, &Recording, 0);
    ASSERT_NE(dialog, nullptr);

    // An edit tells its dialog of a text set by the program.
    ASSERT_TRUE(windows.SetDlgItemTextW(dialog, 1002, u"  typed  "));
    EXPECT_TRUE(Noted(1002, EN_CHANGE));
    char16_t text[64] = {};
    // The length leaves out the terminator: two blanks, five letters and two blanks make 9. Blanks
    // at the ends are kept, so trimming is up to the caller.
    EXPECT_EQ(windows.GetDlgItemTextW(dialog, 1002, text, 64), 9u);
    EXPECT_EQ(Narrow(text), "  typed  ");
    // A buffer of 4 takes 3 characters and the terminator; a text that is too long is cut, and the
    // cut length is returned.
    EXPECT_EQ(windows.GetDlgItemTextW(dialog, 1002, text, 4), 3u);
    EXPECT_EQ(Narrow(text), "  t");

    // Check boxes: set by the program silently, clicked with a notification.
    EXPECT_EQ(windows.IsDlgButtonChecked(dialog, 1000), BST_UNCHECKED);
    // The two check boxes are used separately, 1000 by the program and 1001 by a click, so a note
    // from one cannot be mistaken for the other's.
    ASSERT_TRUE(windows.CheckDlgButton(dialog, 1000, BST_CHECKED));
    EXPECT_EQ(windows.IsDlgButtonChecked(dialog, 1000), BST_CHECKED);
    EXPECT_FALSE(Noted(1000, BN_CLICKED));
    // BM_CLICK acts as a user's click: the automatic check box toggles itself before the dialog is
    // told, without help from the procedure.
    windows.SendDlgItemMessageW(dialog, 1001, BM_CLICK, 0, 0);
    EXPECT_EQ(windows.IsDlgButtonChecked(dialog, 1001), BST_CHECKED);
    EXPECT_TRUE(Noted(1001, BN_CLICKED));

    // Combo boxes: entries in the order added; a selection set by the program shows in the edit field and
    // is not notified; -1 selects nothing. (An index beyond the list is left out: Windows documents that it
    // clears the selection, Wine keeps it; the procedures never pass one.)
    for (const char16_t* entry : {u"300 x 300", u"200 x 200", u"150 x 150"}) {
        windows.SendDlgItemMessageW(dialog, 1014, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    }
    EXPECT_EQ(windows.SendDlgItemMessageW(dialog, 1014, CB_GETCOUNT, 0, 0), 3);
    // Filling the list selects nothing, so a procedure has to choose a default entry itself.
    EXPECT_EQ(windows.SendDlgItemMessageW(dialog, 1014, CB_GETCURSEL, 0, 0), CB_ERR);
    // Success returns the index that was set. Indexes count from 0, so 1 is the second entry, "200
    // x 200".
    EXPECT_EQ(windows.SendDlgItemMessageW(dialog, 1014, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(windows.SendDlgItemMessageW(dialog, 1014, CB_GETCURSEL, 0, 0), 1);
    windows.GetDlgItemTextW(dialog, 1014, text, 64);
    EXPECT_EQ(Narrow(text), "200 x 200");
    EXPECT_FALSE(Noted(1014, CBN_SELCHANGE));
    // Clearing the selection returns CB_ERR even though it works, so the result says nothing here;
    // the two reads that follow show that the selection and the edit field were really emptied.
    EXPECT_EQ(windows.SendDlgItemMessageW(dialog, 1014, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);
    EXPECT_EQ(windows.SendDlgItemMessageW(dialog, 1014, CB_GETCURSEL, 0, 0), CB_ERR);
    windows.GetDlgItemTextW(dialog, 1014, text, 64);
    EXPECT_EQ(Narrow(text), "");
    windows.SendDlgItemMessageW(dialog, 1014, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(windows.SendDlgItemMessageW(dialog, 1014, CB_GETCOUNT, 0, 0), 0);

    // Enabling answers whether the window was disabled before.
    Handle ok = windows.GetDlgItem(dialog, IDOK);
    ASSERT_NE(ok, nullptr);
    // The answer is about the state before the call: false the first time, as the button was
    // enabled, and true the second time, as it was then disabled.
    EXPECT_FALSE(windows.EnableWindow(ok, false));
    EXPECT_FALSE(windows.IsWindowEnabled(ok));
    EXPECT_TRUE(windows.EnableWindow(ok, true));
    EXPECT_TRUE(windows.IsWindowEnabled(ok));
    // An id that the template does not use gives null.
    EXPECT_EQ(windows.GetDlgItem(dialog, 4242), nullptr);

    ASSERT_TRUE(windows.SetWindowTextW(dialog, u"Setup-Test"));
    EXPECT_EQ(Narrow(TextOf(dialog)), "Setup-Test");
    EXPECT_TRUE(windows.DestroyWindow(dialog));
}

// The application-window test against the system's own window manager.
TEST_F(UiContract, ApplicationWindowsAreVisibleUnownedPlainTopLevelWindows) {
    Windowing& windows = windowing();
    // Every window created here, in order of creation, for the clean-up at the end.
    std::vector<Handle> made;
    // Creates a small window from the system's Static class, so no class has to be registered. A
    // failure is only noted, because a fatal assertion cannot be used in a function that returns a
    // value.
    auto make = [&](uint32_t style, uint32_t exStyle = 0, Handle parent = nullptr) {
        Handle window = windows.CreateWindowExW(exStyle, u"Static", u"w", style, 0, 0, 100, 100, parent,
                                                nullptr, nullptr, nullptr);
        EXPECT_NE(window, nullptr) << "error " << GetLastError();
        made.push_back(window);
        return window;
    };
    // Serves both as the first case and as the parent argument of the last two, so it has to exist
    // before the table is filled.
    const Handle owner = make(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
    // The windows are created while the table is filled. Each rejected case departs from a visible
    // captioned window in one respect. The same parent argument means two things: without WS_CHILD
    // it makes the window owned, with WS_CHILD it makes it a child.
    const struct {
        const char* name;
        Handle window;
        bool app;
    } cases[] = {
        {"a visible window with a caption", owner, true},
        {"a visible pop-up without caption or menu", make(WS_POPUP | WS_VISIBLE), true},
        {"a hidden window", make(WS_CAPTION | WS_SYSMENU), false},
        {"a tool window", make(WS_CAPTION | WS_VISIBLE, WS_EX_TOOLWINDOW), false},
        {"a top-most window", make(WS_CAPTION | WS_VISIBLE, WS_EX_TOPMOST), false},
        {"a window with a modal dialog frame", make(WS_CAPTION | WS_VISIBLE, WS_EX_DLGMODALFRAME), false},
        {"an owned window", make(WS_CAPTION | WS_VISIBLE, 0, owner), false},
        {"a child window", make(WS_CHILD | WS_CAPTION | WS_VISIBLE, 0, owner), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util_IsAppWindow(c.window), c.app) << c.name;
    }
    // A window that becomes top-most stops counting; one that is destroyed too.
    const Handle later = make(WS_CAPTION | WS_VISIBLE);
    // Checked first while the window is ordinary, so that the later refusal can only come from the
    // change to top-most.
    EXPECT_TRUE(util_IsAppWindow(later));
    // The flags keep position and size, so the four zeros are ignored and only the top-most state
    // changes.
    windows.SetWindowPos(later, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(util_IsAppWindow(later));
    const Handle gone = make(WS_CAPTION | WS_VISIBLE);
    EXPECT_TRUE(windows.DestroyWindow(gone));
    // The handle is now stale, as one can be when a window closes between being found and being
    // examined; the answer must simply be false.
    EXPECT_FALSE(util_IsAppWindow(gone));
    // Newest first, so the owned and child windows go before their owner, whose destruction would
    // take them along. Results are not checked, because the window destroyed above is in the list
    // too.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        windows.DestroyWindow(*it);
    }
}

}  // namespace

/*
 * Handles the messages of the installer's dialogs and moves the configuration dialog's values to
 * and from setup_Config. Opening that dialog fills its controls from two rows of the printer
 * table. Typing a name or ticking an install box writes to the row at once, because the state of
 * the OK button is worked out from the rows and not from the controls. OK reads the controls once
 * more before ending the dialog; Cancel and closing end it without restoring what was already
 * written. Both printers go through the same helpers, told apart by a small record of control
 * identifiers.
 */
#include "setup/setup_dialogs.h"

#include "common/util_search.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/ui_constants.h"
#include "setup/setup_config.h"
#include "setup/setup_ini.h"

namespace {

constexpr int kBwRow = 0;
constexpr int kColorRow = SETUP_FIRST_COLOR_ROW;

// Ties a row of the printer table to the controls that edit it, so that one helper can serve
// either printer.
struct PrinterControls {
    int row;
    int32_t install;
    int32_t name;
    int32_t dpi;
};
constexpr PrinterControls kBw{kBwRow, SETUP_CONFIG_INSTALL_BW, SETUP_CONFIG_NAME_BW, SETUP_CONFIG_DPI_BW};
constexpr PrinterControls kColor{kColorRow, SETUP_CONFIG_INSTALL_COLOR, SETUP_CONFIG_NAME_COLOR,
                                 SETUP_CONFIG_DPI_COLOR};

bool IsTicked(plat::Handle dialog, int32_t id) {
    return plat::windowing().IsDlgButtonChecked(dialog, id) == plat::BST_CHECKED;
}

// The install box itself is left enabled, so that a printer switched off can be ticked again.
void EnablePrinter(plat::Handle dialog, const PrinterControls& printer, bool enable) {
    plat::Windowing& windows = plat::windowing();
    windows.EnableWindow(windows.GetDlgItem(dialog, printer.name), enable);
    windows.EnableWindow(windows.GetDlgItem(dialog, printer.dpi), enable);
}

// The edit's text, blanks trimmed, as the row's printer name.
void ReadName(plat::Handle dialog, const PrinterControls& printer) {
    // The text is trimmed in a local buffer, so the row receives only the finished name; the zeros
    // make it an empty name when the control yields no text.
    char16_t name[UTIL_TEXT_CAPACITY] = {};
    plat::windowing().GetDlgItemTextW(dialog, printer.name, name, UTIL_TEXT_CAPACITY);
    util_TrimSpaces(name);
    util_CopyString(setup_Config.printers[printer.row].printerName, UTIL_TEXT_CAPACITY, name);
}

// ReadDpi uses the selected position as an index into setup_DpiChoices, so the list has to keep
// that array's order. A row of 150 x 150 is found at index 2 and selects the third entry.
void FillDpiChoices(plat::Handle dialog, const PrinterControls& printer) {
    plat::Windowing& windows = plat::windowing();
    // Emptying the list first keeps a repeated filling from doubling the entries.
    windows.SendDlgItemMessageW(dialog, printer.dpi, plat::CB_RESETCONTENT, 0, 0);
    for (const DpiChoice& choice : setup_DpiChoices) {
        char16_t text[32];
        util_FormatString(text, 32, u"%d x %d", choice.x, choice.y);
        windows.SendDlgItemMessageW(dialog, printer.dpi, plat::CB_ADDSTRING, 0,
                                    reinterpret_cast<plat::LPARAM>(text));
    }
    const PrinterEntry& row = setup_Config.printers[printer.row];
    const int found = setup_FindDpi(row.dpiX, row.dpiY);
    // A pair that is not in the array, such as the 0 x 0 of a row that was never given a
    // resolution, selects the first entry, 300 x 300.
    windows.SendDlgItemMessageW(dialog, printer.dpi, plat::CB_SETCURSEL,
                                static_cast<plat::WPARAM>(found < 0 ? 0 : found), 0);
}

// Only an entry chosen from the list counts; text typed into the combo box's edit field is not read.
void ReadDpi(plat::Handle dialog, const PrinterControls& printer) {
    const plat::LRESULT selected =
        plat::windowing().SendDlgItemMessageW(dialog, printer.dpi, plat::CB_GETCURSEL, 0, 0);
    // With nothing selected the combo box answers CB_ERR, and the row keeps the resolution it had.
    // The range test protects the array index below.
    if (selected == plat::CB_ERR || selected < 0 || selected >= SETUP_DPI_CHOICE_COUNT) {
        return;
    }
    PrinterEntry& row = setup_Config.printers[printer.row];
    row.dpiX = setup_DpiChoices[selected].x;
    row.dpiY = setup_DpiChoices[selected].y;
}

// Two selected printers may not share a name.
void UpdateOkButton(plat::Handle dialog) {
    const PrinterEntry& bw = setup_Config.printers[kBwRow];
    const PrinterEntry& color = setup_Config.printers[kColorRow];
    // The comparison ignores letter case, so "Office" and "OFFICE" clash. It counts only while
    // both install flags are set, so unticking either printer enables OK again.
    const bool clash = bw.install != 0 && color.install != 0 &&
                       plat::text().lstrcmpiW(bw.printerName, color.printerName) == 0;
    plat::Windowing& windows = plat::windowing();
    windows.EnableWindow(windows.GetDlgItem(dialog, plat::IDOK), !clash);
}

// The flag is stored in the row before UpdateOkButton runs, since that function looks at the row
// and not at the box.
void InstallTicked(plat::Handle dialog, const PrinterControls& printer) {
    const bool ticked = IsTicked(dialog, printer.install);
    setup_Config.printers[printer.row].install = ticked ? 1 : 0;
    EnablePrinter(dialog, printer, ticked);
    UpdateOkButton(dialog);
}

void InitConfigDialog(plat::Handle dialog) {
    plat::Windowing& windows = plat::windowing();
    char16_t title[UTIL_TEXT_CAPACITY];
    util_CopyString(title, UTIL_TEXT_CAPACITY, u"Setup-");
    util_AppendString(title, UTIL_TEXT_CAPACITY, setup_Config.product);
    windows.SetWindowTextW(dialog, title);

    // Setting the text of a single-line edit makes it send EN_CHANGE, which leads back into
    // setup_ConfigDlgProc while this function is still running. The rows must therefore be filled
    // before the dialog opens: ReadName and UpdateOkButton may already work on them here.
    windows.SetDlgItemTextW(dialog, SETUP_CONFIG_NAME_BW, setup_Config.printers[kBwRow].printerName);
    windows.SetDlgItemTextW(dialog, SETUP_CONFIG_NAME_COLOR, setup_Config.printers[kColorRow].printerName);
    FillDpiChoices(dialog, kBw);
    windows.CheckDlgButton(dialog, SETUP_CONFIG_ALL_USERS,
                           setup_Config.allusers != 0 ? plat::BST_CHECKED : plat::BST_UNCHECKED);
    FillDpiChoices(dialog, kColor);
    // Ticking a box from code sends no click message, so InstallTicked does not run and the name
    // and resolution controls have to be switched here.
    for (const PrinterControls* printer : {&kBw, &kColor}) {
        const bool install = setup_Config.printers[printer->row].install != 0;
        windows.CheckDlgButton(dialog, printer->install, install ? plat::BST_CHECKED : plat::BST_UNCHECKED);
        EnablePrinter(dialog, *printer, install);
    }
}

}  // namespace

plat::INT_PTR setup_ConfigDlgProc(plat::Handle dialog, uint32_t message, plat::WPARAM wParam, plat::LPARAM) {
    switch (message) {
        case plat::WM_INITDIALOG:
            InitConfigDialog(dialog);
            // A non-zero answer lets the system set the initial keyboard focus.
            return 1;
        case plat::WM_COMMAND: {
            const int32_t id = plat::LOWORD(wParam);
            const uint16_t code = plat::HIWORD(wParam);
            switch (id) {
                // The notification code is not looked at: InstallTicked reads the present state of
                // the box, so an extra message only repeats the same result.
                case SETUP_CONFIG_INSTALL_BW:
                    InstallTicked(dialog, kBw);
                    return 1;
                case SETUP_CONFIG_INSTALL_COLOR:
                    InstallTicked(dialog, kColor);
                    return 1;
                case SETUP_CONFIG_NAME_BW:
                case SETUP_CONFIG_NAME_COLOR:
                    // An edit control also reports events such as gaining or losing the focus;
                    // those leave the name alone.
                    if (code != plat::EN_CHANGE) {
                        return 0;
                    }
                    ReadName(dialog, id == SETUP_CONFIG_NAME_BW ? kBw : kColor);
                    UpdateOkButton(dialog);
                    return 1;
                case plat::IDOK:
                    // All controls are read before EndDialog, so the rows match the screen
                    // whatever notifications came earlier. The names and resolutions of unticked
                    // printers are stored too.
                    setup_Config.printers[kBwRow].install = IsTicked(dialog, SETUP_CONFIG_INSTALL_BW) ? 1 : 0;
                    setup_Config.printers[kColorRow].install =
                        IsTicked(dialog, SETUP_CONFIG_INSTALL_COLOR) ? 1 : 0;
                    setup_Config.allusers = IsTicked(dialog, SETUP_CONFIG_ALL_USERS) ? 1 : 0;
                    ReadName(dialog, kBw);
                    ReadName(dialog, kColor);
                    ReadDpi(dialog, kBw);
                    ReadDpi(dialog, kColor);
                    plat::windowing().EndDialog(dialog, 1);
                    return 1;
                case plat::IDCANCEL:
                    plat::windowing().EndDialog(dialog, 0);
                    return 1;
                default:
                    // The all-users box is read on OK only; the combo boxes' choices too.
                    return 0;
            }
        }
        case plat::WM_CLOSE:
            plat::windowing().EndDialog(dialog, 0);
            return 1;
        default:
            return 0;
    }
}

plat::INT_PTR setup_StatusDlgProc(plat::Handle dialog, uint32_t message, plat::WPARAM, plat::LPARAM) {
    switch (message) {
        case plat::WM_INITDIALOG: {
            char16_t title[UTIL_TEXT_CAPACITY];
            util_FormatString(title, UTIL_TEXT_CAPACITY, u"Setup - %s", setup_Config.product);
            plat::windowing().SetWindowTextW(dialog, title);
            return 1;
        }
        case plat::WM_CLOSE:
            // Handled by doing nothing: the dialog stays until the installation destroys it.
            return 1;
        default:
            return 0;
    }
}

plat::INT_PTR setup_TipsDlgProc(plat::Handle dialog, uint32_t message, plat::WPARAM wParam, plat::LPARAM) {
    switch (message) {
        case plat::WM_INITDIALOG:
            return 1;
        case plat::WM_COMMAND:
            if (plat::LOWORD(wParam) == plat::IDOK) {
                plat::windowing().EndDialog(dialog, 1);
                return 1;
            }
            return 0;
        case plat::WM_CLOSE:
            plat::windowing().EndDialog(dialog, 0);
            return 1;
        default:
            return 0;
    }
}

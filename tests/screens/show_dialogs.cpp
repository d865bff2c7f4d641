// show-dialogs: shows one dialog of the installer or the uninstaller, from the program's real templates and
// with its real procedure, through the entry that setup and uninstall share. It is how the screenshots in
// docs/ are made (scripts/screenshots) and how the native build's text picture of a dialog can be seen.
//
//   show-dialogs NUMBER [hold] [RECTFILE]
//
// NUMBER is 101, 102, 103 or 105. The installer's state is the sample setup.ini's. With "hold" a modeless
// dialog stays until the process is ended (Windows only: the simulated machine has nobody to end it); with
// RECTFILE the dialog's place on the screen is written there ("left top right bottom") once it is shown.
// The result of a modal dialog and what dialog 103 read are written to the debug output. The program ends
// with 1 when the dialog cannot be made.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/util_text.h"
#include "common/util_trace.h"
#include "install/install_ui.h"
#include "platform/constants.h"
#include "platform/entry.h"
#include "platform/platform.h"
#include "platform/ui_constants.h"
#include "setup/setup_config.h"
#include "setup/setup_dialogs.h"
#include "setup/setup_entry.h"
#include "uninstall/uninst_dialogs.h"

namespace {

int g_dialog = 0;
bool g_hold = false;
bool g_failed = false;  // the dialog could not be made: the program ends with 1
std::string g_rectFile;

void WriteRect(plat::Handle dialog) {
    if (g_rectFile.empty()) {
        return;
    }
    plat::RECT rect{};
    plat::windowing().GetWindowRect(dialog, &rect);
    char text[64];
    util_FormatStringA(text, sizeof text, "%d %d %d %d\r\n", rect.left, rect.top, rect.right, rect.bottom);
    char16_t path[UTIL_TEXT_CAPACITY] = {};
    for (size_t i = 0; i < g_rectFile.size() && i + 1 < UTIL_TEXT_CAPACITY; ++i) {
        path[i] = static_cast<unsigned char>(g_rectFile[i]);
    }
    plat::Handle file = plat::files().CreateFileW(path, plat::GENERIC_WRITE, 0, plat::CREATE_ALWAYS,
                                                  plat::FILE_ATTRIBUTE_NORMAL);
    if (file != plat::kInvalidHandle) {
        uint32_t written = 0;
        plat::files().WriteFile(file, text, static_cast<uint32_t>(std::strlen(text)), &written);
        plat::files().CloseHandle(file);
    }
}

// The dialog's own procedure, and the place of the dialog written once it exists.
plat::DLGPROC g_procedure = nullptr;

plat::INT_PTR Shown(plat::Handle dialog, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    const plat::INT_PTR result = g_procedure(dialog, message, wParam, lParam);
    if (message == plat::WM_INITDIALOG) {
        WriteRect(dialog);
    }
    return result;
}

// The installer's state as the sample setup.ini gives it.
void SampleConfig() {
    util_CopyString(setup_Config.product, UTIL_TEXT_CAPACITY, SETUP_DEFAULT_PRODUCT);
    setup_Config.showstatusdialog = 1;
    PrinterEntry& bw = setup_Config.printers[0];
    util_CopyString(bw.printerName, UTIL_TEXT_CAPACITY, u"VIV Udedu Duvurav(bw)");
    bw.install = 1;
    bw.dpiX = bw.dpiY = 300;
    PrinterEntry& color = setup_Config.printers[SETUP_FIRST_COLOR_ROW];
    util_CopyString(color.printerName, UTIL_TEXT_CAPACITY, u"VIV Udedu Duvurav");
    color.install = 1;
    color.color = 1;
    color.dpiX = color.dpiY = 200;
}

void Hold(plat::Handle dialog) {
    plat::Windowing& windows = plat::windowing();
    plat::MSG message{};
    while (windows.IsWindow(dialog) && windows.GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!windows.IsDialogMessageW(dialog, &message)) {
            windows.TranslateMessage(&message);
            windows.DispatchMessageW(&message);
        }
    }
}

void ShowModeless(int32_t id, plat::DLGPROC procedure) {
    plat::Windowing& windows = plat::windowing();
    g_procedure = procedure;
    plat::Handle dialog =
        windows.CreateDialogParamW(setup_Instance, plat::MAKEINTRESOURCEW(id), install_MainWindow, &Shown, 0);
    if (dialog == nullptr) {
        util_Trace("show-dialogs: dialog %d cannot be made (error %u)", id, plat::GetLastError());
        g_failed = true;
        return;
    }
    setup_StatusDialog = dialog;
    windows.ShowWindow(dialog, plat::SW_SHOWNORMAL);
    windows.UpdateWindow(dialog);
    setup_SetStatus(u"Copying files...");
    if (g_hold) {
        Hold(dialog);
    }
    setup_StatusDialog = nullptr;
    windows.DestroyWindow(dialog);
}

void ShowModal(int32_t id, plat::DLGPROC procedure) {
    g_procedure = procedure;
    const plat::INT_PTR result = plat::windowing().DialogBoxParamW(setup_Instance, plat::MAKEINTRESOURCEW(id),
                                                                   install_MainWindow, &Shown, 0);
    util_Trace("show-dialogs: dialog %d ended with %d", id, static_cast<int32_t>(result));
    g_failed = result == -1;
    if (id == SETUP_DIALOG_CONFIG && result == 1) {
        for (int row : {0, SETUP_FIRST_COLOR_ROW}) {
            const PrinterEntry& entry = setup_Config.printers[row];
            util_TraceW(u"show-dialogs: row %d install=%d name=\"%s\" dpi=%d x %d", row, entry.install,
                        entry.printerName, entry.dpiX, entry.dpiY);
        }
        util_Trace("show-dialogs: allusers=%d", setup_Config.allusers);
    }
}

void Show() {
    switch (g_dialog) {
        case UNINST_DIALOG_PROGRESS:
            ShowModeless(UNINST_DIALOG_PROGRESS, &uninst_ProgressDlgProc);
            break;
        case SETUP_DIALOG_STATUS:
            ShowModeless(SETUP_DIALOG_STATUS, &setup_StatusDlgProc);
            break;
        case SETUP_DIALOG_CONFIG:
            ShowModal(SETUP_DIALOG_CONFIG, &setup_ConfigDlgProc);
            break;
        case SETUP_DIALOG_TIPS:
            ShowModal(SETUP_DIALOG_TIPS, &setup_TipsDlgProc);
            break;
        default:
            util_Trace("show-dialogs: no dialog %d (101, 102, 103 or 105)", g_dialog);
            g_failed = true;
            break;
    }
}

}  // namespace

int ProgramWinMain(plat::Handle instance, const char* commandLine, int) {
    // The arguments as given (the entry keeps only a lower-cased copy): number, "hold", file.
    std::string rest = commandLine != nullptr ? commandLine : "";
    auto next = [&rest] {
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string::npos) {
            rest.clear();
            return std::string();
        }
        const size_t end = rest.find(' ', start);
        std::string word = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        rest = end == std::string::npos ? std::string() : rest.substr(end);
        return word;
    };
    g_dialog = std::atoi(next().c_str());
    std::string word = next();
    if (word == "hold") {
        g_hold = true;
        word = next();
    }
    g_rectFile = word;
    SampleConfig();
    const int result = setup_WinMain(instance, commandLine, &Show);
    return result == 0 && !g_failed ? 0 : 1;
}

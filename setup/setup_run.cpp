/*
 * Carries out an installation as one synchronous sequence inside the start message, with
 * setup_Config as the state that its steps share. setup_Run first settles what to install, from
 * the ini values and the optional dialog, and may leave early with an exit code of its own.
 * InstallEverything then stops at the first step that fails, and its result decides how much
 * DeleteTemporaryFiles removes and which final message appears. setup_Program wraps this in the
 * shared entry and turns the outcome into the process's exit code.
 */
#include "setup/setup_run.h"

#include "common/util_os.h"
#include "common/util_spooler_service.h"
#include "common/util_text.h"
#include "common/util_trace.h"
#include "install/install_files.h"
#include "install/install_gpd.h"
#include "install/install_housekeeping.h"
#include "install/install_processes.h"
#include "install/install_spooler.h"
#include "install/install_ui.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/ui_constants.h"
#include "settings/settings_files.h"
#include "setup/setup_config.h"
#include "setup/setup_dialogs.h"
#include "setup/setup_entry.h"
#include "setup/setup_ini.h"

namespace {

constexpr char16_t kSetupCaption[] = u"Setup";
constexpr char16_t kErrorCaption[] = u"Error";
// The wait applies to each selected row with a name, so two such printers add two seconds to the
// run.
constexpr uint32_t kPauseBeforeEachPrinterMs = 1000;

// The structure's size must be set before the call. The rest starts at zero, so a version that
// cannot be read counts as too old. Windows 2000 reports major version 5 and passes; NT 4 reports
// 4 and does not.
bool IsWindows2000OrLater() {
    plat::OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    plat::sys().GetVersionExW(&version);
    return version.dwMajorVersion >= 5;
}

// Needs setup_Config.product, so setup_ReadEarlySettings must have run. Closing the question in
// any way other than Yes counts as a refusal.
bool UserWantsToContinue() {
    char16_t question[INSTALL_MESSAGE_CAPACITY];
    util_FormatString(question, INSTALL_MESSAGE_CAPACITY, u"This will install %s, do you wish to continue?",
                      setup_Config.product);
    return plat::ui().MessageBoxW(install_MainWindow, question, kSetupCaption,
                                  plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES;
}

bool AnyPrinterSelected() {
    for (const PrinterEntry& row : setup_Config.printers) {
        if (row.install != 0) {
            return true;
        }
    }
    return false;
}

// Leaves the handle null when the dialog is switched off or cannot be made; setup_SetStatus then
// does nothing and the installation goes on without it.
void OpenStatusDialog() {
    setup_StatusDialog = nullptr;
    if (setup_Config.showstatusdialog == 0) {
        return;
    }
    plat::Windowing& windows = plat::windowing();
    plat::Handle dialog =
        windows.CreateDialogParamW(setup_Instance, plat::MAKEINTRESOURCEW(SETUP_DIALOG_STATUS),
                                   install_MainWindow, &setup_StatusDlgProc, 0);
    if (dialog == nullptr) {
        util_Trace("the status dialog cannot be made: GetLastError()=%d", plat::GetLastError());
        return;
    }
    windows.ShowWindow(dialog, plat::SW_SHOWNORMAL);
    // Paints the dialog at once: the main message loop gets no turn until setup_Run returns.
    windows.UpdateWindow(dialog);
    setup_StatusDialog = dialog;
}

void CloseStatusDialog() {
    if (setup_StatusDialog != nullptr) {
        plat::windowing().DestroyWindow(setup_StatusDialog);
        // Cleared so that neither setup_SetStatus nor the message loop uses the destroyed window.
        setup_StatusDialog = nullptr;
    }
}

// The status line and the wide trace of a step that names one thing.
void Announce(const char16_t* format, const char16_t* name) {
    char16_t text[UTIL_TEXT_CAPACITY];
    util_FormatString(text, UTIL_TEXT_CAPACITY, format, name);
    setup_SetStatus(text);
    // The text goes in as an argument, not as the format, so a percent sign in a printer's name is
    // traced as it is.
    util_TraceW(u"%s", text);
}

// One selected row: its driver, its printer and its settings. False after the message of the failed step.
bool InstallPrinter(PrinterEntry& row) {
    // A printer that already has this name is deleted before its driver and the printer itself are
    // added again. The result is not looked at, so the row goes on either way.
    install_DeletePrinter(row.printerName);
    plat::clock().Sleep(kPauseBeforeEachPrinterMs);

    Announce(u"Adding printer driver %s...", row.driverName);
    // The driver comes before the printer, because install_AddPrinter refers to it by name.
    if (!install_AddDriver(row.driverName, row.gpdFile)) {
        return false;
    }
    Announce(u"Adding printer %s...", row.printerName);
    if (!install_AddPrinter(row.printerName, row.driverName)) {
        return false;
    }
    if (setup_Config.allusers != 0) {
        util_Trace("All users share the same settings");
        settings_CreateCommonPrinterFolder(row.printerName);
    }
    install_CopyIniFiles(setup_Config.setupFolder, row.printerName, row.copyinifiles);
    return true;
}

// The files, the port monitor and the printers of the selected rows, then the removal entry. False at the
// first failure, after its message; what was done before stays.
bool InstallEverything() {
    setup_SetStatus(u"Copying files...");
    if (!install_CopyAllFiles()) {
        return false;
    }
    setup_SetStatus(u"Creating printer port...");
    if (!install_AddMonitor()) {
        return false;
    }
    for (PrinterEntry& row : setup_Config.printers) {
        // A selected row without a name is passed over and does not make the installation fail.
        if (row.install == 0 || row.printerName[0] == 0) {
            continue;
        }
        if (!InstallPrinter(row)) {
            return false;
        }
    }
    // Reached only when no row has failed, so a run that stops at a printer does not get as far as
    // writing the removal entry.
    if (!install_RegisterUninstall()) {
        install_ShowMessageF(kErrorCaption, u"Unable to write the uninstall entry, error code %d",
                             static_cast<int>(plat::GetLastError()));
        return false;
    }
    return true;
}

// The driver files copied into the top of the driver folder go after every run; the printer descriptions
// generated there only after a good one (the spooler has copied them into its own folder by then).
void DeleteTemporaryFiles(bool succeeded) {
    setup_SetStatus(u"Deleting temporary files...");
    for (const InstallFileEntry& entry : install_DriverFiles2000) {
        install_RemoveTempFile(entry);
    }
    if (!succeeded) {
        return;
    }
    for (const PrinterEntry& row : setup_Config.printers) {
        if (row.install != 0) {
            // This entry exists only for the call and borrows the row's own gpdFile text. Rows
            // that were not selected keep their file.
            install_RemoveTempFile(InstallFileEntry{row.gpdFile, nullptr, DEST_DRIVER_FOLDER, FILE_REQUIRED});
        }
    }
}

void ReportSuccess() {
    // Silent mode has already set showfinishdialog to 0, so a silent success is only traced.
    // ReportFailure has no such test and shows its message in silent mode too.
    if (setup_Config.showfinishdialog != 0) {
        if (util_TerminalServerMode() != UTIL_NOT_TERMINAL_SERVER) {
            plat::windowing().DialogBoxParamW(setup_Instance, plat::MAKEINTRESOURCEW(SETUP_DIALOG_TIPS),
                                              install_MainWindow, &setup_TipsDlgProc, 0);
        } else {
            install_ShowMessageF(kSetupCaption,
                                 u"%s setup finished successfully. To use %s, just print to it from any "
                                 u"Windows application that supports printing.",
                                 setup_Config.product, setup_Config.product);
        }
    }
    util_Trace("Setup finished successfully");
}

void ReportFailure() {
    install_ShowMessageF(kSetupCaption, u"Setup for %s failed, you may need to try the setup again!",
                         setup_Config.product);
    util_Trace("Setup failed");
}

}  // namespace

void setup_Run() {
    // Failure is assumed from the start, so the early returns for the version and the folders need
    // not set a code; the other exits replace it.
    setup_ExitCode = SETUP_EXIT_FAILED;
    if (!IsWindows2000OrLater()) {
        install_ShowMessage(
            u"This Virtual Printer Driver only supports Windows 2000/XP/2003, setup has been cancelled!",
            kSetupCaption);
        return;
    }

    // A spooler that does not start shows when the folders are asked of it.
    if (!util_IsSpoolerRunning()) {
        util_StartSpooler();
    }

    // Only showaskdialog and product are read here, enough for the question. The full reading has
    // to wait until install_PrepareFolders has found the setup folder.
    setup_ReadEarlySettings(setup_Config);
    if (setup_Config.showaskdialog != 0 && !UserWantsToContinue()) {
        setup_ExitCode = SETUP_EXIT_SUCCESS;
        return;
    }

    if (!install_PrepareFolders()) {
        return;
    }
    setup_ReadSetupIni(setup_Config);

    if (setup_Config.showconfigdialog != 0) {
        const plat::INT_PTR result =
            plat::windowing().DialogBoxParamW(setup_Instance, plat::MAKEINTRESOURCEW(SETUP_DIALOG_CONFIG),
                                              install_MainWindow, &setup_ConfigDlgProc, 0);
        // 0 is a cancelled dialog and ends the run as a success. -1 means that the dialog could
        // not be made: it is traced, and the installation continues with the values from
        // setup.ini.
        if (result == 0) {
            setup_ExitCode = SETUP_EXIT_SUCCESS;
            return;
        }
        if (result == -1) {
            util_Trace("the configuration dialog cannot be made: GetLastError()=%d", plat::GetLastError());
        }
    }

    // Tested after the dialog, because the user can change the install flags of rows 0 and 24
    // there.
    if (!AnyPrinterSelected()) {
        install_ShowMessage(u"No printer specified to install", u"Setup cancelled");
        setup_ExitCode = SETUP_EXIT_NO_PRINTER;
        return;
    }

    // Without shared settings every user gets settings of their own: the shared ones must go.
    if (setup_Config.allusers == 0) {
        install_DeleteCommonSettings();
    }

    OpenStatusDialog();
    install_EnsureFramedyn();
    setup_SetStatus(u"Terminating running processes...");
    // Processes are ended before InstallEverything copies files, since Windows does not let the
    // file of a running program be overwritten.
    install_TerminateProcesses();
    install_DeleteUnusedGpdFiles();

    const bool succeeded = InstallEverything();
    // Runs before the status dialog closes, because it still writes to the status line.
    DeleteTemporaryFiles(succeeded);
    CloseStatusDialog();

    // Done after a failed installation as well; an empty name leaves the user's default printer
    // alone.
    if (setup_Config.defaultprinter[0] != 0) {
        plat::spooler().SetDefaultPrinterW(setup_Config.defaultprinter);
    }

    if (succeeded) {
        ReportSuccess();
        setup_ExitCode = SETUP_EXIT_SUCCESS;
    } else {
        ReportFailure();
        setup_ExitCode = SETUP_EXIT_FAILED;
    }
}

int setup_Program(plat::Handle instance, const char* commandLine) {
    // Until the installation runs and says otherwise, nothing was done.
    setup_ExitCode = SETUP_EXIT_FAILED;
    if (setup_WinMain(instance, commandLine, &setup_Run) != 0) {
        return SETUP_EXIT_FAILED;
    }
    // If the loop ended before setup_Run was called, this is still the failure code set above.
    return setup_ExitCode;
}

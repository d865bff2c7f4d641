#include "uninstall/uninst_flow.h"

#include <cstring>

#include "common/util_path.h"
#include "common/util_spooler_service.h"
#include "common/util_text.h"
#include "common/util_trace.h"
#include "install/install_gpd.h"
#include "install/install_housekeeping.h"
#include "install/install_processes.h"
#include "install/install_spooler.h"
#include "install/install_ui.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/ui_constants.h"
#include "settings/settings_files.h"
#include "setup/setup_cmdline.h"
#include "setup/setup_config.h"
#include "setup/setup_entry.h"
#include "uninstall/uninst_dialogs.h"

namespace {

constexpr char16_t kCaption[] = u"Uninstall";
constexpr char16_t kErrorCaption[] = u"Error";

// Joins folder (ending in a backslash) and name into path (260); false when it does not fit.
bool JoinPath(char16_t* path, const char16_t* folder, const char16_t* name) {
    return util_CopyString(path, UTIL_TEXT_CAPACITY, folder) == UTIL_S_OK &&
           util_AppendString(path, UTIL_TEXT_CAPACITY, name) == UTIL_S_OK;
}

// Deletes the files directly in the current user's settings folder, then the folder, where it still
// exists: entries of at least 3 characters lose their attributes and are deleted (a subfolder is not
// emptied, so the folder then stays).
void DeleteUserSettingsFolder() {
    char16_t folder[UTIL_TEXT_CAPACITY];
    char16_t pattern[UTIL_TEXT_CAPACITY];
    if (settings_UserProductFolderPath(folder) != 0 || !util_FolderExists(folder) ||
        !JoinPath(pattern, folder, u"*.*")) {
        return;
    }
    plat::Files& files = plat::files();
    plat::WIN32_FIND_DATAW entry{};
    const plat::Handle search = files.FindFirstFileW(pattern, &entry);
    if (search == plat::kInvalidHandle) {
        return;
    }
    do {
        char16_t path[UTIL_TEXT_CAPACITY];
        // The limit of 3 leaves out the entries "." and "..". A file with a name of one or two
        // characters is left as well, and the folder then stays because it is not empty.
        if (util_Length(entry.cFileName) >= 3 && JoinPath(path, folder, entry.cFileName)) {
            // A read-only file cannot be deleted, so its attributes are reset first.
            files.SetFileAttributesW(path, plat::FILE_ATTRIBUTE_NORMAL);
            files.DeleteFileW(path);
        }
    } while (files.FindNextFileW(search, &entry));
    // Read before FindClose, which may change the last error. Any other code means that the
    // listing broke off, and the folder is then left alone.
    const bool listedToEnd = plat::GetLastError() == plat::ERROR_NO_MORE_FILES;
    // An open search keeps the folder in use, so it is closed before the folder is removed.
    files.FindClose(search);
    if (listedToEnd) {
        // A deleted file leaves its folder only when the last handle to it is closed; the pause
        // gives other programs time for that.
        plat::clock().Sleep(UNINST_FOLDER_PAUSE_MS);
        files.RemoveDirectoryW(folder);
    }
}

// Deletes the entries of a file list in order; false at the first that cannot be deleted (after its
// message).
template <size_t N>
bool DeleteFileList(const InstallFileEntry (&list)[N]) {
    for (const InstallFileEntry& entry : list) {
        if (!install_DeletePlacedFile(entry)) {
            return false;
        }
    }
    return true;
}

// Waits until the first instance, whose process handle the copy inherited, has ended: while it runs, its
// executable cannot be deleted. Without a handle (the copy was started by hand) there is nothing to wait
// for.
void WaitForFirstInstance() {
    const plat::Handle first = uninst_FirstInstanceHandle();
    if (first == nullptr) {
        return;
    }
    // A timeout does not stop the removal; it is traced, and the deletion of the files that
    // follows shows whether the executable is still in use.
    if (plat::processes().WaitForSingleObject(first, UNINST_FIRST_INSTANCE_WAIT_MS) == plat::WAIT_TIMEOUT) {
        util_TraceW(u"the first instance is still running");
    }
}

// The end of the removal, whether it reached its end or not. A spooler that stays stopped is a removal
// that did not reach its end: printing would stay off, and the remover itself cannot run again without
// the spooler.
void EndRemoval(bool success, plat::Handle progress) {
    if (!util_IsSpoolerRunning() && !util_StartSpooler()) {
        install_ShowMessage(u"Unable to start the printer spool service, you may need to start it manually",
                            kErrorCaption);
        success = false;
    }
    if (progress != nullptr) {
        plat::windowing().DestroyWindow(progress);
        setup_StatusDialog = nullptr;
    }
    if (success && !setup_Silent) {
        install_ShowMessageF(kCaption, u"%s has been successfully uninstalled", uninst_ProductName);
    }
    uninst_ExitCode = success ? UNINST_EXIT_DONE : UNINST_EXIT_INCOMPLETE;
    util_TraceW(u"uninstall finished");
}

// Everything the removal does after the question and the progress dialog; true when it got to its end.
bool RemoveEverything() {
    install_TerminateProcesses();
    install_MoveDefaultPrinter();
    install_DeleteAllSettings();
    if (!uninst_DeletePrintersAndDrivers()) {
        return false;
    }
    DeleteUserSettingsFolder();
    install_DeleteAllGpdFiles();
    WaitForFirstInstance();
    if (!DeleteFileList(uninst_InstallFiles)) {
        return false;
    }
    uninst_DeleteInstallFolderFiles();
    plat::clock().Sleep(UNINST_FOLDER_PAUSE_MS);
    // The removal itself tells whether the folder is there: a look beforehand that fails would pass over
    // a folder that stays.
    const char16_t* installFolder = setup_Config.installFolder;
    if (!plat::files().RemoveDirectoryW(installFolder) &&
        plat::GetLastError() != plat::ERROR_FILE_NOT_FOUND &&
        plat::GetLastError() != plat::ERROR_PATH_NOT_FOUND) {
        install_ShowMessageF(kErrorCaption, u"Unable to remove folder %s", installFolder);
        return false;
    }
    if (!install_UnregisterUninstall()) {
        install_ShowMessageF(kErrorCaption, u"Unable to delete the uninstall entry, error code %d",
                             static_cast<int>(plat::GetLastError()));
        return false;
    }
    // A monitor that the spooler cannot list is deleted all the same, and then counts as gone when its
    // deletion worked.
    const bool deleted = install_DeleteMonitor();
    InstallMonitorState monitor = install_MonitorState();
    if (monitor == MONITOR_UNKNOWN && deleted) {
        monitor = MONITOR_ABSENT;
    }
    if (monitor == MONITOR_UNKNOWN) {
        util_TraceW(u"uninstall: the port monitors cannot be listed");
        return false;
    }
    // A monitor that stays registered keeps its files, and the spooler that has it loaded keeps running.
    if (monitor == MONITOR_ABSENT) {
        if (util_IsSpoolerRunning()) {
            util_StopSpooler();
        }
        if (!DeleteFileList(uninst_MonitorFiles)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int uninst_Program(plat::Handle instance, const char* commandLine) {
    // Until the start message's work runs and says otherwise, nothing was done.
    uninst_ExitCode = UNINST_EXIT_INCOMPLETE;
    const int entry = setup_WinMain(instance, commandLine, &uninst_Start);
    return entry != 0 ? entry : uninst_ExitCode;
}

void uninst_Start() {
    if (std::strstr(setup_CommandLine, UNINST_COPY_MARKER) == nullptr) {
        uninst_RelaunchFromTemp();
        return;
    }
    // The copy: unless the removal gets to its end (or the user declines), the exit code says so.
    uninst_ExitCode = UNINST_EXIT_INCOMPLETE;
    char16_t tempFolder[UTIL_TEXT_CAPACITY] = {};
    const uint32_t length = plat::files().GetTempPathW(UTIL_TEXT_CAPACITY, tempFolder);
    // GetTempPathW returns 0 on failure and the needed size when the buffer is too small; only a
    // length in between means a usable path.
    if (length > 0 && length < UTIL_TEXT_CAPACITY) {
        // Windows does not remove a folder that is the current directory of a process, so the copy
        // moves out of wherever it was started.
        plat::files().SetCurrentDirectoryW(tempFolder);
    }
    // When the folders cannot be prepared, the exit code stays at incomplete.
    if (install_PrepareFolders()) {
        uninst_Run();
    }
}

void uninst_RelaunchFromTemp() {
    // Until the copy runs, nothing has been removed.
    uninst_ExitCode = UNINST_EXIT_INCOMPLETE;
    plat::Files& files = plat::files();
    plat::Processes& processes = plat::processes();
    char16_t executable[UTIL_TEXT_CAPACITY] = {};
    char16_t tempFolder[UTIL_TEXT_CAPACITY] = {};
    char16_t copy[UTIL_TEXT_CAPACITY] = {};
    // A path that is too long is cut and reported with the full buffer size, hence the test for
    // lengths at or above the capacity.
    const uint32_t exeLength = files.GetModuleFileNameW(nullptr, executable, UTIL_TEXT_CAPACITY);
    const uint32_t tempLength = files.GetTempPathW(UTIL_TEXT_CAPACITY, tempFolder);
    if (exeLength == 0 || exeLength >= UTIL_TEXT_CAPACITY || tempLength == 0 ||
        tempLength >= UTIL_TEXT_CAPACITY) {
        util_Trace("uninstall: the executable's or the temporary folder's path cannot be had (%d)",
                   plat::GetLastError());
        return;
    }
    // With the number 0 the call also creates an empty file to reserve the name. This is why the
    // copy below must be allowed to overwrite, and why later failures delete the file.
    if (files.GetTempFileNameW(tempFolder, UNINST_TEMP_PREFIX, 0, copy) == 0) {
        util_Trace("uninstall: no temporary file (%d)", plat::GetLastError());
        return;
    }
    if (files.GetFileAttributesW(copy) != plat::INVALID_FILE_ATTRIBUTES) {
        // CopyFileW cannot overwrite a read-only or hidden file.
        files.SetFileAttributesW(copy, plat::FILE_ATTRIBUTE_NORMAL);
    }
    if (!files.CopyFileW(executable, copy, false)) {
        util_Trace("uninstall: the executable cannot be copied (%d)", plat::GetLastError());
        files.DeleteFileW(copy);
        return;
    }

    // The right to synchronize is enough for waiting. The handle is made inheritable, so the same
    // value is valid in the copy, which is started with handle inheritance on.
    const plat::Handle self = processes.OpenProcess(plat::SYNCHRONIZE, true, processes.GetCurrentProcessId());
    char16_t commandLine[UTIL_TEXT_CAPACITY] = {};
    // Windows handles have only 32 significant bits, so the shortened value is still the same
    // handle. If the process could not be opened, 0 is written, which the copy reads as no handle.
    const auto handleValue = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(self));
    // The silent switch is passed on, since the copy is the one that would ask and show messages.
    const uint32_t formatted =
        setup_Silent ? util_FormatString(commandLine, UTIL_TEXT_CAPACITY,
                                         u"\"%s\" -silent PID: %u EXE: \"%s\"", copy, handleValue, executable)
                     : util_FormatString(commandLine, UTIL_TEXT_CAPACITY, u"\"%s\" PID: %u EXE: \"%s\"", copy,
                                         handleValue, executable);
    // Also takes this process out of the folder it was started in, which could not be removed
    // while it was the current directory.
    files.SetCurrentDirectoryW(tempFolder);

    // A line cut short might lose the marker, and a copy without it would relaunch itself again.
    bool started = false;
    if (formatted == UTIL_S_OK) {
        plat::STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        plat::PROCESS_INFORMATION process{};
        // Without a program name the system takes it from the start of the command line; the
        // quotes there keep a path with spaces together.
        started = processes.CreateProcessW(nullptr, commandLine, true, 0, nullptr, &startup, &process);
        if (started) {
            // Waits until the copy is ready for input or the time is up; the outcome makes no
            // difference. Closing the two handles afterwards does not end the copy.
            processes.WaitForInputIdle(process.hProcess, UNINST_IDLE_WAIT_MS);
            processes.CloseHandle(process.hProcess);
            processes.CloseHandle(process.hThread);
        } else {
            util_Trace("uninstall: the copy cannot be started (%d)", plat::GetLastError());
        }
    } else {
        util_Trace("uninstall: the copy's command line is too long");
    }
    // The copy has its own inherited handle, so closing this one does not disturb its wait.
    if (self != nullptr) {
        processes.CloseHandle(self);
    }
    if (started) {
        // Says only that the copy was started; how the removal ends is told by the exit code of
        // the copy.
        uninst_ExitCode = UNINST_EXIT_DONE;
    } else {
        files.DeleteFileW(copy);
    }
}

void uninst_ReadProductName(char16_t* name) {
    // The default comes first, so each early return below leaves a usable name.
    util_CopyString(name, UTIL_TEXT_CAPACITY, UNINST_DEFAULT_PRODUCT);
    char16_t path[UTIL_TEXT_CAPACITY];
    if (!JoinPath(path, setup_Config.installFolder, UNINST_RESOURCE_LIBRARY) || !util_FileExists(path)) {
        return;
    }
    plat::Modules& modules = plat::modules();
    const plat::Handle library = modules.LoadLibraryW(path);
    if (library == nullptr) {
        return;
    }
    // Loaded into a buffer of its own, so a missing or empty string leaves the default in place.
    char16_t text[UTIL_TEXT_CAPACITY] = {};
    if (modules.LoadStringW(library, UNINST_PRODUCT_STRING, text, UTIL_TEXT_CAPACITY) > 0) {
        util_CopyString(name, UTIL_TEXT_CAPACITY, text);
    }
    // A loaded library cannot be deleted, and this one lies in the install folder that is emptied
    // later.
    modules.FreeLibrary(library);
}

// Reads the decimal number behind the marker: from "64 EXE:" the digits 6 and 4 give the handle
// value 64, and the space ends it. The value means something only in the process that inherited
// the handle.
plat::Handle uninst_FirstInstanceHandle() {
    const char* marker = std::strstr(setup_CommandLine, UNINST_COPY_MARKER);
    if (marker == nullptr) {
        return nullptr;
    }
    const char* at = marker + std::strlen(UNINST_COPY_MARKER);
    while (*at == ' ' || *at == '\t') {
        ++at;
    }
    uint64_t value = 0;
    bool digits = false;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + static_cast<uint64_t>(*at - '0');
        digits = true;
        // Tested after each digit, so the 64-bit value cannot overflow however long the number is.
        if (value > UINT32_MAX) {
            return nullptr;  // no handle value of a 32-bit process
        }
    }
    // Null when no digit follows the marker, and for the number 0 as well.
    return digits ? reinterpret_cast<plat::Handle>(static_cast<uintptr_t>(value)) : nullptr;
}

void uninst_Run() {
    setup_StatusDialog = nullptr;
    // Read before anything is deleted: the name comes from a library in the install folder and is
    // needed again for the closing message.
    uninst_ReadProductName(uninst_ProductName);
    if (!setup_Silent) {
        char16_t question[INSTALL_MESSAGE_CAPACITY];
        util_FormatString(question, INSTALL_MESSAGE_CAPACITY, u"Are you sure you want to remove %s?",
                          uninst_ProductName);
        if (plat::ui().MessageBoxW(install_MainWindow, question, kCaption, plat::MB_YESNO) != plat::IDYES) {
            // Declining is a valid outcome, not an incomplete removal.
            uninst_ExitCode = UNINST_EXIT_DONE;
            return;
        }
    }
    plat::Handle progress = nullptr;
    if (!setup_Silent) {
        plat::Windowing& windows = plat::windowing();
        progress = windows.CreateDialogParamW(setup_Instance, plat::MAKEINTRESOURCEW(UNINST_DIALOG_PROGRESS),
                                              install_MainWindow, &uninst_ProgressDlgProc, 0);
        // The removal goes on without a dialog if it cannot be created.
        if (progress != nullptr) {
            windows.ShowWindow(progress, plat::SW_SHOWNORMAL);
            // Paints the dialog at once, because the removal then runs on this same thread.
            windows.UpdateWindow(progress);
            setup_StatusDialog = progress;
        }
    }
    // The removal runs first, as the argument; EndRemoval then cleans up with its result.
    EndRemoval(RemoveEverything(), progress);
}

bool uninst_DeletePrintersAndDrivers() {
    InstallPrinterList printers;
    if (!install_ListPrinters(&printers)) {
        return false;
    }
    for (uint32_t i = 0; i < printers.count(); ++i) {
        const plat::PRINTER_INFO_2W printer = printers.at(i);
        const InstallOwnership ownership = install_PrinterOwnership(printer.pPrinterName);
        // Passed over, a printer of ours would stay with its driver while the removal went on. Setup adds
        // local printers only: a connection to another computer's printer that cannot be opened (that
        // computer is away) is not ours and does not hold the removal up.
        const bool connection = (printer.pServerName != nullptr && printer.pServerName[0] != 0) ||
                                (printer.Attributes & plat::PRINTER_ATTRIBUTE_NETWORK) != 0;
        if (ownership == PRINTER_UNKNOWN && !connection) {
            util_TraceW(u"uninstall: cannot tell whether printer %s is ours (%d)", printer.pPrinterName,
                        static_cast<int>(plat::GetLastError()));
            return false;
        }
        if (ownership != PRINTER_OURS) {
            continue;
        }
        if (!install_DeletePrinter(printer.pPrinterName)) {
            return false;
        }
        if (!plat::spooler().DeletePrinterDriverW(nullptr, INSTALL_ENVIRONMENT, printer.pDriverName)) {
            util_Trace("DeletePrinterDriver: GetLastError()=%d\n", plat::GetLastError());
            install_ShowMessageF(kErrorCaption, u"Unable to delete printer driver %s", printer.pDriverName);
            return false;
        }
    }
    // A driver of ours whose printer went in an earlier removal that could not delete the driver is used
    // by no printer now: it goes too, so that running the removal again completes it.
    return install_DeleteDriversOfOurs();
}

// True means that the folder was missing or was listed to its end, not that each file was deleted:
// failed deletions are passed over.
bool uninst_DeleteInstallFolderFiles() {
    const char16_t* folder = setup_Config.installFolder;
    char16_t pattern[UTIL_TEXT_CAPACITY];
    if (!util_FolderExists(folder)) {
        return true;
    }
    if (!JoinPath(pattern, folder, u"*.*")) {
        return false;
    }
    plat::Files& files = plat::files();
    plat::WIN32_FIND_DATAW entry{};
    const plat::Handle search = files.FindFirstFileW(pattern, &entry);
    if (search == plat::kInvalidHandle) {
        return false;
    }
    do {
        char16_t path[UTIL_TEXT_CAPACITY];
        // Only names of more than 4 characters are deleted, which leaves out "." and ".." but also
        // a name such as "a.md".
        if (util_Length(entry.cFileName) > 4 && JoinPath(path, folder, entry.cFileName)) {
            files.SetFileAttributesW(path, plat::FILE_ATTRIBUTE_NORMAL);
            files.DeleteFileW(path);
        }
    } while (files.FindNextFileW(search, &entry));
    // Taken before FindClose can change the last error; it tells a complete listing from one that
    // broke off.
    const bool listedToEnd = plat::GetLastError() == plat::ERROR_NO_MORE_FILES;
    files.FindClose(search);
    return listedToEnd;
}

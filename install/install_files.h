// The installation's folders and files: where the setup folder, the spooler's driver folder, the install
// folder and the system folder are; placing the printer-side files (a loose file in the setup folder wins
// over the member of the package setup.bin); removing the temporary copies and, for the uninstaller, the
// placed files.
#pragma once

#include <cstddef>
#include <cstdint>

// Where a file goes.
constexpr int32_t DEST_DRIVER_FOLDER = 1;
constexpr int32_t DEST_INSTALL_FOLDER = 2;
constexpr int32_t DEST_SYSTEM_FOLDER = 3;

// A required file that cannot be copied or deleted stops the operation with a message; an optional one is
// skipped. A file that is neither loose nor packed stops the installation either way.
constexpr int32_t FILE_OPTIONAL = 1;
constexpr int32_t FILE_REQUIRED = 2;

// One row of a file list. Only the file-name parts of source and target are used; no target means the
// source name.
struct InstallFileEntry {
    const char16_t* source;
    const char16_t* target;
    int32_t destination;
    int32_t required;
};

inline constexpr char16_t INSTALL_FOLDER_NAME[] = u"dorvo40";
inline constexpr char16_t INSTALL_PACKAGE_NAME[] = u"setup.bin";

// Copies are tried this often, with this pause after every failed attempt.
constexpr int INSTALL_COPY_ATTEMPTS = 6;
constexpr uint32_t INSTALL_COPY_RETRY_MS = 1000;

// The programs and the resource library, to the install folder.
constexpr size_t INSTALL_PROGRAM_FILE_COUNT = 6;
inline constexpr InstallFileEntry install_ProgramFiles[INSTALL_PROGRAM_FILE_COUNT] = {
    {u"uninstall.exe", nullptr, DEST_INSTALL_FOLDER, FILE_REQUIRED},
    {u"dorvosrv.exe", nullptr, DEST_INSTALL_FOLDER, FILE_REQUIRED},
    {u"dorvocfg.exe", nullptr, DEST_INSTALL_FOLDER, FILE_REQUIRED},
    {u"dorvocfg_win32.exe", nullptr, DEST_INSTALL_FOLDER, FILE_REQUIRED},
    {u"dorvohlp.chm", nullptr, DEST_INSTALL_FOLDER, FILE_OPTIONAL},
    {u"dorvores.dll", nullptr, DEST_INSTALL_FOLDER, FILE_REQUIRED},
};

// The universal driver and the driver plug-ins, to the driver folder: one list for Windows XP and Server
// 2003, one for Windows 2000 and every other version. Both place the same targets.
constexpr size_t INSTALL_DRIVER_FILE_COUNT = 8;
inline constexpr InstallFileEntry install_DriverFilesXp[INSTALL_DRIVER_FILE_COUNT] = {
    {u"uxdrv.dll", u"unidrv.dll", DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"u2h", u"unidrv.hlp", DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"uxui.dll", u"unidrvui.dll", DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"uxres.dll", u"unires.dll", DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"uxg", u"stdnames.gpd", DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"dorvo.ini", nullptr, DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"dorvoui.dll", nullptr, DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"dorvouni.dll", nullptr, DEST_DRIVER_FOLDER, FILE_REQUIRED},
};
inline constexpr InstallFileEntry install_DriverFiles2000[INSTALL_DRIVER_FILE_COUNT] = {
    {u"u2drv.dll", u"unidrv.dll", DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"u2h", u"unidrv.hlp", DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"u2ui.dll", u"unidrvui.dll", DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"u2res.dll", u"unires.dll", DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"u2g", u"stdnames.gpd", DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"dorvo.ini", nullptr, DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"dorvoui.dll", nullptr, DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"dorvouni.dll", nullptr, DEST_DRIVER_FOLDER, FILE_REQUIRED},
};

// The port monitor's libraries, to the system folder.
constexpr size_t INSTALL_MONITOR_FILE_COUNT = 2;
inline constexpr InstallFileEntry install_MonitorFiles[INSTALL_MONITOR_FILE_COUNT] = {
    {u"dorvomon.dll", nullptr, DEST_SYSTEM_FOLDER, FILE_OPTIONAL},
    {u"dorvomonui.dll", nullptr, DEST_SYSTEM_FOLDER, FILE_OPTIONAL},
};

// The system the installer runs on.
enum OsKind : int {
    OSKIND_OTHER = -1,  // not Windows NT, another version, or the version cannot be had
    OSKIND_WIN2000 = 1,
    OSKIND_WINXP = 2,
    OSKIND_WIN2003 = 3,
};

// Fills the four folders of setup_Config and creates the install folder. False after a message when the
// install folder cannot be created or the spooler does not tell its driver folder (both are tried).
bool install_PrepareFolders();

OsKind install_GetOsKind();

// Generates the GPD files, then places the program, driver (of the system's kind) and monitor lists in
// order; false at the first failure.
bool install_CopyAllFiles();

// Places one file: the loose file of the setup folder, else the member of setup.bin. False after a
// message.
bool install_PlaceFile(const InstallFileEntry& entry);

// Writes the entry's member of setup.bin to its place. False when it is not found or cannot be written
// whole (with a message only for a destination code other than 1, 2 and 3).
bool install_ExtractFile(const InstallFileEntry& entry);

// Writes the member of the package whose name equals the file-name part of memberName (letter case
// ignored) to target. False when the package is missing, shorter than its header, unreadable, has the
// wrong magic number or a directory of more than 20 members, or the member is not in it or does not lie
// wholly within the file; false too when the target cannot be written whole, which then is not left.
bool install_ExtractMember(const char16_t* packagePath, const char16_t* memberName, const char16_t* target);

// Deletes the entry's temporary copy from the driver folder (or its file in the install or system
// folder). Always true.
bool install_RemoveTempFile(const InstallFileEntry& entry);

// Deletes a placed file (driver files from the spooler's version-3 folder); a file that is not there is
// fine. False after a message when a required file stays: it cannot be deleted, or its folder is not
// known.
bool install_DeletePlacedFile(const InstallFileEntry& entry);

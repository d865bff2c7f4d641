// The installation library's housekeeping: the entry in the system's list of installed programs, the
// printer-side programs' names, preparing and deleting the settings folders, and providing
// "framedyn.dll".
#pragma once

#include <cstdint>

// The list of installed programs under HKEY_LOCAL_MACHINE, and our entry in it.
inline constexpr char16_t INSTALL_UNINSTALL_KEY[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr char16_t INSTALL_UNINSTALL_ENTRY[] = u"dorvo40";

// Writes the entry: DisplayName (setup_Config's product), UninstallString (the uninstaller in the install
// folder, its path in double quotes so that no program named by the path's first words runs in its
// place), EstimatedSize (the install folder's size in KB). False, with the registry's error as the last
// error, when the key cannot be created (without administrator rights) or a value cannot be written:
// the program could then not be removed through the system's list.
bool install_RegisterUninstall();
// Deletes the entry. True when it is gone or was not there; false, with the registry's error as the last
// error, when it stays.
bool install_UnregisterUninstall();
// The total size in bytes of the files directly in the install folder (setup_Config.installFolder) whose
// names have more than 4 characters; 0 when the folder cannot be listed.
uint32_t install_InstallFolderSize();

// True when the process name is "vovirovi.exe", "dorvosrv.exe" or "dorvocfg.exe", letter case and a
// three-letter extension aside. The name loses its extension.
bool install_IsOurProcess(char16_t* processName);

// Copies the files that the copy list names (pieces separated by ";", ",", ":" or blanks; pieces of one
// character are ignored) from the setup folder (with its final backslash) into the printer's settings
// folder; all of them read-only when the list names "readonly.ini". Files that are not there are passed
// over. The list is trimmed and cut into its pieces in place.
void install_CopyIniFiles(const char16_t* setupFolder, const char16_t* printerName, char16_t* copyList);
// Deletes the all-users product folder when it exists.
void install_DeleteCommonSettings();
// Deletes the all-users and the current user's product folders where they exist. Always true.
bool install_DeleteAllSettings();
// Deletes the folder (no final backslash) with everything in it; read-only files go too. A folder inside
// that is a link (a reparse point) is removed itself, never what it points to. Stops at the first entry
// that cannot be deleted and leaves the rest; true when the folder is gone.
bool install_DeleteTree(const char16_t* folder);

// Copies "framedyn.dll" from the system folder's "wbem" into the system folder when it cannot be loaded
// and is not there.
void install_EnsureFramedyn();

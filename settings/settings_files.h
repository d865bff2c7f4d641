// Where the settings files of a printer instance lie for the user who runs the program, and the operations
// that load and store the whole record, single files and single keys.
//
// Settings live in the all-users printer folder, the common application-data folder's "dorvo40\<printer>",
// when it exists (only a process of the system account creates it here); otherwise in the per-user
// printer folder under the user's application-data folder, created when missing. Outputs marked (260) are
// buffers of 260 characters; a path that does not fit in them is not used (the output stays empty).
//
// A printer's settings are one unit: its folder is exactly one folder of its own inside the product
// folder, and the path of every file it holds fits in 259 characters. A printer for which no such folder
// can be formed has no settings folder at all: nothing is read or written for it anywhere.
//
// An INI file marked read-only stays so while "readonly.ini" lies beside it; without the marker, loading
// clears the mark (settings_UnlockFile).
#pragma once

#include <cstdint>

#include "settings/settings_ini.h"
#include "settings/settings_record.h"

constexpr char16_t SETTINGS_PRODUCT_FOLDER[] = u"dorvo40";
constexpr char16_t SETTINGS_LOCK_FILE[] = u"readonly.ini";

// Whether an instance has a settings folder, and why not.
enum class SettingsFolderStatus : uint8_t {
    kUsable,       // the folder exists (created when needed) and every settings file fits in it
    kInvalidName,  // the printer name cannot be the name of one folder
    kTooLong,      // the paths of the files in the folder would be longer than 259 characters
    kUnavailable,  // the application-data folder is not known, or the folder cannot be created
};

// True when the printer name can be exactly one folder name: not empty; no "\", "/", ":", "*", "?", '"',
// "<", ">", "|" or control character; not ending in "." or a blank (Windows drops those, so "P1." would
// share the folder of "P1", and "." and ".." name other folders).
bool settings_IsPrinterFolderName(const char16_t* printerName);

// The settings folder of the instance with its final backslash, into output (260), chosen and created as
// settings_PrinterFilePath does for its files. Anything but kUsable leaves the output empty.
SettingsFolderStatus settings_SettingsFolder(const char16_t* printerName, char16_t* output);

// Loads the whole record for the printer instance (cleared, defaults, the eight INI files and the two
// history files read over them, the output folder created, validated). Returns the record. A file that
// is there but cannot be read (a file in use, a disk error) leaves defaults in the record for what was
// not read; the process keeps it, and the saves after this load do not write that file (see below).
PrinterSettings& settings_LoadAll(const char16_t* printerName, PrinterSettings& record,
                                  CompanionSettings* companion = nullptr);
// A file that a save could not write, and the Win32 error of that write.
struct SettingsSaveFailure {
    SettingsFile file = SettingsFile::kSave;
    uint32_t error = 0;
};

// Validates the record in place, then writes only the files whose values differ. Nothing is written when
// no settings folder can be had. True when every file that differed was written; otherwise the other
// files are still written, and *failure (when given) names the first file that was not. A file that the
// last load could not read is not written (the record holds defaults for it, which would replace the
// file's values): when it differs, the save fails with the error of that read.
bool settings_SaveAll(const char16_t* printerName, PrinterSettings& record,
                      SettingsSaveFailure* failure = nullptr);

// The path of one settings file (the last component of the name) of the instance: all-users folder when
// usable, else the per-user folder, created when missing; empty output when the instance has no settings
// folder.
void settings_PrinterFilePath(const char16_t* printerName, const char16_t* fileName, char16_t* output);
// The path in the all-users printer folder (of the file name's last component), creating the folder only
// when the process runs as the system account. False, with an empty output, when that folder is not usable.
bool settings_CommonPrinterFilePath(const char16_t* printerName, const char16_t* fileName, char16_t* output);
// The path of a file directly in the per-user product folder "dorvo40" (created when missing).
bool settings_UserProductFilePath(const char16_t* fileName, char16_t* output);
// The path of an existing file (the last component of the name) in the all-users product folder.
bool settings_CommonProductFilePath(const char16_t* fileName, char16_t* output);
// The product folders with their final backslash, when they exist.
bool settings_CommonProductFolder(char16_t* output);
bool settings_UserProductFolder(char16_t* output);
// The per-user product folder whether it exists or not: 0, or the failure code of the folder query.
uint32_t settings_UserProductFolderPath(char16_t* output);
// Creates the all-users printer folder; true when it exists afterwards. False without creating anything
// when the instance can have no settings folder there.
bool settings_CreateCommonPrinterFolder(const char16_t* printerName);
// Installs a prepared settings file: "image_color.ini" becomes "image.ini" (likewise for the prefixes
// save_, general_, app_, text_, advimage_, paper_, docuname_), any other name is kept. With readOnly the
// installed file is marked read-only.
void settings_CopyIniFile(const char16_t* printerName, const char16_t* sourcePath, bool readOnly);
// Clears the read-only mark of the file unless "readonly.ini" lies beside it.
void settings_UnlockFile(const char16_t* path);

// Single-file savers, with the comparison of settings_SaveAll. The save and image savers validate the
// record first and store general.startdlgindex; the others store the record as it is.
void settings_SaveSaveFiles(const char16_t* printerName,
                            PrinterSettings& record);  // save.ini, hfolder, hbase
void settings_SaveImageFile(const char16_t* printerName, PrinterSettings& record);
void settings_SaveGeneralFile(const char16_t* printerName, PrinterSettings& record);
void settings_SaveAppFile(const char16_t* printerName, PrinterSettings& record);
void settings_SaveTextFile(const char16_t* printerName, PrinterSettings& record);
void settings_SaveDocunameFile(const char16_t* printerName, PrinterSettings& record);
void settings_SaveAdvImageFile(const char16_t* printerName, PrinterSettings& record);
void settings_SavePaperFile(const char16_t* printerName, PrinterSettings& record);

// Single keys, written or read without comparing.
bool settings_StoreFileNameIndex(const char16_t* printerName, const PrinterSettings& record);
bool settings_StoreFileFormat(const char16_t* printerName, const PrinterSettings& record);
bool settings_StoreStartDlgIndex(const char16_t* printerName, const PrinterSettings& record);
bool settings_StoreFolder(const char16_t* printerName, const PrinterSettings& record);
int32_t settings_GetPopupDialog(const char16_t* printerName);
uint8_t settings_GetColor2BwThreshold(const char16_t* printerName);
// The value is written unchanged, without reduction to 8 bits.
bool settings_SetColor2BwThreshold(const char16_t* printerName, uint32_t value);
// Code 1 stores 2, code 2 stores 1; other codes store nothing.
void settings_SetFileExistsAction(const char16_t* printerName, uint32_t code);

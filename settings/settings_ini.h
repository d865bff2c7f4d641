// The settings record's persistence: eight INI files, each read into and written from its fields of the
// record, and the two history files that hold the whole lists of save.folder and save.basefilename.
//
// Every function takes the full path of one file. A missing file reads as empty; an empty or missing path
// names no file: nothing is read from it and nothing is written (the writers then fail with
// ERROR_PATH_NOT_FOUND).
//
// Readers first set the fields of their file to their defaults (settings_record.h), then read over them
// whatever the file holds, and return true when the file exists. "save.ini" is special: the defaults of
// save.folder and save.basefilename are set only when the file is missing. Writers write every key of
// their file, one call each, in a fixed order, and leave everything else in the file as it was; they
// return true when every key was written (else the last error is that of the first write that failed).
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/settings_record.h"

// The buffers of the reading layer, in characters.
constexpr uint32_t SETTINGS_SECTION_NAMES_CAPACITY = 260;
constexpr uint32_t SETTINGS_SECTION_CAPACITY = 1024;

// The size of a history file: the first SETTINGS_HISTORY_CAPACITY characters of the list as UTF-16LE.
constexpr uint32_t SETTINGS_HISTORY_FILE_SIZE = 800;

// INI primitives.

// GetPrivateProfileStringW with the empty text as default, into output (260). The characters copied.
uint32_t settings_IniReadString(const char16_t* path, const char16_t* section, const char16_t* key,
                                char16_t* output);
// WritePrivateProfileStringW. A missing file is first created holding only the UTF-16LE byte order mark,
// so that the file keeps any text (an existing file keeps its encoding); a text is written up to its
// first carriage return or line feed, which would otherwise end the line in the file.
bool settings_IniWriteString(const char16_t* path, const char16_t* section, const char16_t* key,
                             const char16_t* text);
// The number as signed decimal text.
bool settings_IniWriteInt(const char16_t* path, const char16_t* section, const char16_t* key, int32_t value);
// The number as "%4.2f": two decimals, at least four characters.
bool settings_IniWriteFloat(const char16_t* path, const char16_t* section, const char16_t* key, float value);
bool settings_IniSectionHasKeys(const char16_t* path, const char16_t* section);
// The section names, or the lines of one section, as a multi-string list. The characters copied.
uint32_t settings_IniSectionNames(const char16_t* path, char16_t* buffer, uint32_t capacity);
uint32_t settings_IniSection(const char16_t* path, const char16_t* section, char16_t* buffer,
                             uint32_t capacity);

// Splits a line "key=value" into key and value (outputs of 260, both set to the empty text first). The
// key is the text before the first "=", the value the text behind it, each without spaces at its ends
// (a value of spaces only stays as it is) and each cut to 259 characters; the key is lower-cased (A to Z).
// False when the line has fewer than 4 characters, no "=", a key shorter than 2 characters or an empty
// value.
bool settings_ParseKeyValue(const char16_t* line, char16_t* key, char16_t* value);

// The hash that identifies keys and sections: h = h * 33 + b over the bytes of the text in the ANSI code
// page, each byte taken as signed, modulo 2^32. 0 for no text.
uint32_t settings_KeyHash(const char16_t* text);

// Section readers and writers, one pair per file. A reader gives false when the file is missing (last
// error ERROR_FILE_NOT_FOUND) or when a read of it failed (a file in use, a disk error: that error), after
// which the record holds the defaults for what could not be read.
bool settings_ReadSave(const char16_t* path, PrinterSettings& record);         // "save.ini"
bool settings_ReadImage(const char16_t* path, PrinterSettings& record);        // "image.ini"
bool settings_ReadGeneral(const char16_t* path, PrinterSettings& record);      // "general.ini"
bool settings_ReadApplication(const char16_t* path, PrinterSettings& record);  // "app.ini"
bool settings_ReadDocuname(const char16_t* path, PrinterSettings& record);     // "docuname.ini"
bool settings_ReadText(const char16_t* path, PrinterSettings& record);         // "text.ini"
bool settings_ReadAdvImage(const char16_t* path, PrinterSettings& record);     // "advimage.ini"
bool settings_ReadPaper(const char16_t* path, PrinterSettings& record);        // "paper.ini"

bool settings_WriteSave(const char16_t* path, const PrinterSettings& record);
bool settings_WriteImage(const char16_t* path, const PrinterSettings& record);
bool settings_WriteGeneral(const char16_t* path, const PrinterSettings& record);
bool settings_WriteApplication(const char16_t* path, const PrinterSettings& record);
bool settings_WriteDocuname(const char16_t* path, const PrinterSettings& record);
bool settings_WriteText(const char16_t* path, const PrinterSettings& record);
bool settings_WriteAdvImage(const char16_t* path, const PrinterSettings& record);
bool settings_WritePaper(const char16_t* path, const PrinterSettings& record);

// History files: "hfolder.bin" for save.folder, "hbase.bin" for save.basefilename. Reading puts the
// stored list over the start of the field's list and the field's current value back in front; a file
// shorter than 800 bytes replaces the start of the list and the rest of the 800 bytes is cleared, and the
// list is cut to the entries that end within its capacity. False, with the list unchanged, when the file
// is missing or cannot be opened or read. Writing replaces the file with the first 800 bytes of the list:
// they are written beside it ("hfolder.~1") and the copy then takes the file's place, so that a write that
// fails leaves the old file whole (the copy is deleted, and copies that stopped writers left are deleted by
// the next write). False, with the last error, when the file could not be replaced: the disk is full, the
// file is read-only, or another process holds it open.
bool settings_ReadFolderHistory(const char16_t* path, PrinterSettings& record);
bool settings_ReadBaseHistory(const char16_t* path, PrinterSettings& record);
bool settings_WriteFolderHistory(const char16_t* path, const PrinterSettings& record);
bool settings_WriteBaseHistory(const char16_t* path, const PrinterSettings& record);

// The ten files of an instance, for the callers that treat them alike.
enum class SettingsFile : uint8_t {
    kSave,
    kImage,
    kGeneral,
    kApplication,
    kDocuname,
    kText,
    kAdvImage,
    kPaper,
    kFolderHistory,
    kBaseHistory,
};

// The file's name in the instance's folder ("save.ini", ..., "hbase.bin").
const char16_t* settings_FileName(SettingsFile file);
bool settings_ReadFile(SettingsFile file, const char16_t* path, PrinterSettings& record);
bool settings_WriteFile(SettingsFile file, const char16_t* path, const PrinterSettings& record);
// True when the two records hold the same values in every field that the file's reader sets: numbers by
// value, texts as far as they are stored (up to their terminators or first line breaks), history lists
// entry by entry ("save.ini" holds only their first entries).
bool settings_SameFileValues(SettingsFile file, const PrinterSettings& a, const PrinterSettings& b);

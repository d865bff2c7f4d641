// Paths, folders and files. Paths use the backslash as separator; outputs marked (260) are buffers of
// UTIL_TEXT_CAPACITY characters.
#pragma once

#include <cstdint>

// True when the path's attributes can be read and it is not a folder.
bool util_FileExists(const char16_t* path);
// True when the path's attributes can be read and it is a folder.
bool util_FolderExists(const char16_t* path);

// Creates every missing folder of the path, from the first separator on (the part before it, such as
// "C:", is taken as given). With lastIsFile the last component names a file and is not created. False when
// the path has no separator, is longer than the path limit, or a folder cannot be created; the folders
// created before the failure stay.
bool util_CreateFolderPath(const char16_t* path, bool lastIsFile);

// Copies the path into output (260) without its last backslash and what follows it; a path without
// backslash is copied whole. Nothing happens when either is missing.
void util_FolderOfPath(const char16_t* path, char16_t* output);

// Appends a backslash to a non-empty path (260) that does not end in one.
void util_AddBackslash(char16_t* path);

// The text after the last backslash, or the whole path; null for no path.
const char16_t* util_FileNamePart(const char16_t* path);
char16_t* util_FileNamePart(char16_t* path);
const char* util_FileNamePartA(const char* path);
char* util_FileNamePartA(char* path);

// Cuts a name of at least five characters at the dot of a three-character extension ("a.txt" becomes "a").
void util_StripExtension(char16_t* name);

// True when the text holds a backslash; false for no text.
bool util_HasBackslash(const char16_t* text);

// The install folder's path of the resource library "dorvores.dll" into output (260): the program-files
// folder, "dorvo40" and the name. UTIL_S_OK; the failure of the program-files query (output not written);
// UTIL_E_INSUFFICIENT_BUFFER when the path was cut.
uint32_t util_ResourceLibraryPath(char16_t* output);

// Puts the install folder's path of the file into output (260) and tells whether that file exists. False
// when the path could not be built whole.
bool util_InstallFileExists(const char16_t* fileName, char16_t* output);

// The printer descriptions (GPD files) of the printer instances: one per instance, made from the template
// "template.gpd" of the setup folder. Instance number N names the file "dorvo" N ".gpd" and the driver
// "dorvo" N; a number is taken while that file exists in the spooler's version-3 folder.
#pragma once

#include <cstddef>
#include <cstdint>

// Numbers run from 1 to 799; 800 means all of those were taken (and is then used like the others).
constexpr int INSTALL_FIRST_GPD_NUMBER = 1;
constexpr int INSTALL_ALL_GPD_NUMBERS_TAKEN = 800;
// The number of an instance of ours whose data file name holds no digit.
constexpr int INSTALL_GPD_NUMBER_WITHOUT_DIGIT = 100;

// Templates of this size or smaller are read into a buffer of the default size; every template buffer
// has this much room beyond the template for the replacements.
constexpr uint32_t INSTALL_GPD_SMALL_TEMPLATE = 1024;
constexpr uint32_t INSTALL_GPD_DEFAULT_SIZE = 24576;
constexpr uint32_t INSTALL_GPD_ROOM = 2048;

// Writes a GPD file into the top level of the driver folder for every row of the printer table that is
// selected and named, and stores the row's GPD file name and driver name. False after a message at the
// first failure (the rows before keep their files).
bool install_GenerateGpdFiles();

// The number of a printer instance: a printer of ours of that name keeps the number of its data file;
// otherwise the first free number from start.
int install_ChooseGpdNumber(int start, const char16_t* printerName);

// The first n from start (1 when start is 800 or more, or below 1) to 799 whose "dorvo" n ".gpd" is not in
// the version-3 folder; 800 when all are.
int install_FirstFreeGpdNumber(int start);

// The resolution option of a pair: its index in 600x600, 300x300, 200x200, 150x150, 120x120, 200x100,
// 100x100, except that 600x600 and 200x100 give 1; -1 for any other pair.
int install_DpiOption(int32_t x, int32_t y);

// Deletes the GPD files of the version-3 folder whose numbers no printer of ours uses.
bool install_DeleteUnusedGpdFiles();
// Deletes every "dorvo" n ".gpd" and ".bud" (n from 1 to 799) of the version-3 folder. Always true.
bool install_DeleteAllGpdFiles();

// The spooler's version-3 folder with a trailing backslash, into folder (260). False, with an empty
// folder, when the spooler does not tell its driver folder.
bool install_VersionFolder(char16_t* folder);

// The number that starts at the first digit of a data file's name without its extension; false when the
// name has no digit. Numbers beyond 999,999,999 read as 999,999,999.
bool install_GpdNumberOfDataFile(const char16_t* dataFile, int* number);

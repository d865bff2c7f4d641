// The remover. The instance the user starts (from the install folder, through the system's list of
// installed programs) cannot delete its own executable or the folder that holds it, so it copies itself
// to a temporary file, starts the copy with "PID:" on its command line and ends; the copy, running from
// the temporary folder, asks for confirmation and removes everything setup placed: the printer-side
// programs are stopped, the printers and their drivers, the generated printer descriptions, the placed
// files, the install folder, the settings folders, the removal entry and the port monitor with its files.
// The copy stays in the temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/util_text.h"
#include "install/install_files.h"
#include "platform/types.h"

// The resource library of the install folder and the string in it that names the product.
inline constexpr char16_t UNINST_RESOURCE_LIBRARY[] = u"dorvores.dll";
constexpr uint32_t UNINST_PRODUCT_STRING = 1292;
// The product name when the library or its string is missing.
inline constexpr char16_t UNINST_DEFAULT_PRODUCT[] = u"Ombra Image Printer";

// The temporary copy: the prefix of its file name (the system uses its first three characters) and the
// marker on its command line by which it knows its role (searched in the lower-cased line).
inline constexpr char16_t UNINST_TEMP_PREFIX[] = u"dorvo";
inline constexpr char UNINST_COPY_MARKER[] = "pid:";

// How long the first instance waits for the copy to be idle; the pause before the install folder is
// removed; how long the copy waits for the first instance to end before it deletes its executable.
constexpr uint32_t UNINST_IDLE_WAIT_MS = 1000;
constexpr uint32_t UNINST_FOLDER_PAUSE_MS = 1000;
constexpr uint32_t UNINST_FIRST_INSTANCE_WAIT_MS = 10000;

// The process's exit code: the copy's tells whether the removal reached its end (a No to the question
// counts as done); the first instance's only whether the copy was started.
constexpr int UNINST_EXIT_DONE = 0;
constexpr int UNINST_EXIT_INCOMPLETE = 1;
inline int uninst_ExitCode = UNINST_EXIT_DONE;

// The product name of the messages (260), read by uninst_Run.
inline char16_t uninst_ProductName[UTIL_TEXT_CAPACITY] = {};

// The files the removal deletes, in this order; every one is required.
constexpr size_t UNINST_INSTALL_FILE_COUNT = 9;
inline constexpr InstallFileEntry uninst_InstallFiles[UNINST_INSTALL_FILE_COUNT] = {
    {u"uninstall.exe", nullptr, DEST_INSTALL_FOLDER, FILE_REQUIRED},
    {u"dorvosrv.exe", nullptr, DEST_INSTALL_FOLDER, FILE_REQUIRED},
    {u"dorvocfg.exe", nullptr, DEST_INSTALL_FOLDER, FILE_REQUIRED},
    {u"dorvocfg_win32.exe", nullptr, DEST_INSTALL_FOLDER, FILE_REQUIRED},
    {u"dorvohlp.chm", nullptr, DEST_INSTALL_FOLDER, FILE_REQUIRED},
    {u"dorvores.dll", nullptr, DEST_INSTALL_FOLDER, FILE_REQUIRED},
    {u"dorvoui.dll", nullptr, DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"dorvouni.dll", nullptr, DEST_DRIVER_FOLDER, FILE_REQUIRED},
    {u"dorvo.ini", nullptr, DEST_DRIVER_FOLDER, FILE_REQUIRED},
};
constexpr size_t UNINST_MONITOR_FILE_COUNT = 2;
inline constexpr InstallFileEntry uninst_MonitorFiles[UNINST_MONITOR_FILE_COUNT] = {
    {u"dorvomon.dll", nullptr, DEST_SYSTEM_FOLDER, FILE_REQUIRED},
    {u"dorvomonui.dll", nullptr, DEST_SYSTEM_FOLDER, FILE_REQUIRED},
};

// uninstall.exe: the entry that setup and uninstall share with uninst_Start on its start message. The exit
// code: uninst_ExitCode, or UNINST_EXIT_INCOMPLETE when the start message's work never ran (no main
// window, no start message, a message loop that failed before it).
int uninst_Program(plat::Handle instance, const char* commandLine);

// The start message's work: with "pid:" on the command line this process is the copy, which moves to the
// temporary folder, works out the folders (creating the install folder) and runs the removal; otherwise
// it is the first instance and starts the copy.
void uninst_Start();

// Copies the running executable to a new temporary file ("dor" and a number), starts it with the copy's
// command line (the switch -silent when this process is silent, "PID:" and the value of an inheritable
// handle to this process, "EXE:" and this executable's path) from the temporary folder, and waits up to
// UNINST_IDLE_WAIT_MS for it to be idle. Failures are not shown; the exit code says the copy did not
// start.
void uninst_RelaunchFromTemp();

// The removal, after the folders of setup_Config are known: the question (unless silent), the progress
// dialog (unless silent), then every step in order; the first failure continues with the end sequence
// (the spooler started when it is not running, the dialog destroyed, the success message when the end
// was reached, the trace "uninstall finished").
void uninst_Run();

// Deletes every printer of ours with its driver, in the spooler's order, then the drivers of ours that no
// printer uses any more. False at the first printer that cannot be told ours or not, cannot be opened or
// deleted or whose driver cannot be deleted (after its message); the printers after it stay.
bool uninst_DeletePrintersAndDrivers();

// Deletes the files directly in the install folder whose names are longer than 4 characters; subfolders
// stay. True when the folder is missing or its listing ran to its end.
bool uninst_DeleteInstallFolderFiles();

// The product name from string 1292 of the install folder's resource library, else the default, into
// name (260).
void uninst_ReadProductName(char16_t* name);

// The value that "pid:" carries on the copy's command line (setup_CommandLine): the handle of the first
// instance's process that the copy inherited. Null when there is no number after the marker.
plat::Handle uninst_FirstInstanceHandle();

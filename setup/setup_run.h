// The installation that setup runs on its start message: the version check, the spooler, the question,
// the folders, setup.ini and the configuration dialog, then the files, the port monitor, the drivers and
// printers of the selected rows with their settings, the removal entry, the clean-up of the temporary
// files, the default printer and the final message. What was done before a failure stays.
#pragma once

#include "platform/types.h"

// The program's exit code, which setup_Run sets, so that a script can tell what the run did.
constexpr int SETUP_EXIT_SUCCESS = 0;     // installed, or the user declined the question or cancelled
constexpr int SETUP_EXIT_FAILED = 1;      // Windows older than 2000, the folders, or the installation failed
constexpr int SETUP_EXIT_NO_PRINTER = 2;  // no printer was selected: nothing was installed
inline int setup_ExitCode = SETUP_EXIT_SUCCESS;

// The whole installation, with every message it shows; sets setup_ExitCode.
void setup_Run();

// setup.exe: the entry that setup and uninstall share (setup/setup_entry.h) with the installation on its
// start message. The exit code: setup_ExitCode, or SETUP_EXIT_FAILED when the installation never ran (no
// main window, no start message, a message loop that failed before it).
int setup_Program(plat::Handle instance, const char* commandLine);

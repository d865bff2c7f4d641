// setup.exe: the shared entry runs the installation on its start message; the exit code tells a script
// what the run did (setup/setup_run.h).
#include "platform/entry.h"
#include "setup/setup_entry.h"
#include "setup/setup_run.h"

int ProgramWinMain(plat::Handle instance, const char* commandLine, int) {
    setup_ExitCode = SETUP_EXIT_SUCCESS;
    if (setup_WinMain(instance, commandLine, &setup_Run) != 0) {
        return SETUP_EXIT_FAILED;  // no main window: nothing ran
    }
    return setup_ExitCode;
}

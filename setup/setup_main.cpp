// setup.exe: the shared entry runs the installation on its start message; the exit code tells a script
// what the run did (setup/setup_run.h).
#include "platform/entry.h"
#include "setup/setup_run.h"

int ProgramWinMain(plat::Handle instance, const char* commandLine, int) {
    return setup_Program(instance, commandLine);
}

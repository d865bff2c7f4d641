// uninstall.exe: the entry that setup and uninstall share, with the removal on its start message.
#include "platform/entry.h"
#include "setup/setup_entry.h"
#include "uninstall/uninst_flow.h"

int ProgramWinMain(plat::Handle instance, const char* commandLine, int) {
    const int entry = setup_WinMain(instance, commandLine, &uninst_Start);
    return entry != 0 ? entry : uninst_ExitCode;
}

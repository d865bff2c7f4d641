// uninstall.exe: the entry that setup and uninstall share, with the removal on its start message.
#include "platform/entry.h"
#include "uninstall/uninst_flow.h"

int ProgramWinMain(plat::Handle instance, const char* commandLine, int) {
    return uninst_Program(instance, commandLine);
}

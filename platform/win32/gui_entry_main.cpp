// The entry of the windowed Windows programs (linked as GUI programs: no console): the real system becomes
// the process's platform and the program gets what WinMain gets.
#include "platform/entry.h"
#include "platform/platform.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
    if (!plat::OpenDefault()) {
        return 1;
    }
    return ProgramWinMain(instance, commandLine, showCommand);
}

// The program entries that both builds share. The platform's own main() sets the process's platform and
// calls the program's entry:
//   console programs define ProgramMain: the command line as wide arguments (the program's name first);
//   windowed programs define ProgramWinMain, which gets what WinMain gets: the program's instance, its
//   narrow command line without the program's name, and the show command.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

// Defined by each console program. Its result is the process's exit code.
int ProgramMain(const std::vector<std::u16string>& args);

// Defined by each windowed program. Its result is the process's exit code.
int ProgramWinMain(plat::Handle instance, const char* commandLine, int showCommand);

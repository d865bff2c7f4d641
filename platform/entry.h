// The program entry that both builds share: the platform's own main() turns the process's command line
// into wide arguments (the program's name first) and calls the program's ProgramMain.
#pragma once

#include <string>
#include <vector>

// Defined by each program. Its result is the process's exit code.
int ProgramMain(const std::vector<std::u16string>& args);

// dorvocfg: shows and changes the settings of one printer instance from the command line.
#include "cfg/cfg_command.h"
#include "platform/entry.h"

int ProgramMain(const std::vector<std::u16string>& args) {
    return cfg_Run(args);
}

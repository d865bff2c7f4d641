// The default platform of the native build: the simulated machine named by DORVO_MACHINE, else the
// user's default machine, created on first use.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/sim/machine.h"

namespace plat {

namespace sim {

std::string DefaultMachineFolder() {
    const char* named = std::getenv("DORVO_MACHINE");
    if (named != nullptr && *named != '\0') {
        return named;
    }
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && *data != '\0') {
        return std::string(data) + "/dorvo/machine";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.local/share/dorvo/machine";
}

}  // namespace sim

bool OpenDefault() {
    static std::unique_ptr<sim::Machine> machine;
    std::string error;
    machine = sim::Machine::Open(sim::DefaultMachineFolder(), &error);
    if (machine == nullptr) {
        std::fprintf(stderr, "cannot open the simulated machine: %s\n", error.c_str());
        return false;
    }
    machine->RegisterProcess();
    SetCurrent(&machine->platform());
    return true;
}

}  // namespace plat

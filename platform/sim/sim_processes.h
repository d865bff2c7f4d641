// The simulated machine's processes: real host processes, listed in the machine's process table.
#pragma once

#include <memory>

#include "platform/processes.h"

namespace plat::sim {

class Machine;

std::unique_ptr<Processes> MakeSimProcesses(Machine& machine);

}  // namespace plat::sim

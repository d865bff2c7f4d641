// The simulated machine's print spooler.
#pragma once

#include <memory>

#include "platform/spooler.h"

namespace plat::sim {

class Machine;

std::unique_ptr<Spooler> MakeSimSpooler(Machine& machine);

}  // namespace plat::sim

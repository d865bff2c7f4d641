// The simulated machine's registry service (the files: platform/sim/registry_store.h).
#pragma once

#include <memory>

#include "platform/registry.h"

namespace plat::sim {

class Machine;

std::unique_ptr<Registry> MakeSimRegistry(Machine& machine);

}  // namespace plat::sim

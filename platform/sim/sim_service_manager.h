// The simulated machine's service control manager: one service, the spooler, kept in machine.ini.
#pragma once

#include <memory>

#include "platform/service_manager.h"

namespace plat::sim {

class Machine;

std::unique_ptr<ServiceManager> MakeSimServiceManager(Machine& machine);

}  // namespace plat::sim

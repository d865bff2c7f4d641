// The simulated machine's libraries and Terminal Services calls.
//
// The system's own libraries are built into the machine: kernel32.dll, user32.dll, advapi32.dll,
// shell32.dll, psapi.dll, winspool.drv, and wtsapi32.dll unless machine.ini takes it away. Any other
// library is a stand-in file (platform/sim/stand_in.h) found where Windows looks for it: the running
// program's folder, the system folder, the Windows folder, the current folder and the folders of
// machine.ini's [libraries] path.
#pragma once

#include <memory>
#include <string_view>

#include "platform/modules.h"
#include "platform/sessions.h"

namespace plat::sim {

class Machine;

std::unique_ptr<Modules> MakeSimModules(Machine& machine);
std::unique_ptr<Sessions> MakeSimSessions(Machine& machine);

// The address that GetProcAddress gives for a function of a built-in library; null for none.
ProcAddress SimExportAddress(std::string_view name);

}  // namespace plat::sim

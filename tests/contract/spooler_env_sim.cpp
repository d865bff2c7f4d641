// The simulated machine reads a monitor's library as a stand-in text.
#include "platform/sim/stand_in.h"
#include "tests/contract/env.h"
#include "tests/contract/spooler_env.h"

namespace contract {

bool PlaceMonitorLibrary(const std::u16string& path) {
    return WriteBytes(path, plat::sim::MonitorStandInText({kMonitorPort}));
}

}  // namespace contract

// A port monitor library that provides no ports, for the spooler's contract test on Windows, where the
// spooler loads the library of every monitor that is added. Its table has its size and no functions.
#include <cstdint>

namespace {

// The table a monitor's entry point returns: its size in bytes, then the monitor's functions.
struct MonitorTable {
    uint32_t cbSize;
    void* functions[19];
};

MonitorTable g_table = {sizeof(MonitorTable), {}};

}  // namespace

// Exported undecorated by contract_monitor.def, as the spooler looks it up.
extern "C" __attribute__((stdcall)) MonitorTable* InitializePrintMonitor2(void* /*init*/, void** monitor) {
    if (monitor != nullptr) {
        *monitor = &g_table;
    }
    return &g_table;
}

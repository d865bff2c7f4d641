// Stopping the printer-side programs: first each print server through its exit event, in every session
// that may run one, then every process of the three programs by the name of its executable.
#pragma once

#include <cstdint>

// The exit events of a printer's servers: "Global\dorvoapiexit40" + the printer name (as the channel
// forms it) + each session of the session list and the on-demand session, each created or opened, set
// and closed. Nothing is signalled when the shared security descriptor cannot be built.
void install_SignalServerExit(const char16_t* printerName);
// install_SignalServerExit for every printer of ours; false when the printers cannot be listed.
bool install_SignalAllServersExit();
// Signals every server, then terminates each running process whose executable is one of the three
// programs (exit code 0, 100 ms apart); processes that cannot be opened or named are passed over.
void install_TerminateProcesses();

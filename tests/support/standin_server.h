// The stand-in print server of the tests (tests/standin) on a simulated machine, and the processes
// that run it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/machine.h"

namespace testsupport {

inline constexpr char16_t kStandInServerPath[] = u"C:\\Program Files\\dorvo40\\dorvosrv.exe";

// Copies the stand-in server to a Windows path of the machine (the install folder's "dorvosrv.exe"
// unless told otherwise); fails the test when it cannot.
void PlaceStandInServer(plat::sim::Machine& machine, const std::u16string& windowsPath = kStandInServerPath);

// The ids of the machine's running processes whose executable has this name (letter case ignored).
std::vector<uint32_t> ProcessesNamed(const std::u16string& name);
// Waits until the process has ended, for real but at most about ten seconds; false when it still runs.
bool WaitUntilEnded(uint32_t pid);
// Terminates every running process of the machine with this executable name and waits until it ended.
void EndProcessesNamed(const std::u16string& name);

}  // namespace testsupport

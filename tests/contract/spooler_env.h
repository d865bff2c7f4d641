// What the spooler's contract test places differently on the two platforms.
#pragma once

#include <string>

namespace contract {

// Writes a port monitor library that provides no ports to a Windows path: natively the simulated
// machine's stand-in text, on Windows a copy of the small monitor library built beside the test.
// False when it cannot be written.
bool PlaceMonitorLibrary(const std::u16string& path);

}  // namespace contract

// What the spooler's contract test places differently on the two platforms.
#pragma once

#include <string>

namespace contract {

// The port that the monitor library of PlaceMonitorLibrary provides.
inline constexpr char16_t kMonitorPort[] = u"dorvoprint";

// Writes a port monitor library that provides the port kMonitorPort to a Windows path: natively the
// simulated machine's stand-in text, on Windows a copy of the stand-in monitor library copied beside the
// test. False when it cannot be written.
bool PlaceMonitorLibrary(const std::u16string& path);

}  // namespace contract

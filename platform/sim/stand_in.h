// Stand-in files for the printer-side components on the simulated machine.
//
// Where Windows would load a library (a port monitor, a driver's files), the simulated machine reads a
// small UTF-8 text file instead. Its first line names what the file stands in for; the lines after it are
// "key=value" facts about it:
//
//   stand-in: port monitor
//   port=dorvoprint
//
// A monitor stand-in lists the ports its monitor provides, one "port=" line each. Other kinds carry no
// facts the machine reads; they exist so that files can be placed, copied and found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat::sim {

inline constexpr std::string_view kStandInPrefix = "stand-in: ";
inline constexpr std::string_view kMonitorStandIn = "port monitor";
inline constexpr std::string_view kDriverFileStandIn = "printer driver file";
inline constexpr std::string_view kPrinterDescriptionStandIn = "printer description";

// The text of a stand-in of the given kind with its facts, each line ending in a line feed.
std::string StandInText(std::string_view kind, const std::vector<std::pair<std::string, std::string>>& facts);

// The text of a port monitor's library that provides these ports.
std::string MonitorStandInText(const std::vector<std::u16string>& ports);
// Writes a port monitor stand-in to a host file; false when it cannot be written.
bool WriteMonitorStandIn(const std::string& hostPath, const std::vector<std::u16string>& ports);

// The kind named by a stand-in's first line ("port monitor"); empty when the text is no stand-in.
std::string StandInKind(std::string_view text);
// The ports of a port monitor stand-in, in file order. False when the text is not a port monitor
// stand-in (a monitor without ports is one, with no ports).
bool ReadMonitorStandInPorts(std::string_view text, std::vector<std::u16string>* ports);

}  // namespace plat::sim

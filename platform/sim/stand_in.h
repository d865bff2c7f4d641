// Stand-in files for the printer-side components on the simulated machine.
//
// Where Windows would load a library (a port monitor, a driver's files), the simulated machine reads a
// small UTF-8 text file instead. Its first line names what the file stands in for; the lines after it are
// "key=value" facts about it:
//
//   stand-in: port monitor
//   port=dorvoprint
//
// A monitor stand-in lists the ports its monitor provides, one "port=" line each. A resource library's
// stand-in holds its string table, one "string.ID=text" line each:
//
//   stand-in: resource library
//   string.1292=Ombra Image Printer
//
// Other kinds carry no facts the machine reads; they exist so that files can be placed, copied and found.
// Every stand-in loads as a library (LoadLibraryW); a file that is none does not.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plat::sim {

inline constexpr std::string_view kStandInPrefix = "stand-in: ";
inline constexpr std::string_view kMonitorStandIn = "port monitor";
inline constexpr std::string_view kDriverFileStandIn = "printer driver file";
inline constexpr std::string_view kPrinterDescriptionStandIn = "printer description";
inline constexpr std::string_view kResourceLibraryStandIn = "resource library";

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

// The text of a resource library's stand-in with these strings.
std::string ResourceLibraryStandInText(const std::map<uint32_t, std::u16string>& strings);
// The string table of a stand-in: its "string.ID=text" lines (none for other kinds).
std::map<uint32_t, std::u16string> ReadStandInStrings(std::string_view text);

}  // namespace plat::sim

// The spooler objects of a printer instance: the port monitor "dorvomon" (its library provides the port
// "dorvoprint"), one driver "dorvo" N per instance on top of the universal printer driver, the printer on
// that port, and the paper forms. All calls address the local machine and the environment
// "Windows NT x86".
#pragma once

#include <cstddef>
#include <cstdint>

#include "install/install_buffer.h"
#include "platform/types.h"

inline constexpr char16_t INSTALL_ENVIRONMENT[] = u"Windows NT x86";
inline constexpr char16_t INSTALL_MONITOR_NAME[] = u"dorvomon";
inline constexpr char16_t INSTALL_MONITOR_LIBRARY[] = u"dorvomon.dll";
inline constexpr char16_t INSTALL_PORT_NAME[] = u"dorvoprint";
inline constexpr char16_t INSTALL_PRINT_PROCESSOR[] = u"WinPrint";
// The data type of the drivers and of the printers: a spooler may refuse a printer without one.
inline constexpr char16_t INSTALL_DATA_TYPE[] = u"RAW";
// A printer is ours when the file name of its driver's data file holds this (letter case ignored).
inline constexpr char16_t INSTALL_OUR_MARK[] = u"dorvo";

// Registration and printer creation are tried this often, this far apart.
constexpr int INSTALL_SPOOLER_ATTEMPTS = 10;
constexpr uint32_t INSTALL_SPOOLER_RETRY_MS = 1000;

// A paper form added with every printer; sizes in millimetres.
struct InstallForm {
    const char16_t* name;
    int32_t widthMm;
    int32_t heightMm;
};
constexpr size_t INSTALL_FORM_COUNT = 16;
extern const InstallForm install_Forms[INSTALL_FORM_COUNT];

// The printers of the machine (local printers and connections, level 2), in the spooler's order.
class InstallPrinterList {
  public:
    uint32_t count() const { return count_; }
    // The record of printer i (below count()).
    plat::PRINTER_INFO_2W at(uint32_t i) const;

  private:
    friend bool install_ListPrinters(InstallPrinterList* list);
    InstallBuffer buffer_;
    uint32_t count_ = 0;
};

// Lists the printers; false when the list cannot be had.
bool install_ListPrinters(InstallPrinterList* list);

// The spooler's driver folder (level 1, a buffer of 520 bytes), without a trailing backslash, into
// folder (260). False, with an empty folder, when the spooler does not answer.
bool install_DriverDirectory(char16_t* folder);

// True when a monitor named "dorvomon" is registered.
bool install_IsMonitorRegistered();
// Whether the monitor is registered, or whether the spooler could not tell (its monitors cannot be
// listed).
enum InstallMonitorState { MONITOR_ABSENT, MONITOR_REGISTERED, MONITOR_UNKNOWN };
InstallMonitorState install_MonitorState();
// Registers the monitor unless it is registered; false after "Unable to add port monitor".
bool install_AddMonitor();
// Deletes the monitor unless it is known not to be registered: one that the spooler cannot list may be
// there all the same. True when it was not registered or its deletion worked (a failure is traced).
bool install_DeleteMonitor();

// Registers the driver driverName with the data file gpdFile (the spooler copies its files from the
// driver folder), trying 10 times 1,000 ms apart; false after a message.
bool install_AddDriver(const char16_t* driverName, const char16_t* gpdFile);
// Adds the printer on port "dorvoprint" with the driver, trying 10 times 1,000 ms apart, then the forms
// through its handle. False after a message.
bool install_AddPrinter(const char16_t* printerName, const char16_t* driverName);
// Adds the 16 forms through an open printer; each result is ignored. False only without a handle.
bool install_AddForms(plat::Handle printer);
// Deletes every driver of ours (its data file's name holds "dorvo") that is still installed and that no
// printer uses; call it when no printer of ours is left. False when the drivers cannot be listed
// (silently) or one of them cannot be deleted for another reason than a printer that uses it (after
// "Unable to delete printer driver %s").
bool install_DeleteDriversOfOurs();
// Deletes the printer: false when it cannot be opened (silently) or deleted (after a message).
bool install_DeletePrinter(const char16_t* printerName);

// True when the printer is ours. With a buffer (260 characters), the full path of its driver's data file
// is copied into it whenever the driver's description could be read, ours or not.
bool install_IsOurPrinter(const char16_t* printerName, char16_t* dataFile = nullptr);
// The same test, telling a printer that is not ours from one that cannot be opened or whose driver's
// description cannot be read (the spooler did not answer).
enum InstallOwnership { PRINTER_NOT_OURS, PRINTER_OURS, PRINTER_UNKNOWN };
InstallOwnership install_PrinterOwnership(const char16_t* printerName, char16_t* dataFile = nullptr);
// The name (260) of the first listed printer that is not ours; false, with an empty buffer, when there
// is none or the list cannot be had.
bool install_FirstForeignPrinter(char16_t* printerName);
// When the default printer is ours and a printer that is not ours exists, makes that one the default.
void install_MoveDefaultPrinter();

// The print spooler (winspool).
//
// Records come back as on Windows: packed into the caller's buffer, their texts and device modes after
// them in the same buffer. A buffer that is too small gives false with ERROR_INSUFFICIENT_BUFFER and
// the size needed in *needed.
//
// Environments: no environment and an empty one mean the machine's own ("Windows NT x86"); "Windows 4.0"
// (any letter case) is known too. The levels named below are the ones the simulated machine gives; any
// other level fails there with ERROR_INVALID_LEVEL, and the Windows build passes every level to the
// system unchanged.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace plat {

class Spooler {
  public:
    virtual ~Spooler() = default;

    // Printers and their information.
    // Level 2 only: every listing of the programs is made at level 2.
    virtual bool EnumPrintersW(uint32_t flags, const char16_t* name, uint32_t level, uint8_t* buffer,
                               uint32_t size, uint32_t* needed, uint32_t* returned) = 0;
    // No name opens the local print server; an access the server does not grant the account (for
    // example every bit) fails with ERROR_ACCESS_DENIED.
    virtual bool OpenPrinterW(const char16_t* name, Handle* printer, const PRINTER_DEFAULTSW* defaults) = 0;
    virtual bool ClosePrinter(Handle printer) = 0;
    // Levels 1, 2, 4, 5, 8 and 9. Not levels 3 (security descriptor), 6 (status) and 7 (directory
    // publishing): the simulated machine keeps no security, jobs or directory for a printer.
    virtual bool GetPrinterW(Handle printer, uint32_t level, uint8_t* buffer, uint32_t size,
                             uint32_t* needed) = 0;
    // Levels 8 and 9 (the global and the per-user default device mode).
    virtual bool SetPrinterW(Handle printer, uint32_t level, uint8_t* info, uint32_t command) = 0;
    // Levels 1 to 4. Not levels 5 and 6: the simulated machine keeps no driver attributes, dates,
    // versions or makers. A printer's driver is of the machine's own environment; for "Windows 4.0" the
    // call fails with ERROR_UNKNOWN_PRINTER_DRIVER.
    virtual bool GetPrinterDriverW(Handle printer, const char16_t* environment, uint32_t level,
                                   uint8_t* buffer, uint32_t size, uint32_t* needed) = 0;
    // size is in and out, in characters with the terminator.
    virtual bool GetDefaultPrinterW(char16_t* buffer, uint32_t* size) = 0;
    virtual bool SetDefaultPrinterW(const char16_t* name) = 0;

    // Installation.
    // Level 2 (MONITOR_INFO_2W), for the machine's own environment. Success sets the last error to 0;
    // no record fails and leaves the last error as it was.
    virtual bool AddMonitorW(const char16_t* server, uint32_t level, uint8_t* info) = 0;
    // No monitor name fails with ERROR_INVALID_PARAMETER.
    virtual bool DeleteMonitorW(const char16_t* server, const char16_t* environment,
                                const char16_t* monitor) = 0;
    // Levels 1 and 2.
    virtual bool EnumMonitorsW(const char16_t* server, uint32_t level, uint8_t* buffer, uint32_t size,
                               uint32_t* needed, uint32_t* returned) = 0;
    // Levels 1 and 2 (PORT_INFO_1W, PORT_INFO_2W): the ports of every monitor, the spooler's own first.
    virtual bool EnumPortsW(const char16_t* server, uint32_t level, uint8_t* buffer, uint32_t size,
                            uint32_t* needed, uint32_t* returned) = 0;
    // Levels 1 to 4, of an environment as GetPrinterDriverDirectoryW takes it; the simulated machine's
    // drivers are all of its own environment, so "Windows 4.0" lists none there.
    virtual bool EnumPrinterDriversW(const char16_t* server, const char16_t* environment, uint32_t level,
                                     uint8_t* buffer, uint32_t size, uint32_t* needed,
                                     uint32_t* returned) = 0;
    // Level 3 (DRIVER_INFO_3W), for the machine's own environment: the simulated machine holds no
    // drivers of another one.
    virtual bool AddPrinterDriverExW(const char16_t* server, uint32_t level, uint8_t* info,
                                     uint32_t flags) = 0;
    virtual bool DeletePrinterDriverW(const char16_t* server, const char16_t* environment,
                                      const char16_t* driver) = 0;
    // Level 2 (PRINTER_INFO_2W). Returns the new printer, opened with full access; null on failure.
    virtual Handle AddPrinterW(const char16_t* server, uint32_t level, uint8_t* info) = 0;
    virtual bool DeletePrinter(Handle printer) = 0;
    // Level 1 (FORM_INFO_1W), through a printer's or the print server's handle.
    virtual bool AddFormW(Handle printer, uint32_t level, uint8_t* form) = 0;
    // Level 1: the driver folder's path as text, in bytes ("...\spool\drivers\win40" for "Windows 4.0").
    virtual bool GetPrinterDriverDirectoryW(const char16_t* server, const char16_t* environment,
                                            uint32_t level, uint8_t* buffer, uint32_t size,
                                            uint32_t* needed) = 0;
};

}  // namespace plat

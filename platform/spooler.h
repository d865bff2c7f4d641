// The print spooler (winspool).
//
// Records come back as on Windows: packed into the caller's buffer, their texts and device modes after
// them in the same buffer. A buffer that is too small gives false with ERROR_INSUFFICIENT_BUFFER and
// the size needed in *needed.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace plat {

class Spooler {
  public:
    virtual ~Spooler() = default;

    // Printers and their information.
    virtual bool EnumPrintersW(uint32_t flags, const char16_t* name, uint32_t level, uint8_t* buffer,
                               uint32_t size, uint32_t* needed, uint32_t* returned) = 0;
    // No name opens the local print server.
    virtual bool OpenPrinterW(const char16_t* name, Handle* printer, const PRINTER_DEFAULTSW* defaults) = 0;
    virtual bool ClosePrinter(Handle printer) = 0;
    // Levels 2, 8 and 9.
    virtual bool GetPrinterW(Handle printer, uint32_t level, uint8_t* buffer, uint32_t size,
                             uint32_t* needed) = 0;
    // Levels 8 and 9 (the global and the per-user default device mode).
    virtual bool SetPrinterW(Handle printer, uint32_t level, uint8_t* info, uint32_t command) = 0;
    // Level 3; no environment means the current one.
    virtual bool GetPrinterDriverW(Handle printer, const char16_t* environment, uint32_t level,
                                   uint8_t* buffer, uint32_t size, uint32_t* needed) = 0;
    // size is in and out, in characters with the terminator.
    virtual bool GetDefaultPrinterW(char16_t* buffer, uint32_t* size) = 0;
    virtual bool SetDefaultPrinterW(const char16_t* name) = 0;

    // Installation.
    virtual bool AddMonitorW(const char16_t* server, uint32_t level, uint8_t* info) = 0;  // MONITOR_INFO_2W
    virtual bool DeleteMonitorW(const char16_t* server, const char16_t* environment,
                                const char16_t* monitor) = 0;
    virtual bool EnumMonitorsW(const char16_t* server, uint32_t level, uint8_t* buffer, uint32_t size,
                               uint32_t* needed, uint32_t* returned) = 0;
    virtual bool AddPrinterDriverExW(const char16_t* server, uint32_t level, uint8_t* info,
                                     uint32_t flags) = 0;
    virtual bool DeletePrinterDriverW(const char16_t* server, const char16_t* environment,
                                      const char16_t* driver) = 0;
    // Returns the new printer, opened with full access; null on failure.
    virtual Handle AddPrinterW(const char16_t* server, uint32_t level, uint8_t* info) = 0;  // PRINTER_INFO_2W
    virtual bool DeletePrinter(Handle printer) = 0;
    virtual bool AddFormW(Handle printer, uint32_t level, uint8_t* form) = 0;  // FORM_INFO_1W
    // Level 1: the driver folder's path as text, in bytes.
    virtual bool GetPrinterDriverDirectoryW(const char16_t* server, const char16_t* environment,
                                            uint32_t level, uint8_t* buffer, uint32_t size,
                                            uint32_t* needed) = 0;
};

}  // namespace plat

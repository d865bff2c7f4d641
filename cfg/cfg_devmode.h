// The printer's default page settings: the global default device mode (printer information level 8) and
// the current user's (level 9), and the handlers of the "printer.8." and "printer.9." keywords, which
// change them. Nothing here prints a message or reports a failure: a value that is not accepted, or a
// printer that cannot be opened with full access, leaves the page settings as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/types.h"

struct CfgResolution {
    int32_t horizontal;
    int32_t vertical;
};

constexpr size_t CFG_RESOLUTION_COUNT = 7;
// The accepted resolutions, in this order.
extern const CfgResolution cfg_Resolutions[CFG_RESOLUTION_COUNT];

// The level's record (PRINTER_INFO_8W or PRINTER_INFO_9W, with its device mode behind it in the same
// buffer), or null: a level other than 8 or 9, a printer that cannot be opened with full access, a
// level the spooler cannot give, or one without a device mode.
std::unique_ptr<uint8_t[]> cfg_GetDefaultDevMode(const char16_t* printerName, uint32_t level);
// The device mode of a record that cfg_GetDefaultDevMode gave.
plat::DEVMODEW* cfg_DevModeOf(uint8_t* record);
// Writes the record back to the printer and releases it.
void cfg_SetDefaultDevMode(const char16_t* printerName, uint32_t level, std::unique_ptr<uint8_t[]> record);

// The resolution pair of a value: every character that is not a decimal digit counts as a space, and
// the first two numbers are the horizontal and the vertical resolution (a missing one is 0).
CfgResolution cfg_ParseResolution(const char16_t* value);
// True when the pair is one of cfg_Resolutions.
bool cfg_IsAcceptedResolution(CfgResolution resolution);

// The keyword handlers: level 8 for the "printer.8." keywords, level 9 for the "printer.9." ones.
void cfg_SetGlobalPaperSize(const char16_t* value);
void cfg_SetUserPaperSize(const char16_t* value);
void cfg_SetGlobalPrintQuality(const char16_t* value);
void cfg_SetUserPrintQuality(const char16_t* value);
void cfg_SetGlobalColor(const char16_t* value);
void cfg_SetUserColor(const char16_t* value);
void cfg_SetGlobalOrientation(const char16_t* value);
void cfg_SetUserOrientation(const char16_t* value);

/*
 * Changes one page setting at a time by reading the printer's default device mode, altering it in
 * memory and writing it back. The handlers at the end fix the level, the Set functions check the
 * value before the printer is touched, and ChangeDevMode does the round trip on the printer named
 * by cfg_PrinterName, which must be set by then. The printer is opened and closed once for the
 * read and once more for the write.
 */
#include "cfg/cfg_devmode.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "cfg/cfg_command.h"
#include "cfg/cfg_keywords.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "platform/platform.h"

// A pair must match in both numbers and in this order, so 200 by 100 is accepted and 100 by 200 is
// not.
const CfgResolution cfg_Resolutions[CFG_RESOLUTION_COUNT] = {
    {600, 600}, {300, 300}, {200, 200}, {150, 150}, {120, 120}, {200, 100}, {100, 100},
};

namespace {

// Room added to the size the spooler asks for.
constexpr uint32_t kSpareBytes = 64;

// The paper codes are checked as one range, without asking whether the printer supports the size.
// Codes from 256 up, which Windows leaves to drivers, fall outside it.
constexpr int32_t kFirstPaperSize = plat::DMPAPER_LETTER;
constexpr int32_t kLastPaperSize = plat::DMPAPER_PENV_10_ROTATED;

// Full access is requested for the read as well, so a user without the rights fails there, before
// anything is changed. The caller has to close the handle.
plat::Handle OpenWithFullAccess(const char16_t* printerName) {
    plat::PRINTER_DEFAULTSW defaults{};
    defaults.pDatatype = nullptr;
    defaults.pDevMode = nullptr;
    defaults.DesiredAccess = plat::PRINTER_ALL_ACCESS;
    plat::Handle printer = nullptr;
    if (!plat::spooler().OpenPrinterW(printerName, &printer, &defaults)) {
        return nullptr;
    }
    return printer;
}

// Fetches the level, lets change() alter its device mode and stores it again.
template <typename Change>
void ChangeDevMode(uint32_t level, Change change) {
    std::unique_ptr<uint8_t[]> record = cfg_GetDefaultDevMode(cfg_PrinterName, level);
    if (record == nullptr) {
        return;
    }
    // The pointer cannot be null here, as cfg_GetDefaultDevMode drops a record that has no device
    // mode.
    change(*cfg_DevModeOf(record.get()));
    cfg_SetDefaultDevMode(cfg_PrinterName, level, std::move(record));
}

void SetPaperSize(uint32_t level, const char16_t* value) {
    // A value without digits parses as 0, which lies below the range and is ignored.
    const int32_t paper = cfg_ParseInteger(value);
    if (paper < kFirstPaperSize || paper > kLastPaperSize) {
        return;
    }
    ChangeDevMode(level, [paper](plat::DEVMODEW& devMode) {
        devMode.dmPaperSize = static_cast<int16_t>(paper);
        // The dmFields bit marks the member as set; without it a driver may ignore the new size.
        devMode.dmFields |= plat::DM_PAPERSIZE;
    });
}

void SetPrintQuality(uint32_t level, const char16_t* value) {
    // "600x600" gives 600 and 600 and is accepted, while "600" alone gives 600 and 0 and is
    // dropped.
    const CfgResolution resolution = cfg_ParseResolution(value);
    if (!cfg_IsAcceptedResolution(resolution)) {
        return;
    }
    // The vertical resolution goes with the print quality; its field bit stays as the spooler had it.
    ChangeDevMode(level, [resolution](plat::DEVMODEW& devMode) {
        devMode.dmPrintQuality = static_cast<int16_t>(resolution.horizontal);
        devMode.dmYResolution = static_cast<int16_t>(resolution.vertical);
        devMode.dmFields |= plat::DM_PRINTQUALITY;
    });
}

void SetColor(uint32_t level, const char16_t* value) {
    const int32_t color = cfg_ParseInteger(value);
    if (color != plat::DMCOLOR_MONOCHROME && color != plat::DMCOLOR_COLOR) {
        return;
    }
    ChangeDevMode(level, [color](plat::DEVMODEW& devMode) {
        devMode.dmColor = static_cast<int16_t>(color);
        devMode.dmFields |= plat::DM_COLOR;
    });
}

void SetOrientation(uint32_t level, const char16_t* value) {
    const int32_t orientation = cfg_ParseInteger(value);
    if (orientation != plat::DMORIENT_PORTRAIT && orientation != plat::DMORIENT_LANDSCAPE) {
        return;
    }
    ChangeDevMode(level, [orientation](plat::DEVMODEW& devMode) {
        devMode.dmOrientation = static_cast<int16_t>(orientation);
        devMode.dmFields |= plat::DM_ORIENTATION;
    });
}

// The number made of the digits from *at on; one beyond the 32-bit range stays at its largest value.
int32_t ReadDigits(const char16_t*& at) {
    // The limit is applied after each digit, so even a very long run of digits cannot overflow the
    // 64-bit number. The caller's pointer moves past the digits, ready for the next number.
    int64_t number = 0;
    for (; *at >= u'0' && *at <= u'9'; ++at) {
        number = number * 10 + (*at - u'0');
        if (number > INT32_MAX) {
            number = INT32_MAX;
        }
    }
    return static_cast<int32_t>(number);
}

}  // namespace

std::unique_ptr<uint8_t[]> cfg_GetDefaultDevMode(const char16_t* printerName, uint32_t level) {
    if (level != 8 && level != 9) {
        return nullptr;
    }
    plat::Handle printer = OpenWithFullAccess(printerName);
    if (printer == nullptr) {
        return nullptr;
    }
    plat::SetLastError(plat::ERROR_SUCCESS);
    uint32_t needed = 0;
    // Called without a buffer just to learn the size, so its result is not looked at.
    plat::spooler().GetPrinterW(printer, level, nullptr, 0, &needed);
    std::unique_ptr<uint8_t[]> record;
    // The lower bound lets cfg_DevModeOf read the structure within the buffer. The upper one keeps
    // the sum below from wrapping: 0xFFFFFFFF plus 64 would come out as 63.
    if (needed >= sizeof(plat::PRINTER_INFO_8W) && needed <= 0xFFFFFFFFu - kSpareBytes) {
        const uint32_t size = needed + kSpareBytes;
        record.reset(new (std::nothrow) uint8_t[size]());
        if (record != nullptr && (!plat::spooler().GetPrinterW(printer, level, record.get(), size, &needed) ||
                                  cfg_DevModeOf(record.get()) == nullptr)) {
            record.reset();
        }
    }
    // Reached on each path after a successful open, so the handle is closed also when no record
    // could be read.
    plat::spooler().ClosePrinter(printer);
    return record;
}

plat::DEVMODEW* cfg_DevModeOf(uint8_t* record) {
    // Levels 8 and 9 have the same layout: one pointer to the device mode.
    plat::PRINTER_INFO_8W info;
    // The result points to data that belongs to the record and is valid only as long as the record
    // is.
    std::memcpy(&info, record, sizeof(info));
    return info.pDevMode;
}

// Takes over the record, which is freed on return even when the printer cannot be opened.
void cfg_SetDefaultDevMode(const char16_t* printerName, uint32_t level, std::unique_ptr<uint8_t[]> record) {
    plat::Handle printer = OpenWithFullAccess(printerName);
    if (printer == nullptr) {
        return;
    }
    plat::spooler().SetPrinterW(printer, level, record.get(), 0);
    plat::spooler().ClosePrinter(printer);
}

// Works on a copy, so the caller's value stays intact. "200 x 100" becomes two numbers with spaces
// between them, 200 and 100; a minus sign also turns into a space and has no effect.
CfgResolution cfg_ParseResolution(const char16_t* value) {
    char16_t text[CFG_TEXT_CAPACITY];
    util_CopyString(text, CFG_TEXT_CAPACITY, value);
    for (char16_t* c = text; *c != 0; ++c) {
        if (*c < u'0' || *c > u'9') {
            *c = u' ';
        }
    }
    CfgResolution resolution{0, 0};
    const char16_t* at = text;
    while (*at == u' ') {
        ++at;
    }
    resolution.horizontal = ReadDigits(at);
    while (*at == u' ') {
        ++at;
    }
    resolution.vertical = ReadDigits(at);
    return resolution;
}

bool cfg_IsAcceptedResolution(CfgResolution resolution) {
    for (const CfgResolution& accepted : cfg_Resolutions) {
        if (accepted.horizontal == resolution.horizontal && accepted.vertical == resolution.vertical) {
            return true;
        }
    }
    return false;
}

// A handler gets nothing but the value, so the level is fixed by having one function for each.
void cfg_SetGlobalPaperSize(const char16_t* value) {
    SetPaperSize(8, value);
}
void cfg_SetUserPaperSize(const char16_t* value) {
    SetPaperSize(9, value);
}
void cfg_SetGlobalPrintQuality(const char16_t* value) {
    SetPrintQuality(8, value);
}
void cfg_SetUserPrintQuality(const char16_t* value) {
    SetPrintQuality(9, value);
}
void cfg_SetGlobalColor(const char16_t* value) {
    SetColor(8, value);
}
void cfg_SetUserColor(const char16_t* value) {
    SetColor(9, value);
}
void cfg_SetGlobalOrientation(const char16_t* value) {
    SetOrientation(8, value);
}
void cfg_SetUserOrientation(const char16_t* value) {
    SetOrientation(9, value);
}

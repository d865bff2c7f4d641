// What dorvocfg prints: its messages and its four listings. Everything goes to standard output and
// every line ends with a line feed. Texts that carry a printer name, a keyword or a value are written as
// wide text, the others as narrow text.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/util_text.h"
#include "settings/settings_files.h"

// One line of narrow text (the line feed is added).
void cfg_PrintLineA(std::string_view text);
// One line of wide text (the line feed is added).
void cfg_PrintLineW(std::u16string_view text);

// The capacity of one formatted line.
constexpr size_t CFG_LINE_CAPACITY = 1024;

// One formatted line of wide text; a line that does not fit is cut.
template <typename... Args>
void cfg_PrintFormatW(const char16_t* format, const Args&... args) {
    char16_t line[CFG_LINE_CAPACITY];
    line[0] = 0;
    util_FormatString(line, CFG_LINE_CAPACITY, format, args...);
    cfg_PrintLineW(line);
}

// One formatted line of narrow text.
template <typename... Args>
void cfg_PrintFormatA(const char* format, const Args&... args) {
    char line[CFG_LINE_CAPACITY];
    line[0] = 0;
    util_FormatStringA(line, CFG_LINE_CAPACITY, format, args...);
    cfg_PrintLineA(line);
}

// The settings of cfg_PrinterName from cfg_Settings, with the printer's default page settings. For a
// printer without a settings folder, the line of cfg_PrintNoSettingsFolder stands in place of the
// folder and the settings.
void cfg_ShowSettings();
// The line that says why the printer's settings cannot be stored (status other than kUsable).
void cfg_PrintNoSettingsFolder(SettingsFolderStatus status, const char16_t* printerName);
// The line that says that a save of the printer's settings failed, naming the file and the error.
void cfg_PrintNotStored(const char16_t* printerName, const SettingsSaveFailure& failure);
// The installed printer instances of ours.
void cfg_ListPrinters();
// The usage text.
void cfg_PrintUsage();
// The examples, pausing once for a key press.
void cfg_PrintExamples();

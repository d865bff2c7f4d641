// The installer's state: its folders, the values of setup.ini and the printer table. One record per
// process (setup_Config), shared by the installer's own code and the installation library, and the silent
// flag that the command line sets. Both live here, as inline variables, so that the installation library
// links without the installer's code.
#pragma once

#include <cstdint>

#include "common/util_text.h"

// The printer table: rows 0 to 23 are the black-and-white instances (sections bw_1 to bw_24), rows 24 to 47
// the color instances (color_1 to color_24).
constexpr int SETUP_PRINTER_ROWS = 48;
constexpr int SETUP_ROWS_PER_KIND = 24;
constexpr int SETUP_FIRST_COLOR_ROW = 24;

// The product name when setup.ini names none.
inline constexpr char16_t SETUP_DEFAULT_PRODUCT[] = u"Ombra Image Printer";
// The maker's home page when setup.ini names none; it becomes the Location of the added printers.
inline constexpr char16_t SETUP_DEFAULT_HOMEPAGE[] = u"http://www.ombra.example/";

// One printer instance of the table.
struct PrinterEntry {
    int32_t install = 0;  // non-zero: install this instance
    int32_t color = 0;    // 0 black-and-white, 1 color
    char16_t printerName[UTIL_TEXT_CAPACITY] = {};
    char16_t gpdFile[UTIL_TEXT_CAPACITY] = {};     // "dorvo" N ".gpd"
    char16_t driverName[UTIL_TEXT_CAPACITY] = {};  // "dorvo" N
    char16_t copyinifiles[UTIL_TEXT_CAPACITY] = {};
    int32_t dpiX = 0;
    int32_t dpiY = 0;
};

// Folders end in a backslash.
struct SetupConfig {
    char16_t setupFolder[UTIL_TEXT_CAPACITY] = {};
    char16_t driverFolder[UTIL_TEXT_CAPACITY] = {};
    char16_t installFolder[UTIL_TEXT_CAPACITY] = {};
    char16_t systemFolder[UTIL_TEXT_CAPACITY] = {};
    char16_t homepage[UTIL_TEXT_CAPACITY] = {};
    char16_t product[UTIL_TEXT_CAPACITY] = {};
    int32_t showstatusdialog = 0;
    int32_t showaskdialog = 0;
    int32_t showfinishdialog = 0;
    int32_t showconfigdialog = 0;
    int32_t allusers = 0;
    char16_t defaultprinter[UTIL_TEXT_CAPACITY] = {};
    PrinterEntry printers[SETUP_PRINTER_ROWS] = {};
};

// The process's installer state.
inline SetupConfig setup_Config;

// Silent mode: no questions, progress or success messages (failures are still shown).
inline bool setup_Silent = false;

// setup.ini: the installer's switches, the product's name and home page, the default printer and the
// printer table. A missing file, section or key gives its default; nothing here shows a message.
#pragma once

#include <cstdint>

#include "setup/setup_config.h"

struct DpiChoice {
    int32_t x;
    int32_t y;
};

// The resolutions the installer offers and accepts, in the order it offers them.
constexpr int SETUP_DPI_CHOICE_COUNT = 5;
inline constexpr DpiChoice setup_DpiChoices[SETUP_DPI_CHOICE_COUNT] = {
    {300, 300}, {200, 200}, {150, 150}, {120, 120}, {100, 100}};

// Reads showaskdialog and product from the setup.ini beside the running program, before the folders are
// known. In silent mode the four dialog switches become 0.
void setup_ReadEarlySettings(SetupConfig& config);

// Reads the whole setup.ini of the setup folder into config: the switches (silent mode clears the four
// dialog switches), homepage, product, defaultprinter and the 48 rows of the printer table.
void setup_ReadSetupIni(SetupConfig& config);

// Fills one row from a bw_N or color_N section. A printer name of fewer than two characters (blanks
// trimmed) leaves the row out of the installation and leaves its other fields as they were.
void setup_ReadPrinterSection(const char16_t* file, const char16_t* section, PrinterEntry& row,
                              int32_t color);

// Reads up to two numbers from text (every character that is not a digit becomes a blank, in place) into
// x and y. A pair that is not one of setup_DpiChoices, and a missing number, give 200 x 200.
void setup_ParseDpi(char16_t* text, int32_t* x, int32_t* y);

// The index of (x, y) in setup_DpiChoices, or -1.
int setup_FindDpi(int32_t x, int32_t y);

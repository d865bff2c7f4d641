// The installer's dialogs (templates in setup/setup.rc):
//   103  the printer configuration dialog, modal: selects and names the black-and-white printer (row 0 of
//        the printer table) and the color printer (row 24), their default resolutions, and whether all
//        users share the settings; its result is 1 for OK, 0 for Cancel or closing;
//   102  the status dialog, modeless, with the status line 1004 (setup_SetStatus); it cannot be closed by
//        the user;
//   105  the tips dialog for terminal servers, modal; 1 for OK, 0 for closing.
#pragma once

#include <cstdint>

#include "platform/windowing.h"

constexpr int32_t SETUP_DIALOG_STATUS = 102;
constexpr int32_t SETUP_DIALOG_CONFIG = 103;
constexpr int32_t SETUP_DIALOG_TIPS = 105;

// Controls of dialog 103.
constexpr int32_t SETUP_CONFIG_INSTALL_BW = 1000;
constexpr int32_t SETUP_CONFIG_INSTALL_COLOR = 1001;
constexpr int32_t SETUP_CONFIG_NAME_BW = 1002;
constexpr int32_t SETUP_CONFIG_NAME_COLOR = 1003;
constexpr int32_t SETUP_CONFIG_ALL_USERS = 1004;
constexpr int32_t SETUP_CONFIG_DPI_BW = 1014;
constexpr int32_t SETUP_CONFIG_DPI_COLOR = 1015;
// The status line of dialog 102.
constexpr int32_t SETUP_STATUS_LINE = 1004;

// Reads and writes rows 0 and 24 of setup_Config's printer table and its allusers: the names as they are
// typed, the install flags as the boxes are ticked, everything on OK. OK is disabled while both printers
// are selected with names equal regardless of letter case.
plat::INT_PTR setup_ConfigDlgProc(plat::Handle dialog, uint32_t message, plat::WPARAM wParam,
                                  plat::LPARAM lParam);

// Titles itself "Setup - " and the product name, and refuses to close.
plat::INT_PTR setup_StatusDlgProc(plat::Handle dialog, uint32_t message, plat::WPARAM wParam,
                                  plat::LPARAM lParam);

plat::INT_PTR setup_TipsDlgProc(plat::Handle dialog, uint32_t message, plat::WPARAM wParam,
                                plat::LPARAM lParam);

// The uninstaller's progress dialog (template 101 in uninstall/uninstall.rc): modeless, shown while the
// removal runs; the user cannot close it.
#pragma once

#include <cstdint>

#include "platform/windowing.h"

constexpr int32_t UNINST_DIALOG_PROGRESS = 101;

// Answers WM_INITDIALOG with true and leaves every other message to the system.
plat::INT_PTR uninst_ProgressDlgProc(plat::Handle dialog, uint32_t message, plat::WPARAM wParam,
                                     plat::LPARAM lParam);

/*
 * Lets the system set the initial focus when the progress dialog opens.
 */
#include "uninstall/uninst_dialogs.h"

#include "platform/ui_constants.h"

plat::INT_PTR uninst_ProgressDlgProc(plat::Handle, uint32_t message, plat::WPARAM, plat::LPARAM) {
    return message == plat::WM_INITDIALOG ? 1 : 0;
}

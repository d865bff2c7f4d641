/*
 * Blocks the caller in a modal message box until the user answers.
 */
#include "install/install_ui.h"

#include "platform/constants.h"
#include "platform/platform.h"

int install_ShowMessage(const char16_t* text, const char16_t* caption) {
    return plat::ui().MessageBoxW(install_MainWindow, text, caption, plat::MB_OK);
}

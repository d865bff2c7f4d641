// The messages of the installer and the uninstaller: message boxes with an OK button, owned by the
// program's hidden main window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/util_text.h"
#include "platform/types.h"

// The program's hidden main window; its entry sets it. Null until then (the boxes then have no owner).
inline plat::Handle install_MainWindow = nullptr;

// The longest message text, in characters with the terminator.
constexpr size_t INSTALL_MESSAGE_CAPACITY = 1024;

// Shows text with caption and an OK button, owned by install_MainWindow. Returns the button chosen.
int install_ShowMessage(const char16_t* text, const char16_t* caption);

// Formats the message (the formats of util_FormatString, cut to INSTALL_MESSAGE_CAPACITY) and shows it.
template <typename... Args>
int install_ShowMessageF(const char16_t* caption, const char16_t* format, const Args&... args) {
    char16_t text[INSTALL_MESSAGE_CAPACITY];
    util_FormatString(text, INSTALL_MESSAGE_CAPACITY, format, args...);
    return install_ShowMessage(text, caption);
}

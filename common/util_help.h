// Helpers of the common services for user-interface work: the product help at a topic, opening a file or
// an address with the shell, the display names of the color mode and the compression, and bringing an
// application window to the front.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "settings/settings_record.h"

// The help file's page for a help context (20000 "save.htm" ... 20200 "tiff_adv.htm"), or null.
const char16_t* util_HelpTopicOfContext(uint32_t context);

// Shows the product help from the install folder: the compiled help "dorvohlp.chm" at the context's topic
// (or by the context number when it has no topic), else "dorvohlp.htm", else "dorvohlp.txt" opened by the
// shell. The viewer's or the shell's result; 0 when there is no help file.
intptr_t util_ShowHelp(uint32_t context);

// Opens a file or an address with the shell's "open" verb. The shell's result (above 32 on success).
intptr_t util_ShellOpen(const char16_t* target);

// Display names of image.imagecolor and image.compression; empty text for values without one.
const char16_t* util_ColorModeName(const PrinterSettings& settings);
const char16_t* util_CompressionName(const PrinterSettings& settings);
// True when image.fileformat is 1 (TIFF).
bool util_IsTiffFormat(const PrinterSettings& settings);

// True when the window is a top-level application window: visible, without owner, neither top-most nor a
// tool window nor with a modal dialog frame, and with a caption, a system menu or the visible style.
bool util_IsAppWindow(plat::Handle window);

// Brings the window to the top of the window order and makes it the foreground window; the result of the
// latter.
bool util_BringToFront(plat::Handle window);

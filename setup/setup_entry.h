// The program entry that setup and uninstall share: the command line and silent mode, the hidden main
// window of class "setup" and its window procedure, the start message that runs the program's flow, and
// the message loop, which passes the messages of the current modeless dialog (the status or progress
// dialog) to it.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "platform/windowing.h"

// The message that starts the program's flow.
constexpr uint32_t SETUP_START_MESSAGE = 2025;

// The program's instance handle, kept by the entry.
inline plat::Handle setup_Instance = nullptr;

// The modeless dialog whose messages the message loop passes to it (setup's status dialog, uninstall's
// progress dialog), or null. setup_SetStatus writes into it.
inline plat::Handle setup_StatusDialog = nullptr;

// What the start message runs: setup's installation or uninstall's removal. Set by setup_WinMain.
inline void (*setup_StartFunction)() = nullptr;

// The entry: keeps the instance, reads the command line (setup_ReadCommandLine: silent switches), registers
// the class "setup", creates the hidden main window "setup" (install_MainWindow), makes it top-most, posts
// it the start message and runs the message loop until the quit message. start runs on the start message.
// Returns 0; 1, without running start, when the main window cannot be created or the start message
// cannot be posted to it.
int setup_WinMain(plat::Handle instance, const char* commandLine, void (*start)());

// The hidden window's procedure: WM_DESTROY quits, WM_CLOSE destroys the window, the start message runs
// the program's flow and then quits; every message then goes to DefWindowProcW, whose result it returns.
plat::LRESULT setup_WndProc(plat::Handle window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);

// Puts text into the status line (control 1004) of the status dialog; nothing when there is no status
// dialog or when showstatusdialog is 0.
void setup_SetStatus(const char16_t* text);

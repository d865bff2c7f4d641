// The operating system, the logon sessions and starting programs: version and edition checks, the
// terminal server mode, the Administrators check and the thread's token, the sessions whose print
// servers are served and the session of a user, the install folder's files, and starting a program
// with or without waiting for it. The Terminal Services functions are looked up at run time: where they
// are missing, the session services fall back to session 0 (or the first listed session).
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "settings/settings_record.h"

// The result of util_CurrentSessionId when the session cannot be had.
constexpr uint32_t UTIL_NO_SESSION = 0xFFFFFFFF;

// Terminal server modes (util_TerminalServerMode).
constexpr int UTIL_NOT_TERMINAL_SERVER = 0;
constexpr int UTIL_TERMINAL_SERVER_LOCAL = 1;   // the process does not run in a remote session
constexpr int UTIL_TERMINAL_SERVER_REMOTE = 2;  // the process runs in a remote session

// True when the system reports the Terminal Services suite.
bool util_IsTerminalServicesSuite();
// True when the system is a workstation edition.
bool util_IsWorkstation();
// 0 on a workstation or a server without the Terminal Services suite; otherwise 2 when the process
// runs in a remote session, else 1.
int util_TerminalServerMode();
// True from version 5.1 on.
bool util_IsXpOrLater();

// True when the caller's token belongs to the built-in Administrators group; false when that cannot
// be found out.
bool util_IsAdministrator();
// Opens the calling thread's token (all access, as self) into *token: 0, or 5 when it cannot be opened.
uint32_t util_OpenThreadToken(plat::Handle* token);

// The sessions to serve, in sessions (room for capacity numbers) and *count: on a system that is no
// terminal server the console's session (session 0 before version 5.1, or when it cannot be had); on a
// terminal server its active and connected sessions, as many as fit, possibly none; session 0 when the
// Terminal Services functions are missing or the sessions cannot be listed. Nothing is written with a
// capacity of 0.
void util_ListSessions(uint32_t capacity, uint32_t* count, uint32_t* sessions);
// The session of the user (name compared without regard to ASCII letter case): the only listed session,
// else the listed session whose user it is, else the first listed one, else 0.
uint32_t util_SessionOfUser(const char16_t* userName);
// The calling process's session; UTIL_NO_SESSION when it cannot be had.
uint32_t util_CurrentSessionId();

// The path (260) of a file of the install folder: the program files folder, "dorvo40" and the name.
// 0, the failure of the folder query (path not written), or UTIL_E_INSUFFICIENT_BUFFER when it was cut.
// The folder is neither tested nor created.
uint32_t util_InstallFilePath(const char16_t* fileName, char16_t* path);

// Starts the command line (quoting the program's path is the caller's duty) and does not wait for it;
// true when it started.
bool util_StartProgram(const char16_t* commandLine);
// Starts the command line and, when the settings' application.waitappcompletion says so, waits for it
// to end, at most application.apptimeoutinterval seconds (0: without limit); a program still running
// then is left running. True when it started.
bool util_RunAppAndWait(const char16_t* commandLine, const PrinterSettings& settings);
// Runs "termid.exe" of the install folder to its end and passes on its exit code (0 unless it ran).
// False when it is not there or cannot be started.
bool util_RunTermId(uint32_t* exitCode);

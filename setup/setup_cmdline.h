// The installer's command line, as its entry keeps it: a copy of at most 259 bytes, lower-cased, in which
// the silent switches are looked for.
#pragma once

#include <cstddef>

constexpr size_t SETUP_COMMAND_LINE_CAPACITY = 260;

// The program's narrow command line, cut to the buffer and lower-cased.
inline char setup_CommandLine[SETUP_COMMAND_LINE_CAPACITY] = {};

// Copies the command line into setup_CommandLine and lower-cases it with the system's narrow lower-casing.
// When it holds any of "/q", "-silent", "/s", "-s" and "/silent" anywhere (a plain substring search),
// sets setup_Silent and traces "silent". Returns whether silent mode is on.
bool setup_ReadCommandLine(const char* commandLine);

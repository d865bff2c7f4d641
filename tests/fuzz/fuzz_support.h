// What the fuzz targets share: one simulated machine per process in a temporary folder, host-side access
// to its files, quiet services, and the check that fails a run so that libFuzzer keeps its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/sim/machine.h"

namespace fuzz {

// The process's machine, opened on first use in a fresh temporary folder that is removed at exit, and set
// as the process's platform. Debug output, message boxes, the console and the clock are replaced by quiet
// services, so that millions of runs write nothing to the machine's logs or the terminal.
plat::sim::Machine& Machine();

// What the quiet services saw since the last Reset().
struct Seen {
    size_t messageBoxes = 0;
    std::u16string lastMessage;
    std::u16string console;  // everything written to standard output, narrow text taken as Windows-1252
};
Seen& seen();
void ResetSeen();

// Host-side access to the machine's files, for preparing an input and looking at the results without going
// through the services under test. Writing creates the missing folders.
std::string HostPath(std::u16string_view windowsPath);
void HostWrite(std::u16string_view windowsPath, std::string_view bytes);
bool HostRead(std::u16string_view windowsPath, std::string* bytes);
bool HostExists(std::u16string_view windowsPath);
void HostRemove(std::u16string_view windowsPath);

// Text of an input: UTF-8, invalid sequences as U+FFFD.
std::u16string FromUtf8(std::string_view bytes);
std::string ToUtf8(std::u16string_view text);

// Prints what did not hold and aborts: libFuzzer then saves the input as a crash.
[[noreturn]] void Fail(const char* file, int line, const char* condition, const std::string& detail);

}  // namespace fuzz

#define FUZZ_CHECK(condition, detail)                                     \
    do {                                                                  \
        if (!(condition)) {                                               \
            ::fuzz::Fail(__FILE__, __LINE__, #condition, (detail));       \
        }                                                                 \
    } while (false)

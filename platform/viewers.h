// The programs that show a file or an address: the shell's associated program (ShellExecuteW, shell32)
// and the HTML Help viewer (HtmlHelpW, loaded at run time from the HTML Help control of the system).
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace plat {

class Viewers {
  public:
    virtual ~Viewers() = default;

    // Above 32 on success, else an error code of 32 or less (2 file not found, 3 path not found, 31 no
    // program associated with the file, ...).
    virtual intptr_t ShellExecuteW(Handle owner, const char16_t* verb, const char16_t* file,
                                   const char16_t* parameters, const char16_t* directory, int32_t show) = 0;
    // The help viewer's window, or null when it could not show the help (also when there is no viewer).
    virtual Handle HtmlHelpW(Handle caller, const char16_t* file, uint32_t command, uintptr_t data) = 0;
};

}  // namespace plat

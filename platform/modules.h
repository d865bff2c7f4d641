// Libraries loaded at run time: LoadLibraryW, FreeLibrary, the lookup of a function, and the string table
// of a library.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace plat {

// The address of a function that GetProcAddress found. The code above the seam never calls it: it hands
// it to the service call that stands for that function (Sessions::WTSEnumerateSessionsW, ...).
using ProcAddress = void (*)();

class Modules {
  public:
    virtual ~Modules() = default;

    // A name without folder is looked for where Windows looks for it; ".dll" is added to a name without
    // extension. Null with ERROR_MOD_NOT_FOUND when it is not found, ERROR_BAD_EXE_FORMAT when the file
    // is not a library. Loading a library again gives the same handle; each load needs its FreeLibrary.
    virtual Handle LoadLibraryW(const char16_t* fileName) = 0;
    virtual bool FreeLibrary(Handle module) = 0;
    // Null with ERROR_PROC_NOT_FOUND when the library has no function of that name.
    virtual ProcAddress GetProcAddress(Handle module, const char* procName) = 0;
    // Copies string id of the library's string table, cut to size - 1 characters and terminated; the
    // number of characters copied, 0 when there is no such string.
    virtual int LoadStringW(Handle module, uint32_t id, char16_t* buffer, int size) = 0;
};

}  // namespace plat

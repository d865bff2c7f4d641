// The console: standard output and one key press.
#pragma once

#include <cstdint>

namespace plat {

class Console {
  public:
    virtual ~Console() = default;

    // Wide text reaches the terminal intact; on Windows it goes through the console's wide output when
    // standard output is a console, and through the ANSI code page when it is redirected.
    virtual void WriteOutW(const char16_t* text, uint32_t length) = 0;
    // Narrow text (ANSI code page) is written as it is.
    virtual void WriteOutA(const char* text, uint32_t length) = 0;
    // Waits for one key press without echo (the C runtime's _getch). End of input counts as a key.
    virtual int GetKey() = 0;
};

}  // namespace plat

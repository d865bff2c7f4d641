// Debugger output.
#pragma once

namespace plat {

class Debug {
  public:
    virtual ~Debug() = default;
    virtual void OutputDebugStringA(const char* text) = 0;
    // Takes char16_t, which stays UTF-16 on platforms where wchar_t is 32 bits.
    virtual void OutputDebugStringW(const char16_t* text) = 0;
};

}  // namespace plat

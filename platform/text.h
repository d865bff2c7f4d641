// Code page conversion and the system's text comparison and case mapping.
#pragma once

#include <cstdint>

namespace plat {

class Text {
  public:
    virtual ~Text() = default;

    // As on Windows: a length of -1 takes the terminated text with its terminator; a size of 0 asks for
    // the size needed. The result is the number of units written (or needed), 0 on failure.
    virtual int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* wide, int wideLength,
                                    char* narrow, int narrowSize, const char* defaultChar,
                                    bool* usedDefault) = 0;
    virtual int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* narrow, int narrowLength,
                                    char16_t* wide, int wideSize) = 0;
    // The system's case-insensitive comparison of wide text: <0, 0, >0.
    virtual int lstrcmpiW(const char16_t* a, const char16_t* b) = 0;
    // Lower-cases length bytes of ANSI text in place; returns length.
    virtual uint32_t CharLowerBuffA(char* text, uint32_t length) = 0;
};

}  // namespace plat

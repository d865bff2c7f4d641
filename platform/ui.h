// The user interface: message boxes (windows, dialogs and the message loop are in platform/windowing.h).
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace plat {

class Ui {
  public:
    virtual ~Ui() = default;
    // Returns the button chosen (IDOK, IDYES, IDNO, ...), 0 on failure.
    virtual int MessageBoxW(Handle owner, const char16_t* text, const char16_t* caption, uint32_t type) = 0;
};

}  // namespace plat

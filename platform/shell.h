// Shell folders and the account name.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace plat {

class Shell {
  public:
    virtual ~Shell() = default;

    // path receives at most 260 characters. S_OK, or a failure HRESULT (negative).
    virtual int32_t SHGetFolderPathW(Handle owner, int csidl, Handle token, uint32_t flags,
                                     char16_t* path) = 0;
    // The name of the account that runs the process ("SYSTEM" for the system account). size is in and
    // out, counting the terminator; ERROR_INSUFFICIENT_BUFFER with the size needed when it is too small.
    virtual bool GetUserNameW(char16_t* buffer, uint32_t* size) = 0;
};

}  // namespace plat

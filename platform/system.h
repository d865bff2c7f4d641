// The thread's last error and the version of the system.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace plat {

class System {
  public:
    virtual ~System() = default;

    virtual uint32_t GetLastError() = 0;
    virtual void SetLastError(uint32_t error) = 0;

    // info->dwOSVersionInfoSize chooses the basic or the extended record, as on Windows.
    virtual bool GetVersionExW(OSVERSIONINFOW* info) = 0;
};

}  // namespace plat

// The registry (advapi32): keys under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, their values, and
// deleting them. As on Windows, the calls return their error code (ERROR_SUCCESS when they succeed)
// instead of setting the last error.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace plat {

class Registry {
  public:
    virtual ~Registry() = default;

    // Without class name and security attributes; *disposition (when given) tells REG_CREATED_NEW_KEY
    // from REG_OPENED_EXISTING_KEY. Missing keys on the way are created too.
    virtual int32_t RegCreateKeyExW(Handle key, const char16_t* subKey, uint32_t reserved, uint32_t options,
                                    uint32_t desiredAccess, Handle* result, uint32_t* disposition) = 0;
    virtual int32_t RegOpenKeyExW(Handle key, const char16_t* subKey, uint32_t options,
                                  uint32_t desiredAccess, Handle* result) = 0;
    // No name (or an empty one) is the key's default value.
    virtual int32_t RegSetValueExW(Handle key, const char16_t* valueName, uint32_t reserved, uint32_t type,
                                   const uint8_t* data, uint32_t size) = 0;
    // *size is in and out, in bytes: no data asks for the size; too small a buffer gives ERROR_MORE_DATA
    // and the size needed.
    virtual int32_t RegQueryValueExW(Handle key, const char16_t* valueName, uint32_t* reserved,
                                     uint32_t* type, uint8_t* data, uint32_t* size) = 0;
    // A key that has subkeys is not deleted (ERROR_ACCESS_DENIED).
    virtual int32_t RegDeleteKeyW(Handle key, const char16_t* subKey) = 0;
    virtual int32_t RegCloseKey(Handle key) = 0;
};

}  // namespace plat

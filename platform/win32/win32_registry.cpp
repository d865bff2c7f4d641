// The registry (advapi32).
#include "platform/registry.h"
#include "platform/win32/win32_services.h"

#include "platform/win32/win32_wide.h"

namespace plat::win32 {

namespace {

// Forwards registry calls to advapi32 and hands back the system's own error code, so callers test
// the returned number, not the thread's last error. Handles and UTF-16 strings are cast, never
// converted. Calls that produce a handle or a size let the system write to locals first, then copy
// to those caller's pointers that are not null. A key obtained by create or open stays open until
// it is given to RegCloseKey.
HKEY K(Handle key) {
    return static_cast<HKEY>(key);
}

class Win32Registry final : public Registry {
  public:
    int32_t RegCreateKeyExW(Handle key, const char16_t* subKey, uint32_t reserved, uint32_t options,
                            uint32_t desiredAccess, Handle* result, uint32_t* disposition) override {
        HKEY created = nullptr;
        DWORD how = 0;
        const LONG code = ::RegCreateKeyExW(K(key), W(subKey), reserved, nullptr, options, desiredAccess,
                                            nullptr, &created, &how);
        // A failed call stores null, so the caller's variable never keeps an old handle that could
        // be closed by mistake.
        if (result != nullptr) {
            *result = code == ERROR_SUCCESS ? created : nullptr;
        }
        // Unlike the handle, the disposition is left untouched on failure, because it tells
        // created from opened only when there is a key.
        if (disposition != nullptr && code == ERROR_SUCCESS) {
            *disposition = how;
        }
        return code;
    }
    int32_t RegOpenKeyExW(Handle key, const char16_t* subKey, uint32_t options, uint32_t desiredAccess,
                          Handle* result) override {
        HKEY opened = nullptr;
        const LONG code = ::RegOpenKeyExW(K(key), W(subKey), options, desiredAccess, &opened);
        if (result != nullptr) {
            *result = code == ERROR_SUCCESS ? opened : nullptr;
        }
        return code;
    }
    int32_t RegSetValueExW(Handle key, const char16_t* valueName, uint32_t reserved, uint32_t type,
                           const uint8_t* data, uint32_t size) override {
        return ::RegSetValueExW(K(key), W(valueName), reserved, type, data, size);
    }
    int32_t RegQueryValueExW(Handle key, const char16_t* valueName, uint32_t* reserved, uint32_t* type,
                             uint8_t* data, uint32_t* size) override {
        DWORD kind = 0;
        // Carries the buffer's capacity in and the value's size out, both in bytes. With a
        // capacity of 10 and a string value of 24 bytes, the system answers ERROR_MORE_DATA and
        // the caller's size becomes 24, ready for a second call.
        DWORD bytes = size != nullptr ? *size : 0;
        const LONG code = ::RegQueryValueExW(K(key), W(valueName), reinterpret_cast<DWORD*>(reserved), &kind,
                                             data, size != nullptr ? &bytes : nullptr);
        // The type is also valid when the buffer was too small, so a caller can learn it along
        // with the size.
        if (type != nullptr && (code == ERROR_SUCCESS || code == ERROR_MORE_DATA)) {
            *type = kind;
        }
        if (size != nullptr) {
            *size = bytes;
        }
        return code;
    }
    int32_t RegDeleteKeyW(Handle key, const char16_t* subKey) override {
        return ::RegDeleteKeyW(K(key), W(subKey));
    }
    int32_t RegCloseKey(Handle key) override { return ::RegCloseKey(K(key)); }
};

}  // namespace

// The instance is built on the first call and belongs to this function; callers must not delete
// it.
Registry& registry() {
    static Win32Registry instance;
    return instance;
}

}  // namespace plat::win32

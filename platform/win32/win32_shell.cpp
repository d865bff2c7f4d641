// Shell folders and the account name (shell32, advapi32).
#include "platform/shell.h"
#include "platform/win32/win32_services.h"

#include "platform/win32/win32_wide.h"

#include <shlobj.h>

namespace plat::win32 {

namespace {

// Looks up folder paths and the user's name by casting the arguments and calling the system, with
// an HRESULT as the result of the first and a bool plus last error for the second.
class Win32Shell final : public Shell {
  public:
    int32_t SHGetFolderPathW(Handle owner, int csidl, Handle token, uint32_t flags, char16_t* path) override {
        return static_cast<int32_t>(
            ::SHGetFolderPathW(static_cast<HWND>(owner), csidl, static_cast<HANDLE>(token), flags, W(path)));
    }
    bool GetUserNameW(char16_t* buffer, uint32_t* size) override {
        if (size == nullptr) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        // Counts characters, not bytes, and includes the terminating null. It is written back on
        // failure too, so a too small buffer yields the size to allocate.
        DWORD length = *size;
        const bool ok = ::GetUserNameW(W(buffer), &length) != FALSE;
        *size = length;
        return ok;
    }
};

}  // namespace

Shell& shell() {
    static Win32Shell instance;
    return instance;
}

}  // namespace plat::win32

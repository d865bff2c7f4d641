// A shell that knows no application-data folder (neither the user's nor the common one), so that a
// printer can have no settings folder; every other call is passed on.
#pragma once

#include "platform/constants.h"
#include "tests/support/forwarding.h"

namespace settingstest {

class NoAppDataShell : public testsupport::ForwardingShell {
  public:
    explicit NoAppDataShell(plat::Shell* inner) : ForwardingShell(inner) {}
    int32_t SHGetFolderPathW(plat::Handle owner, int csidl, plat::Handle token, uint32_t flags,
                             char16_t* path) override {
        if ((csidl & 0xFF) == plat::CSIDL_APPDATA || (csidl & 0xFF) == plat::CSIDL_COMMON_APPDATA) {
            path[0] = 0;
            return plat::E_FAIL;
        }
        return inner_->SHGetFolderPathW(owner, csidl, token, flags, path);
    }
};

}  // namespace settingstest

// Under Windows the spooler loads a monitor's library: the stand-in port monitor, copied beside the test.
#include "platform/platform.h"
#include "tests/contract/spooler_env.h"

namespace contract {

bool PlaceMonitorLibrary(const std::u16string& path) {
    char16_t self[1024] = {};
    const uint32_t length = plat::files().GetModuleFileNameW(nullptr, self, 1024);
    if (length == 0 || length >= 1024) {
        return false;
    }
    std::u16string library(self, length);
    library.erase(library.find_last_of(u'\\') + 1);
    library += u"dorvomon.dll";
    return plat::files().CopyFileW(library.c_str(), path.c_str(), false);
}

}  // namespace contract

// The platform of the Windows build: the real system, every service.
#include "platform/platform.h"
#include "platform/win32/win32_services.h"

namespace plat {

bool OpenDefault() {
    static Platform platform = [] {
        Platform p;
        p.files = &win32::files();
        p.shell = &win32::shell();
        p.profile = &win32::profile();
        p.text = &win32::text();
        p.system = &win32::system();
        p.debug = &win32::debug();
        p.console = &win32::console();
        p.clock = &win32::clock();
        p.spooler = &win32::spooler();
        p.ui = &win32::ui();
        return p;
    }();
    SetCurrent(&platform);
    return true;
}

}  // namespace plat

// The entry of the Windows programs: the wide command line, split as the system splits it, becomes the
// program's arguments (its name first), the real system becomes the process's platform, and the
// program runs.
#include <string>
#include <vector>

#include "platform/entry.h"
#include "platform/platform.h"

#include "platform/win32/win32_wide.h"

#include <shellapi.h>

int main() {
    std::vector<std::u16string> args;
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (argv != nullptr) {
        for (int i = 0; i < count; ++i) {
            args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
        }
        ::LocalFree(argv);
    } else {
        // Without a command line the program still gets its name.
        wchar_t name[MAX_PATH + 1] = {};
        ::GetModuleFileNameW(nullptr, name, MAX_PATH);
        args.emplace_back(reinterpret_cast<const char16_t*>(name));
    }
    if (!plat::OpenDefault()) {
        return 1;
    }
    return ProgramMain(args);
}

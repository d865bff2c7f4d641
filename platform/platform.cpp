/*
 * Holds the process's platform pointer in one file-local variable, so that using it before
 * SetCurrent stops with a message instead of dereferencing null.
 */
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

namespace {
Platform* g_current = nullptr;
}

void SetCurrent(Platform* platform) {
    g_current = platform;
}

Platform& Current() {
    if (g_current == nullptr) {
        std::fputs("internal error: no platform was set for this process\n", stderr);
        std::abort();
    }
    return *g_current;
}

}  // namespace plat

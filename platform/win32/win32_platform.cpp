// The platform of the Windows build: the real system, every service.
//
// This file also keeps the programs loadable on Windows 2000, XP and 2003. The static thread library
// of the tool chain imports three kernel32 functions those systems lack (GetTickCount64 from Vista on,
// the vectored exception handlers from XP on); an import the loader cannot resolve stops the program
// before it starts. The import slots are defined here instead, so the linker takes them from this
// file, which every program links since it calls OpenDefault: each slot calls the system's own
// function where there is one and stands in for it where there is none.
#include "platform/platform.h"
#include "platform/win32/win32_services.h"

#include <windows.h>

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
        p.windowing = &win32::windowing();
        p.viewers = &win32::viewers();
        p.objects = &win32::objects();
        p.processes = &win32::processes();
        p.modules = &win32::modules();
        p.sessions = &win32::sessions();
        p.registry = &win32::registry();
        p.serviceManager = &win32::serviceManager();
        return p;
    }();
    SetCurrent(&platform);
    return true;
}

}  // namespace plat

namespace {

using TickCount64Function = ULONGLONG(WINAPI*)();
using AddHandlerFunction = PVOID(WINAPI*)(ULONG, PVECTORED_EXCEPTION_HANDLER);
using RemoveHandlerFunction = ULONG(WINAPI*)(PVOID);

// kernel32's own function of that name, or null on a system that has none. Looked up on first use
// and kept in *cache, without a lock or a guarded static: the thread library calls these while it sets
// itself up. Two threads that race only look it up twice.
void* const kNotLookedUp = reinterpret_cast<void*>(1);

template <typename Function>
Function SystemFunction(void* volatile* cache, const char* name) {
    void* found = *cache;
    if (found == kNotLookedUp) {
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        found = kernel != nullptr ? reinterpret_cast<void*>(::GetProcAddress(kernel, name)) : nullptr;
        *cache = found;
    }
    return reinterpret_cast<Function>(found);
}

void* volatile g_systemTickCount64 = kNotLookedUp;
void* volatile g_systemAddHandler = kNotLookedUp;
void* volatile g_systemRemoveHandler = kNotLookedUp;

// The 32-bit tick count wraps after 49.7 days; the wraps seen so far make the high part.
volatile LONG g_tickLock = 0;
DWORD g_lastTick = 0;
ULONGLONG g_tickWraps = 0;

ULONGLONG WINAPI TickCount64() {
    const auto system = SystemFunction<TickCount64Function>(&g_systemTickCount64, "GetTickCount64");
    if (system != nullptr) {
        return system();
    }
    while (::InterlockedExchange(&g_tickLock, 1) != 0) {
        ::Sleep(0);
    }
    const DWORD now = ::GetTickCount();
    if (now < g_lastTick) {
        g_tickWraps += 0x100000000ULL;
    }
    g_lastTick = now;
    const ULONGLONG result = g_tickWraps + now;
    ::InterlockedExchange(&g_tickLock, 0);
    return result;
}

// Without vectored handlers (Windows 2000) nothing is registered: the thread library uses them only to
// learn the names that a debugger gives threads.
PVOID WINAPI AddVectoredHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
    const auto system =
        SystemFunction<AddHandlerFunction>(&g_systemAddHandler, "AddVectoredExceptionHandler");
    return system != nullptr ? system(first, handler) : nullptr;
}

ULONG WINAPI RemoveVectoredHandler(PVOID handle) {
    const auto system =
        SystemFunction<RemoveHandlerFunction>(&g_systemRemoveHandler, "RemoveVectoredExceptionHandler");
    return system != nullptr && handle != nullptr ? system(handle) : 0;
}

}  // namespace

// The import slots, under the names the linker looks for.
extern "C" {
extern TickCount64Function const dorvo_imp_GetTickCount64 __asm__("__imp__GetTickCount64@0");
TickCount64Function const dorvo_imp_GetTickCount64 = &TickCount64;
extern AddHandlerFunction const dorvo_imp_AddVectoredExceptionHandler __asm__(
    "__imp__AddVectoredExceptionHandler@8");
AddHandlerFunction const dorvo_imp_AddVectoredExceptionHandler = &AddVectoredHandler;
extern RemoveHandlerFunction const dorvo_imp_RemoveVectoredExceptionHandler __asm__(
    "__imp__RemoveVectoredExceptionHandler@4");
RemoveHandlerFunction const dorvo_imp_RemoveVectoredExceptionHandler = &RemoveVectoredHandler;
}

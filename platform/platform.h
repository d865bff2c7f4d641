// The process's platform: one object, set once in each program's entry, reached through the accessors
// below. A test sets a simulated machine, and may replace single services with wrappers that inject
// faults and pass everything else on.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/objects.h"
#include "platform/processes.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "platform/sessions.h"
#include "platform/shell.h"
#include "platform/spooler.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "platform/viewers.h"
#include "platform/windowing.h"

namespace plat {

struct Platform {
    Files* files = nullptr;
    Shell* shell = nullptr;
    Profile* profile = nullptr;
    Text* text = nullptr;
    System* system = nullptr;
    Debug* debug = nullptr;
    Console* console = nullptr;
    Clock* clock = nullptr;
    Spooler* spooler = nullptr;
    Ui* ui = nullptr;
    // Windows, dialogs and the message loop; the shell's and the help viewer's display of files.
    Windowing* windowing = nullptr;
    Viewers* viewers = nullptr;
    Objects* objects = nullptr;
    Processes* processes = nullptr;
    Modules* modules = nullptr;
    Sessions* sessions = nullptr;
    Registry* registry = nullptr;
    ServiceManager* serviceManager = nullptr;
};

// Makes platform the process's platform (the caller keeps it alive); null clears it.
void SetCurrent(Platform* platform);
// The process's platform; aborts when none was set.
Platform& Current();

inline Files& files() {
    return *Current().files;
}
inline Shell& shell() {
    return *Current().shell;
}
inline Profile& profile() {
    return *Current().profile;
}
inline Text& text() {
    return *Current().text;
}
inline System& sys() {
    return *Current().system;
}
inline Debug& debug() {
    return *Current().debug;
}
inline Console& console() {
    return *Current().console;
}
inline Clock& clock() {
    return *Current().clock;
}
inline Spooler& spooler() {
    return *Current().spooler;
}
inline Ui& ui() {
    return *Current().ui;
}
inline Windowing& windowing() {
    return *Current().windowing;
}
inline Viewers& viewers() {
    return *Current().viewers;
}
inline Objects& objects() {
    return *Current().objects;
}
inline Processes& processes() {
    return *Current().processes;
}
inline Modules& modules() {
    return *Current().modules;
}
inline Sessions& sessions() {
    return *Current().sessions;
}
inline Registry& registry() {
    return *Current().registry;
}
inline ServiceManager& serviceManager() {
    return *Current().serviceManager;
}

inline uint32_t GetLastError() {
    return sys().GetLastError();
}
inline void SetLastError(uint32_t error) {
    sys().SetLastError(error);
}

// Sets up the platform of this build for a program: the real system on Windows; on Linux the simulated
// machine named by DORVO_MACHINE, else the default one (created on first use). Returns false, after
// writing the reason to standard error, when that machine cannot be opened.
bool OpenDefault();

}  // namespace plat

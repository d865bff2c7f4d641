// The Windows backend: each service passes its calls straight to the Win32 API.
//
// Include the platform headers before <windows.h>, and never platform/constants.h: the system headers
// define the same names, many of them as macros.
#pragma once

#include "platform/platform.h"

namespace plat::win32 {

// The services of the running process. Each lives as long as the process.
Files& files();
Shell& shell();
Profile& profile();
Text& text();
System& system();
Debug& debug();
Console& console();
Clock& clock();
Spooler& spooler();
Ui& ui();
Windowing& windowing();
Viewers& viewers();
Objects& objects();
Processes& processes();
Modules& modules();
Sessions& sessions();
Registry& registry();
ServiceManager& serviceManager();

}  // namespace plat::win32

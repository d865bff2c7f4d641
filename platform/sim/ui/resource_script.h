// The program's resources on the simulated machine: the same resource scripts (.rc) that the Windows
// build compiles with the resource compiler are compiled into the native programs as text and read here,
// so that one definition of each dialog template serves both builds.
//
// The scripts may hold preprocessor lines (skipped), LANGUAGE statements and DIALOGEX resources with
// STYLE, EXSTYLE, CAPTION and FONT, whose controls are generic CONTROL statements. Style expressions are
// numbers and the system's style names joined by "|". Anything else is refused with the line it stands on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::sim {

struct ControlTemplate {
    std::u16string text;
    int32_t id = -1;
    std::u16string className;
    uint32_t style = 0;  // as the resource compiler stores it: with WS_CHILD and WS_VISIBLE
    uint32_t exStyle = 0;
    int32_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
};

struct DialogTemplate {
    int32_t id = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    std::u16string caption;
    int32_t fontSize = 0;
    std::u16string fontName;
    std::vector<ControlTemplate> controls;
};

// Parses a script. False with a reason (and the line number) in *error.
bool ParseResourceScript(const std::string& script, std::vector<DialogTemplate>* dialogs, std::string* error);

// Adds a script compiled into the program (name: its file name, for messages). Returns true, so that a
// static initialiser can call it.
bool RegisterResourceScript(const char* name, const char* script);

// The dialog template with that number among the registered scripts; null when there is none (a script
// that does not parse is reported on standard error once, and its templates are missing).
const DialogTemplate* FindDialogTemplate(int32_t id);

// The names of the registered scripts with the reason each one does not parse (empty when all parse).
std::vector<std::string> ResourceScriptErrors();

}  // namespace plat::sim

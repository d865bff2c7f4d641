/*
 * Decides whether the program runs silently: the command line is copied into a zeroed buffer,
 * folded to lower case and searched for each switch.
 */
#include "setup/setup_cmdline.h"

#include <cstring>

#include "common/util_text.h"
#include "common/util_trace.h"
#include "platform/platform.h"
#include "setup/setup_config.h"

bool setup_ReadCommandLine(const char* commandLine) {
    std::memset(setup_CommandLine, 0, sizeof setup_CommandLine);
    util_CopyStringA(setup_CommandLine, SETUP_COMMAND_LINE_CAPACITY,
                     commandLine != nullptr ? commandLine : "");
    // Folding comes before the search, so "/Q" is found as "/q".
    plat::text().CharLowerBuffA(setup_CommandLine, SETUP_COMMAND_LINE_CAPACITY);

    static const char* const kSwitches[] = {"/q", "-silent", "/s", "-s", "/silent"};
    for (const char* silentSwitch : kSwitches) {
        if (std::strstr(setup_CommandLine, silentSwitch) != nullptr) {
            setup_Silent = true;
            util_TraceW(u"silent");
            break;
        }
    }
    return setup_Silent;
}

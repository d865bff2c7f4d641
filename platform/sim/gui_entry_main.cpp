// main() of the native build's windowed programs: the simulated machine becomes the process's platform and
// the program gets its command line as WinMain does, as one narrow text (Windows-1252) after the program's
// name, with the arguments that hold blanks in double quotes.
#include <string>

#include "platform/entry.h"
#include "platform/platform.h"
#include "platform/sim/encoding.h"

namespace {

// The instance handle of a program's image, where Windows loads executables.
plat::Handle const kInstance = reinterpret_cast<plat::Handle>(static_cast<uintptr_t>(0x00400000));

}  // namespace

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = plat::sim::ToAnsi(plat::sim::FromUtf8(argv[i]));
        const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
        commandLine += (i > 1 ? " " : "") + (quote ? "\"" + argument + "\"" : argument);
    }
    if (!plat::OpenDefault()) {
        return 1;
    }
    constexpr int kShowNormal = 1;
    return ProgramWinMain(kInstance, commandLine.c_str(), kShowNormal);
}

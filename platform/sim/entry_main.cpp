// main() of the native build: UTF-8 arguments become wide text, the simulated machine becomes the
// process's platform, and the program runs.
#include <string>
#include <vector>

#include "platform/entry.h"
#include "platform/platform.h"
#include "platform/sim/encoding.h"

int main(int argc, char** argv) {
    std::vector<std::u16string> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(plat::sim::FromUtf8(argv[i]));
    }
    if (!plat::OpenDefault()) {
        return 1;
    }
    return ProgramMain(args);
}

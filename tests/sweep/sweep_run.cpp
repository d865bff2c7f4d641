// sweep-run FLOW FAIL_AT REPORT [ARGUMENTS...]: runs one program's flow in this process on the machine of
// DORVO_MACHINE, over services of which call number FAIL_AT fails (0: none), as the program stored on the
// machine would run it. FLOW is
//   setup      setup.exe -silent from C:\setup
//   uninstall  the remover's copy from the temporary folder, not silent (the question is answered by
//              DORVO_ANSWERS), as its first instance starts it
//   relaunch   the remover's first instance from the install folder, not silent
//   cfg        dorvocfg with the ARGUMENTS
// The exit code is the program's; REPORT receives the number of calls that could fail ("calls N"), the
// call that was made to fail ("failed NAME") and the message boxes ("box [caption] text").
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cfg/cfg_command.h"
#include "platform/platform.h"
#include "platform/sim/encoding.h"
#include "platform/sim/machine.h"
#include "setup/setup_run.h"
#include "tests/sweep/failing_platform.h"
#include "uninstall/uninst_flow.h"

namespace {

plat::Handle const kInstance = reinterpret_cast<plat::Handle>(static_cast<uintptr_t>(0x00400000));
constexpr char16_t kInstalledUninstaller[] = u"C:\\Program Files\\dorvo40\\uninstall.exe";

int Usage() {
    std::fprintf(stderr, "usage: sweep-run setup|uninstall|relaunch|cfg FAIL_AT REPORT [ARGUMENTS...]\n");
    return 64;
}

std::u16string TempFolder(plat::Files& files) {
    char16_t folder[260] = {};
    const uint32_t length = files.GetTempPathW(260, folder);
    return length > 0 && length < 260 ? std::u16string(folder, length) : u"C:\\";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        return Usage();
    }
    const std::string flow = argv[1];
    const uint64_t failAt = std::strtoull(argv[2], nullptr, 10);
    const std::string report = argv[3];

    std::string error;
    std::unique_ptr<plat::sim::Machine> machine =
        plat::sim::Machine::Open(plat::sim::DefaultMachineFolder(), &error);
    if (machine == nullptr) {
        std::fprintf(stderr, "cannot open the simulated machine: %s\n", error.c_str());
        return 65;
    }
    machine->RegisterProcess();

    std::u16string program;
    std::string commandLine;
    if (flow == "setup") {
        program = u"C:\\setup\\setup.exe";
        commandLine = "-silent";
    } else if (flow == "uninstall") {
        program = TempFolder(*machine->platform().files) + u"dor1.tmp";
        commandLine = "PID: 0 EXE: \"" + plat::sim::ToAnsi(kInstalledUninstaller) + "\"";
    } else if (flow == "relaunch") {
        program = kInstalledUninstaller;
    } else if (flow == "cfg") {
        program = u"C:\\Program Files\\dorvo40\\dorvocfg.exe";
    } else {
        return Usage();
    }

    sweep::FaultPlan plan(failAt);
    sweep::ShownBoxes boxes;
    sweep::FailingPlatform failing(machine->platform(), &plan, program, &boxes);
    plat::SetCurrent(&failing.platform());
    int exitCode = 0;
    if (flow == "setup") {
        exitCode = setup_Program(kInstance, commandLine.c_str());
    } else if (flow == "uninstall" || flow == "relaunch") {
        exitCode = uninst_Program(kInstance, commandLine.c_str());
    } else {
        std::vector<std::u16string> args = {u"dorvocfg"};
        for (int i = 4; i < argc; ++i) {
            args.push_back(plat::sim::FromUtf8(argv[i]));
        }
        exitCode = cfg_Run(args);
    }
    std::fflush(stdout);
    plat::SetCurrent(&machine->platform());

    std::ofstream out(report, std::ios::trunc);
    out << "calls " << plan.calls() << "\n";
    if (!plan.failed().empty()) {
        out << "failed " << plan.failed() << "\n";
    }
    for (const std::string& box : boxes) {
        out << "box " << box << "\n";
    }
    return exitCode;
}

/*
 * Puts a program file on the simulated machine and finds, awaits or ends the processes that run
 * it. ProcessesNamed filters the machine's process list, and EndProcessesNamed passes each id it
 * returns through termination and then WaitUntilEnded. The functions share no state of their own:
 * processes are reached through plat::processes(), so a platform must be current, while
 * PlaceStandInServer works on the machine it is given.
 */
#include "tests/support/standin_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"

namespace testsupport {

void PlaceStandInServer(plat::sim::Machine& machine, const std::u16string& windowsPath) {
    plat::sim::HostPath target;
    uint32_t error = 0;
    // The host path, not the Windows path, is what the file system calls below need.
    ASSERT_TRUE(machine.MapPath(windowsPath, &target, &error)) << "error " << error;
    const std::string folder = target.host.substr(0, target.host.rfind('/'));
    ASSERT_TRUE(plat::sim::MakeHostFolders(folder));
    std::error_code failure;
    // An earlier copy at the target is replaced, so placing the server twice works.
    std::filesystem::copy_file(DORVO_STANDIN_SERVER, target.host,
                               std::filesystem::copy_options::overwrite_existing, failure);
    ASSERT_FALSE(failure) << failure.message();
    chmod(target.host.c_str(), 0755);
}

std::vector<uint32_t> ProcessesNamed(const std::u16string& name) {
    // The list has room for 4096 ids; bytes then tells how much of it was filled, for example 12
    // bytes for 3 ids.
    std::vector<uint32_t> ids(4096);
    uint32_t bytes = 0;
    std::vector<uint32_t> named;
    if (!plat::processes().EnumProcesses(ids.data(), static_cast<uint32_t>(ids.size() * sizeof(uint32_t)),
                                         &bytes)) {
        return named;
    }
    ids.resize(bytes / sizeof(uint32_t));
    for (const uint32_t id : ids) {
        const plat::Handle process =
            plat::processes().OpenProcess(plat::PROCESS_QUERY_INFORMATION | plat::PROCESS_VM_READ, false, id);
        // A process that cannot be opened, such as one that ended since the listing, is passed
        // over.
        if (process == nullptr) {
            continue;
        }
        char16_t base[260] = {};
        if (plat::processes().GetModuleBaseNameW(process, nullptr, base, 260) != 0 &&
            plat::sim::EqualNoCase(base, name)) {
            named.push_back(id);
        }
        plat::processes().CloseHandle(process);
    }
    return named;
}

bool WaitUntilEnded(uint32_t pid) {
    const plat::Handle process = plat::processes().OpenProcess(plat::SYNCHRONIZE, false, pid);
    if (process == nullptr) {
        return true;  // gone already
    }
    // A wait with a time-out lasts half a second of real time on the machine.
    bool ended = false;
    // Twenty waits of about half a second give the ten seconds at most; the loop stops early once
    // the process is signalled.
    for (int i = 0; i < 20 && !ended; ++i) {
        ended = plat::processes().WaitForSingleObject(process, 10000) == plat::WAIT_OBJECT_0;
    }
    plat::processes().CloseHandle(process);
    return ended;
}

void EndProcessesNamed(const std::u16string& name) {
    for (const uint32_t id : ProcessesNamed(name)) {
        const plat::Handle process = plat::processes().OpenProcess(plat::PROCESS_TERMINATE, false, id);
        if (process != nullptr) {
            plat::processes().TerminateProcess(process, 0);
            plat::processes().CloseHandle(process);
        }
        // The wait comes after the handle is closed because it opens its own by id. EXPECT lets
        // the loop go on to the remaining processes when one does not end.
        EXPECT_TRUE(WaitUntilEnded(id)) << "process " << id << " still runs";
    }
}

}  // namespace testsupport

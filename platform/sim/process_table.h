// The machine's process table: the running processes of the machine, one file each in its folder
// processes/, named after the process id and readable by a person:
//
//   processes/4711.ini   [process]
//                        image=C:\Program Files\dorvo40\dorvosrv.exe
//                        session=1
//                        user=Anna
//                        start=1234567   (the host's start time of the process)
//
// A process belongs to the machine when the machine started it (CreateProcessW writes its entry) or
// when it runs as a program of the machine (it opened the machine as its platform). An entry whose
// process has ended, or whose id a later host process reuses, is no longer listed and is removed by the
// next listing; a process that ends normally removes its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat::sim {

class Machine;

struct ProcessEntry {
    uint32_t pid = 0;
    uint64_t start = 0;    // HostProcessStartTime of the process
    std::u16string image;  // the Windows path of its executable
    uint32_t session = 0;  // its logon session
    std::u16string user;   // its account: the user's name, or "SYSTEM"
};

bool WriteProcessEntry(const Machine& machine, const ProcessEntry& entry);
void RemoveProcessEntry(const Machine& machine, uint32_t pid);
// The entry of a process of the machine that still runs.
std::optional<ProcessEntry> FindProcessEntry(const Machine& machine, uint32_t pid);
// The processes of the machine that run, in ascending order of their ids.
std::vector<ProcessEntry> ListProcessEntries(const Machine& machine);

}  // namespace plat::sim

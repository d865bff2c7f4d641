// Drive C: of the simulated machine as a disk that can fill up or refuse every change, so that tests can
// see what the programs do on a full or read-only disk:
//
//   machine.ini  [disk] fullafter=N   the process may write N more bytes to files on drive C: (from the
//                                     machine's opening, or from the next reading of machine.ini); a write
//                                     that needs more fails with ERROR_DISK_FULL (112) and writes nothing
//   machine.ini  [disk] readonly=1    nothing on drive C: can be created, changed or deleted (access denied)
//
// DORVO_DISK_FULL_AFTER=N and DORVO_DISK_READONLY=1 in the environment win over machine.ini, and reach the
// processes that a test starts. The host's own limits count too: a write that the host refuses for want of
// space or because of the process's file-size limit fails with ERROR_DISK_FULL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace plat::sim {

class IniDocument;

class SimDisk {
  public:
    SimDisk();

    // Takes the settings from the environment, else from machine.ini; the count of bytes starts again.
    void Configure(const IniDocument& machineIni);

    bool readOnly() const { return readOnly_; }
    // Takes room for a write of size bytes: false, with nothing taken, when the disk is full before it.
    bool Take(size_t size);

  private:
    std::mutex mutex_;
    bool readOnly_ = false;
    std::optional<uint64_t> room_;  // bytes that may still be written; none: as the host allows
};

// The Win32 error for a host write that failed with errno.
uint32_t WriteErrorOf(int error);

}  // namespace plat::sim

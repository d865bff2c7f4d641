// Host processes as the simulated machine sees them: whether one still runs, starting one with a
// Windows command line, and the Windows rules for splitting that command line.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::sim {

// The host's start time of a running process (clock ticks since boot, /proc/PID/stat), which tells a
// process from a later one that reuses its id; 0 when there is no such process or it has ended (a
// process that ended and was not yet reaped by its parent counts as ended).
uint64_t HostProcessStartTime(pid_t pid);

// The host path of this process's own executable (/proc/self/exe, read once: it stays the same for the
// life of the process); empty when it cannot be read.
const std::string& OwnHostImage();

// Splits a Windows command line into arguments as the C runtime does: the program name ends at the first
// blank outside double quotes (its quotes are dropped, backslashes kept); in the other arguments 2n
// backslashes before a double quote stand for n backslashes and the quote opens or closes a quoted part,
// 2n+1 backslashes before one stand for n backslashes and a literal quote, and "" inside a quoted part is
// a literal quote.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// Starts the host executable with these arguments (UTF-8) and environment ("NAME=value"), in the host
// folder, with the caller's standard streams and none of its other descriptors but keep (when it is one),
// which the new process gets as descriptor kSpawnKeptFd. The new process's id, or -1 with errno set.
constexpr int kSpawnKeptFd = 3;
pid_t SpawnHostProcess(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const std::string& folder, int keep = -1);

// True when the host file is a program the host can run (an ELF executable).
bool IsHostProgram(const std::string& path);

// Ending a process with an exit code, as TerminateProcess does. A process of the machine installs the
// handler when it opens the machine; a host signal then makes it exit at once with the code (host exit
// codes keep their low 8 bits). A process without the handler is ended by that signal all the same.
void InstallTerminateHandler();
// False with errno set when the process cannot be signalled.
bool TerminateHostProcess(pid_t pid, uint32_t exitCode);

// Holds back the ending of the process (TerminateProcess) for as long as it lives, so that a change of a
// file that is made in place, and must not be left half done, is finished first; an ending that came
// meanwhile takes effect when it goes.
class TerminateHeldBack {
  public:
    TerminateHeldBack();
    ~TerminateHeldBack();
    TerminateHeldBack(const TerminateHeldBack&) = delete;
    TerminateHeldBack& operator=(const TerminateHeldBack&) = delete;

  private:
    sigset_t previous_;
};

}  // namespace plat::sim

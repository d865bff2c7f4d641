// A process that takes an exclusive lock on a host file (flock, as the machine's locks are) and then stops
// while it holds it: a program of the machine that does not go on.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class StoppedLockHolder {
  public:
    // Returns once the process holds the lock (or could not take it: then started() is false).
    explicit StoppedLockHolder(const std::string& lockFile);
    // Ends the process, if End did not.
    ~StoppedLockHolder();
    StoppedLockHolder(const StoppedLockHolder&) = delete;
    StoppedLockHolder& operator=(const StoppedLockHolder&) = delete;

    bool started() const { return pid_ > 0; }
    // Kills the process and waits until it is gone; its lock is then free.
    void End();

  private:
    pid_t pid_ = -1;
};

}  // namespace testsupport

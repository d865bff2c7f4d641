/*
 * Forks a child that locks a file and stops itself, with a pipe that tells the parent when the
 * lock is held. The constructor blocks until the byte or the pipe's end arrives, and End kills and
 * reaps the child.
 */
#include "tests/support/stopped_lock_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

StoppedLockHolder::StoppedLockHolder(const std::string& lockFile) {
    int ready[2];
    if (pipe(ready) != 0) {
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT, 0644);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) {
            _exit(1);
        }
        const ssize_t said = write(ready[1], "x", 1);
        (void)said;
        raise(SIGSTOP);
        _exit(0);
    }
    // Without this close the parent's own write end would keep the pipe open, and the read would
    // block forever when the child exits without its byte.
    close(ready[1]);
    char x = 0;
    const ssize_t heard = child > 0 ? read(ready[0], &x, 1) : -1;
    close(ready[0]);
    pid_ = child;
    if (heard != 1) {
        End();
    }
}

StoppedLockHolder::~StoppedLockHolder() {
    End();
}

void StoppedLockHolder::End() {
    // The test matters: kill with -1 would signal every process the user may reach.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

}  // namespace testsupport

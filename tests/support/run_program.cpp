/*
 * Starts a child process with its standard streams redirected, feeds it input, gathers its output
 * through a pipe and turns its end into an exit code. The steps depend on each other: the parent
 * gives up its copies of the child's pipe ends right after the spawn, since end of file on the
 * output is what ends the reading loop. A deadline bounds that loop, and the child is reaped after
 * it in either case.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace testsupport {

RunResult RunProgram(const std::string& program, const std::string& machineFolder,
                     const std::vector<std::string>& args, const RunOptions& options) {
    RunResult result;
    // A program that ends before reading all of its input must not end the test.
    signal(SIGPIPE, SIG_IGN);
    int out[2];
    int in[2] = {-1, -1};
    const bool hasInput = !options.input.empty();
    if (pipe(out) != 0 || (hasInput && pipe(in) != 0)) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (hasInput) {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        // The child must not keep the write end of its own input, or it would never see end of
        // file there.
        posix_spawn_file_actions_addclose(&actions, in[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (options.withErrors) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    }
    posix_spawn_file_actions_addclose(&actions, out[0]);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The 14 characters compared include the equals sign, so a variable that merely starts
        // with the same name is kept.
        if (std::strncmp(*entry, "DORVO_MACHINE=", 14) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back("DORVO_MACHINE=" + machineFolder);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        // Pointers are taken only once the vector is complete, because growing it could move the
        // strings they point into.
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (std::string& arg : argv) {
        argp.push_back(arg.data());
    }
    argp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (hasInput) {
        close(in[0]);
        if (write(in[1], options.input.data(), options.input.size()) < 0) {
            ADD_FAILURE() << "cannot write the input";
        }
        close(in[1]);
    }
    // posix_spawn returns the error number itself instead of setting errno, hence
    // strerror(spawned).
    if (spawned != 0) {
        close(out[0]);
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd poller{out[0], POLLIN, 0};
        // A timeout or an interrupted wait goes back to the top, where the remaining time is
        // worked out again.
        if (poll(&poller, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        const ssize_t n = read(out[0], buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    if (timedOut) {
        kill(pid, SIGKILL);
        ADD_FAILURE() << program << " did not end";
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal, including the SIGKILL above, has no exit status and gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace testsupport

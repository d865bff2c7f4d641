#include "tests/concurrency/together.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace concurrency {

namespace {

struct Prepared {
    std::vector<std::string> argv;
    std::vector<std::string> envp;
    std::vector<char*> argp;
    std::vector<char*> envpp;
    std::string outputPath;
};

std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

Prepared Prepare(const std::string& machineFolder, const Command& command, const std::string& outputPath) {
    Prepared p;
    p.argv.push_back(command.program);
    p.argv.insert(p.argv.end(), command.args.begin(), command.args.end());
    std::vector<std::string> overridden = {"DORVO_MACHINE"};
    for (const std::string& entry : command.environment) {
        overridden.push_back(NameOf(entry));
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool keep = true;
        for (const std::string& name : overridden) {
            keep = keep && NameOf(text) != name;
        }
        if (keep) {
            p.envp.push_back(text);
        }
    }
    p.envp.push_back("DORVO_MACHINE=" + machineFolder);
    p.envp.insert(p.envp.end(), command.environment.begin(), command.environment.end());
    for (std::string& arg : p.argv) {
        p.argp.push_back(arg.data());
    }
    p.argp.push_back(nullptr);
    for (std::string& entry : p.envp) {
        p.envpp.push_back(entry.data());
    }
    p.envpp.push_back(nullptr);
    p.outputPath = outputPath;
    return p;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

int OpenPidFd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

std::string Describe(const Command& command) {
    std::string text = command.program;
    for (const std::string& arg : command.args) {
        text += " '" + arg + "'";
    }
    return text;
}

Together RunTogether(const std::string& machineFolder, const std::vector<Command>& commands,
                     const std::string& scratchFolder, int hangSeconds) {
    Together together;
    together.outcomes.resize(commands.size());
    std::vector<Prepared> prepared;
    prepared.reserve(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        prepared.push_back(Prepare(
            machineFolder, commands[i],
            scratchFolder + "/together-" + std::to_string(getpid()) + "-" + std::to_string(i) + ".out"));
    }
    // The barrier: every child blocks reading it until the write end is closed, after the last fork.
    int barrier[2];
    if (pipe2(barrier, O_CLOEXEC) != 0) {
        together.error = std::string("pipe: ") + std::strerror(errno);
        return together;
    }
    std::vector<pid_t> pids(commands.size(), -1);
    for (size_t i = 0; i < prepared.size(); ++i) {
        const int out = open(prepared[i].outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || in < 0) {
            together.error = "cannot open " + prepared[i].outputPath + ": " + std::strerror(errno);
            if (out >= 0) {
                close(out);
            }
            if (in >= 0) {
                close(in);
            }
            break;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            // Only calls that are safe after fork from here on.
            close(barrier[1]);
            char byte = 0;
            while (read(barrier[0], &byte, 1) < 0 && errno == EINTR) {
            }
            dup2(in, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            execve(prepared[i].argp[0], prepared[i].argp.data(), prepared[i].envpp.data());
            static const char kFailed[] = "cannot execute the program\n";
            const ssize_t ignored = write(STDERR_FILENO, kFailed, sizeof kFailed - 1);
            (void)ignored;
            _exit(127);
        }
        close(out);
        close(in);
        if (pid < 0) {
            together.error = std::string("fork: ") + std::strerror(errno);
            break;
        }
        pids[i] = pid;
    }
    close(barrier[0]);
    close(barrier[1]);  // all go

    // Waits for every child without a timer of its own: the pidfds become readable when they end.
    std::vector<int> pidfds(pids.size(), -1);
    for (size_t i = 0; i < pids.size(); ++i) {
        if (pids[i] > 0) {
            pidfds[i] = OpenPidFd(pids[i]);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(hangSeconds);
    auto reap = [&](size_t i, int options) {
        int status = 0;
        if (waitpid(pids[i], &status, options) == pids[i]) {
            together.outcomes[i].exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pids[i] = -1;
        }
    };
    for (;;) {
        std::vector<pollfd> waiting;
        std::vector<size_t> which;
        for (size_t i = 0; i < pids.size(); ++i) {
            if (pids[i] > 0 && pidfds[i] < 0) {
                reap(i, 0);  // no pidfd (an old kernel): wait for it in turn
            } else if (pids[i] > 0) {
                waiting.push_back(pollfd{pidfds[i], POLLIN, 0});
                which.push_back(i);
            }
        }
        if (waiting.empty()) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            for (const size_t i : which) {
                kill(pids[i], SIGKILL);
                together.outcomes[i].hung = true;
                reap(i, 0);
            }
            break;
        }
        const int ready = poll(waiting.data(), waiting.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            together.error = std::string("poll: ") + std::strerror(errno);
            for (const size_t i : which) {
                reap(i, 0);
            }
            break;
        }
        for (size_t k = 0; k < waiting.size(); ++k) {
            if (waiting[k].revents != 0) {
                reap(which[k], 0);
            }
        }
    }
    for (size_t i = 0; i < pidfds.size(); ++i) {
        if (pidfds[i] >= 0) {
            close(pidfds[i]);
        }
        together.outcomes[i].output = ReadWhole(prepared[i].outputPath);
        unlink(prepared[i].outputPath.c_str());
    }
    return together;
}

}  // namespace concurrency

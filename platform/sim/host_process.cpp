#include "platform/sim/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/sim/host_fs.h"

namespace plat::sim {

const std::string& OwnHostImage() {
    static const std::string image = [] {
        char exe[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        return std::string(exe, n > 0 ? static_cast<size_t>(n) : 0);
    }();
    return image;
}

uint64_t HostProcessStartTime(pid_t pid) {
    if (pid <= 0) {
        return 0;
    }
    std::string stat;
    if (!ReadHostFile("/proc/" + std::to_string(pid) + "/stat", &stat)) {
        return 0;
    }
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so fields count from the
    // last ")". The state is field 3, the start time field 22.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::vector<std::string> fields;
    size_t at = close + 1;
    while (at < stat.size() && fields.size() < 20) {
        while (at < stat.size() && stat[at] == ' ') {
            ++at;
        }
        const size_t end = stat.find(' ', at);
        fields.push_back(stat.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? stat.size() : end;
    }
    // fields[0] is field 3 of the line, so field 22 lies at index 22 - 3 = 19 and twenty fields
    // are needed. Z is a process that ended but was not reaped, X a dead one.
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X" || fields[0] == "x") {
        return 0;
    }
    return std::strtoull(fields[19].c_str(), nullptr, 10);
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> args;
    size_t i = 0;
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };

    // The program name: quotes only group, backslashes are kept.
    std::u16string program;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (blank(c) && !quoted) {
            break;
        } else {
            program += c;
        }
    }
    // Added even when it is empty, so an empty line gives one empty argument.
    args.push_back(program);

    for (;;) {
        while (i < line.size() && blank(line[i])) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::u16string arg;
        quoted = false;
        // Each pass takes a run of backslashes and what follows it, since their meaning depends on
        // whether a quote comes next. The text a\\"b c" gives a\b c: two backslashes make one, and
        // the quote opens a part that keeps the blank.
        while (i < line.size() && (quoted || !blank(line[i]))) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == u'"') {
                arg.append(backslashes / 2, u'\\');
                // Three backslashes and a quote give one backslash and a literal quote, and the
                // quoted state does not change.
                if (backslashes % 2 == 1) {
                    arg += u'"';
                    ++i;
                } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    arg += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            // Backslashes that no quote follows stand for themselves, as in C:\dir.
            arg.append(backslashes, u'\\');
            // Checked again because the run of backslashes may have ended at a blank or at the end
            // of the line.
            if (i < line.size() && (quoted || !blank(line[i]))) {
                arg += line[i];
                ++i;
            }
        }
        args.push_back(arg);
    }
    return args;
}

pid_t SpawnHostProcess(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const std::string& folder, int keep) {
    // The pointers refer to the caller's strings, which must live until posix_spawn returns. The
    // casts only satisfy its signature.
    std::vector<char*> argv;
    for (const std::string& arg : arguments) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Handles of the machine (files, locks) belong to this process only, as on Windows.
    int moved = -1;  // keep, moved away from the number it is to get (dup2 onto itself keeps close-on-exec)
    if (keep >= 0) {
        int source = keep;
        if (keep == kSpawnKeptFd) {
            moved = fcntl(keep, F_DUPFD_CLOEXEC, kSpawnKeptFd + 1);
            source = moved;
        }
        // The child carries out the actions in the order they were added, so keep is copied to its
        // new number before closefrom closes the original. The copy made by dup2 is not
        // close-on-exec and survives the start of the program.
        posix_spawn_file_actions_adddup2(&actions, source, kSpawnKeptFd);
        posix_spawn_file_actions_addclosefrom_np(&actions, kSpawnKeptFd + 1);
    } else {
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    if (!folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with no signal blocked or ignored, whatever this process does with them.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Only the child needed the moved copy; the caller's own keep stays open.
    if (moved >= 0) {
        close(moved);
    }
    if (result != 0) {
        // posix_spawn returns its error instead of setting errno. It is stored only now because
        // the cleanup calls above could overwrite errno.
        errno = result;
        return -1;
    }
    return pid;
}

// Looks at the first four bytes only. A shorter file gives a short read and so false.
bool IsHostProgram(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char magic[4] = {};
    const bool elf = read(fd, magic, sizeof magic) == 4 && std::memcmp(magic,
                                                                       "\x7F"
                                                                       "ELF",
                                                                       4) == 0;
    close(fd);
    return elf;
}

namespace {

// A function because SIGRTMIN is not a compile-time constant in glibc. Sender and receiver must
// both use this number.
int TerminateSignal() {
    return SIGRTMIN + 2;
}

void OnTerminate(int, siginfo_t* info, void*) {
    // _exit may be called in a signal handler; exit would run exit handlers and destructors in
    // whatever state the signal interrupted.
    _exit(info->si_value.sival_int);
}

}  // namespace

void InstallTerminateHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnTerminate;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(TerminateSignal(), &action, nullptr);
}

TerminateHeldBack::TerminateHeldBack() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, TerminateSignal());
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

TerminateHeldBack::~TerminateHeldBack() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

// True means that the signal was queued, not that the process has ended. An exit code of 259
// arrives as 3, its low 8 bits.
bool TerminateHostProcess(pid_t pid, uint32_t exitCode) {
    union sigval value {};
    value.sival_int = static_cast<int>(exitCode & 0xFF);
    return sigqueue(pid, TerminateSignal(), value) == 0;
}

}  // namespace plat::sim

#include "platform/sim/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace plat::sim {

bool ReadHostFile(const std::string& path, std::string* content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *content = buffer.str();
    return !in.bad();
}

bool ReadHostFd(int fd, std::string* content) {
    content->clear();
    char buffer[65536];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        content->append(buffer, static_cast<size_t>(n));
    }
}

bool WriteHostFd(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteHostFileAtomic(const std::string& path, const std::string& content) {
    RemoveStaleTemps(path);
    const std::string temp = path + ".~" + std::to_string(getpid());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    if (!WriteHostFd(fd, content.data(), content.size())) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    struct stat old {};
    if (stat(path.c_str(), &old) == 0) {
        fchmod(fd, old.st_mode & 07777);
    }
    if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

void RemoveStaleTemps(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".~";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string digits =
            name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : "";
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(digits));
        if (pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH) {
            stale.push_back(folder + "/" + name);
        }
    }
    closedir(dir);
    for (const std::string& file : stale) {
        unlink(file.c_str());
    }
}

bool HostFileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HostFolderExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeHostFolders(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    size_t pos = 1;
    while (true) {
        pos = path.find('/', pos);
        const std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        if (pos == std::string::npos) {
            break;
        }
        ++pos;
    }
    return HostFolderExists(path);
}

void AppendHostFile(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
    close(fd);
}

HostFd::~HostFd() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void MarkHostFileArchived(int fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_ISVTX)) {
        fchmod(fd, st.st_mode & 07777 & ~S_ISVTX);
    }
}

namespace {

enum ShareByte { kReading, kWriting, kDeleting, kDenyingRead, kDenyingWrite, kDenyingDelete, kRunningImage };
constexpr off_t kShareBase = static_cast<off_t>(1) << 62;

struct flock MarkerLock(short type, ShareByte byte) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareBase + byte;
    lock.l_len = 1;
    return lock;
}

// True when another open holds the marker.
bool ByteHeld(int fd, ShareByte byte) {
    struct flock lock = MarkerLock(F_WRLCK, byte);
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

bool HoldByte(int fd, ShareByte byte) {
    struct flock lock = MarkerLock(F_RDLCK, byte);
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool ShareConflicts(int fd, const ShareMode& mode) {
    if (!mode.TouchesData()) {
        return false;
    }
    return (mode.reads && ByteHeld(fd, kDenyingRead)) || (mode.writes && ByteHeld(fd, kDenyingWrite)) ||
           (mode.deletes && ByteHeld(fd, kDenyingDelete)) || (!mode.sharesRead && ByteHeld(fd, kReading)) ||
           (!mode.sharesWrite && ByteHeld(fd, kWriting)) || (!mode.sharesDelete && ByteHeld(fd, kDeleting));
}

bool TakeShare(int fd, const ShareMode& mode) {
    if (!mode.TouchesData()) {
        return true;
    }
    return (!mode.reads || HoldByte(fd, kReading)) && (!mode.writes || HoldByte(fd, kWriting)) &&
           (!mode.deletes || HoldByte(fd, kDeleting)) && (mode.sharesRead || HoldByte(fd, kDenyingRead)) &&
           (mode.sharesWrite || HoldByte(fd, kDenyingWrite)) &&
           (mode.sharesDelete || HoldByte(fd, kDenyingDelete));
}

}  // namespace

bool TakeShareIfFree(int fd, const ShareMode& mode) {
    // Recording first and checking afterwards: of two opens that race, at least one sees the other.
    return TakeShare(fd, mode) && !ShareConflicts(fd, mode);
}

int HoldRunningImage(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    ShareMode image;
    image.reads = true;
    image.sharesWrite = false;
    image.sharesDelete = false;
    if (!TakeShare(fd, image) || !HoldByte(fd, kRunningImage)) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

// What the opens of a host file hold, asked through a descriptor of its own; false when it cannot be opened.
template <typename Question>
bool AskOpens(const std::string& path, Question question) {
    const HostFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.ok() && question(fd.get());
}

}  // namespace

bool HostFileIsRunningImage(const std::string& path) {
    return AskOpens(path, [](int fd) { return ByteHeld(fd, kRunningImage); });
}

bool HostFileShareConflicts(const std::string& path, const ShareMode& mode) {
    return AskOpens(path, [&](int fd) { return ShareConflicts(fd, mode); });
}

bool HostFileIsOpen(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool held = false;
    for (const ShareByte byte : {kReading, kWriting, kDeleting, kDenyingRead, kDenyingWrite, kDenyingDelete}) {
        held = held || ByteHeld(fd, byte);
    }
    close(fd);
    return held;
}

namespace {

std::chrono::milliseconds g_lockWait{-1};  // negative: not set by a test
std::mutex g_lockWaitMutex;

}  // namespace

std::chrono::milliseconds HostLockWait() {
    std::lock_guard<std::mutex> guard(g_lockWaitMutex);
    if (g_lockWait.count() < 0) {
        g_lockWait = std::chrono::milliseconds(10000);
        const char* text = std::getenv("DORVO_LOCK_WAIT_MS");
        if (text != nullptr && *text != 0) {
            char* end = nullptr;
            const long long value = std::strtoll(text, &end, 10);
            if (*end == 0 && value >= 0) {
                g_lockWait = std::chrono::milliseconds(value);
            }
        }
    }
    return g_lockWait;
}

void SetHostLockWait(std::chrono::milliseconds wait) {
    std::lock_guard<std::mutex> guard(g_lockWaitMutex);
    g_lockWait = wait;
}

HostLockFile::HostLockFile(std::string path) : path_(std::move(path)) {}

HostLockFile::~HostLockFile() {
    Close();
}

void HostLockFile::Close() {
    if (fd_ >= 0) {
        close(fd_);  // also lets go of the lock
        fd_ = -1;
    }
    locked_ = false;
}

bool HostLockFile::StillAtPath() const {
    struct stat st {};
    return fd_ >= 0 && stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

bool HostLockFile::Lock(bool exclusive, std::chrono::milliseconds wait) {
    if (fd_ < 0) {
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct stat st {};
        if (fd_ < 0 || fstat(fd_, &st) != 0) {
            const int error = errno;
            Close();
            errno = error;
            return false;
        }
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
    // flock has no timed wait: try, and try again after pauses that grow to a few hundredths of a second.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::microseconds(500);
    while (true) {
        if (flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
            locked_ = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(32000));
    }
}

void HostLockFile::Unlock() {
    if (locked_) {
        flock(fd_, LOCK_UN);
        locked_ = false;
    }
}

HostLock::HostLock(const std::string& lockFile, bool shared) {
    fd_ = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
        while (flock(fd_, shared ? LOCK_SH : LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

HostLock::~HostLock() {
    if (fd_ >= 0) {
        flock(fd_, LOCK_UN);
        close(fd_);
    }
}

}  // namespace plat::sim

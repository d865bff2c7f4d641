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
#include <ctime>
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
    // For an empty file the insertion above sets failbit on buffer, not on in, so it still counts
    // as read and gives empty content.
    return !in.bad();
}

namespace {

// Reads to the end: from fd's position, or from offset (when it is not negative) leaving the position.
bool ReadToEnd(int fd, off_t offset, std::string* content) {
    content->clear();
    char buffer[65536];
    while (true) {
        const ssize_t n =
            offset < 0 ? read(fd, buffer, sizeof buffer) : pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            // An interrupted call has transferred nothing, so repeating it neither loses nor
            // doubles data.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        content->append(buffer, static_cast<size_t>(n));
        // Only pread needs the offset moved by hand. A negative offset stays negative, so that
        // each pass keeps using read, which moves the position itself.
        if (offset >= 0) {
            offset += n;
        }
    }
}

// The nanoseconds count too: they tell apart two changes made within the same second.
bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool ReadHostFd(int fd, std::string* content) {
    return ReadToEnd(fd, -1, content);
}

// Asks for one byte more than size, so that a short answer proves the end without a second read.
// With size 100 it asks for 101: 100 bytes back means done, 101 means the file has grown. A size
// of zero or less still asks for one byte.
bool ReadHostFileFd(int fd, off_t size, std::string* content) {
    // A read of a regular file that gives less than it asked for has reached the file's end.
    const size_t asked = static_cast<size_t>(size > 0 ? size : 0) + 1;
    content->resize(asked);
    ssize_t n = 0;
    do {
        n = read(fd, content->data(), asked);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // The resize above filled content with zero bytes, which must not pass for file data.
        content->clear();
        return false;
    }
    content->resize(static_cast<size_t>(n));
    if (static_cast<size_t>(n) < asked) {
        return true;
    }
    // All the bytes asked for came, so more may follow. fd's position now lies behind them and
    // ReadHostFd goes on from there.
    std::string rest;
    if (!ReadHostFd(fd, &rest)) {
        return false;
    }
    *content += rest;
    return true;
}

HostFileStamp HostFileStamp::Of(const struct stat& st) {
    HostFileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
    return stamp;
}

// Both times are compared: a program can set the modification time back, but the kernel moves the
// change time whenever it does so.
bool HostFileStamp::operator==(const HostFileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

// One write may take only a part, so data and size advance by what was taken until nothing is
// left. On false, some of the data may already be in the file.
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
    // The process id keeps two processes that write the same path from sharing a temporary file,
    // and lets RemoveStaleTemps find out whether the writer still runs.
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
    // The rename puts a new file at the path, so the old file's mode bits are copied to it first.
    // Without an old file the mode given to open stays.
    struct stat old {};
    if (stat(path.c_str(), &old) == 0) {
        fchmod(fd, old.st_mode & 07777);
    }
    // Some file systems report a failed write only at close, so close must succeed before the
    // rename. On failure the old file is still at the path.
    if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

void RemoveStaleTemps(const std::string& path) {
    const size_t slash = path.rfind('/');
    // For "a/b.ini" the folder is "a" and the prefix "b.ini.~"; for "/b.ini" the folder is "/",
    // and for a bare "b.ini" it is ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".~";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    // Names are gathered first and removed after closedir, so that the folder does not change
    // while readdir walks it.
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string digits =
            name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : "";
        // At most nine digits means at most 999999999, which fits pid_t and keeps stol from
        // throwing. Names such as "b.ini.~12x" are not of this form and stay.
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(digits));
        // Signal 0 only asks whether the process exists. EPERM would mean that it does, under
        // another user, so only ESRCH marks the file as left behind. Zero is ruled out because
        // kill would take it as the caller's own process group.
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

// With a change time of 5.000 s and a clock at 5.000 s the answer is false, since another change
// in the same tick would get the same time; at 5.004 s it is true. When the clock cannot be read,
// false is the cautious answer.
bool HostChangeSettled(const struct stat& st) {
    // File times come from the coarse clock (or a finer one, which is later still): a change time before
    // the coarse clock's present is one that no later change can share.
    struct timespec now {};
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) {
        return false;
    }
    return st.st_ctim.tv_sec < now.tv_sec ||
           (st.st_ctim.tv_sec == now.tv_sec && st.st_ctim.tv_nsec < now.tv_nsec);
}

bool HostFolderExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeHostFolders(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // Most callers make sure of a folder that is there already: one look instead of a mkdir per component.
    if (HostFolderExists(path)) {
        return true;
    }
    // Starting at 1 skips a leading slash, which would otherwise give an empty first part. "/a/b"
    // makes "/a" and then "/a/b".
    size_t pos = 1;
    while (true) {
        pos = path.find('/', pos);
        const std::string part = path.substr(0, pos);
        // A part that exists already is no failure, but EEXIST also comes when a plain file has
        // that name, hence the folder check at the end.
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
    // O_APPEND makes the kernel go to the end for each write, so processes that append to one file
    // do not overwrite each other's text.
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

void HostFd::reset(int fd) {
    // Given the descriptor it already holds, it must not close it, or fd_ would name a closed
    // descriptor.
    if (fd_ >= 0 && fd_ != fd) {
        close(fd_);
    }
    fd_ = fd;
}

void MarkHostFileArchived(int fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0) {
        MarkHostFileArchived(fd, &st);
    }
}

void MarkHostFileArchived(int fd, struct stat* st) {
    if (S_ISREG(st->st_mode) && (st->st_mode & S_ISVTX) && fchmod(fd, st->st_mode & 07777 & ~S_ISVTX) == 0) {
        fstat(fd, st);
    }
}

namespace {

// The order matters. The six share markers must stay adjacent, from kReading to kDenyingDelete,
// because ForRuns, DropShare and HostFileIsOpen treat them as one range. kRunningImage comes after
// them so that this range leaves it out.
enum ShareByte { kReading, kWriting, kDeleting, kDenyingRead, kDenyingWrite, kDenyingDelete, kRunningImage };
constexpr off_t kShareBase = static_cast<off_t>(1) << 62;

// The zeroed struct matters: the F_OFD commands require l_pid to be 0.
struct flock MarkerLock(short type, ShareByte byte, off_t count = 1) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareBase + byte;
    lock.l_len = count;
    return lock;
}

// True when another open holds one of count markers from first.
bool Held(int fd, ShareByte first, off_t count = 1) {
    struct flock lock = MarkerLock(F_WRLCK, first, count);
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Read locks let several opens hold the same marker at once. They need fd to be open for reading.
bool Hold(int fd, ShareByte first, off_t count = 1) {
    struct flock lock = MarkerLock(F_RDLCK, first, count);
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

constexpr unsigned Bit(ShareByte byte) {
    return 1u << byte;
}

// Calls each(first, count) for every run of adjacent markers in bits, so that one fcntl call covers a
// run; false as soon as one call says so.
template <typename Each>
bool ForRuns(unsigned bits, Each each) {
    for (int first = kReading; first <= kDenyingDelete;) {
        if ((bits & (1u << first)) == 0) {
            ++first;
            continue;
        }
        int end = first;
        while (end <= kDenyingDelete && (bits & (1u << end)) != 0) {
            ++end;
        }
        if (!each(static_cast<ShareByte>(first), static_cast<off_t>(end - first))) {
            return false;
        }
        first = end;
    }
    return true;
}

bool ShareConflicts(int fd, const ShareMode& mode) {
    if (!mode.TouchesData()) {
        return false;
    }
    // Another open holds a marker of what this one does and the others forbid, or of what they do and this
    // one forbids.
    const unsigned held = (mode.reads ? Bit(kDenyingRead) : 0) | (mode.writes ? Bit(kDenyingWrite) : 0) |
                          (mode.deletes ? Bit(kDenyingDelete) : 0) | (mode.sharesRead ? 0 : Bit(kReading)) |
                          (mode.sharesWrite ? 0 : Bit(kWriting)) | (mode.sharesDelete ? 0 : Bit(kDeleting));
    // An open that reads and shares only reading looks for kWriting, kDeleting and kDenyingRead,
    // which are adjacent and cost one call. The first marker found held stops ForRuns with false,
    // which means a conflict.
    return !ForRuns(held, [fd](ShareByte first, off_t count) { return !Held(fd, first, count); });
}

bool TakeShare(int fd, const ShareMode& mode) {
    if (!mode.TouchesData()) {
        return true;
    }
    const unsigned records = (mode.reads ? Bit(kReading) : 0) | (mode.writes ? Bit(kWriting) : 0) |
                             (mode.deletes ? Bit(kDeleting) : 0) | (mode.sharesRead ? 0 : Bit(kDenyingRead)) |
                             (mode.sharesWrite ? 0 : Bit(kDenyingWrite)) |
                             (mode.sharesDelete ? 0 : Bit(kDenyingDelete));
    // The open that reads and shares only reading records kReading, then kDenyingWrite and
    // kDenyingDelete as one run. If a later run fails, the earlier ones stay on fd until it is
    // closed or DropShare is called.
    return ForRuns(records, [fd](ShareByte first, off_t count) { return Hold(fd, first, count); });
}

}  // namespace

bool TakeShareIfFree(int fd, const ShareMode& mode) {
    // Recording first and checking afterwards: of two opens that race, at least one sees the other.
    return TakeShare(fd, mode) && !ShareConflicts(fd, mode);
}

bool FdShareConflicts(int fd, const ShareMode& mode) {
    return ShareConflicts(fd, mode);
}

void DropShare(int fd) {
    struct flock lock = MarkerLock(F_UNLCK, kReading, kDenyingDelete - kReading + 1);
    fcntl(fd, F_OFD_SETLK, &lock);
}

// Records its share without asking ShareConflicts, so opens that exist already do not make it
// fail. The extra kRunningImage marker lets others tell a running program from an ordinary reader
// that shares only reading.
int HoldRunningImage(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    ShareMode image;
    image.reads = true;
    image.sharesWrite = false;
    image.sharesDelete = false;
    if (!TakeShare(fd, image) || !Hold(fd, kRunningImage)) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

// What the opens of a host file hold, asked through a descriptor of its own; false when it cannot be opened.
template <typename Question>
bool AskOpens(const std::string& path, Question question) {
    // The descriptor records nothing itself. Locks of this kind belong to the open, not the
    // process, so opens made by this same process are seen too, and closing this descriptor does
    // not drop their locks.
    const HostFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.ok() && question(fd.get());
}

}  // namespace

bool HostFileIsRunningImage(const std::string& path) {
    return AskOpens(path, [](int fd) { return Held(fd, kRunningImage); });
}

bool HostFileShareConflicts(const std::string& path, const ShareMode& mode) {
    return AskOpens(path, [&](int fd) { return ShareConflicts(fd, mode); });
}

bool HostFileIsOpen(const std::string& path) {
    return AskOpens(path, [](int fd) { return Held(fd, kReading, kDenyingDelete - kReading + 1); });
}

namespace {

std::chrono::milliseconds g_lockWait{-1};  // negative: not set by a test
std::mutex g_lockWaitMutex;

}  // namespace

// The negative start value means that the environment has not been read. The result is then kept,
// so later changes of the variable have no effect. "250" gives 250 ms, while "250ms" and "-1"
// leave the ten seconds.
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
    if (fd_ < 0) {
        return false;
    }
    // What the descriptor holds is asked once: it stays the file that was opened.
    if (!identified_) {
        struct stat held {};
        if (fstat(fd_, &held) != 0) {
            return false;
        }
        device_ = held.st_dev;
        inode_ = held.st_ino;
        identified_ = true;
    }
    struct stat st {};
    return stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

bool HostLockFile::Lock(bool exclusive, std::chrono::milliseconds wait) {
    if (fd_ < 0) {
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            const int error = errno;
            Close();
            errno = error;
            return false;
        }
        identified_ = false;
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

// Keeps the file open, so the next Lock needs no new open.
void HostLockFile::Unlock() {
    if (locked_) {
        flock(fd_, LOCK_UN);
        locked_ = false;
    }
}

HostLock::HostLock(const std::string& lockFile, bool shared) {
    fd_ = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
        // A signal can interrupt the wait without the lock being taken, so the wait starts again.
        while (flock(fd_, shared ? LOCK_SH : LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

// The lock file stays on disk. Removing it would let a process that waits on the old file and one
// that creates a new file both hold a lock.
HostLock::~HostLock() {
    if (fd_ >= 0) {
        flock(fd_, LOCK_UN);
        close(fd_);
    }
}

}  // namespace plat::sim

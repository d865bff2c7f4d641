// Small operations on the host's files that the simulated machine's services share.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <string>

namespace plat::sim {

bool ReadHostFile(const std::string& path, std::string* content);
// Reads from fd's position to the end.
bool ReadHostFd(int fd, std::string* content);
// Reads a regular file of about size bytes from fd's position to the end: one read, when the file has not
// grown meanwhile.
bool ReadHostFileFd(int fd, off_t size, std::string* content);

// What identifies one version of a file: its device and inode (a file written aside and renamed into place
// is another file), its size and its times (one changed in place).
struct HostFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};

    static HostFileStamp Of(const struct stat& st);
    bool operator==(const HostFileStamp& other) const;
};
// Writes all of data at fd's position.
bool WriteHostFd(int fd, const char* data, size_t size);
// Writes beside the file ("<path>.~PID") and renames over it, so that a concurrent reader sees the old or
// the new content.
bool WriteHostFileAtomic(const std::string& path, const std::string& content);
// Removes the "<path>.~PID" files that processes which no longer exist left beside path when they were
// stopped in the middle of writing it aside.
void RemoveStaleTemps(const std::string& path);
bool HostFileExists(const std::string& path);
// True when the change time in st (a stat taken just now) lies behind the file system's clock, read now:
// every later change of the file or folder then gets a later time, so that the times tell whether it was
// changed since st was taken.
bool HostChangeSettled(const struct stat& st);
bool HostFolderExists(const std::string& path);
// Creates the folder and its missing parents.
bool MakeHostFolders(const std::string& path);
// Appends one block of text (one write, O_APPEND).
void AppendHostFile(const std::string& path, const std::string& text);

// A host descriptor, closed with the object unless released.
class HostFd {
  public:
    explicit HostFd(int fd = -1) : fd_(fd) {}
    ~HostFd();
    HostFd(const HostFd&) = delete;
    HostFd& operator=(const HostFd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held and holds fd instead.
    void reset(int fd);

  private:
    int fd_;
};

// A file's archive attribute is kept as the absence of the sticky bit (a bit without meaning for files):
// a written or newly made file is to be archived again.
void MarkHostFileArchived(int fd);
// The same for a file of which *st is a stat taken after its write; *st follows the change of the mark.
void MarkHostFileArchived(int fd, struct stat* st);

// Windows sharing between the opens of one file, across the machine's processes. Each open records what it
// does (reads, writes, deletes) and what it forbids others (the share modes it leaves out) as shared locks on
// marker bytes far beyond any file's data; an open is refused when another open forbids what it does, or
// does what it forbids. An open that neither reads, writes nor deletes (no access, or only attribute
// rights) conflicts with nobody and forbids nothing. fd is a descriptor of the file opened for reading.
struct ShareMode {
    bool reads = false;
    bool writes = false;
    bool deletes = false;
    bool sharesRead = true;
    bool sharesWrite = true;
    bool sharesDelete = true;

    bool TouchesData() const { return reads || writes || deletes; }
};
// Records the open's mode on fd (released when fd is closed), then checks it against the other opens:
// true when the open may go ahead, false when it conflicts (or cannot be recorded); the caller then closes
// fd, which gives the records up.
bool TakeShareIfFree(int fd, const ShareMode& mode);
// True when an open of the host file with this mode would conflict with the opens that exist.
bool HostFileShareConflicts(const std::string& path, const ShareMode& mode);
// The same, asked through a descriptor of the file that records no open of its own.
bool FdShareConflicts(int fd, const ShareMode& mode);
// Gives up the records that TakeShareIfFree made on fd, which then stays open as a descriptor that reads
// nothing in the others' eyes.
void DropShare(int fd);
// True when some open of the host file reads, writes or deletes it.
bool HostFileIsOpen(const std::string& path);

// A running program holds its executable as Windows holds a running image: others may read it, but not
// write it (a sharing violation) nor delete it (access denied). Returns the descriptor that holds it (not
// inherited by programs started later; closing it lets go), or -1.
int HoldRunningImage(const std::string& path);
// True when a running program holds the file as its image.
bool HostFileIsRunningImage(const std::string& path);
// A program that the machine starts gets its image held from the start: the descriptor that holds it is
// passed on, and this variable of its environment gives its number.
inline constexpr char kImageFdVariable[] = "DORVO_IMAGE_FD";

// How long a bounded wait for one of the machine's locks lasts: DORVO_LOCK_WAIT_MS when it is set, else
// ten seconds. A test sets its own (SetHostLockWait) rather than waiting for real seconds.
std::chrono::milliseconds HostLockWait();
void SetHostLockWait(std::chrono::milliseconds wait);

// A lock file that stays open (never inherited by a program started meanwhile) and is locked and
// unlocked as its holder needs. The lock belongs to the open file: the kernel frees it when the process
// ends, however it ends, so the lock of a process that no longer exists is free.
class HostLockFile {
  public:
    explicit HostLockFile(std::string path);
    ~HostLockFile();
    HostLockFile(const HostLockFile&) = delete;
    HostLockFile& operator=(const HostLockFile&) = delete;

    // Takes the lock, shared (readers) or exclusive, waiting at most `wait` for other processes to let go.
    // False when they held it all that time, or when the file cannot be opened.
    bool Lock(bool exclusive, std::chrono::milliseconds wait);
    void Unlock();
    // True when the file that is held open is still the one at the path (the folder was not removed or
    // replaced meanwhile). Close lets go of it: the next Lock opens the file at the path again.
    bool StillAtPath() const;
    void Close();

  private:
    std::string path_;
    int fd_ = -1;
    bool locked_ = false;
    // The file that fd_ holds, once StillAtPath asked.
    mutable bool identified_ = false;
    mutable unsigned long long device_ = 0;
    mutable unsigned long long inode_ = 0;
};

// An exclusive lock on a host file (created when missing) for the lifetime of the object; it serialises
// the processes of one machine around a piece of shared state. A shared lock lets the other shared holders
// in and keeps the exclusive ones out. It waits for as long as another process holds the lock; callers that
// can report a failure use HostLockFile with a bounded wait instead.
class HostLock {
  public:
    explicit HostLock(const std::string& lockFile, bool shared = false);
    ~HostLock();
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace plat::sim

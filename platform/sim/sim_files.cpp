// Files and folders of the simulated machine.
//
// Windows rules the host does not enforce for root are enforced here: the read-only attribute (kept as
// the file's write permission), drive Z: being read-only, and sharing: each open records its access and
// share mode on the host file (see ShareMode), so that opens, copies, deletes and the profile functions of
// every process of the machine refuse what the others' share modes forbid. A file's archive attribute is
// set unless the host file carries the sticky bit, which the simulated machine uses for "archive cleared".
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/file_names.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/host_process.h"
#include "platform/sim/services.h"
#include "platform/sim/sim_disk.h"

namespace plat::sim {

namespace {

constexpr uint32_t kErrorDirectory = 267;       // ERROR_DIRECTORY
constexpr uint32_t kErrorBufferOverflow = 111;  // ERROR_BUFFER_OVERFLOW

// Sets the machine's last error and hands back the given result, so a failing branch can be one
// return statement. T comes from the second argument, which is why callers that return a uint32_t
// write 0u.
template <typename T>
T Fail(uint32_t error, T result) {
    SetSimError(error);
    return result;
}

// Tells a missing name in an existing folder from a missing folder, by what the mapping noted in
// parentExists. It has a meaning only after the path itself was found missing.
uint32_t MissingError(const HostPath& path) {
    return path.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Reads the attributes back out of the host mode, the reverse of SetFileAttributesW. Mode 0644
// gives ARCHIVE, 0444 gives READONLY and ARCHIVE, and 01644 (sticky) leaves nothing, which is
// reported as NORMAL. A folder's permission and sticky bits are not looked at.
uint32_t AttributesOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
        return FILE_ATTRIBUTE_DIRECTORY;
    }
    uint32_t attributes = 0;
    if (!(st.st_mode & S_IWUSR)) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (!(st.st_mode & S_ISVTX)) {
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    }
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// A host symbolic link is what Windows calls a reparse point: its attributes are those of what it
// points to, with the reparse point's.
uint32_t AttributesOf(const struct stat& st, bool link) {
    const uint32_t attributes = AttributesOf(st);
    if (!link) {
        return attributes;
    }
    // For a target of mode 01644 the NORMAL drops out and the reparse point is the sole attribute
    // left.
    return (attributes == FILE_ATTRIBUTE_NORMAL ? 0 : attributes) |
           FILE_ATTRIBUTE_REPARSE_POINT;  // NORMAL stands alone
}

// The attributes of a link: those of what it points to, with the reparse point's; a link that points
// nowhere is a file's reparse point.
uint32_t LinkAttributes(const std::string& link) {
    struct stat target {};
    if (stat(link.c_str(), &target) != 0) {
        return FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT;
    }
    return AttributesOf(target, true);
}

// stat follows the link, so a link that points nowhere gives false and counts as a file's link:
// RemoveDirectoryW refuses it and DeleteFileW removes it.
bool LinksToFolder(const std::string& link) {
    struct stat target {};
    return stat(link.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
}

// The host epoch, 0 seconds, becomes 116444736000000000, split into high 0x019DB1DE and low
// 0xD53E8000. Times before 1970 have a negative tv_sec; the unsigned addition wraps and still
// comes out right, as long as the moment is not before 1601.
FILETIME ToFileTime(const struct timespec& ts) {
    // 100-nanosecond intervals since 1601-01-01.
    const uint64_t value = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ULL) * 10000000ULL +
                           static_cast<uint64_t>(ts.tv_nsec) / 100;
    return FILETIME{static_cast<uint32_t>(value & 0xFFFFFFFF), static_cast<uint32_t>(value >> 32)};
}

// For a link that leads somewhere, st must already be the target's data, while the link flag says
// how it was reached. The caller resolves the link; this function looks at no file. The
// modification time also serves as the creation time.
void FillFindData(const std::u16string& name, const struct stat& st, bool link, WIN32_FIND_DATAW* data) {
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = AttributesOf(st, link);
    data->ftCreationTime = ToFileTime(st.st_mtim);
    data->ftLastAccessTime = ToFileTime(st.st_atim);
    data->ftLastWriteTime = ToFileTime(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
        const auto size = static_cast<uint64_t>(st.st_size);
        data->nFileSizeHigh = static_cast<uint32_t>(size >> 32);
        data->nFileSizeLow = static_cast<uint32_t>(size & 0xFFFFFFFF);
    }
    if (link) {
        // The link's own data, which is none.
        data->nFileSizeHigh = 0;
        data->nFileSizeLow = 0;
        data->dwReserved0 = IO_REPARSE_TAG_SYMLINK;
    }
    // A name longer than 259 characters is cut, which leaves the last place of the 260 for the
    // terminator.
    const size_t n = std::min<size_t>(name.size(), 259);
    std::copy(name.begin(), name.begin() + static_cast<long>(n), data->cFileName);
    data->cFileName[n] = 0;
}

// The rights of an open, as its share mode is checked against the other opens: reading (or running) the
// data, writing (or appending to) it, deleting the file. Attribute and extended-attribute rights, reading
// the security and synchronizing touch none of them.
ShareMode ModeOf(uint32_t access, uint32_t share) {
    // GENERIC_READ with FILE_SHARE_READ gives reads and sharesRead alone: other readers fit beside
    // it, a writer does not. Access 0 gives a mode that neither reads, writes nor deletes.
    ShareMode mode;
    mode.reads =
        (access & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA | FILE_EXECUTE)) != 0;
    mode.writes = (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    mode.deletes = (access & (DELETE | GENERIC_ALL)) != 0;
    mode.sharesRead = (share & FILE_SHARE_READ) != 0;
    mode.sharesWrite = (share & FILE_SHARE_WRITE) != 0;
    mode.sharesDelete = (share & FILE_SHARE_DELETE) != 0;
    return mode;
}

// How a copy opens its source and its target, and how deleting opens the file.
ShareMode CopySourceMode() {
    return ModeOf(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}
// Deleting is not shared here, unlike for the source, so DeleteFileW and MoveFileExW are refused
// on the target while the copy runs.
ShareMode CopyTargetMode() {
    return ModeOf(GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
}
ShareMode DeleteMode() {
    return ModeOf(DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

// An inode number is unique within one host device only, so both are compared. Two hard links to
// one file count as the same file, whatever their names.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// Returns the length without the terminator on success, or the size needed with it when the buffer
// is null or too small; the buffer is then left untouched. For a text of 3 characters, size 4
// returns 3 and size 3 returns 4, so a result below size means success.
uint32_t CopyOut(const std::u16string& text, char16_t* buffer, uint32_t size) {
    const auto length = static_cast<uint32_t>(text.size());
    if (buffer == nullptr || size < length + 1) {
        return length + 1;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[length] = 0;
    return length;
}

// Builds the folders only while the profile folder itself is missing. Once it exists nothing is
// added, so a subfolder that a program removed stays removed.
void EnsureProfile(Machine& machine) {
    HostPath root;
    uint32_t error = 0;
    if (!machine.MapPath(machine.ProfileFolder(), &root, &error) || root.exists) {
        return;
    }
    for (const char* sub : {"/Application Data", "/My Documents", "/Local Settings/Temp",
                            "/Local Settings/Application Data", "/Desktop"}) {
        MakeHostFolders(root.host + sub);
    }
}

std::u16string TempFolder(Machine& machine) {
    // This must come before the temporary folder is made below: that folder lies inside the
    // profile, and making it first would let EnsureProfile find the profile present and skip the
    // other subfolders.
    EnsureProfile(machine);
    const std::u16string folder = machine.config().runsAsSystem
                                      ? machine.WindowsFolder() + u"\\Temp"
                                      : machine.ProfileFolder() + u"\\Local Settings\\Temp";
    HostPath path;
    uint32_t error = 0;
    // The mapping runs after EnsureProfile, so it sees what that call made. A failure to map or
    // create is not reported; the name is returned either way.
    if (machine.MapPath(folder, &path, &error) && !path.exists && !path.readOnly) {
        MakeHostFolders(path.host);
    }
    return folder;
}

SimFiles::~SimFiles() {
    // The handles still open close with the process, and take their files to be deleted on close along.
    for (auto& entry : files_) {
        OpenFile& open = *entry.second;
        // Every descriptor is closed before the first deletion, so no check for other handles of
        // this process is needed here, unlike in CloseHandle.
        close(open.fd);
        if (open.lockFd >= 0) {
            close(open.lockFd);
        }
        if (open.deleteOnClose) {
            pendingDeletes_.push_back({open.device, open.inode, open.host, open.folder});
        }
    }
    // DeletePending takes out every entry with the given device and inode, the front one among
    // them, so the list shrinks on each pass and the loop ends. It locks mutex_ itself, so the
    // destructor must not hold it.
    while (!pendingDeletes_.empty()) {
        DeletePending(pendingDeletes_.front().device, pendingDeletes_.front().inode);
    }
}

// Reports failure through *error and leaves the last error alone; callers pass it on with Fail.
// The error for a null path is a parameter because RemoveDirectoryW answers
// ERROR_INVALID_PARAMETER where the others say ERROR_PATH_NOT_FOUND. With linkItself the mapping
// is asked for a link at the end of the path rather than what it leads to.
bool SimFiles::MapFilePath(const char16_t* path, uint32_t nullError, HostPath* host, uint32_t* error,
                           bool linkItself) const {
    if (path == nullptr) {
        *error = nullError;
        return false;
    }
    std::u16string_view text(path);
    if (text.size() >= 4 && (text[0] == u'\\' || text[0] == u'/') && (text[1] == u'\\' || text[1] == u'/') &&
        text[2] == u'.' && (text[3] == u'\\' || text[3] == u'/')) {
        // A device name. Only the drives exist as devices here ("\\.\C:\x" is C:\x).
        text.remove_prefix(4);
        // After the prefix is cut, "C:" and "C:\x" pass. "COM1" has no colon in second place and
        // "C:x" no separator after it, so both end as ERROR_FILE_NOT_FOUND.
        const bool drive =
            text.size() >= 2 && text[1] == u':' && (text.size() == 2 || text[2] == u'\\' || text[2] == u'/');
        if (!drive) {
            *error = ERROR_FILE_NOT_FOUND;
            return false;
        }
    }
    return machine_.MapPath(text, host, error, linkItself);
}

uint32_t SimFiles::GetFileAttributesW(const char16_t* path) {
    HostPath host;
    uint32_t error = 0;
    // The link itself is mapped, so that one pointing nowhere still exists and gets the attributes
    // LinkAttributes has for it.
    if (!MapFilePath(path, ERROR_PATH_NOT_FOUND, &host, &error, /*linkItself=*/true)) {
        return Fail(error, INVALID_FILE_ATTRIBUTES);
    }
    if (!host.exists) {
        return Fail(MissingError(host), INVALID_FILE_ATTRIBUTES);
    }
    // The mapping looked at the file just now; a link is looked at again, for what it leads to.
    if (S_ISLNK(host.info.st_mode)) {
        return LinkAttributes(host.host);
    }
    return AttributesOf(host.info);
}

bool SimFiles::SetFileAttributesW(const char16_t* path, uint32_t attributes) {
    HostPath host;
    uint32_t error = 0;
    if (!MapFilePath(path, ERROR_PATH_NOT_FOUND, &host, &error)) {
        return Fail(error, false);
    }
    struct stat st {};
    if (!host.exists || stat(host.host.c_str(), &st) != 0) {
        return Fail(MissingError(host), false);
    }
    if (host.readOnly) {
        return Fail(ERROR_ACCESS_DENIED, false);
    }
    // A folder has no stored attributes here, so the call succeeds without changing anything.
    if (S_ISDIR(st.st_mode)) {
        return true;
    }
    // Read-only takes the write bit from owner, group and others, but clearing it gives it back to
    // the owner alone: 0666 becomes 0444 and then 0644. AttributesOf looks at the owner's bit
    // only.
    mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH))
                                                         : (st.st_mode | S_IWUSR);
    // The sticky bit is inverted: it is set when ARCHIVE is absent from the request.
    // FILE_ATTRIBUTE_NORMAL on a 0644 file gives 01644, which reads back as NORMAL. Attributes
    // other than READONLY and ARCHIVE are accepted and not kept.
    mode = (attributes & FILE_ATTRIBUTE_ARCHIVE) ? (mode & ~S_ISVTX) : (mode | S_ISVTX);
    // st_mode also holds the file type; the mask leaves just the permission, set-id and sticky
    // bits for chmod.
    if (chmod(host.host.c_str(), mode & 07777) != 0) {
        return Fail(ERROR_ACCESS_DENIED, false);
    }
    return true;
}

bool SimFiles::CreateDirectoryW(const char16_t* path) {
    HostPath host;
    uint32_t error = 0;
    if (!MapFilePath(path, ERROR_PATH_NOT_FOUND, &host, &error)) {
        return Fail(error, false);
    }
    // A file and a folder of that name are answered alike, and before the drive is checked, so an
    // existing folder on a read-only drive gives ERROR_ALREADY_EXISTS rather than
    // ERROR_ACCESS_DENIED.
    if (host.exists) {
        return Fail(ERROR_ALREADY_EXISTS, false);
    }
    if (!host.parentExists) {
        return Fail(ERROR_PATH_NOT_FOUND, false);
    }
    if (host.readOnly || mkdir(host.host.c_str(), 0755) != 0) {
        return Fail(ERROR_ACCESS_DENIED, false);
    }
    return true;
}

bool SimFiles::RemoveDirectoryW(const char16_t* path) {
    HostPath host;
    uint32_t error = 0;
    if (!MapFilePath(path, ERROR_INVALID_PARAMETER, &host, &error, /*linkItself=*/true)) {
        return Fail(error, false);
    }
    if (!host.exists) {
        return Fail(MissingError(host), false);
    }
    if (host.link) {
        // A folder's reparse point goes by itself; what it leads to stays as it is.
        if (!LinksToFolder(host.host)) {
            return Fail(kErrorDirectory, false);
        }
        if (host.readOnly || unlink(host.host.c_str()) != 0) {
            return Fail(ERROR_ACCESS_DENIED, false);
        }
        return true;
    }
    if (!HostFolderExists(host.host)) {
        return Fail(kErrorDirectory, false);
    }
    if (host.readOnly) {
        return Fail(ERROR_ACCESS_DENIED, false);
    }
    HostPath current;
    // Host paths are compared, so the current folder is recognised however the caller spelled it.
    // Just that folder is tested; one above it still holds it and fails in rmdir as not empty. If
    // the current folder cannot be mapped, the test is skipped.
    if (machine_.MapPath(machine_.currentFolder(), &current, &error) && current.host == host.host) {
        return Fail(ERROR_SHARING_VIOLATION, false);  // the process's current folder is in use
    }
    if (rmdir(host.host.c_str()) != 0) {
        // The host may report a folder with entries by either of the two codes.
        return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ERROR_ACCESS_DENIED, false);
    }
    return true;
}

bool SimFiles::DeleteFileW(const char16_t* path) {
    HostPath host;
    uint32_t error = 0;
    if (!MapFilePath(path, ERROR_PATH_NOT_FOUND, &host, &error, /*linkItself=*/true)) {
        return Fail(error, false);
    }
    if (host.exists && host.link) {
        // A link to a file is deleted itself, not what it points to, whatever that is (read-only, say); a
        // link to a folder is removed as a folder.
        if (host.readOnly || LinksToFolder(host.host) || unlink(host.host.c_str()) != 0) {
            return Fail(ERROR_ACCESS_DENIED, false);
        }
        return true;
    }
    struct stat st {};
    if (!host.exists || stat(host.host.c_str(), &st) != 0) {
        return Fail(MissingError(host), false);
    }
    // Deleting on the host asks for write permission on the folder, not on the file, and a running
    // program's file can be unlinked too. Both refusals therefore have to be made here, before
    // unlink.
    if (host.readOnly || S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR) ||
        HostFileIsRunningImage(host.host)) {
        return Fail(ERROR_ACCESS_DENIED, false);
    }
    // Tested after the attributes, so a read-only file that is also open gives
    // ERROR_ACCESS_DENIED, not a sharing violation.
    if (HostFileShareConflicts(host.host, DeleteMode())) {
        return Fail(ERROR_SHARING_VIOLATION, false);
    }
    if (unlink(host.host.c_str()) != 0) {
        return Fail(ERROR_ACCESS_DENIED, false);
    }
    return true;
}

bool SimFiles::MoveFileExW(const char16_t* existing, const char16_t* newName, uint32_t flags) {
    HostPath from;
    HostPath to;
    uint32_t error = 0;
    // A link is renamed itself; what it leads to is not touched.
    if (!MapFilePath(existing, ERROR_PATH_NOT_FOUND, &from, &error, /*linkItself=*/true)) {
        return Fail(error, false);
    }
    // lstat, not stat: the source may be a link, and the checks below must judge the link and not
    // its target.
    struct stat st {};
    if (!from.exists || lstat(from.host.c_str(), &st) != 0) {
        return Fail(MissingError(from), false);
    }
    if (!MapFilePath(newName, ERROR_PATH_NOT_FOUND, &to, &error, /*linkItself=*/true)) {
        return Fail(error, false);
    }
    if (from.readOnly || to.readOnly) {
        return Fail(ERROR_ACCESS_DENIED, false);
    }
    struct stat targetStat {};
    const bool targetExists = to.exists && lstat(to.host.c_str(), &targetStat) == 0;
    // A target that is the same host file as the source is no clash, so moving a file onto itself
    // needs no MOVEFILE_REPLACE_EXISTING.
    if (targetExists && !SameFile(st, targetStat)) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
            return Fail(ERROR_ALREADY_EXISTS, false);
        }
        // Only a file takes the place of a file, and only of one that is neither read-only nor open.
        const bool plainTarget = !S_ISLNK(targetStat.st_mode);
        // The host's rename would replace a read-only or open file without complaint, so both are
        // refused first. A link as target is exempt from those two tests, because the link is
        // replaced and not the file behind it.
        if (S_ISDIR(st.st_mode) || S_ISDIR(targetStat.st_mode) ||
            (plainTarget && (!(targetStat.st_mode & S_IWUSR) || HostFileIsOpen(to.host)))) {
            return Fail(ERROR_ACCESS_DENIED, false);
        }
    } else if (!targetExists && !to.parentExists) {
        return Fail(ERROR_PATH_NOT_FOUND, false);
    }
    // Renaming needs the right to delete, so an open that does not share deletion blocks it.
    // Folders and links are not tested.
    if (S_ISREG(st.st_mode) && HostFileShareConflicts(from.host, DeleteMode())) {
        return Fail(ERROR_SHARING_VIOLATION, false);
    }
    if (rename(from.host.c_str(), to.host.c_str()) != 0) {
        return Fail(ERROR_ACCESS_DENIED, false);
    }
    SetSimError(ERROR_SUCCESS);
    return true;
}

bool SimFiles::CopyFileW(const char16_t* source, const char16_t* target, bool failIfExists) {
    HostPath from;
    HostPath to;
    uint32_t error = 0;
    if (!MapFilePath(source, ERROR_PATH_NOT_FOUND, &from, &error)) {
        return Fail(error, false);
    }
    struct stat st {};
    if (!from.exists || stat(from.host.c_str(), &st) != 0) {
        return Fail(MissingError(from), false);
    }
    if (S_ISDIR(st.st_mode)) {
        return Fail(ERROR_ACCESS_DENIED, false);
    }
    // The source is opened first, and stays open (with its share mode) for the whole copy.
    HostFd in(open(from.host.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.ok()) {
        return Fail(ERROR_ACCESS_DENIED, false);
    }
    // The markers sit on the source's descriptor and go when it closes, which HostFd does on every
    // return below.
    if (!TakeShareIfFree(in.get(), CopySourceMode())) {
        return Fail(ERROR_SHARING_VIOLATION, false);
    }
    if (!MapFilePath(target, ERROR_PATH_NOT_FOUND, &to, &error)) {
        return Fail(error, false);
    }
    struct stat targetStat {};
    const bool targetExists = to.exists && stat(to.host.c_str(), &targetStat) == 0;
    if (targetExists && failIfExists) {
        return Fail(ERROR_FILE_EXISTS, false);
    }
    if (!targetExists && !to.parentExists) {
        return Fail(ERROR_PATH_NOT_FOUND, false);
    }
    if (to.readOnly || (targetExists && (S_ISDIR(targetStat.st_mode) || !(targetStat.st_mode & S_IWUSR)))) {
        return Fail(ERROR_ACCESS_DENIED, false);
    }
    // This has to come before ftruncate below, which would empty the source before a byte of it
    // was read. Comparing device and inode also catches a second name of the file, such as a hard
    // link.
    if (targetExists && SameFile(st, targetStat)) {
        return Fail(ERROR_SHARING_VIOLATION, false);  // the source is open: it cannot be written over
    }
    // Opened without O_TRUNC on purpose: the old content must survive until the share check has
    // passed, so that a refused copy leaves the target as it was.
    HostFd out(open(to.host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!out.ok()) {
        // A running program's image cannot be written over (the host says so too).
        return Fail(errno == ETXTBSY ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED, false);
    }
    // out is write-only and cannot carry the markers, so a second, reading descriptor holds the
    // target's share for the length of the copy.
    HostFd outShare(open(to.host.c_str(), O_RDONLY | O_CLOEXEC));
    if (outShare.ok() && !TakeShareIfFree(outShare.get(), CopyTargetMode())) {
        return Fail(ERROR_SHARING_VIOLATION, false);
    }
    // From here on a problem is kept in failure instead of returned, so that each one reaches the
    // cleanup after the loop.
    uint32_t failure = ftruncate(out.get(), 0) == 0 ? ERROR_SUCCESS : WriteErrorOf(errno);
    char buffer[65536];
    // Each block is charged to the simulated disk before it is written, so the disk can fill up
    // partway. With full reads, 150000 bytes go as 65536, 65536 and 18928; the read after that
    // returns 0 and ends the loop.
    while (failure == ERROR_SUCCESS) {
        const ssize_t n = read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            failure = ERROR_READ_FAULT;
        } else if (n == 0) {
            break;
        } else if (!machine_.disk().Take(static_cast<size_t>(n))) {
            failure = ERROR_DISK_FULL;
        } else if (!WriteHostFd(out.get(), buffer, static_cast<size_t>(n))) {
            failure = WriteErrorOf(errno);
        }
    }
    if (failure != ERROR_SUCCESS) {
        // As on Windows, a copy that fails leaves no part of the file behind.
        for (HostFd* fd : {&outShare, &out}) {
            if (fd->ok()) {
                // release gives up ownership, so the HostFd destructor does not close the same
                // descriptor number a second time.
                close(fd->release());
            }
        }
        // A target that existed before is removed as well; its old content is no longer there to
        // go back to.
        unlink(to.host.c_str());
        return Fail(failure, false);
    }
    // The copy carries the source's attributes, the read-only one included, and is to be archived.
    fchmod(out.get(), st.st_mode & 07777 & ~S_ISVTX);
    SetSimError(ERROR_SUCCESS);
    return true;
}

Handle SimFiles::CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                             uint32_t flagsAndAttributes) {
    HostPath host;
    uint32_t error = 0;
    if (!MapFilePath(path, ERROR_PATH_NOT_FOUND, &host, &error)) {
        return Fail(error, kInvalidHandle);
    }
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        return Fail(ERROR_INVALID_PARAMETER, kInvalidHandle);
    }
    const bool deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    // Deleting on close needs the right to delete, which other opens must share.
    const ShareMode mode = ModeOf(access | (deleteOnClose ? DELETE : 0), shareMode);
    // What the mapping saw of the file just now; a link is looked at again, for what it leads to.
    struct stat st = host.info;
    const bool exists = host.exists && (!S_ISLNK(st.st_mode) || stat(host.host.c_str(), &st) == 0);
    if (exists && S_ISDIR(st.st_mode)) {
        return OpenFolder(host, mode, disposition, flagsAndAttributes);
    }
    const bool wantsRead = (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
    const bool wantsWrite =
        (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    const bool creates =
        !exists && (disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    const bool truncates = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    if (exists && disposition == CREATE_NEW) {
        return Fail(ERROR_FILE_EXISTS, kInvalidHandle);
    }
    if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
        return Fail(MissingError(host), kInvalidHandle);
    }
    if (!exists && !host.parentExists) {
        return Fail(ERROR_PATH_NOT_FOUND, kInvalidHandle);
    }
    const bool changes = wantsWrite || truncates || deleteOnClose;
    if ((host.readOnly && (changes || creates)) || (exists && !(st.st_mode & S_IWUSR) && changes)) {
        return Fail(ERROR_ACCESS_DENIED, kInvalidHandle);
    }
    int flags = wantsWrite ? (wantsRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (creates) {
        flags |= O_CREAT | (disposition == CREATE_NEW ? O_EXCL : 0);
    }
    // Windows makes a new file with its open's sharing at once. A new file (CREATE_NEW) is therefore made
    // under a name of its own beside it, takes the open's sharing there, and is linked into its place only
    // then: no other process can open it in between (and, say, write into a file that its maker holds
    // without sharing).
    const bool linked = creates && disposition == CREATE_NEW;
    const std::string made = linked ? host.host + ".~" + std::to_string(getpid()) : host.host;
    if (linked) {
        unlink(made.c_str());  // what a maker of this process's number that was stopped left
    }
    HostFd fd(open(made.c_str(), flags, 0644));
    if (!fd.ok()) {
        // A running program's image cannot be opened for writing (the host says so too).
        return Fail(errno == ENOENT    ? MissingError(host)
                    : errno == EEXIST  ? ERROR_FILE_EXISTS
                    : errno == ETXTBSY ? ERROR_SHARING_VIOLATION
                                       : ERROR_ACCESS_DENIED,
                    kInvalidHandle);
    }
    // The open's sharing is recorded on a descriptor that can take the markers: the open's own when it
    // reads, else one of its own. Every failure from here on closes the descriptors, which gives the
    // markers up again.
    const bool reads = (flags & O_ACCMODE) != O_WRONLY;
    HostFd lockFd(reads ? -1 : open(made.c_str(), O_RDONLY | O_CLOEXEC));
    const int markers = reads ? fd.get() : lockFd.get();
    if (markers >= 0 && !TakeShareIfFree(markers, mode)) {
        if (linked) {
            unlink(made.c_str());
        }
        return Fail(ERROR_SHARING_VIOLATION, kInvalidHandle);
    }
    if (linked) {
        const bool placed = link(made.c_str(), host.host.c_str()) == 0;
        const int linkError = errno;
        unlink(made.c_str());
        if (!placed) {
            return Fail(linkError == EEXIST ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED, kInvalidHandle);
        }
    }
    if (truncates) {
        // Replacing a file's content needs no write access of the open itself.
        HostFd writer(wantsWrite ? -1 : open(host.host.c_str(), O_WRONLY | O_CLOEXEC));
        if (ftruncate(wantsWrite ? fd.get() : writer.get(), 0) != 0) {
            return Fail(ERROR_ACCESS_DENIED, kInvalidHandle);
        }
    }
    if (creates || truncates) {
        MarkHostFileArchived(fd.get());
    }
    if (creates && (flagsAndAttributes & FILE_ATTRIBUTE_READONLY)) {
        fchmod(fd.get(), 0444);
    }
    auto file = std::make_unique<OpenFile>();
    file->canRead = wantsRead;
    file->canWrite = wantsWrite;
    file->deleteOnClose = deleteOnClose;
    Handle handle = Register(std::move(file), host.host, fd, lockFd);
    // As Windows does, a successful open of an existing file with CREATE_ALWAYS or OPEN_ALWAYS says so.
    SetSimError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                       : ERROR_SUCCESS);
    return handle;
}

// A folder opens only with backup semantics; its handle reads and writes no data.
Handle SimFiles::OpenFolder(const HostPath& host, const ShareMode& mode, uint32_t disposition,
                            uint32_t flagsAndAttributes) {
    if (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
        return Fail(ERROR_ACCESS_DENIED, kInvalidHandle);
    }
    if (disposition == CREATE_NEW) {
        return Fail(ERROR_FILE_EXISTS, kInvalidHandle);
    }
    const bool deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    // A folder has no content to replace or empty, which leaves OPEN_EXISTING and OPEN_ALWAYS as
    // the dispositions that go on.
    if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING ||
        (deleteOnClose && host.readOnly)) {
        return Fail(ERROR_ACCESS_DENIED, kInvalidHandle);
    }
    // O_DIRECTORY makes the open fail if something other than a folder has taken the name since
    // the mapping.
    HostFd fd(open(host.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok()) {
        return Fail(ERROR_ACCESS_DENIED, kInvalidHandle);
    }
    if (!TakeShareIfFree(fd.get(), mode)) {
        return Fail(ERROR_SHARING_VIOLATION, kInvalidHandle);
    }
    auto file = std::make_unique<OpenFile>();
    file->folder = true;
    file->deleteOnClose = deleteOnClose;
    // The folder's descriptor is a reading one and carries the markers itself, so Register gets an
    // empty second descriptor.
    HostFd noLock;
    Handle handle = Register(std::move(file), host.host, fd, noLock);
    SetSimError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Takes over both descriptors; after release the caller's HostFd objects no longer close them, and
// CloseHandle or the destructor must. The handle is the address of the record, unique as long as
// the record is in files_.
Handle SimFiles::Register(std::unique_ptr<OpenFile> file, const std::string& host, HostFd& fd,
                          HostFd& lockFd) {
    // The identity comes from the open descriptor, not the path, so it is that of the file really
    // opened even if the name has since moved to another.
    struct stat opened {};
    fstat(fd.get(), &opened);
    file->device = opened.st_dev;
    file->inode = opened.st_ino;
    file->host = host;
    file->fd = fd.release();
    file->lockFd = lockFd.release();
    Handle handle = file.get();
    std::lock_guard<std::mutex> guard(mutex_);
    files_[handle] = std::move(file);
    return handle;
}

// The lock covers the lookup and not the use of the result. The pointer is good until CloseHandle
// removes the record, so a handle must not be closed while another call is still working with it.
SimFiles::OpenFile* SimFiles::FindOpenFile(Handle handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = files_.find(handle);
    return it == files_.end() ? nullptr : it->second.get();
}

bool SimFiles::ReadFile(Handle file, void* buffer, uint32_t toRead, uint32_t* read) {
    OpenFile* open = FindOpenFile(file);
    if (read != nullptr) {
        *read = 0;
    }
    if (open == nullptr) {
        return Fail(ERROR_INVALID_HANDLE, false);
    }
    if (open->folder) {
        return Fail(ERROR_INVALID_FUNCTION, false);
    }
    if (!open->canRead || (buffer == nullptr && toRead > 0)) {
        return Fail(ERROR_ACCESS_DENIED, false);
    }
    uint32_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < toRead) {
        // The parameter read hides the host function of that name, hence the leading colons. The
        // host may return less than asked, so the loop goes on until the request is filled or the
        // file ends: asking for 4096 with 10 bytes left reads 10, then 0, and succeeds with *read
        // at 10.
        const ssize_t n = ::read(open->fd, bytes + done, toRead - done);
        if (n < 0) {
            // *read keeps the 0 set at the start, even if earlier passes of the loop had read
            // something.
            return Fail(ERROR_READ_FAULT, false);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    if (read != nullptr) {
        *read = done;
    }
    return true;
}

bool SimFiles::WriteFile(Handle file, const void* buffer, uint32_t toWrite, uint32_t* written) {
    OpenFile* open = FindOpenFile(file);
    if (written != nullptr) {
        *written = 0;
    }
    if (open == nullptr) {
        return Fail(ERROR_INVALID_HANDLE, false);
    }
    if (open->folder) {
        return Fail(ERROR_INVALID_FUNCTION, false);
    }
    if (!open->canWrite || (buffer == nullptr && toWrite > 0)) {
        return Fail(ERROR_ACCESS_DENIED, false);
    }
    // The whole request is charged before anything is written, so a refusal leaves both the
    // content and the archive attribute unchanged.
    if (!machine_.disk().Take(toWrite)) {
        return Fail(ERROR_DISK_FULL, false);
    }
    // The archive attribute is set at a handle's first write; the flag spares the later writes the
    // extra work.
    if (!open->written) {
        open->written = true;
        MarkHostFileArchived(open->fd);
    }
    if (!WriteHostFd(open->fd, static_cast<const char*>(buffer), toWrite)) {
        return Fail(WriteErrorOf(errno), false);
    }
    if (written != nullptr) {
        *written = toWrite;
    }
    return true;
}

uint32_t SimFiles::GetFileSize(Handle file, uint32_t* sizeHigh) {
    OpenFile* open = FindOpenFile(file);
    struct stat st {};
    if (open == nullptr || fstat(open->fd, &st) != 0) {
        return Fail(ERROR_INVALID_HANDLE, INVALID_FILE_SIZE);
    }
    // The host gives folders a size of their own, which is not passed on. A file of 5 GiB,
    // 0x140000000 bytes, gives high 1 and low 0x40000000.
    const auto size = open->folder ? 0 : static_cast<uint64_t>(st.st_size);
    if (sizeHigh != nullptr) {
        *sizeHigh = static_cast<uint32_t>(size >> 32);
    }
    // INVALID_FILE_SIZE is 0xFFFFFFFF, which can also be the true low half of a large size. The
    // caller tells them apart by the last error, so success has to clear it.
    SetSimError(ERROR_SUCCESS);
    return static_cast<uint32_t>(size & 0xFFFFFFFF);
}

// With handle A opened to delete on close and B on the same file, closing A queues the deletion
// but finds B still open. Closing B then finds no other handle and the name goes, although B never
// asked for it.
bool SimFiles::CloseHandle(Handle file) {
    std::unique_ptr<OpenFile> open;
    bool stillOpen = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = files_.find(file);
        if (it == files_.end()) {
            return Fail(ERROR_INVALID_HANDLE, false);
        }
        // The record is moved out first, since erase would destroy it and its descriptors are
        // still needed. Being gone from files_, it is not counted as another handle in the loop
        // below.
        open = std::move(it->second);
        files_.erase(it);
        if (open->deleteOnClose) {
            pendingDeletes_.push_back({open->device, open->inode, open->host, open->folder});
        }
        for (const auto& other : files_) {
            stillOpen =
                stillOpen || (other.second->device == open->device && other.second->inode == open->inode);
        }
    }
    close(open->fd);
    if (open->lockFd >= 0) {
        close(open->lockFd);
    }
    if (!stillOpen) {
        // Called after the lock's scope has ended, because DeletePending locks mutex_ again and
        // std::mutex cannot be locked twice by one thread.
        DeletePending(open->device, open->inode);
    }
    return true;
}

// A file opened to be deleted on close goes when this process's last handle of it closes. (Handles of
// other processes keep the data they opened, but no longer its name.)
void SimFiles::DeletePending(dev_t device, ino_t inode) {
    // Due entries are taken off the list under the lock and worked on outside it, so each is
    // handled by one thread and no host file call holds up other handles.
    std::vector<PendingDelete> due;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto it = pendingDeletes_.begin(); it != pendingDeletes_.end();) {
            if (it->device == device && it->inode == inode) {
                due.push_back(*it);
                it = pendingDeletes_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const PendingDelete& pending : due) {
        struct stat st {};
        // The name may have been moved or given to a new file since the open. It is removed only
        // if it still leads to the file that was opened.
        if (lstat(pending.host.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode) {
            if (pending.folder) {
                // Succeeds for an empty folder only; one with entries stays, and nobody is told.
                rmdir(pending.host.c_str());
            } else {
                unlink(pending.host.c_str());
            }
        }
    }
}

// Gathers all matches at once into a Search, returns the first and leaves the rest to
// FindNextFileW. Files made or removed later do not change a running search.
Handle SimFiles::FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data) {
    if (pattern == nullptr || data == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, kInvalidHandle);
    }
    const std::u16string full(pattern);
    // "C:\x\*.txt" splits into "C:\x" and "*.txt". "C:\*" keeps its backslash as "C:\", because
    // "C:" alone would not mean the root. "\*" leaves an empty folder, replaced by "\" below, and
    // a bare "*" searches the current folder.
    const size_t cut = full.find_last_of(u"\\/");
    const std::u16string folder =
        cut == std::u16string::npos ? machine_.currentFolder()
                                    : (cut == 2 && full[1] == u':' ? full.substr(0, 3) : full.substr(0, cut));
    const std::u16string name = cut == std::u16string::npos ? full : full.substr(cut + 1);
    HostPath host;
    uint32_t error = 0;
    if (!machine_.MapPath(folder.empty() ? u"\\" : folder, &host, &error)) {
        return Fail(error, kInvalidHandle);
    }
    if (!host.exists || !HostFolderExists(host.host)) {
        return Fail(ERROR_PATH_NOT_FOUND, kInvalidHandle);
    }
    // A pattern that ends in a separator names nothing to look for. This comes after the folder
    // checks, so a missing folder is reported as such first.
    if (name.empty()) {
        return Fail(ERROR_FILE_NOT_FOUND, kInvalidHandle);
    }
    auto search = std::make_unique<Search>();
    const std::u16string device = DeviceName(name);
    if (!device.empty()) {
        // A device is in every folder, as an empty file.
        WIN32_FIND_DATAW entry;
        std::memset(&entry, 0, sizeof entry);
        entry.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        std::copy(device.begin(), device.end(), entry.cFileName);
        search->entries.push_back(entry);
    }
    const NamePattern match(name);
    struct Found {
        std::u16string first;
        struct stat st;
        bool link;
    };
    std::vector<Found> found;
    // For a device name the folder is not read at all, so its one entry is the whole result. A
    // folder that cannot be opened gives no entries and ends as ERROR_FILE_NOT_FOUND.
    DIR* dir = device.empty() ? opendir(host.host.c_str()) : nullptr;
    if (dir != nullptr) {
        const std::string driveC = machine_.folder() + "/drive_c";
        const bool isRoot = host.host == driveC || host.host == "/";
        // The slash is part of the comparison, so that a neighbouring folder such as drive_c2 is
        // not taken for drive C:.
        const bool onDriveC =
            host.host == driveC || host.host.compare(0, driveC.size() + 1, driveC + "/") == 0;
        while (dirent* entry = readdir(dir)) {
            const std::string entryName = entry->d_name;
            if ((entryName == "." || entryName == "..") && isRoot) {
                continue;  // a drive's root has no "." and ".." entries
            }
            const std::u16string wide = FromUtf8(entryName);
            const std::string entryPath = host.host + "/" + entryName;
            struct stat st {};
            // lstat is tried for matching names alone. An entry that vanished since readdir is
            // skipped and does not fail the search.
            if (!match.Matches(wide) || lstat(entryPath.c_str(), &st) != 0) {
                continue;
            }
            const bool link = S_ISLNK(st.st_mode);
            // A link on drive C: is the machine's reparse point, shown even when it points nowhere; drive
            // Z: is the host's, whose links lead where the host's do.
            struct stat target {};
            if (link && stat(entryPath.c_str(), &target) == 0) {
                // From here st describes the target while link stays true, as FillFindData
                // expects. A link that points nowhere keeps its own lstat data.
                st = target;
            } else if (link && !onDriveC) {
                continue;
            }
            found.push_back(Found{wide, st, link});
        }
        closedir(dir);
    }
    // readdir returns entries in no set order; sorting makes a search repeatable, with "." and
    // ".." in front and the rest by name without regard to case.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        const bool dotA = a.first == u"." || a.first == u"..";
        const bool dotB = b.first == u"." || b.first == u"..";
        if (dotA != dotB) {
            return dotA;
        }
        return CompareNoCase(a.first, b.first) < 0;
    });
    for (const Found& entryFound : found) {
        WIN32_FIND_DATAW entry;
        FillFindData(entryFound.first, entryFound.st, entryFound.link, &entry);
        search->entries.push_back(entry);
    }
    if (search->entries.empty()) {
        return Fail(ERROR_FILE_NOT_FOUND, kInvalidHandle);
    }
    *data = search->entries[0];
    // Entry 0 has just been handed out, so FindNextFileW goes on with the second.
    search->next = 1;
    Handle handle = search.get();
    std::lock_guard<std::mutex> guard(mutex_);
    // Searches live in a map of their own, so CloseHandle does not know their handles and
    // FindClose does not know those of files.
    searches_[handle] = std::move(search);
    return handle;
}

bool SimFiles::FindNextFileW(Handle search, WIN32_FIND_DATAW* data) {
    // Held for the whole call, because it moves the search's position and FindClose could
    // otherwise free the entries during the copy.
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = searches_.find(search);
    if (it == searches_.end() || data == nullptr) {
        return Fail(ERROR_INVALID_HANDLE, false);
    }
    Search& s = *it->second;
    if (s.next >= s.entries.size()) {
        return Fail(ERROR_NO_MORE_FILES, false);
    }
    *data = s.entries[s.next++];
    return true;
}

bool SimFiles::FindClose(Handle search) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Erasing frees the entries too. A count of 0 means the handle was never given out or has been
    // closed already.
    if (searches_.erase(search) == 0) {
        return Fail(ERROR_INVALID_HANDLE, false);
    }
    return true;
}

uint32_t SimFiles::GetTempPathW(uint32_t size, char16_t* buffer) {
    // The trailing backslash belongs to the text, so it counts in the length returned and in the
    // size needed.
    return CopyOut(TempFolder(machine_) + u"\\", buffer, size);
}

// With a unique number it just builds a name, without looking whether such a file exists. With 0
// it searches for a free number and leaves an empty file behind, which keeps the name taken. The
// number used is returned, and 0 means failure.
uint32_t SimFiles::GetTempFileNameW(const char16_t* folder, const char16_t* prefix, uint32_t unique,
                                    char16_t* tempFile) {
    if (folder == nullptr || tempFile == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, 0u);
    }
    std::u16string base(folder);
    if (!base.empty() && base.back() != u'\\' && base.back() != u'/') {
        base += u'\\';
    }
    std::u16string start = prefix == nullptr ? u"" : std::u16string(prefix).substr(0, 3);
    const uint32_t attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return Fail(kErrorDirectory, 0u);
    }
    auto nameFor = [&](uint32_t n) {
        static const char16_t kHex[] = u"0123456789ABCDEF";
        std::u16string hex;
        // Hex digits without leading zeros: with prefix "abc", 0x1A3 gives "abc1A3.tmp". n is the
        // lambda's own copy, so shifting it leaves the caller's counter alone.
        do {
            hex.insert(hex.begin(), kHex[n & 0xF]);
            n >>= 4;
        } while (n != 0);
        return base + start + hex + u".tmp";
    };
    if (unique != 0) {
        // Just the low 16 bits count, so 0x12345 gives the number 0x2345 in both the name and the
        // result.
        const std::u16string name = nameFor(unique & 0xFFFF);
        // The name and its terminator must fit the 260 places assumed for tempFile, so 259
        // characters is the longest that passes.
        if (name.size() >= 260) {
            return Fail(kErrorBufferOverflow, 0u);
        }
        CopyOut(name, tempFile, 260);
        return unique & 0xFFFF;
    }
    // Process id and time merely spread the starting points of different processes. What makes the
    // name unique is CREATE_NEW below.
    uint32_t n = (static_cast<uint32_t>(getpid()) * 7919u + static_cast<uint32_t>(time(nullptr))) & 0xFFFF;
    // The counter wraps from 0xFFFF to 0, so every 16-bit number comes up once wherever the search
    // starts. 0 is passed over because returning it would mean failure.
    for (uint32_t attempt = 0; attempt < 0x10000; ++attempt, n = (n + 1) & 0xFFFF) {
        if (n == 0) {
            continue;
        }
        const std::u16string name = nameFor(n);
        if (name.size() >= 260) {
            return Fail(kErrorBufferOverflow, 0u);
        }
        Handle file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        if (file != kInvalidHandle) {
            CloseHandle(file);
            CopyOut(name, tempFile, 260);
            return n;
        }
        // A taken name leads to the next number; any other error would meet the next one as well,
        // so the search stops. CreateFileW has already set the last error, which is kept.
        if (SimError() != ERROR_FILE_EXISTS) {
            return 0;
        }
    }
    return Fail(ERROR_FILE_EXISTS, 0u);
}

uint32_t SimFiles::GetCurrentDirectoryW(uint32_t size, char16_t* buffer) {
    return CopyOut(machine_.currentFolder(), buffer, size);
}

bool SimFiles::SetCurrentDirectoryW(const char16_t* path) {
    HostPath host;
    uint32_t error = 0;
    if (path == nullptr || !machine_.MapPath(path, &host, &error)) {
        return Fail(path == nullptr ? ERROR_INVALID_PARAMETER : error, false);
    }
    if (!host.exists) {
        return Fail(MissingError(host), false);
    }
    if (!HostFolderExists(host.host)) {
        return Fail(kErrorDirectory, false);
    }
    // The folder is stored as worked out from the host path that was found, so a relative path or
    // an odd spelling from the caller is not kept.
    machine_.setCurrentFolder(machine_.ToWindowsPath(host.host));
    return true;
}

uint32_t SimFiles::GetModuleFileNameW(Handle module, char16_t* buffer, uint32_t size) {
    if (module != nullptr) {
        return Fail(ERROR_MOD_NOT_FOUND, 0u);
    }
    const std::string& exe = OwnHostImage();
    if (exe.empty() || buffer == nullptr || size == 0) {
        return Fail(ERROR_INVALID_PARAMETER, 0u);
    }
    const std::u16string path = machine_.ToWindowsPath(exe);
    if (path.size() >= size) {
        std::copy(path.begin(), path.begin() + size - 1, buffer);
        buffer[size - 1] = 0;
        return Fail(ERROR_INSUFFICIENT_BUFFER, size);
    }
    CopyOut(path, buffer, size);
    SetSimError(ERROR_SUCCESS);
    return static_cast<uint32_t>(path.size());
}

uint32_t SimFiles::GetSystemDirectoryW(char16_t* buffer, uint32_t size) {
    // A buffer that is too small stays untouched and the size needed is returned, unlike in
    // GetModuleFileNameW, which fills it with a shortened path.
    return CopyOut(machine_.SystemFolder(), buffer, size);
}

}  // namespace plat::sim

// The private profile functions of the simulated machine, on the machine's INI engine.
//
// They open the file as the files service does, with the share modes the Windows functions use, so that a
// handle that holds the file without sharing it keeps them out (in every process of the machine). A file
// is changed in place, as on Windows; the machine's profile lock keeps a reader of another process from
// seeing a write half done. A wait for that lock is bounded (HostLockWait): a process that holds it and
// does not go on (stopped, say) makes the others' reads give their defaults and their writes fail with
// ERROR_SHARING_VIOLATION, as a file held without sharing would, instead of blocking them for ever.
//
// A file read is kept, parsed, for the process's later calls (see ProfileFiles), which then only ask the
// other opens' share modes; a write that leaves the text as it was writes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/host_process.h"
#include "platform/sim/ini_document.h"
#include "platform/sim/profile_files.h"
#include "platform/sim/services.h"
#include "platform/sim/sim_disk.h"

namespace plat::sim {

namespace {

// Reading opens the file for reading, writing for reading and writing; both share everything.
ShareMode ReadingMode() {
    ShareMode mode;
    mode.reads = true;
    return mode;
}
ShareMode WritingMode() {
    ShareMode mode;
    mode.reads = true;
    mode.writes = true;
    return mode;
}

// A file name without a folder lies in the Windows folder, as on Windows; no name at all is win.ini there.
std::u16string ProfilePath(Machine& machine, const char16_t* file) {
    std::u16string path(file == nullptr ? u"win.ini" : file);
    if (path.find_first_of(u"\\/") == std::u16string::npos && !(path.size() >= 2 && path[1] == u':')) {
        path = machine.WindowsFolder() + u"\\" + path;
    }
    return path;
}

std::string LockFile(Machine& machine) {
    return machine.folder() + "/profile.lock";
}

// Set once a wait for the profile lock ran out: the process's later calls then try the lock once instead
// of waiting the whole time again for each key, until they get it.
std::atomic<bool> g_lockStuck{false};

// Takes the machine's profile lock (shared to read, exclusive to write) within the bounded wait. Says so on
// standard error, once per process, when another process kept it all that time.
bool TakeProfileLock(HostLockFile& lock, bool exclusive) {
    const std::chrono::milliseconds wait = g_lockStuck.load() ? std::chrono::milliseconds(0) : HostLockWait();
    if (lock.Lock(exclusive, wait)) {
        g_lockStuck.store(false);
        return true;
    }
    if (!g_lockStuck.exchange(true)) {
        std::fprintf(stderr,
                     "simulated machine: another process has held the profile lock for over %lld ms; "
                     "the profile functions give up (reads give their defaults, writes fail with error "
                     "32)\n",
                     static_cast<long long>(HostLockWait().count()));
    }
    return false;
}

// The file's text, from the descriptor's position; st is the file's stat when it was taken.
void ReadText(int fd, const struct stat* st, std::string* bytes) {
    if (st != nullptr && S_ISREG(st->st_mode)) {
        ReadHostFileFd(fd, st->st_size, bytes);
    } else {
        ReadHostFd(fd, bytes);
    }
}

struct Loaded {
    std::shared_ptr<const IniDocument> doc;
    // ERROR_SUCCESS when the file was read; ERROR_FILE_NOT_FOUND when there is none; ERROR_SHARING_VIOLATION
    // when another open keeps it from being read. A file that cannot be read reads as empty.
    uint32_t error = ERROR_SUCCESS;
};

const std::shared_ptr<const IniDocument>& EmptyDocument() {
    static const auto empty = std::make_shared<const IniDocument>();
    return empty;
}

// The kept text of a file, when the open that reading it stands for is allowed.
Loaded FromKept(const ProfileFiles::Text& text) {
    Loaded loaded;
    loaded.doc = EmptyDocument();
    if (FdShareConflicts(text.fd->get(), ReadingMode())) {
        loaded.error = ERROR_SHARING_VIOLATION;
    } else {
        loaded.doc = text.doc;
    }
    return loaded;
}

Loaded Load(Machine& machine, ProfileFiles& kept, const char16_t* file) {
    Loaded loaded;
    loaded.doc = EmptyDocument();
    HostPath host;
    uint32_t error = 0;
    if (!machine.MapPath(ProfilePath(machine, file), &host, &error) || !host.exists) {
        loaded.error = ERROR_FILE_NOT_FOUND;
        return loaded;
    }
    ProfileFiles::Text text;
    if (kept.Find(host.host, host.info, &text, /*confirm=*/true)) {
        return FromKept(text);
    }
    HostLockFile lock(LockFile(machine));
    if (!TakeProfileLock(lock, /*exclusive=*/false)) {
        loaded.error = ERROR_SHARING_VIOLATION;
        return loaded;
    }
    HostFd fd(open(host.host.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        loaded.error = ERROR_FILE_NOT_FOUND;
        return loaded;
    }
    if (!TakeShareIfFree(fd.get(), ReadingMode())) {
        loaded.error = ERROR_SHARING_VIOLATION;
        return loaded;
    }
    struct stat before {};
    const bool stamped = fstat(fd.get(), &before) == 0;
    const bool settled = stamped && HostChangeSettled(before);
    std::string bytes;
    ReadText(fd.get(), stamped ? &before : nullptr, &bytes);
    if (!stamped) {
        loaded.doc = std::make_shared<const IniDocument>(IniDocument::Parse(bytes));
        return loaded;
    }
    loaded.doc = kept.Keep(host.host, before, settled, std::move(bytes), fd.release());
    return loaded;
}

// Copies a list of entries into a multi-string buffer. When it does not fit, the list is cut to size - 2
// characters (the last entry keeps the part that fits) and closed with two terminators, and the result is
// size - 2. A list that would fill the buffer to its last character counts as not fitting.
uint32_t CopyList(const std::vector<std::u16string>& entries, char16_t* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    std::u16string all;
    for (const auto& entry : entries) {
        all += entry;
        all += u'\0';
    }
    if (all.size() + 1 < size) {
        std::copy(all.begin(), all.end(), buffer);
        buffer[all.size()] = 0;
        return static_cast<uint32_t>(all.size());
    }
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    std::copy(all.begin(), all.begin() + (size - 2), buffer);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

std::u16string TrimEnd(std::u16string text) {
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) {
        text.pop_back();
    }
    return text;
}

// A number as the profile functions read one: an optional sign, then digits up to the first other
// character, wrapping modulo 2^32.
uint32_t ReadNumber(const std::u16string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    uint32_t result = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        result = result * 10u + static_cast<uint32_t>(text[i] - u'0');
    }
    return negative ? 0u - result : result;
}

// Writes back what a write that stopped part way had overwritten of the old content (its first overwritten
// bytes) and cuts off what it added.
void Restore(int fd, const std::string& old, size_t overwritten) {
    overwritten = overwritten < old.size() ? overwritten : old.size();
    for (size_t done = 0; done < overwritten;) {
        const ssize_t n = pwrite(fd, old.data() + done, overwritten - done, static_cast<off_t>(done));
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    const int cut = ftruncate(fd, static_cast<off_t>(old.size()));
    (void)cut;
}

// Whether Change would change any line of the text.
bool Changes(const IniDocument& doc, const char16_t* section, const char16_t* key, const char16_t* value) {
    if (key == nullptr) {
        return doc.HasSection(section);
    }
    if (value == nullptr) {
        return doc.Value(section, key).has_value();
    }
    return doc.SetValueChanges(section, key, value);
}

// What a write does to the text: no key deletes the section, no value the key, else the key gets the
// value. False when there was nothing to delete.
bool Change(IniDocument& doc, const char16_t* section, const char16_t* key, const char16_t* value) {
    if (key == nullptr) {
        return doc.DeleteSection(section);
    }
    if (value == nullptr) {
        return doc.DeleteKey(section, key);
    }
    doc.SetValue(section, key, value);
    return true;
}

}  // namespace

uint32_t SimProfile::GetPrivateProfileStringW(const char16_t* section, const char16_t* key,
                                              const char16_t* defaultValue, char16_t* buffer, uint32_t size,
                                              const char16_t* file) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    const Loaded loaded = Load(machine_, kept_, file);
    if (section == nullptr) {
        return CopyList(loaded.doc->SectionNames(), buffer, size);
    }
    if (key == nullptr) {
        return CopyList(loaded.doc->Keys(section), buffer, size);
    }
    const auto found = loaded.doc->Value(section, key);
    const std::u16string value =
        found ? *found : TrimEnd(defaultValue == nullptr ? std::u16string() : std::u16string(defaultValue));
    const size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::copy(value.begin(), value.begin() + static_cast<long>(n), buffer);
    buffer[n] = 0;
    SetSimError(found ? ERROR_SUCCESS : loaded.error != ERROR_SUCCESS ? loaded.error : ERROR_FILE_NOT_FOUND);
    return static_cast<uint32_t>(n);
}

uint32_t SimProfile::GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int32_t defaultValue,
                                           const char16_t* file) {
    const std::shared_ptr<const IniDocument> kept = Load(machine_, kept_, file).doc;
    const IniDocument& doc = *kept;
    // Without a section or a key, the number is read from the first name of the list that the string
    // function would give.
    std::optional<std::u16string> value;
    if (section == nullptr || key == nullptr) {
        const std::vector<std::u16string> names = section == nullptr ? doc.SectionNames() : doc.Keys(section);
        if (!names.empty()) {
            value = names.front();
        }
    } else {
        value = doc.Value(section, key);
    }
    if (!value || value->empty()) {
        return static_cast<uint32_t>(defaultValue);
    }
    return ReadNumber(*value);
}

uint32_t SimProfile::GetPrivateProfileSectionNamesW(char16_t* buffer, uint32_t size, const char16_t* file) {
    return CopyList(Load(machine_, kept_, file).doc->SectionNames(), buffer, size);
}

uint32_t SimProfile::GetPrivateProfileSectionW(const char16_t* section, char16_t* buffer, uint32_t size,
                                               const char16_t* file) {
    if (section == nullptr || buffer == nullptr || size == 0) {
        SetSimError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = 0;
    const Loaded loaded = Load(machine_, kept_, file);
    const std::vector<std::u16string> lines = loaded.doc->SectionLines(section);
    const uint32_t result = CopyList(lines, buffer, size);
    // win.ini, taken when no file is named, says when it lacks the section.
    const bool missing =
        loaded.error != ERROR_SUCCESS || (file == nullptr && !loaded.doc->HasSection(section));
    SetSimError(!missing                        ? ERROR_SUCCESS
                : loaded.error != ERROR_SUCCESS ? loaded.error
                                                : ERROR_FILE_NOT_FOUND);
    return result;
}

bool SimProfile::WritePrivateProfileStringW(const char16_t* section, const char16_t* key,
                                            const char16_t* value, const char16_t* file) {
    if (section == nullptr) {
        // With nothing to write, Windows flushes its cache and succeeds.
        if (key == nullptr && value == nullptr) {
            return true;
        }
        SetSimError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    HostPath host;
    uint32_t error = 0;
    if (!machine_.MapPath(ProfilePath(machine_, file), &host, &error)) {
        SetSimError(error);
        return false;
    }
    // A file as it was read that the write would leave as it is: what is left to do are the checks, and the
    // lock is not needed, as the file was seen as it is just now (this write comes before any other
    // process's write that has not changed the file yet).
    ProfileFiles::Text text;
    if (host.exists && !host.readOnly && (host.info.st_mode & S_IWUSR) &&
        kept_.Find(host.host, host.info, &text, /*confirm=*/true)) {
        if (FdShareConflicts(text.fd->get(), WritingMode())) {
            SetSimError(ERROR_SHARING_VIOLATION);
            return false;
        }
        if (!Changes(*text.doc, section, key, value)) {
            return true;
        }
        IniDocument doc = *text.doc;
        if (Change(doc, section, key, value) && doc.Serialize() == *text.bytes) {
            return true;
        }
    }
    HostLockFile lock(LockFile(machine_));
    if (!TakeProfileLock(lock, /*exclusive=*/true)) {
        SetSimError(ERROR_SHARING_VIOLATION);
        return false;
    }
    struct stat st {};
    const bool exists = host.exists && stat(host.host.c_str(), &st) == 0;
    if (!exists && !host.parentExists) {
        SetSimError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (host.readOnly || (exists && (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)))) {
        SetSimError(ERROR_ACCESS_DENIED);
        return false;
    }
    // The text the write starts from: the kept one when the file is as it was read, else the file is
    // opened (and made when missing, even for a write that ends up changing nothing) and read.
    HostFd fd;
    std::string bytes;
    std::shared_ptr<const IniDocument> current;
    bool settled = false;
    struct stat before {};
    if (exists && kept_.Find(host.host, st, &text, /*confirm=*/true)) {
        if (FdShareConflicts(text.fd->get(), WritingMode())) {
            SetSimError(ERROR_SHARING_VIOLATION);
            return false;
        }
        bytes = *text.bytes;
        current = text.doc;
    } else {
        fd.reset(open(host.host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        if (!fd.ok()) {
            SetSimError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (!TakeShareIfFree(fd.get(), WritingMode())) {
            // Held open by someone who does not share reading and writing.
            SetSimError(ERROR_SHARING_VIOLATION);
            return false;
        }
        const bool stamped = fstat(fd.get(), &before) == 0;
        settled = stamped && HostChangeSettled(before);
        ReadText(fd.get(), stamped ? &before : nullptr, &bytes);
        current = std::make_shared<const IniDocument>(IniDocument::Parse(bytes));
    }
    // A write that leaves the text as it was writes nothing; the text read is kept all the same.
    auto unchanged = [&]() {
        if (fd.ok()) {
            kept_.Keep(host.host, before, settled, std::move(bytes), fd.release(), current);
        }
        return true;
    };
    IniDocument doc = *current;
    if (!Change(doc, section, key, value)) {
        return unchanged();
    }
    const std::string content = doc.Serialize();
    if (content == bytes) {
        return unchanged();
    }
    // Files that writers of earlier versions of the machine left beside it when they were stopped.
    RemoveStaleTemps(host.host);
    if (!fd.ok()) {
        fd.reset(open(host.host.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd.ok()) {
            SetSimError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (!TakeShareIfFree(fd.get(), WritingMode())) {
            SetSimError(ERROR_SHARING_VIOLATION);
            return false;
        }
    }
    if (!machine_.disk().Take(content.size())) {
        SetSimError(ERROR_DISK_FULL);  // the file stays as it was
        return false;
    }
    // The new text goes over the old one, and the file is cut to it afterwards; should the host stop the
    // write part way (no space left, the process's file-size limit), what it overwrote is written back, so
    // that the file loses nothing. A TerminateProcess waits until the file is whole: between the write and
    // the cut, a shorter text would still be followed by the old one's tail.
    {
        const TerminateHeldBack heldBack;
        size_t done = 0;
        while (done < content.size()) {
            const ssize_t n =
                pwrite(fd.get(), content.data() + done, content.size() - done, static_cast<off_t>(done));
            if (n <= 0) {
                const uint32_t failure = WriteErrorOf(n < 0 ? errno : ENOSPC);
                Restore(fd.get(), bytes, done);
                SetSimError(failure);
                return false;
            }
            done += static_cast<size_t>(n);
        }
        if (ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0) {
            SetSimError(WriteErrorOf(errno));
            return false;
        }
    }
    // What was just written is kept, but read again at its next use: a change another process might make
    // right after this one could carry the same time.
    struct stat after {};
    if (fstat(fd.get(), &after) != 0) {
        MarkHostFileArchived(fd.get());
    } else {
        MarkHostFileArchived(fd.get(), &after);
        kept_.Keep(host.host, after, /*settled=*/false, content, fd.release(),
                   std::make_shared<const IniDocument>(std::move(doc)));
    }
    return true;
}

}  // namespace plat::sim

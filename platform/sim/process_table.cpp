/*
 * Keeps one small INI file per process and asks the host whether that process still runs. An entry
 * carries the start time of its host process; a lookup reads the file back and compares that time
 * with the one the host now gives for the same id, so a reused id does not pass for the old
 * process. Listing also deletes the files of entries that no longer run, while a single lookup
 * leaves them in place. Nothing is held in memory between calls.
 */
#include "platform/sim/process_table.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/host_process.h"
#include "platform/sim/ini_document.h"
#include "platform/sim/machine.h"

namespace plat::sim {

namespace {

std::string TableFolder(const Machine& machine) {
    return machine.folder() + "/processes";
}

std::string EntryPath(const Machine& machine, uint32_t pid) {
    return TableFolder(machine) + "/" + std::to_string(pid) + ".ini";
}

// Only an unreadable file gives no entry. Missing keys become empty texts or 0, and a start of 0
// then makes Runs treat the process as ended.
std::optional<ProcessEntry> ReadEntry(const std::string& path, uint32_t pid) {
    std::string bytes;
    if (!ReadHostFile(path, &bytes)) {
        return std::nullopt;
    }
    const IniDocument ini = IniDocument::Parse(bytes);
    ProcessEntry entry;
    entry.pid = pid;
    entry.image = ini.Value(u"process", u"image").value_or(u"");
    entry.session = static_cast<uint32_t>(
        std::strtoul(ToUtf8(ini.Value(u"process", u"session").value_or(u"0")).c_str(), nullptr, 10));
    entry.user = ini.Value(u"process", u"user").value_or(u"");
    entry.start = std::strtoull(ToUtf8(ini.Value(u"process", u"start").value_or(u"0")).c_str(), nullptr, 10);
    return entry;
}

bool Runs(const ProcessEntry& entry) {
    return entry.start != 0 && HostProcessStartTime(static_cast<pid_t>(entry.pid)) == entry.start;
}

}  // namespace

bool WriteProcessEntry(const Machine& machine, const ProcessEntry& entry) {
    if (!MakeHostFolders(TableFolder(machine))) {
        return false;
    }
    IniDocument ini = IniDocument::Parse("\xEF\xBB\xBF");  // UTF-8, for any user or folder name
    ini.SetValue(u"process", u"image", entry.image);
    ini.SetValue(u"process", u"session", FromUtf8(std::to_string(entry.session)));
    ini.SetValue(u"process", u"user", entry.user);
    ini.SetValue(u"process", u"start", FromUtf8(std::to_string(entry.start)));
    // A listing removes an entry whose start is missing, so a reader must not come upon a
    // half-written file.
    return WriteHostFileAtomic(EntryPath(machine, entry.pid), ini.Serialize());
}

void RemoveProcessEntry(const Machine& machine, uint32_t pid) {
    unlink(EntryPath(machine, pid).c_str());
}

std::optional<ProcessEntry> FindProcessEntry(const Machine& machine, uint32_t pid) {
    std::optional<ProcessEntry> entry = ReadEntry(EntryPath(machine, pid), pid);
    if (entry && !Runs(*entry)) {
        return std::nullopt;
    }
    return entry;
}

std::vector<ProcessEntry> ListProcessEntries(const Machine& machine) {
    std::vector<ProcessEntry> entries;
    DIR* dir = opendir(TableFolder(machine).c_str());
    if (dir == nullptr) {
        return entries;
    }
    while (dirent* found = readdir(dir)) {
        const std::string name = found->d_name;
        const size_t dot = name.find(".ini");
        // Takes digits followed by a final .ini: in 4711.ini the dot is at 4 and the size is 8.
        // Other names are passed over, so they are neither read nor unlinked.
        if (dot == std::string::npos || dot + 4 != name.size() || dot == 0 ||
            name.find_first_not_of("0123456789") != dot) {
            continue;
        }
        const auto pid = static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
        // Built from the name found, not from pid, so that 007.ini is read and removed under its
        // own name.
        const std::string path = TableFolder(machine) + "/" + name;
        std::optional<ProcessEntry> entry = ReadEntry(path, pid);
        if (!entry) {
            continue;
        }
        if (Runs(*entry)) {
            entries.push_back(*entry);
        } else {
            unlink(path.c_str());
        }
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return entries;
}

}  // namespace plat::sim

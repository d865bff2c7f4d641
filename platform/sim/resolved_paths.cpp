/*
 * Two caches under one mutex spare the host repeated path walks and folder reads. Find and
 * Remember share a multimap keyed by the hash alone, so both compare the full key within the equal
 * range, and Remember overwrites a key's entry rather than adding a second. Names works apart from
 * them, on the listings. The mutex covers only the maps and is released around lstat, opendir and
 * readdir, so a slow host call holds up no other thread.
 */
#include "platform/sim/resolved_paths.h"

#include <dirent.h>

#include "platform/sim/host_fs.h"

namespace plat::sim {

bool ResolvedPaths::Find(std::u16string_view key, std::string* host, struct stat* st) {
    const size_t hash = std::hash<std::u16string_view>()(key);
    dev_t device = 0;
    ino_t inode = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto range = entries_.equal_range(hash);
        auto it = range.first;
        while (it != range.second && it->second.key != key) {
            ++it;
        }
        if (it == range.second) {
            return false;
        }
        *host = it->second.host;
        device = it->second.device;
        inode = it->second.inode;
    }
    if (lstat(host->c_str(), st) == 0 && st->st_dev == device && st->st_ino == inode &&
        !S_ISLNK(st->st_mode)) {
        return true;
    }
    // The lock was free during lstat, so the earlier iterator may be dead and the key is searched
    // afresh.
    std::lock_guard<std::mutex> guard(mutex_);
    const auto range = entries_.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.key == key) {
            entries_.erase(it);
            break;
        }
    }
    return false;
}

void ResolvedPaths::Remember(std::u16string_view key, const std::string& host, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) {
        return;
    }
    const size_t hash = std::hash<std::u16string_view>()(key);
    std::lock_guard<std::mutex> guard(mutex_);
    const auto range = entries_.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.key == key) {
            it->second.host = host;
            it->second.device = st.st_dev;
            it->second.inode = st.st_ino;
            return;
        }
    }
    // Only a new key gets here: with 4096 entries kept, the next one empties the map and starts
    // again at one.
    if (entries_.size() >= kMostEntries) {
        entries_.clear();
    }
    entries_.emplace(hash, Entry{std::u16string(key), host, st.st_dev, st.st_ino});
}

bool ResolvedPaths::Names(const std::string& folder, const struct stat& st, std::vector<std::string>* names) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = listings_.find(folder);
        if (it != listings_.end()) {
            const Listing& kept = it->second;
            if (kept.stamp == HostFileStamp::Of(st)) {
                *names = kept.names;
                return true;
            }
            listings_.erase(it);
        }
    }
    // Judged before the reading starts. As st is older than the names, a change during the reading
    // gives the folder a stamp that no longer matches the listing.
    const bool settled = S_ISDIR(st.st_mode) && HostChangeSettled(st);
    DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    names->clear();
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names->push_back(name);
        }
    }
    closedir(dir);
    // A folder of 1025 names is still returned in full, only not kept.
    if (settled && names->size() <= kLongestListing) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (listings_.size() >= kMostListings) {
            listings_.clear();
        }
        listings_[folder] = Listing{HostFileStamp::Of(st), *names};
    }
    return true;
}

}  // namespace plat::sim

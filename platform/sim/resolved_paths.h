// The Windows paths that a machine has mapped onto host paths, kept for the life of the process so that a
// path is not looked up again component by component from the drive's root every time.
//
// An entry is taken only while its host path still names the very entry it named (same device and inode,
// one lstat), and only entries reached without a host symbolic link on the way are kept. Nothing is kept
// of a path that was missing: a file or folder that another process makes meanwhile is found the next
// time, and one that it removes or replaces fails the check and is looked up again.
//
// The names in a folder, which a lookup that finds no entry of the name as given reads to find one in
// another letter case, are kept as well: they are taken while the folder's times show no change since they
// were read and the reading was settled (see HostChangeSettled), as any entry made, removed or renamed in
// a folder changes its times.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/sim/host_fs.h"

namespace plat::sim {

class ResolvedPaths {
  public:
    // The host path of key when it still names what it named, with that entry's lstat in *st; whether it is
    // a folder shows in st. An entry that fails the check is dropped.
    bool Find(std::u16string_view key, std::string* host, struct stat* st);
    // Keeps what key names now: host, of which st is the lstat (a folder or a file, not a link).
    void Remember(std::u16string_view key, const std::string& host, const struct stat& st);

    // The names of the entries of a host folder, of which st is a stat taken just now: the kept ones when
    // the folder has not changed since they were read, else read now (and kept when the folder is
    // settled). False when the folder cannot be read.
    bool Names(const std::string& folder, const struct stat& st, std::vector<std::string>* names);

  private:
    struct Entry {
        std::u16string key;
        std::string host;
        dev_t device = 0;
        ino_t inode = 0;
    };
    struct Listing {
        HostFileStamp stamp;
        std::vector<std::string> names;
    };
    // A process that walks ever new paths (a test making many machines, a deep tree) keeps this many.
    static constexpr size_t kMostEntries = 4096;
    static constexpr size_t kMostListings = 256;
    static constexpr size_t kLongestListing = 1024;

    std::mutex mutex_;
    // By the hash of the key, so that a part of a path is looked up without being copied.
    std::unordered_multimap<size_t, Entry> entries_;
    std::unordered_map<std::string, Listing> listings_;
};

}  // namespace plat::sim

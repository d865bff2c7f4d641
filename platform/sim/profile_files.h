// The INI files that a process's profile functions have read, kept with their text and parsed, so that the
// many calls a program makes on one file (one per section read, one per key written) read and parse it
// once.
//
// A kept file is taken only while a fresh look at its path shows it as it was read (device, inode, size,
// change and modification times) and it was read at a time when the file system's clock had already moved
// past its last change: a change made after that, by any process, gives the file a later change time, so
// it cannot go unnoticed. A file read or written too soon after a change is read again at its next use
// (and parsed again only when its text differs).
#pragma once

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/sim/host_fs.h"
#include "platform/sim/ini_document.h"

namespace plat::sim {

class ProfileFiles {
  public:
    struct Text {
        std::shared_ptr<const std::string> bytes;
        std::shared_ptr<const IniDocument> doc;
        // A descriptor of the file that records no open of its own, to ask the other opens' share modes.
        std::shared_ptr<const HostFd> fd;
    };

    // The text kept of the file at host when st (a stat of the path, taken now) shows it unchanged since it
    // was read and the reading was settled. With confirm, a text whose reading was not settled is read
    // again through the kept descriptor and taken when it is the same. That needs no lock: a writer that
    // is half way through its write has either changed no byte yet (the file still is what was kept) or
    // changed one, and the texts differ.
    bool Find(const std::string& host, const struct stat& st, Text* text, bool confirm = false);
    // Keeps the text of the file at host: bytes, read after st was taken (settled: HostChangeSettled(st) held
    // before the reading), or written before st was taken (then not settled). fd, a descriptor of the file,
    // is taken over and its share records given up. doc is bytes parsed; without it, bytes are parsed unless
    // they are what is kept already. Gives the parsed text.
    std::shared_ptr<const IniDocument> Keep(const std::string& host, const struct stat& st, bool settled,
                                            std::string bytes, int fd,
                                            std::shared_ptr<const IniDocument> doc = nullptr);

  private:
    struct Entry {
        HostFileStamp stamp;
        bool settled = false;
        Text text;
    };
    // A process that reads ever new files (a test making many machines) keeps this many.
    static constexpr size_t kMostFiles = 64;

    std::mutex mutex_;
    std::unordered_map<std::string, Entry> files_;
};

}  // namespace plat::sim

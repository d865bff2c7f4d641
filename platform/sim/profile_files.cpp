/*
 * Keeps the text, parsed form and descriptor of INI files by host path, under one mutex. Keep
 * stores what a caller read or wrote; Find hands it back while the file's stamp matches,
 * re-reading an unsettled text through the kept descriptor if asked to confirm.
 */
#include "platform/sim/profile_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::sim {

namespace {

// Whether the file of fd holds text and nothing more, with one read: a read of a regular file that gives
// less than it asked for has reached the file's end (anything else is taken as a difference).
bool HoldsText(int fd, const std::string& text) {
    // One byte more than the text, so a longer file shows: for 10 bytes it asks for 11, and only a
    // result of exactly 10 can match.
    std::string bytes(text.size() + 1, '\0');
    ssize_t n = 0;
    do {
        n = pread(fd, bytes.data(), bytes.size(), 0);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(text.size()) && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

}  // namespace

bool ProfileFiles::Find(const std::string& host, const struct stat& st, Text* text, bool confirm) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = files_.find(host);
    if (it == files_.end() || !(it->second.stamp == HostFileStamp::Of(st))) {
        return false;
    }
    Entry& entry = it->second;
    if (!entry.settled) {
        if (!confirm) {
            return false;
        }
        // Asked before the re-read: a change made after the bytes were read must not count as
        // covered by them.
        const bool settled = HostChangeSettled(st);
        if (!HoldsText(entry.text.fd->get(), *entry.text.bytes)) {
            return false;
        }
        // May stay false; the text is still given for this call, and the next one must confirm
        // again.
        entry.settled = settled;
    }
    *text = entry.text;
    return true;
}

std::shared_ptr<const IniDocument> ProfileFiles::Keep(const std::string& host, const struct stat& st,
                                                      bool settled, std::string bytes, int fd,
                                                      std::shared_ptr<const IniDocument> doc) {
    DropShare(fd);
    auto kept = std::make_shared<const HostFd>(fd);
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(host);
    if (doc == nullptr) {
        // Equal bytes share the parsed document even when the stamp differs.
        doc = it != files_.end() && *it->second.text.bytes == bytes
                  ? it->second.text.doc
                  : std::make_shared<const IniDocument>(IniDocument::Parse(bytes));
    }
    if (it == files_.end()) {
        if (files_.size() >= kMostFiles) {
            // Texts already handed out survive this through their shared pointers.
            files_.clear();
        }
        it = files_.emplace(host, Entry{}).first;
    }
    Entry& entry = it->second;
    entry.stamp = HostFileStamp::Of(st);
    entry.settled = settled;
    entry.text.bytes = std::make_shared<const std::string>(std::move(bytes));
    entry.text.doc = doc;
    entry.text.fd = std::move(kept);
    return doc;
}

}  // namespace plat::sim

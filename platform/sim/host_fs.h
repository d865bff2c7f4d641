// Small operations on the host's files that the simulated machine's services share.
#pragma once

#include <string>

namespace plat::sim {

bool ReadHostFile(const std::string& path, std::string* content);
// Writes beside the file and renames over it, so that a concurrent reader sees the old or the new content.
bool WriteHostFileAtomic(const std::string& path, const std::string& content);
bool HostFileExists(const std::string& path);
bool HostFolderExists(const std::string& path);
// Creates the folder and its missing parents.
bool MakeHostFolders(const std::string& path);
// Appends one block of text (one write, O_APPEND).
void AppendHostFile(const std::string& path, const std::string& text);

// An exclusive lock on a host file (created when missing) for the lifetime of the object; it serialises
// the processes of one machine around a piece of shared state.
class HostLock {
  public:
    explicit HostLock(const std::string& lockFile);
    ~HostLock();
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace plat::sim

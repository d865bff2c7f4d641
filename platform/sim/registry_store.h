// The simulated machine's registry, kept as text files in the machine's folder, after the manner of a
// Wine prefix: system.reg holds HKEY_LOCAL_MACHINE, user-NAME.reg the HKEY_CURRENT_USER of each account.
//
//   ; HKEY_LOCAL_MACHINE of the simulated machine
//   [Software\Microsoft\Windows\CurrentVersion\Uninstall\dorvo40]
//   "DisplayName"="Ombra Image Printer"
//   "UninstallString"="\"C:\\Program Files\\dorvo40\\uninstall.exe\""
//   "EstimatedSize"=dword:000005b8
//
// A key is a line with its path in brackets, followed by its values: "name" (or @ for the default
// value), "=", and the data: a text in double quotes (REG_SZ; \\, \", \r, \n, \0 and \xHHHH escape what
// is no plain character), str(2):"..." (REG_EXPAND_SZ), str(7):"..." (REG_MULTI_SZ, its strings ending in
// \0), dword:eight hexadecimal digits (REG_DWORD), or hex(type): and bytes in hexadecimal separated by
// commas (any other data, and text data that is not a terminated text). Key names compare without regard
// to letter case and keep theirs. Lines starting with ";" are comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::sim {

class Machine;

struct RegistryValue {
    std::u16string name;  // empty for the default value
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct RegistryKey {
    std::u16string path;  // below the root, components separated by backslashes
    std::vector<RegistryValue> values;
};

// One hive: the keys below one root, in their file's order (sorted when saved).
class RegistryHive {
  public:
    // The file of HKEY_LOCAL_MACHINE, or of the HKEY_CURRENT_USER of the account that runs the process.
    static std::string FileOf(const Machine& machine, bool localMachine);

    // Reads the file; a missing file is the hive of a fresh machine. False with a reason when the file
    // cannot be read or a line cannot be understood.
    bool Load(const std::string& file, bool localMachine, std::string* error);
    bool Save(const std::string& file, bool localMachine) const;

    RegistryKey* Find(const std::u16string& path);
    bool HasSubkeys(const std::u16string& path) const;
    // Creates the key and the missing keys above it; true when the key itself was created.
    bool Create(const std::u16string& path);
    void Remove(const std::u16string& path);
    const std::vector<RegistryKey>& keys() const { return keys_; }

  private:
    std::vector<RegistryKey> keys_;
};

// The value's data as the registry file writes it ("\"text\"", "dword:000005b8", ...), and back.
std::string FormatRegistryData(uint32_t type, const std::vector<uint8_t>& data);
bool ParseRegistryData(const std::string& text, uint32_t* type, std::vector<uint8_t>* data);

}  // namespace plat::sim

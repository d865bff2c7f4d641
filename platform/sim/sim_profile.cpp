// The private profile functions of the simulated machine, on the machine's INI engine.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/ini_document.h"
#include "platform/sim/services.h"

namespace plat::sim {

namespace {

// A file name without a folder lies in the Windows folder, as on Windows.
std::u16string ProfilePath(Machine& machine, const char16_t* file) {
    std::u16string path(file);
    if (path.find_first_of(u"\\/") == std::u16string::npos && !(path.size() >= 2 && path[1] == u':')) {
        path = machine.WindowsFolder() + u"\\" + path;
    }
    return path;
}

// Reads the file; a missing or unreadable file reads as empty.
IniDocument Load(Machine& machine, const char16_t* file) {
    if (file == nullptr) {
        return {};
    }
    HostPath host;
    uint32_t error = 0;
    std::string bytes;
    if (machine.MapPath(ProfilePath(machine, file), &host, &error) && host.exists) {
        ReadHostFile(host.host, &bytes);
    }
    return IniDocument::Parse(bytes);
}

// Copies a list of names into a multi-string buffer. When it does not fit, the list is cut to size - 2
// characters and closed with two terminators, and the result is size - 2.
uint32_t CopyList(const std::vector<std::u16string>& names, char16_t* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    std::u16string all;
    for (const auto& name : names) {
        all += name;
        all += u'\0';
    }
    if (all.size() + 1 <= size) {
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

}  // namespace

uint32_t SimProfile::GetPrivateProfileStringW(const char16_t* section, const char16_t* key,
                                              const char16_t* defaultValue, char16_t* buffer, uint32_t size,
                                              const char16_t* file) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    const IniDocument doc = Load(machine_, file);
    if (section == nullptr) {
        return CopyList(doc.SectionNames(), buffer, size);
    }
    if (key == nullptr) {
        return CopyList(doc.Keys(section), buffer, size);
    }
    std::u16string value;
    if (auto found = doc.Value(section, key)) {
        value = *found;
    } else {
        value = TrimEnd(defaultValue == nullptr ? std::u16string() : std::u16string(defaultValue));
    }
    const size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::copy(value.begin(), value.begin() + static_cast<long>(n), buffer);
    buffer[n] = 0;
    SetSimError(doc.Value(section, key) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return static_cast<uint32_t>(n);
}

uint32_t SimProfile::GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int32_t defaultValue,
                                           const char16_t* file) {
    if (section == nullptr || key == nullptr) {
        return static_cast<uint32_t>(defaultValue);
    }
    const auto value = Load(machine_, file).Value(section, key);
    if (!value || value->empty()) {
        return static_cast<uint32_t>(defaultValue);
    }
    size_t i = 0;
    bool negative = false;
    if ((*value)[i] == u'-' || (*value)[i] == u'+') {
        negative = (*value)[i] == u'-';
        ++i;
    }
    uint32_t result = 0;
    for (; i < value->size() && (*value)[i] >= u'0' && (*value)[i] <= u'9'; ++i) {
        result = result * 10u + static_cast<uint32_t>((*value)[i] - u'0');
    }
    return negative ? 0u - result : result;
}

uint32_t SimProfile::GetPrivateProfileSectionNamesW(char16_t* buffer, uint32_t size, const char16_t* file) {
    return CopyList(Load(machine_, file).SectionNames(), buffer, size);
}

uint32_t SimProfile::GetPrivateProfileSectionW(const char16_t* section, char16_t* buffer, uint32_t size,
                                               const char16_t* file) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    buffer[0] = 0;
    if (section == nullptr) {
        return 0;
    }
    const std::vector<std::u16string> lines = Load(machine_, file).SectionLines(section);
    // Whole lines only: a line that does not fit is dropped with all after it.
    uint32_t used = 0;
    bool cut = false;
    for (const auto& line : lines) {
        if (size < 2 || used + line.size() + 1 > size - 1) {
            cut = true;
            break;
        }
        std::copy(line.begin(), line.end(), buffer + used);
        used += static_cast<uint32_t>(line.size());
        buffer[used++] = 0;
    }
    buffer[used < size ? used : size - 1] = 0;
    if (cut) {
        if (size >= 2) {
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        return 0;
    }
    return used;
}

bool SimProfile::WritePrivateProfileStringW(const char16_t* section, const char16_t* key,
                                            const char16_t* value, const char16_t* file) {
    if (file == nullptr || section == nullptr) {
        // With nothing to write, Windows flushes its cache and succeeds.
        if (section == nullptr && key == nullptr && value == nullptr) {
            return true;
        }
        SetSimError(ERROR_INVALID_PARAMETER);
        return false;
    }
    HostPath host;
    uint32_t error = 0;
    if (!machine_.MapPath(ProfilePath(machine_, file), &host, &error)) {
        SetSimError(error);
        return false;
    }
    HostLock lock(machine_.folder() + "/profile.lock");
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
    ShareMode writing;
    writing.writes = true;
    if (exists && HostFileShareConflicts(host.host, writing)) {
        SetSimError(ERROR_SHARING_VIOLATION);  // held open by someone who does not share writing
        return false;
    }
    std::string bytes;
    if (exists) {
        ReadHostFile(host.host, &bytes);
    }
    IniDocument doc = IniDocument::Parse(bytes);
    if (key == nullptr) {
        if (!doc.DeleteSection(section)) {
            return true;
        }
    } else if (value == nullptr) {
        if (!doc.DeleteKey(section, key)) {
            return true;
        }
    } else {
        doc.SetValue(section, key, value);
    }
    if (!WriteHostFileAtomic(host.host, doc.Serialize())) {
        SetSimError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

}  // namespace plat::sim

#include "install/install_housekeeping.h"

#include <string>
#include <vector>

#include "common/util_path.h"
#include "common/util_search.h"
#include "common/util_text.h"
#include "common/util_trace.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "settings/settings_files.h"
#include "setup/setup_config.h"

namespace {

constexpr char16_t kUninstaller[] = u"uninstall.exe";
const char16_t* const kOurPrograms[] = {u"vovirovi.exe", u"dorvosrv.exe", u"dorvocfg.exe"};

// A registry key, closed on every way out; get() is null when it was not opened.
class RegistryKey {
  public:
    RegistryKey(plat::Handle root, const char16_t* path) {
        error_ = plat::registry().RegCreateKeyExW(root, path, 0, plat::REG_OPTION_NON_VOLATILE,
                                                  plat::KEY_ALL_ACCESS, &key_, nullptr);
        if (error_ != 0) {
            key_ = nullptr;
        }
    }
    ~RegistryKey() {
        if (key_ != nullptr) {
            plat::registry().RegCloseKey(key_);
        }
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    plat::Handle get() const { return key_; }
    // The registry's error when the key could not be created or opened.
    int32_t error() const { return error_; }

  private:
    plat::Handle key_ = nullptr;
    int32_t error_ = 0;
};

int32_t SetText(plat::Handle key, const char16_t* name, const std::u16string& text) {
    return plat::registry().RegSetValueExW(key, name, 0, plat::REG_SZ,
                                           reinterpret_cast<const uint8_t*>(text.c_str()),
                                           static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t)));
}

// The registry's result as the call's: true on success, else false with the error as the last error.
bool Succeeded(int32_t error) {
    if (error != 0) {
        plat::SetLastError(static_cast<uint32_t>(error));
        return false;
    }
    return true;
}

bool IsPieceSeparator(char16_t c) {
    // The colon separates too, so a piece cannot carry a drive: "C:\x.ini" falls into "C", which
    // is dropped for its length, and "\x.ini".
    return c == u';' || c == u',' || c == u':' || c == u' ' || c == u'\t';
}

// folder, a backslash and name into path (260); false when it does not fit.
bool JoinPath(const char16_t* folder, const char16_t* name, char16_t* path) {
    return util_CopyString(path, UTIL_TEXT_CAPACITY, folder) == UTIL_S_OK &&
           util_AppendString(path, UTIL_TEXT_CAPACITY, u"\\") == UTIL_S_OK &&
           util_AppendString(path, UTIL_TEXT_CAPACITY, name) == UTIL_S_OK;
}

// Deletes a product folder given with its final backslash.
void DeleteProductFolder(char16_t* folder) {
    const size_t length = util_Length(folder);
    if (length > 0 && folder[length - 1] == u'\\') {
        // Cut in the caller's own buffer, because install_DeleteTree adds a backslash itself when
        // it joins names.
        folder[length - 1] = 0;
    }
    install_DeleteTree(folder);
}

}  // namespace

bool install_RegisterUninstall() {
    const std::u16string path = std::u16string(INSTALL_UNINSTALL_KEY) + u"\\" + INSTALL_UNINSTALL_ENTRY;
    const RegistryKey key(plat::HKEY_LOCAL_MACHINE, path.c_str());
    if (key.get() == nullptr) {
        return Succeeded(key.error());
    }
    const uint32_t kilobytes = install_InstallFolderSize() / 1024;
    int32_t error = SetText(key.get(), u"DisplayName", setup_Config.product);
    if (error == 0) {
        error = SetText(key.get(), u"UninstallString",
                        u"\"" + std::u16string(setup_Config.installFolder) + kUninstaller + u"\"");
    }
    if (error == 0) {
        error =
            plat::registry().RegSetValueExW(key.get(), u"EstimatedSize", 0, plat::REG_DWORD,
                                            reinterpret_cast<const uint8_t*>(&kilobytes), sizeof kilobytes);
    }
    return Succeeded(error);
}

bool install_UnregisterUninstall() {
    const RegistryKey list(plat::HKEY_LOCAL_MACHINE, INSTALL_UNINSTALL_KEY);
    if (list.get() == nullptr) {
        return Succeeded(list.error());
    }
    const int32_t error = plat::registry().RegDeleteKeyW(list.get(), INSTALL_UNINSTALL_ENTRY);
    return Succeeded(error == static_cast<int32_t>(plat::ERROR_FILE_NOT_FOUND) ? 0 : error);
}

uint32_t install_InstallFolderSize() {
    const std::u16string folder = setup_Config.installFolder;
    plat::WIN32_FIND_DATAW data{};
    const plat::Handle search = plat::files().FindFirstFileW((folder + u"*.*").c_str(), &data);
    if (search == plat::kInvalidHandle) {
        return 0;
    }
    uint32_t total = 0;
    do {
        // This keeps out "." and "..", and short names such as "a.c" with them. In a do loop,
        // continue goes to the FindNextFileW condition, so the search still moves on.
        if (util_Length(data.cFileName) <= 4) {
            continue;
        }
        const plat::Handle file = plat::files().CreateFileW((folder + data.cFileName).c_str(),
                                                            plat::GENERIC_READ, plat::FILE_SHARE_READ,
                                                            plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
        if (file == plat::kInvalidHandle) {
            continue;  // a folder, or a file that cannot be opened
        }
        const uint32_t size = plat::files().GetFileSize(file, nullptr);
        plat::files().CloseHandle(file);
        // A failed size adds nothing, not 4 GB.
        total += size == plat::INVALID_FILE_SIZE ? 0 : size;
    } while (plat::files().FindNextFileW(search, &data));
    plat::files().FindClose(search);
    return total;
}

bool install_IsOurProcess(char16_t* processName) {
    if (processName == nullptr) {
        return false;
    }
    // Both sides lose their extension the same way before the comparison: "DorvoSrv.EXE" becomes
    // "DorvoSrv" and matches "dorvosrv". The caller's buffer is changed even when the answer is
    // false.
    util_StripExtension(processName);
    for (const char16_t* program : kOurPrograms) {
        char16_t name[UTIL_TEXT_CAPACITY];
        util_CopyString(name, UTIL_TEXT_CAPACITY, program);
        util_StripExtension(name);
        if (plat::text().lstrcmpiW(processName, name) == 0) {
            return true;
        }
    }
    return false;
}

void install_CopyIniFiles(const char16_t* setupFolder, const char16_t* printerName, char16_t* copyList) {
    if (setupFolder == nullptr || printerName == nullptr || copyList == nullptr) {
        return;
    }
    util_TrimSpaces(copyList);
    if (printerName[0] == 0 || copyList[0] == 0) {
        return;
    }
    // This must look at the list before it is cut, since afterwards copyList ends at the first
    // separator. Letter case counts here.
    const bool readOnly = std::u16string(copyList).find(SETTINGS_LOCK_FILE) != std::u16string::npos;
    // The pieces, cut apart in place.
    std::vector<char16_t*> pieces;
    // Separators become zeros, which end the piece before them, and the next other character
    // starts a new piece: "a.ini; b.ini" gives "a.ini" and "b.ini" with two zeros between. The
    // pointers lead into copyList, so nothing is copied.
    for (char16_t* p = copyList; *p != 0;) {
        while (*p != 0 && IsPieceSeparator(*p)) {
            *p++ = 0;
        }
        if (*p != 0) {
            pieces.push_back(p);
        }
        while (*p != 0 && !IsPieceSeparator(*p)) {
            ++p;
        }
    }
    for (char16_t* piece : pieces) {
        if (util_Length(piece) <= 1) {
            continue;
        }
        util_TrimSpaces(piece);
        char16_t path[UTIL_TEXT_CAPACITY];
        if (piece[0] == 0 || util_CopyString(path, UTIL_TEXT_CAPACITY, setupFolder) != UTIL_S_OK ||
            util_AppendString(path, UTIL_TEXT_CAPACITY, piece) != UTIL_S_OK || !util_FileExists(path)) {
            continue;
        }
        settings_CopyIniFile(printerName, path, readOnly);
    }
}

void install_DeleteCommonSettings() {
    char16_t folder[UTIL_TEXT_CAPACITY];
    if (settings_CommonProductFolder(folder)) {
        DeleteProductFolder(folder);
    }
}

bool install_DeleteAllSettings() {
    install_DeleteCommonSettings();
    char16_t folder[UTIL_TEXT_CAPACITY];
    // Looked up separately, so a missing all-users folder does not keep the user's folder from
    // being deleted.
    if (settings_UserProductFolder(folder)) {
        DeleteProductFolder(folder);
    }
    return true;
}

// Works depth first, because RemoveDirectoryW takes only empty folders: the contents go, then the
// folder itself. A failure at a deeper level comes back through deleted and ends the loops of the
// levels above.
bool install_DeleteTree(const char16_t* folder) {
    char16_t pattern[UTIL_TEXT_CAPACITY];
    if (folder == nullptr || !JoinPath(folder, u"*.*", pattern)) {
        return false;
    }
    plat::WIN32_FIND_DATAW data{};
    const plat::Handle search = plat::files().FindFirstFileW(pattern, &data);
    if (search == plat::kInvalidHandle) {
        return false;
    }
    bool deleted = true;
    do {
        char16_t path[UTIL_TEXT_CAPACITY];
        const bool isFolder = (data.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool isLink = (data.dwFileAttributes & plat::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // Without this, "." would recurse into the same folder and ".." would climb into its
        // parent.
        if (isFolder && data.cFileName[0] == u'.') {
            continue;
        }
        if (!JoinPath(folder, data.cFileName, path)) {
            deleted = false;
        } else if (isFolder && isLink) {
            // The link itself goes; what it points to stays.
            deleted = plat::files().RemoveDirectoryW(path);
        } else if (isFolder) {
            deleted = install_DeleteTree(path);
        } else {
            // A link to a file keeps the attributes of what it points to.
            if (!isLink) {
                // DeleteFileW refuses a read-only file, so the attribute has to be cleared first.
                plat::files().SetFileAttributesW(path, plat::FILE_ATTRIBUTE_NORMAL);
            }
            deleted = plat::files().DeleteFileW(path);
        }
    } while (deleted && plat::files().FindNextFileW(search, &data));
    // The search must be closed before the folder is removed, since an open search keeps the
    // folder in use.
    plat::files().FindClose(search);
    return deleted && plat::files().RemoveDirectoryW(folder);
}

void install_EnsureFramedyn() {
    // Loading is only a test of whether the system finds the library, so it is released at once.
    const plat::Handle loaded = plat::modules().LoadLibraryW(u"framedyn.dll");
    if (loaded != nullptr) {
        plat::modules().FreeLibrary(loaded);
        return;
    }
    char16_t system[UTIL_TEXT_CAPACITY] = {};
    const uint32_t length = plat::files().GetSystemDirectoryW(system, UTIL_TEXT_CAPACITY);
    // When the buffer is too small, the call returns the size it needs instead of a length, so a
    // result of the capacity or more means that system was not filled.
    if (length == 0 || length >= UTIL_TEXT_CAPACITY) {
        return;
    }
    char16_t target[UTIL_TEXT_CAPACITY];
    char16_t wbem[UTIL_TEXT_CAPACITY];
    char16_t source[UTIL_TEXT_CAPACITY];
    if (!JoinPath(system, u"framedyn.dll", target) || util_FileExists(target) ||
        !JoinPath(system, u"wbem", wbem) || !JoinPath(wbem, u"framedyn.dll", source) ||
        !util_FileExists(source)) {
        return;
    }
    util_TraceW(u"src: %s", source);
    util_TraceW(u"dst: %s", target);
    // The last argument forbids overwriting: a file that appears between the check above and the
    // copy is kept.
    plat::files().CopyFileW(source, target, true);
}

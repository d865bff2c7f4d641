#include "settings/settings_files.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/util_path.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "settings/settings_ini.h"

namespace {

constexpr size_t kPathCapacity = UTIL_TEXT_CAPACITY;
// The failure of a folder path that does not fit in its buffer.
constexpr int32_t kPathTooLong = static_cast<int32_t>(UTIL_E_INSUFFICIENT_BUFFER);

constexpr SettingsFile kLoadOrder[] = {
    SettingsFile::kSave,     SettingsFile::kImage, SettingsFile::kGeneral,  SettingsFile::kApplication,
    SettingsFile::kDocuname, SettingsFile::kText,  SettingsFile::kAdvImage, SettingsFile::kPaper,
};
constexpr SettingsFile kSaveOrder[] = {
    SettingsFile::kSave,        SettingsFile::kImage, SettingsFile::kGeneral,
    SettingsFile::kApplication, SettingsFile::kText,  SettingsFile::kDocuname,
    SettingsFile::kAdvImage,    SettingsFile::kPaper, SettingsFile::kFolderHistory,
    SettingsFile::kBaseHistory,
};

bool HasText(const char16_t* text) {
    return text != nullptr && text[0] != 0;
}

// Appends part to a path of kPathCapacity characters. A path that does not fit would name another file
// or folder than the one meant (the settings of two printers whose names differ only behind the cut
// would share one folder), so it is emptied and false returned.
bool Append(char16_t* path, const char16_t* part) {
    if (util_AppendString(path, kPathCapacity, part) != UTIL_S_OK) {
        path[0] = 0;
        return false;
    }
    return true;
}

// The product folder "dorvo40" under a shell folder, with its final backslash, into output (emptied on
// failure). S_OK, the folder query's failure, or kPathTooLong.
int32_t ProductFolder(int csidl, char16_t* output) {
    output[0] = 0;
    char16_t base[kPathCapacity] = {};
    const int32_t queried =
        plat::shell().SHGetFolderPathW(nullptr, csidl, nullptr, plat::SHGFP_TYPE_CURRENT, base);
    if (queried < 0) {
        return queried;
    }
    base[kPathCapacity - 1] = 0;
    if (base[0] == 0) {
        return plat::E_FAIL;  // an empty answer would make the paths relative
    }
    if (!Append(output, base)) {
        return kPathTooLong;
    }
    if (output[util_Length(output) - 1] != u'\\' && !Append(output, u"\\")) {
        return kPathTooLong;
    }
    if (!Append(output, SETTINGS_PRODUCT_FOLDER) || !Append(output, u"\\")) {
        return kPathTooLong;
    }
    return plat::S_OK;
}

// The longest name of a file that a printer folder holds: the settings files and the lock marker.
size_t LongestFileName() {
    size_t longest = util_Length(SETTINGS_LOCK_FILE);
    for (const SettingsFile file : kSaveOrder) {
        const size_t length = util_Length(settings_FileName(file));
        longest = length > longest ? length : longest;
    }
    return longest;
}

// The printer folder of the instance under a shell folder, with its final backslash, into output (emptied
// unless kUsable). Formed only from a name that is one folder name, and only when the path of every file
// the folder holds fits; whether the folder exists is not looked at.
SettingsFolderStatus PrinterFolder(int csidl, const char16_t* printerName, char16_t* output) {
    output[0] = 0;
    if (!settings_IsPrinterFolderName(printerName)) {
        return SettingsFolderStatus::kInvalidName;
    }
    const int32_t product = ProductFolder(csidl, output);
    if (product == kPathTooLong) {
        return SettingsFolderStatus::kTooLong;
    }
    if (product < 0) {
        return SettingsFolderStatus::kUnavailable;
    }
    if (!Append(output, printerName) || !Append(output, u"\\") ||
        util_Length(output) + LongestFileName() > kPathCapacity - 1) {
        output[0] = 0;
        return SettingsFolderStatus::kTooLong;
    }
    return SettingsFolderStatus::kUsable;
}

bool RunsAsSystemAccount() {
    char16_t name[kPathCapacity] = {};
    uint32_t size = kPathCapacity;
    return plat::shell().GetUserNameW(name, &size) && plat::text().lstrcmpiW(name, u"system") == 0;
}

// Creates the folder with every missing parent; true when it exists afterwards.
bool EnsureFolder(const char16_t* folder) {
    if (util_FolderExists(folder)) {
        return true;
    }
    util_CreateFolderPath(folder, false);
    return util_FolderExists(folder);
}

// Whether a folder is there, missing, or cannot be told (it cannot be looked at: access denied, a disk
// error), in which case it may be there all the same.
enum class Presence { kThere, kMissing, kUnknown };

Presence FolderPresence(const char16_t* folder) {
    const uint32_t attributes = plat::files().GetFileAttributesW(folder);
    if (attributes != plat::INVALID_FILE_ATTRIBUTES) {
        return (attributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0 ? Presence::kThere : Presence::kMissing;
    }
    const uint32_t error = plat::GetLastError();
    return error == plat::ERROR_FILE_NOT_FOUND || error == plat::ERROR_PATH_NOT_FOUND ? Presence::kMissing
                                                                                      : Presence::kUnknown;
}

// The all-users printer folder when it is the settings folder: it exists, or this process runs as the
// system account and creates it. kUnavailable sends the caller to the per-user folder; so does a name
// too long for the all-users folder, which then cannot be there (the per-user folder decides). *unknown
// is set when the all-users folder may be there but cannot be looked at (nor the all-users application
// data folder found): the per-user folder would then take the settings of a printer whose settings all
// users share.
SettingsFolderStatus CommonPrinterFolder(const char16_t* printerName, char16_t* output, bool* unknown) {
    *unknown = false;
    const SettingsFolderStatus status = PrinterFolder(plat::CSIDL_COMMON_APPDATA, printerName, output);
    if (status == SettingsFolderStatus::kInvalidName) {
        return status;
    }
    if (status == SettingsFolderStatus::kUsable) {
        const Presence presence = FolderPresence(output);
        // Only the system account creates the folder that every user then shares.
        if (presence == Presence::kThere ||
            (presence == Presence::kMissing && RunsAsSystemAccount() && EnsureFolder(output))) {
            return SettingsFolderStatus::kUsable;
        }
        *unknown = presence == Presence::kUnknown;
    } else if (status == SettingsFolderStatus::kUnavailable) {
        *unknown = true;
    }
    output[0] = 0;
    return SettingsFolderStatus::kUnavailable;
}

// The path of the file's last component in the folder (with its final backslash), or an empty output.
void FileInFolder(const char16_t* folder, const char16_t* fileName, char16_t* output) {
    util_CopyString(output, kPathCapacity, folder);
    Append(output, util_FileNamePart(fileName));
}

// The files of one printer for the files of one load or save: its settings folder is found once for all
// of them, where settings_PrinterFilePath finds it anew for each file.
class PrinterFiles {
  public:
    explicit PrinterFiles(const char16_t* printerName)
        : printer_(printerName != nullptr ? printerName : u""),
          usable_(settings_SettingsFolder(printerName, folder_) == SettingsFolderStatus::kUsable) {}

    const std::u16string& printer() const { return printer_; }
    bool usable() const { return usable_; }

    // The file's path, as settings_PrinterFilePath gives it: empty without a settings folder.
    void Locate(SettingsFile file, char16_t* output) const {
        output[0] = 0;
        if (usable_) {
            FileInFolder(folder_, settings_FileName(file), output);
        }
    }

  private:
    std::u16string printer_;
    char16_t folder_[kPathCapacity] = {};
    bool usable_;
};

// The settings files that the last load could not read, with the error of that read. The record then
// holds defaults in place of their values, and saving it would write those over the file's own.
struct UnreadFile {
    std::u16string path;
    uint32_t error;
};
std::vector<UnreadFile> g_unread;
// The printer whose last load found no settings folder (it could not be looked at or made then): the
// record holds only defaults, which must not replace the files that a save then finds.
std::u16string g_loadedWithoutFolder;
// The record of the last load as its files gave it (before its validation), for comparing a file with
// when a save cannot read it again.
std::u16string g_loadedPrinter;
PrinterSettings g_loadedRecord;

bool WasUnread(const char16_t* path, uint32_t* error) {
    for (const UnreadFile& unread : g_unread) {
        if (plat::text().lstrcmpiW(unread.path.c_str(), path) == 0) {
            *error = unread.error;
            return true;
        }
    }
    return false;
}

// Writes the file when it is missing or holds other values than the record. False when it had to be
// written and was not (the last error says why), and for a file that the load could not read (with that
// read's error): what the record holds for it is not what the file holds. A file that cannot be read
// again is compared with what the load read of it, and written when the load did not read it either.
bool StoreIfChanged(const PrinterFiles& files, SettingsFile file, const PrinterSettings& record) {
    char16_t path[kPathCapacity];
    files.Locate(file, path);
    if (path[0] == 0) {
        plat::SetLastError(plat::ERROR_PATH_NOT_FOUND);
        return false;  // no settings folder: nothing is written anywhere
    }
    PrinterSettings stored = record;
    bool read = settings_ReadFile(file, path, stored);
    uint32_t error = plat::GetLastError();
    if (!read && error != plat::ERROR_FILE_NOT_FOUND && error != plat::ERROR_PATH_NOT_FOUND &&
        !g_loadedPrinter.empty() &&
        plat::text().lstrcmpiW(g_loadedPrinter.c_str(), files.printer().c_str()) == 0) {
        stored = g_loadedRecord;  // what the load read of the file
        read = true;
    }
    if (read && settings_SameFileValues(file, stored, record)) {
        return true;
    }
    if (WasUnread(path, &error)) {
        plat::SetLastError(error);
        return false;
    }
    if (!g_loadedWithoutFolder.empty() &&
        plat::text().lstrcmpiW(g_loadedWithoutFolder.c_str(), files.printer().c_str()) == 0) {
        plat::SetLastError(plat::ERROR_PATH_NOT_FOUND);
        return false;
    }
    return settings_WriteFile(file, path, record);
}

void PrepareForSaving(PrinterSettings& record) {
    settings_Validate(record, nullptr);
    record.size = sizeof(PrinterSettings);
    record.signature = SETTINGS_SIGNATURE;
}

bool WriteNumber(const char16_t* printerName, const char16_t* fileName, const char16_t* section,
                 const char16_t* key, int32_t value) {
    char16_t path[kPathCapacity];
    settings_PrinterFilePath(printerName, fileName, path);
    return settings_IniWriteInt(path, section, key, value);
}

// GetPrivateProfileIntW on the instance's file, after unlocking it; the default without a file path.
uint32_t ReadNumber(const char16_t* printerName, const char16_t* fileName, const char16_t* section,
                    const char16_t* key, int32_t defaultValue) {
    char16_t path[kPathCapacity];
    settings_PrinterFilePath(printerName, fileName, path);
    settings_UnlockFile(path);
    if (path[0] == 0) {
        return static_cast<uint32_t>(defaultValue);
    }
    return plat::profile().GetPrivateProfileIntW(section, key, defaultValue, path);
}

// The installed name of a prepared settings file: a known prefix before the first "_" names the file.
void TargetName(const char16_t* fileName, char16_t* target) {
    static const char16_t* const kPrefixes[] = {u"save", u"image",    u"general", u"app",
                                                u"text", u"advimage", u"paper",   u"docuname"};
    util_CopyString(target, kPathCapacity, fileName);
    const std::u16string name(fileName);
    const size_t underscore = name.find(u'_');
    if (underscore == std::u16string::npos) {
        return;
    }
    const std::u16string prefix = name.substr(0, underscore);
    for (const char16_t* known : kPrefixes) {
        if (plat::text().lstrcmpiW(prefix.c_str(), known) == 0) {
            util_CopyString(target, kPathCapacity, prefix.c_str());
            util_AppendString(target, kPathCapacity, u".ini");
            return;
        }
    }
}

}  // namespace

bool settings_IsPrinterFolderName(const char16_t* printerName) {
    if (!HasText(printerName)) {
        return false;
    }
    constexpr std::u16string_view kNotInNames = u"\\/:*?\"<>|";
    const std::u16string_view name(printerName);
    for (const char16_t c : name) {
        if (c < 0x20 || kNotInNames.find(c) != std::u16string_view::npos) {
            return false;
        }
    }
    return name.back() != u'.' && name.back() != u' ';
}

SettingsFolderStatus settings_SettingsFolder(const char16_t* printerName, char16_t* output) {
    if (output == nullptr) {
        return SettingsFolderStatus::kUnavailable;
    }
    bool unknown = false;
    const SettingsFolderStatus common = CommonPrinterFolder(printerName, output, &unknown);
    if (common != SettingsFolderStatus::kUnavailable || unknown) {
        return common;
    }
    const SettingsFolderStatus user = PrinterFolder(plat::CSIDL_APPDATA, printerName, output);
    if (user != SettingsFolderStatus::kUsable) {
        return user;
    }
    if (!EnsureFolder(output)) {
        output[0] = 0;
        return SettingsFolderStatus::kUnavailable;
    }
    return SettingsFolderStatus::kUsable;
}

bool settings_CommonPrinterFilePath(const char16_t* printerName, const char16_t* fileName, char16_t* output) {
    if (output == nullptr) {
        return false;
    }
    output[0] = 0;
    char16_t folder[kPathCapacity];
    bool unknown = false;
    if (fileName == nullptr ||
        CommonPrinterFolder(printerName, folder, &unknown) != SettingsFolderStatus::kUsable) {
        return false;
    }
    FileInFolder(folder, fileName, output);
    return output[0] != 0;
}

void settings_PrinterFilePath(const char16_t* printerName, const char16_t* fileName, char16_t* output) {
    if (output == nullptr) {
        return;
    }
    output[0] = 0;
    char16_t folder[kPathCapacity];
    if (fileName == nullptr ||
        settings_SettingsFolder(printerName, folder) != SettingsFolderStatus::kUsable) {
        return;
    }
    FileInFolder(folder, fileName, output);
}

bool settings_CreateCommonPrinterFolder(const char16_t* printerName) {
    char16_t folder[kPathCapacity];
    return PrinterFolder(plat::CSIDL_COMMON_APPDATA, printerName, folder) == SettingsFolderStatus::kUsable &&
           EnsureFolder(folder);
}

bool settings_CommonProductFolder(char16_t* output) {
    if (output == nullptr) {
        return false;
    }
    char16_t folder[kPathCapacity];
    output[0] = 0;
    if (ProductFolder(plat::CSIDL_COMMON_APPDATA, folder) < 0 || !util_FolderExists(folder)) {
        return false;
    }
    util_CopyString(output, kPathCapacity, folder);
    return true;
}

bool settings_UserProductFolder(char16_t* output) {
    if (output == nullptr) {
        return false;
    }
    char16_t folder[kPathCapacity];
    output[0] = 0;
    if (ProductFolder(plat::CSIDL_APPDATA, folder) < 0 || !util_FolderExists(folder)) {
        return false;
    }
    util_CopyString(output, kPathCapacity, folder);
    return true;
}

uint32_t settings_UserProductFolderPath(char16_t* output) {
    if (output == nullptr) {
        return UTIL_E_INVALID_ARGUMENT;
    }
    const int32_t result = ProductFolder(plat::CSIDL_APPDATA, output);
    return result < 0 ? static_cast<uint32_t>(result) : 0;
}

bool settings_UserProductFilePath(const char16_t* fileName, char16_t* output) {
    if (output == nullptr) {
        return false;
    }
    output[0] = 0;
    char16_t folder[kPathCapacity];
    if (fileName == nullptr || ProductFolder(plat::CSIDL_APPDATA, folder) < 0) {
        return false;
    }
    char16_t path[kPathCapacity];
    util_CopyString(path, kPathCapacity, folder);
    if (!Append(path, fileName) || !EnsureFolder(folder)) {
        return false;
    }
    util_CopyString(output, kPathCapacity, path);
    return true;
}

bool settings_CommonProductFilePath(const char16_t* fileName, char16_t* output) {
    if (output == nullptr) {
        return false;
    }
    output[0] = 0;
    char16_t path[kPathCapacity];
    if (fileName == nullptr || ProductFolder(plat::CSIDL_COMMON_APPDATA, path) < 0 ||
        !util_FolderExists(path) || !Append(path, util_FileNamePart(fileName)) || !util_FileExists(path)) {
        return false;
    }
    util_CopyString(output, kPathCapacity, path);
    return true;
}

void settings_UnlockFile(const char16_t* path) {
    if (!HasText(path)) {
        return;
    }
    plat::Files& files = plat::files();
    const uint32_t attributes = files.GetFileAttributesW(path);
    if (attributes == plat::INVALID_FILE_ATTRIBUTES || (attributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (attributes & plat::FILE_ATTRIBUTE_READONLY) == 0) {
        return;
    }
    char16_t lock[kPathCapacity];
    util_FolderOfPath(path, lock);
    // Without a lock path to look at, the mark stays.
    if (!Append(lock, u"\\") || !Append(lock, SETTINGS_LOCK_FILE) || util_FileExists(lock)) {
        return;
    }
    const uint32_t kept = attributes & ~plat::FILE_ATTRIBUTE_READONLY;
    files.SetFileAttributesW(path, kept == 0 ? plat::FILE_ATTRIBUTE_NORMAL : kept);
}

void settings_CopyIniFile(const char16_t* printerName, const char16_t* sourcePath, bool readOnly) {
    if (!HasText(sourcePath)) {
        return;
    }
    char16_t target[kPathCapacity];
    TargetName(util_FileNamePart(sourcePath), target);
    char16_t path[kPathCapacity];
    settings_PrinterFilePath(printerName, target, path);
    if (path[0] == 0) {
        return;
    }
    plat::Files& files = plat::files();
    if (util_FileExists(path)) {
        files.SetFileAttributesW(path, plat::FILE_ATTRIBUTE_NORMAL);
    }
    files.CopyFileW(sourcePath, path, false);
    files.SetFileAttributesW(path, readOnly ? plat::FILE_ATTRIBUTE_READONLY : plat::FILE_ATTRIBUTE_NORMAL);
}

PrinterSettings& settings_LoadAll(const char16_t* printerName, PrinterSettings& record,
                                  CompanionSettings* companion) {
    std::memset(&record, 0, sizeof(record));
    record.size = sizeof(PrinterSettings);
    record.signature = SETTINGS_SIGNATURE;
    const PrinterFiles files(printerName);
    char16_t path[kPathCapacity];
    g_unread.clear();
    g_loadedWithoutFolder = files.usable() ? u"" : files.printer();
    auto load = [&](SettingsFile file) {
        if (!settings_ReadFile(file, path, record) && path[0] != 0) {
            const uint32_t error = plat::GetLastError();
            if (error != plat::ERROR_FILE_NOT_FOUND && error != plat::ERROR_PATH_NOT_FOUND) {
                g_unread.push_back({path, error});
            }
        }
    };
    for (const SettingsFile file : kLoadOrder) {
        files.Locate(file, path);
        settings_UnlockFile(path);
        load(file);
    }
    for (const SettingsFile file : {SettingsFile::kFolderHistory, SettingsFile::kBaseHistory}) {
        files.Locate(file, path);
        load(file);
    }
    if (files.usable()) {
        g_loadedPrinter = files.printer();
        g_loadedRecord = record;
    } else {
        g_loadedPrinter.clear();
    }
    // The output folder is made ready on loading.
    if (HasText(record.save.folder) && !util_FolderExists(record.save.folder)) {
        util_CreateFolderPath(record.save.folder, false);
    }
    return settings_Validate(record, companion);
}

bool settings_SaveAll(const char16_t* printerName, PrinterSettings& record, SettingsSaveFailure* failure) {
    PrepareForSaving(record);
    const PrinterFiles files(printerName);
    bool all = true;
    for (const SettingsFile file : kSaveOrder) {
        if (!StoreIfChanged(files, file, record) && all) {
            all = false;
            if (failure != nullptr) {
                failure->file = file;
                failure->error = plat::GetLastError();
            }
        }
    }
    return all;
}

void settings_SaveSaveFiles(const char16_t* printerName, PrinterSettings& record) {
    PrepareForSaving(record);
    settings_StoreStartDlgIndex(printerName, record);
    const PrinterFiles files(printerName);
    for (const SettingsFile file :
         {SettingsFile::kSave, SettingsFile::kFolderHistory, SettingsFile::kBaseHistory}) {
        StoreIfChanged(files, file, record);
    }
}

void settings_SaveImageFile(const char16_t* printerName, PrinterSettings& record) {
    PrepareForSaving(record);
    settings_StoreStartDlgIndex(printerName, record);
    StoreIfChanged(PrinterFiles(printerName), SettingsFile::kImage, record);
}

void settings_SaveGeneralFile(const char16_t* printerName, PrinterSettings& record) {
    StoreIfChanged(PrinterFiles(printerName), SettingsFile::kGeneral, record);
}
void settings_SaveAppFile(const char16_t* printerName, PrinterSettings& record) {
    StoreIfChanged(PrinterFiles(printerName), SettingsFile::kApplication, record);
}
void settings_SaveTextFile(const char16_t* printerName, PrinterSettings& record) {
    StoreIfChanged(PrinterFiles(printerName), SettingsFile::kText, record);
}
void settings_SaveDocunameFile(const char16_t* printerName, PrinterSettings& record) {
    StoreIfChanged(PrinterFiles(printerName), SettingsFile::kDocuname, record);
}
void settings_SaveAdvImageFile(const char16_t* printerName, PrinterSettings& record) {
    StoreIfChanged(PrinterFiles(printerName), SettingsFile::kAdvImage, record);
}
void settings_SavePaperFile(const char16_t* printerName, PrinterSettings& record) {
    StoreIfChanged(PrinterFiles(printerName), SettingsFile::kPaper, record);
}

bool settings_StoreFileNameIndex(const char16_t* printerName, const PrinterSettings& record) {
    return WriteNumber(printerName, u"save.ini", u"save", u"filenameindex",
                       static_cast<int32_t>(record.save.filenameindex));
}

bool settings_StoreFileFormat(const char16_t* printerName, const PrinterSettings& record) {
    return WriteNumber(printerName, u"image.ini", u"image", u"fileformat", record.image.fileformat);
}

bool settings_StoreStartDlgIndex(const char16_t* printerName, const PrinterSettings& record) {
    return WriteNumber(printerName, u"general.ini", u"general", u"startdlgindex",
                       record.general.startdlgindex);
}

bool settings_StoreFolder(const char16_t* printerName, const PrinterSettings& record) {
    char16_t path[kPathCapacity];
    settings_PrinterFilePath(printerName, u"save.ini", path);
    // The current value: the list's first entry, as far as it lies within the list's buffer.
    const char16_t* folder = record.save.folder;
    size_t length = 0;
    while (length < SETTINGS_HISTORY_BUFFER && folder[length] != 0) {
        ++length;
    }
    const std::u16string current(folder, length);
    return settings_IniWriteString(path, u"save", u"folder", current.c_str());
}

int32_t settings_GetPopupDialog(const char16_t* printerName) {
    return static_cast<int32_t>(ReadNumber(printerName, u"save.ini", u"save", u"popupdialog", 1));
}

uint8_t settings_GetColor2BwThreshold(const char16_t* printerName) {
    return static_cast<uint8_t>(ReadNumber(printerName, u"image.ini", u"image", u"color2bwthreshold", 200) &
                                0xFF);
}

bool settings_SetColor2BwThreshold(const char16_t* printerName, uint32_t value) {
    return WriteNumber(printerName, u"image.ini", u"image", u"color2bwthreshold",
                       static_cast<int32_t>(value));
}

void settings_SetFileExistsAction(const char16_t* printerName, uint32_t code) {
    if (code != 1 && code != 2) {
        return;
    }
    WriteNumber(printerName, u"save.ini", u"save", u"filexistact", code == 1 ? 2 : 1);
}

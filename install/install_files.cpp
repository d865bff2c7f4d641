#include "install/install_files.h"

#include "common/util_path.h"
#include "common/util_text.h"
#include "install/install_buffer.h"
#include "install/install_file_io.h"
#include "install/install_gpd.h"
#include "install/install_package.h"
#include "install/install_spooler.h"
#include "install/install_ui.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "setup/setup_config.h"

namespace {

constexpr char16_t kCancelledCaption[] = u"Setup cancelled";
constexpr char16_t kErrorCaption[] = u"Error";

// The folder of a destination code; null for any other code.
const char16_t* DestinationFolder(int32_t destination) {
    switch (destination) {
        case DEST_DRIVER_FOLDER:
            return setup_Config.driverFolder;
        case DEST_INSTALL_FOLDER:
            return setup_Config.installFolder;
        case DEST_SYSTEM_FOLDER:
            return setup_Config.systemFolder;
        default:
            return nullptr;
    }
}

// folder followed by the file-name part of name, into path (260); false when it does not fit.
bool JoinPath(char16_t* path, const char16_t* folder, const char16_t* name) {
    return util_CopyString(path, UTIL_TEXT_CAPACITY, folder) == UTIL_S_OK &&
           util_AppendString(path, UTIL_TEXT_CAPACITY, util_FileNamePart(name)) == UTIL_S_OK;
}

const char16_t* TargetName(const InstallFileEntry& entry) {
    return entry.target != nullptr ? entry.target : entry.source;
}

bool Exists(const char16_t* path) {
    return plat::files().GetFileAttributesW(path) != plat::INVALID_FILE_ATTRIBUTES;
}

// A read-only target can then be replaced or deleted.
void MakeNormal(const char16_t* path) {
    if (Exists(path)) {
        plat::files().SetFileAttributesW(path, plat::FILE_ATTRIBUTE_NORMAL);
    }
}

// Stops at the first row that fails; files placed by earlier rows stay where they are.
bool PlaceList(const InstallFileEntry* entries, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!install_PlaceFile(entries[i])) {
            return false;
        }
    }
    return true;
}

// The whole package file, restored (every byte complemented back). Null when it cannot be read whole or
// is shorter than its header.
InstallBuffer ReadPackage(const char16_t* path, size_t* size) {
    plat::Files& files = plat::files();
    const plat::Handle file = files.CreateFileW(path, plat::GENERIC_READ, plat::FILE_SHARE_READ,
                                                plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    if (file == plat::kInvalidHandle) {
        return nullptr;
    }
    uint32_t high = 0;
    const uint32_t length = files.GetFileSize(file, &high);
    InstallBuffer image;
    // The minimum length matters to install_ExtractMember, which reads the header fields without a
    // length check of its own. INVALID_FILE_SIZE or a size of 4 GB and more (high not 0) leaves
    // image null.
    if (length != plat::INVALID_FILE_SIZE && high == 0 && length >= INSTALL_PACKAGE_HEADER_SIZE) {
        image = install_AllocZeroed(length);
    }
    const size_t done = image != nullptr ? install_ReadInto(file, image.get(), length) : 0;
    files.CloseHandle(file);
    if (image == nullptr || done < length) {
        return nullptr;
    }
    // A stored byte 0xAF becomes 0x50; the cast drops the upper bits that ~ sets after the
    // promotion to int.
    for (size_t i = 0; i < length; ++i) {
        image[i] = static_cast<uint8_t>(~image[i]);
    }
    *size = length;
    return image;
}

// The name of a directory slot, always terminated.
void SlotName(const uint8_t* slot, char16_t* name) {
    for (size_t i = 0; i < INSTALL_PACKAGE_NAME_CHARS; ++i) {
        // Each character is stored low byte first: the bytes 0x64 0x00 give 0x0064, the letter d.
        name[i] = static_cast<char16_t>(slot[2 * i] | slot[2 * i + 1] << 8);
    }
    // A name that fills the whole slot has no terminator of its own, so name must hold one
    // character more than INSTALL_PACKAGE_NAME_CHARS.
    name[INSTALL_PACKAGE_NAME_CHARS] = 0;
}

}  // namespace

bool install_PrepareFolders() {
    SetupConfig& config = setup_Config;
    plat::Files& files = plat::files();

    install_DriverDirectory(config.driverFolder);
    util_AddBackslash(config.driverFolder);

    char16_t module[UTIL_TEXT_CAPACITY] = {};
    files.GetModuleFileNameW(nullptr, module, UTIL_TEXT_CAPACITY);
    module[UTIL_TEXT_CAPACITY - 1] = 0;
    util_FolderOfPath(module, config.setupFolder);
    util_AddBackslash(config.setupFolder);

    config.systemFolder[0] = 0;
    if (files.GetSystemDirectoryW(config.systemFolder, UTIL_TEXT_CAPACITY) == 0) {
        config.systemFolder[0] = 0;  // not known: nothing is placed there or deleted from there
    }
    config.systemFolder[UTIL_TEXT_CAPACITY - 1] = 0;
    util_AddBackslash(config.systemFolder);

    bool ok = true;
    char16_t programFiles[UTIL_TEXT_CAPACITY] = {};
    const bool known = plat::shell().SHGetFolderPathW(nullptr, plat::CSIDL_PROGRAM_FILES, nullptr,
                                                      plat::SHGFP_TYPE_CURRENT, programFiles) == plat::S_OK;
    programFiles[UTIL_TEXT_CAPACITY - 1] = 0;
    const bool fits = util_FormatString(config.installFolder, UTIL_TEXT_CAPACITY, u"%s\\%s\\", programFiles,
                                        INSTALL_FOLDER_NAME) == UTIL_S_OK;
    // Without the program-files folder the path would be taken relative to the current drive: no folder
    // is created there.
    if (known && fits && !util_FolderExists(config.installFolder)) {
        util_CreateFolderPath(config.installFolder, false);
    }
    if (!known || !fits || !util_FolderExists(config.installFolder)) {
        install_ShowMessageF(kErrorCaption, u"Cannot create folder %s", config.installFolder);
        ok = false;
    }

    if (util_Length(config.driverFolder) <= 3) {
        install_ShowMessage(
            u"Unable to get printer driver directory, this may be caused by that the printer spool service "
            u"is "
            u"stopped.",
            kErrorCaption);
        ok = false;
    }
    return ok;
}

// Asks with the extended structure first and with the basic one when that is refused. Windows
// tells the two apart by dwOSVersionInfoSize, so it must be set before the call.
OsKind install_GetOsKind() {
    plat::OSVERSIONINFOEXW extended{};
    extended.dwOSVersionInfoSize = sizeof extended;
    plat::OSVERSIONINFOW basic{};
    basic.dwOSVersionInfoSize = sizeof basic;
    uint32_t platformId = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
    if (plat::sys().GetVersionExW(reinterpret_cast<plat::OSVERSIONINFOW*>(&extended))) {
        platformId = extended.dwPlatformId;
        major = extended.dwMajorVersion;
        minor = extended.dwMinorVersion;
    } else if (plat::sys().GetVersionExW(&basic)) {
        platformId = basic.dwPlatformId;
        major = basic.dwMajorVersion;
        minor = basic.dwMinorVersion;
    } else {
        return OSKIND_OTHER;
    }
    if (platformId != plat::VER_PLATFORM_WIN32_NT || major != 5) {
        return OSKIND_OTHER;
    }
    // Version 5.0 is Windows 2000, 5.1 is XP and 5.2 is Server 2003. The 64-bit XP also reports
    // 5.2, which changes nothing in install_CopyAllFiles, as it uses one list for both.
    switch (minor) {
        case 0:
            return OSKIND_WIN2000;
        case 1:
            return OSKIND_WINXP;
        case 2:
            return OSKIND_WIN2003;
        default:
            return OSKIND_OTHER;
    }
}

bool install_CopyAllFiles() {
    // The GPD files come first, so a failure there stops the installation before any listed file
    // is copied.
    if (!install_GenerateGpdFiles()) {
        return false;
    }
    if (!PlaceList(install_ProgramFiles, INSTALL_PROGRAM_FILE_COUNT)) {
        return false;
    }
    const OsKind kind = install_GetOsKind();
    // OSKIND_OTHER falls to the Windows 2000 list, so a system that reports version 6.0 gets it
    // too.
    const InstallFileEntry* drivers =
        kind == OSKIND_WIN2003 || kind == OSKIND_WINXP ? install_DriverFilesXp : install_DriverFiles2000;
    if (!PlaceList(drivers, INSTALL_DRIVER_FILE_COUNT)) {
        return false;
    }
    return PlaceList(install_MonitorFiles, INSTALL_MONITOR_FILE_COUNT);
}

bool install_PlaceFile(const InstallFileEntry& entry) {
    char16_t source[UTIL_TEXT_CAPACITY];
    const bool sourceFits = JoinPath(source, setup_Config.setupFolder, entry.source);
    // A path that does not fit is handled like a missing loose file. The package then has to
    // supply the file, and when it cannot, even an optional entry fails, because entry.required is
    // looked at only after a copy.
    if (!sourceFits || !util_FileExists(source)) {
        if (!install_ExtractFile(entry)) {
            install_ShowMessageF(kCancelledCaption, u"File %s is missing", source);
            return false;
        }
        return true;
    }
    const char16_t* folder = DestinationFolder(entry.destination);
    if (folder == nullptr) {
        install_ShowMessageF(kCancelledCaption, u"Don't know where to copy file %s", source);
        return false;
    }
    char16_t target[UTIL_TEXT_CAPACITY];
    bool copied = false;
    if (JoinPath(target, folder, TargetName(entry))) {
        MakeNormal(target);
        // The pause follows every failed attempt, the sixth too, so a target that stays locked
        // holds the installer for at least 6 x 1000 ms = 6 seconds.
        for (int attempt = 1; attempt <= INSTALL_COPY_ATTEMPTS && !copied; ++attempt) {
            copied = plat::files().CopyFileW(source, target, false);
            if (!copied) {
                plat::clock().Sleep(INSTALL_COPY_RETRY_MS);
            }
        }
    }
    // A failed copy of an optional entry, or a target path that does not fit, is passed over and
    // counts as placed.
    if (!copied && entry.required == FILE_REQUIRED) {
        install_ShowMessageF(
            kCancelledCaption,
            u"Cannot copy file to %s,  it is being used by Windows, you may need to close all "
            u"applications and/or restart Windows, then try the setup again!",
            target);
        return false;
    }
    return true;
}

bool install_ExtractFile(const InstallFileEntry& entry) {
    const char16_t* folder = DestinationFolder(entry.destination);
    if (folder == nullptr) {
        install_ShowMessageF(kCancelledCaption, u"Don't know where to copy file %s", entry.source);
        return false;
    }
    char16_t target[UTIL_TEXT_CAPACITY];
    char16_t package[UTIL_TEXT_CAPACITY];
    // Gives no message here; install_PlaceFile reports every false from this function as a missing
    // file.
    if (!JoinPath(target, folder, TargetName(entry)) ||
        !JoinPath(package, setup_Config.setupFolder, INSTALL_PACKAGE_NAME)) {
        return false;
    }
    MakeNormal(target);
    return install_ExtractMember(package, entry.source, target);
}

bool install_ExtractMember(const char16_t* packagePath, const char16_t* memberName, const char16_t* target) {
    if (packagePath == nullptr || memberName == nullptr || target == nullptr ||
        !util_FileExists(packagePath)) {
        return false;
    }
    size_t size = 0;
    const InstallBuffer image = ReadPackage(packagePath, &size);
    if (image == nullptr || install_PackageReadU32(image.get()) != INSTALL_PACKAGE_MAGIC) {
        return false;
    }
    // A directory that claims more slots than it has is not a package of ours.
    const uint32_t count = install_PackageReadU32(image.get() + INSTALL_PACKAGE_COUNT_OFFSET);
    if (count > INSTALL_PACKAGE_SLOTS) {
        return false;
    }
    const char16_t* wanted = util_FileNamePart(memberName);
    char16_t name[INSTALL_PACKAGE_NAME_CHARS + 1];
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* slot = image.get() + INSTALL_PACKAGE_DIRECTORY_OFFSET + i * INSTALL_PACKAGE_SLOT_SIZE;
        SlotName(slot, name);
        if (plat::text().lstrcmpiW(wanted, name) != 0) {
            continue;
        }
        const uint64_t offset = install_PackageReadU32(slot + INSTALL_PACKAGE_SLOT_OFFSET_FIELD);
        const uint64_t length = install_PackageReadU32(slot + INSTALL_PACKAGE_SLOT_LENGTH_FIELD);
        // The member must lie wholly within the file: its data is never taken from outside the image.
        if (offset > size || length > size - offset) {
            return false;
        }
        return install_WriteWholeFile(target, image.get() + offset, length);
    }
    return false;
}

bool install_RemoveTempFile(const InstallFileEntry& entry) {
    // The shortest source names in the lists, such as u2h, have three characters. A row with a
    // shorter name is skipped and counts as done.
    if (util_Length(entry.source) <= 2) {
        return true;
    }
    const char16_t* folder = DestinationFolder(entry.destination);
    // install_PlaceFile stored driver files under their target name, so the row of u2drv.dll is
    // looked for as unidrv.dll in the driver folder.
    const char16_t* name = entry.destination == DEST_DRIVER_FOLDER ? TargetName(entry) : entry.source;
    char16_t path[UTIL_TEXT_CAPACITY];
    // Without its folder the name would be taken relative to the current folder: nothing is deleted then.
    if (folder == nullptr || folder[0] == 0 || !JoinPath(path, folder, name)) {
        return true;
    }
    if (Exists(path)) {
        plat::files().SetFileAttributesW(path, plat::FILE_ATTRIBUTE_NORMAL);
        plat::files().DeleteFileW(path);
    }
    return true;
}

bool install_DeletePlacedFile(const InstallFileEntry& entry) {
    if (util_Length(entry.source) <= 2) {
        return true;
    }
    const char16_t* folder = DestinationFolder(entry.destination);
    char16_t path[UTIL_TEXT_CAPACITY];
    if (folder == nullptr || folder[0] == 0) {
        // Without its folder (the system did not tell it) the file cannot be found, nor deleted.
        if (entry.required == FILE_REQUIRED) {
            install_ShowMessageF(
                kErrorCaption,
                u"Cannot delete file %s,  it is being used by Windows, you may need to close all "
                u"applications and/or restart Windows, then try again!",
                entry.source);
            return false;
        }
        return true;
    }
    bool fits = false;
    if (entry.destination == DEST_DRIVER_FOLDER) {
        char16_t versionFolder[UTIL_TEXT_CAPACITY];
        fits = util_FormatString(versionFolder, UTIL_TEXT_CAPACITY, u"%s3\\", folder) == UTIL_S_OK &&
               JoinPath(path, versionFolder, entry.source);
    } else {
        fits = JoinPath(path, folder, entry.source);
    }
    if (!fits) {
        return true;
    }
    // The deletion itself tells whether the file is there: a look beforehand that fails would pass over
    // a file that stays.
    plat::files().SetFileAttributesW(path, plat::FILE_ATTRIBUTE_NORMAL);
    if (plat::files().DeleteFileW(path)) {
        return true;
    }
    const uint32_t error = plat::GetLastError();
    if (error == plat::ERROR_FILE_NOT_FOUND || error == plat::ERROR_PATH_NOT_FOUND) {
        return true;
    }
    if (entry.required == FILE_REQUIRED) {
        install_ShowMessageF(
            kErrorCaption,
            u"Cannot delete file %s,  it is being used by Windows, you may need to close all "
            u"applications and/or restart Windows, then try again!",
            path);
        return false;
    }
    return true;
}

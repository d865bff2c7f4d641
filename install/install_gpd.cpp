#include "install/install_gpd.h"

#include <cstring>

#include "common/util_path.h"
#include "common/util_search.h"
#include "common/util_text.h"
#include "install/install_buffer.h"
#include "install/install_file_io.h"
#include "install/install_spooler.h"
#include "install/install_ui.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "setup/setup_config.h"

namespace {

constexpr char16_t kCancelledCaption[] = u"Setup cancelled";
constexpr char16_t kTemplateName[] = u"template.gpd";
constexpr char16_t kPrefix[] = u"dorvo";
constexpr int kNumberReadLimit = 999999999;
// Templates larger than this are not taken into memory: their buffer would not fit a 32-bit size.
constexpr uint32_t kLargestTemplate = 0x7FFFFFFF - INSTALL_GPD_ROOM;

struct DpiPair {
    int32_t x;
    int32_t y;
};
constexpr DpiPair kDpiOptions[] = {{600, 600}, {300, 300}, {200, 200}, {150, 150},
                                   {120, 120}, {200, 100}, {100, 100}};

// folder followed by name, into path (260); false when it does not fit.
bool JoinPath(char16_t* path, const char16_t* folder, const char16_t* name) {
    return util_CopyString(path, UTIL_TEXT_CAPACITY, folder) == UTIL_S_OK &&
           util_AppendString(path, UTIL_TEXT_CAPACITY, name) == UTIL_S_OK;
}

// The path of "dorvo" n extension in the version-3 folder.
bool NumberedFile(char16_t* path, const char16_t* versionFolder, int n, const char16_t* extension) {
    return util_FormatString(path, UTIL_TEXT_CAPACITY, u"%s%s%d%s", versionFolder, kPrefix, n, extension) ==
           UTIL_S_OK;
}

// The name converted to the ANSI code page, without its terminator; its length in *length.
void ToAnsi(const char16_t* wide, char* narrow, size_t* length) {
    // The length -1 makes the count include the terminator, so dorvo12.gpd gives 12 and a length
    // of 11. A failed conversion gives 0 and leaves an empty string.
    const int written = plat::text().WideCharToMultiByte(plat::CP_ACP, 0, wide, -1, narrow,
                                                         UTIL_TEXT_CAPACITY, nullptr, nullptr);
    *length = written > 0 ? static_cast<size_t>(written - 1) : 0;
    narrow[*length] = 0;
}

// Replaces the first occurrence of the placeholder; the buffer's capacity bounds every replacement.
void Replace(uint8_t* buffer, size_t* length, size_t capacity, const char* placeholder, const char* value,
             size_t valueLength) {
    util_ReplaceBytes(reinterpret_cast<char*>(buffer), length, capacity, placeholder,
                      std::strlen(placeholder), value, valueLength);
}

// Reads the template into a fresh buffer of its size (or the default size) plus the room for the
// replacements. Null after a message when no buffer can be had, or when the template cannot be opened or
// read to its end (a file in use, a disk error): a description made from a part of it would be installed
// as a whole one. *length is the bytes read.
InstallBuffer ReadTemplate(const char16_t* path, size_t* capacity, size_t* length) {
    *length = 0;
    plat::Files& files = plat::files();
    const plat::Handle file =
        files.CreateFileW(path, plat::GENERIC_READ, 0, plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    if (file == plat::kInvalidHandle) {
        install_ShowMessage(u"Unable to read template GPD file", kCancelledCaption);
        return nullptr;
    }
    uint32_t high = 0;
    plat::SetLastError(plat::ERROR_SUCCESS);  // a size whose low half is all ones is no failure
    uint32_t size = files.GetFileSize(file, &high);
    if (size == plat::INVALID_FILE_SIZE && plat::GetLastError() != plat::ERROR_SUCCESS) {
        files.CloseHandle(file);
        install_ShowMessage(u"Unable to read template GPD file", kCancelledCaption);
        return nullptr;
    }
    if (high != 0) {
        size = plat::INVALID_FILE_SIZE;
    }
    if (size <= INSTALL_GPD_SMALL_TEMPLATE) {
        size = INSTALL_GPD_DEFAULT_SIZE;
    }
    InstallBuffer buffer;
    if (size <= kLargestTemplate) {
        *capacity = size_t{size} + INSTALL_GPD_ROOM;
        buffer = install_AllocZeroed(*capacity);
    }
    if (buffer == nullptr) {
        files.CloseHandle(file);
        install_ShowMessage(u"Unable to allocate memory to read template GPD file", kCancelledCaption);
        return nullptr;
    }
    // Only what the file holds is taken: a short template leaves the rest of the buffer unwritten.
    bool failed = false;
    *length = install_ReadInto(file, buffer.get(), size, &failed);
    files.CloseHandle(file);
    if (failed) {
        install_ShowMessage(u"Unable to read template GPD file", kCancelledCaption);
        return nullptr;
    }
    return buffer;
}

}  // namespace

bool install_VersionFolder(char16_t* folder) {
    if (!install_DriverDirectory(folder)) {
        return false;
    }
    if (util_AppendString(folder, UTIL_TEXT_CAPACITY, u"\\3\\") != UTIL_S_OK) {
        // The folder is emptied when the suffix does not fit, so that no caller goes on with a
        // path that lacks it.
        folder[0] = 0;
        return false;
    }
    return true;
}

bool install_GpdNumberOfDataFile(const char16_t* dataFile, int* number) {
    char16_t name[UTIL_TEXT_CAPACITY] = {};
    util_CopyString(name, UTIL_TEXT_CAPACITY, util_FileNamePart(dataFile));
    // The extension goes first, as a digit in it could otherwise be taken for the number.
    util_StripExtension(name);
    const char16_t* at = name;
    // The first run of digits counts: dorvo12.gpd gives 12, and a name without a digit gives false
    // with *number untouched.
    while (*at != 0 && !(*at >= u'0' && *at <= u'9')) {
        ++at;
    }
    if (*at == 0) {
        return false;
    }
    int value = 0;
    for (; *at >= u'0' && *at <= u'9'; ++at) {
        // Stops growing instead of overflowing: (999999999 - 9) / 10 is 99999999, so a larger
        // value goes to the limit and stays there, while 99999999 followed by a 9 still gives
        // exactly 999999999.
        value = value > (kNumberReadLimit - 9) / 10 ? kNumberReadLimit : value * 10 + (*at - u'0');
    }
    *number = value;
    return true;
}

int install_DpiOption(int32_t x, int32_t y) {
    for (int i = 0; i < static_cast<int>(sizeof kDpiOptions / sizeof kDpiOptions[0]); ++i) {
        if (kDpiOptions[i].x == x && kDpiOptions[i].y == y) {
            // 600 x 600 and 200 x 100 share the value 1 with 300 x 300; the others give their
            // position in the list. For example 150 x 150 gives 3, which install_GenerateGpdFiles
            // writes as Option4, and an unlisted pair gives -1 and so Option0.
            return i == 0 || i == 5 ? 1 : i;
        }
    }
    return -1;
}

int install_FirstFreeGpdNumber(int start) {
    if (start >= INSTALL_ALL_GPD_NUMBERS_TAKEN || start < INSTALL_FIRST_GPD_NUMBER) {
        start = INSTALL_FIRST_GPD_NUMBER;
    }
    char16_t folder[UTIL_TEXT_CAPACITY];
    if (!install_VersionFolder(folder)) {
        // Without the spooler's folder no file can be seen: nothing is taken.
        return start;
    }
    char16_t path[UTIL_TEXT_CAPACITY];
    for (int n = start; n < INSTALL_ALL_GPD_NUMBERS_TAKEN; ++n) {
        if (NumberedFile(path, folder, n, u".gpd") && !util_FileExists(path)) {
            return n;
        }
    }
    // Reached when no number from start upwards is free; numbers below start are not tried.
    return INSTALL_ALL_GPD_NUMBERS_TAKEN;
}

int install_ChooseGpdNumber(int start, const char16_t* printerName) {
    char16_t dataFile[UTIL_TEXT_CAPACITY] = {};
    // An installed printer of ours keeps its GPD number, so installing it again uses the same file
    // name; start matters only for other printers.
    if (install_IsOurPrinter(printerName, dataFile)) {
        int number = 0;
        return install_GpdNumberOfDataFile(dataFile, &number) ? number : INSTALL_GPD_NUMBER_WITHOUT_DIGIT;
    }
    return install_FirstFreeGpdNumber(start);
}

bool install_GenerateGpdFiles() {
    SetupConfig& config = setup_Config;
    int next = INSTALL_FIRST_GPD_NUMBER;
    for (PrinterEntry& row : config.printers) {
        if (row.install == 0 || row.printerName[0] == 0) {
            continue;
        }
        const int number = install_ChooseGpdNumber(next, row.printerName);
        next = number;
        util_FormatString(row.gpdFile, UTIL_TEXT_CAPACITY, u"%s%d.gpd", kPrefix, number);
        util_FormatString(row.driverName, UTIL_TEXT_CAPACITY, u"%s%d", kPrefix, number);

        char16_t templatePath[UTIL_TEXT_CAPACITY];
        if (!JoinPath(templatePath, config.setupFolder, kTemplateName) || !util_FileExists(templatePath)) {
            install_ShowMessage(u"Unable to find template GPD file", kCancelledCaption);
            return false;
        }
        size_t capacity = 0;
        size_t length = 0;
        const InstallBuffer buffer = ReadTemplate(templatePath, &capacity, &length);
        if (buffer == nullptr) {
            return false;
        }

        char gpdFile[UTIL_TEXT_CAPACITY];
        char modelName[UTIL_TEXT_CAPACITY];
        size_t gpdFileLength = 0;
        size_t modelNameLength = 0;
        ToAnsi(row.gpdFile, gpdFile, &gpdFileLength);
        ToAnsi(row.driverName, modelName, &modelNameLength);
        char option[32];
        util_FormatStringA(option, sizeof option, "Option%d", install_DpiOption(row.dpiX, row.dpiY) + 1);
        const char* colorMode = row.color != 0 ? "24bpp" : "Mono";

        Replace(buffer.get(), &length, capacity, "[%gpdfile]", gpdFile, gpdFileLength);
        Replace(buffer.get(), &length, capacity, "[%modelname]", modelName, modelNameLength);
        Replace(buffer.get(), &length, capacity, "[%customdpi]", option, std::strlen(option));
        Replace(buffer.get(), &length, capacity, "[%customcolor]", colorMode, std::strlen(colorMode));

        char16_t target[UTIL_TEXT_CAPACITY];
        const bool targetFits = JoinPath(target, config.driverFolder, row.gpdFile);
        const bool written = targetFits && install_WriteWholeFile(target, buffer.get(), length);
        next = number + 1;
        if (!written || !util_FileExists(target)) {
            install_ShowMessage(u"Unable to copy GPD file", kCancelledCaption);
            return false;
        }
    }
    return true;
}

bool install_DeleteUnusedGpdFiles() {
    InstallPrinterList list;
    // Without the list every number would look unused and the files of installed printers would be
    // deleted, so nothing is touched.
    if (!install_ListPrinters(&list)) {
        return false;
    }
    bool used[INSTALL_ALL_GPD_NUMBERS_TAKEN] = {};
    for (uint32_t i = 0; i < list.count(); ++i) {
        const plat::PRINTER_INFO_2W info = list.at(i);
        char16_t dataFile[UTIL_TEXT_CAPACITY] = {};
        int number = 0;
        // A data file name can hold a number beyond the range, so it must be below the size of
        // used before it serves as an index. It cannot be negative, as install_GpdNumberOfDataFile
        // reads digits only.
        if (info.pPrinterName != nullptr && install_IsOurPrinter(info.pPrinterName, dataFile) &&
            install_GpdNumberOfDataFile(dataFile, &number) && number < INSTALL_ALL_GPD_NUMBERS_TAKEN) {
            used[number] = true;
        }
    }
    char16_t folder[UTIL_TEXT_CAPACITY];
    if (!install_VersionFolder(folder)) {
        return false;
    }
    char16_t path[UTIL_TEXT_CAPACITY];
    for (int n = INSTALL_FIRST_GPD_NUMBER; n < INSTALL_ALL_GPD_NUMBERS_TAKEN; ++n) {
        if (!used[n] && NumberedFile(path, folder, n, u".gpd") && util_FileExists(path)) {
            plat::files().DeleteFileW(path);
        }
    }
    return true;
}

bool install_DeleteAllGpdFiles() {
    char16_t folder[UTIL_TEXT_CAPACITY];
    if (!install_VersionFolder(folder)) {
        // Without the spooler's folder there is nothing to delete, which counts as success here
        // but not in install_DeleteUnusedGpdFiles.
        return true;
    }
    char16_t path[UTIL_TEXT_CAPACITY];
    for (int n = INSTALL_FIRST_GPD_NUMBER; n < INSTALL_ALL_GPD_NUMBERS_TAKEN; ++n) {
        for (const char16_t* extension : {u".gpd", u".bud"}) {
            if (NumberedFile(path, folder, n, extension) && util_FileExists(path)) {
                // DeleteFileW refuses a read-only file, so the attribute is cleared first; whether
                // the deletion worked is not reported.
                plat::files().SetFileAttributesW(path, plat::FILE_ATTRIBUTE_NORMAL);
                plat::files().DeleteFileW(path);
            }
        }
    }
    return true;
}

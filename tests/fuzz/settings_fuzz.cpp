// The settings store's readers and writers of one printer instance's files: the first byte of an input
// chooses the file (the eight INI files, "hfolder.bin", "hbase.bin"), the rest is its content, of any
// length. The file is read over the defaults, written back and read again.
//
// What must hold: every text of the record ends within its buffer, the history lists close where their
// entries end (within 400 characters) with nothing behind them, and what was read is what a rewrite
// stores: after one rewrite (which rounds the real numbers to two decimals) the values no longer change,
// and a history list reads back at once as it was written.
#include <cstdint>
#include <string>

#include "common/util_multistring.h"
#include "settings/settings_ini.h"
#include "settings/settings_record.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr SettingsFile kFiles[] = {
    SettingsFile::kSave,     SettingsFile::kImage, SettingsFile::kGeneral,  SettingsFile::kApplication,
    SettingsFile::kDocuname, SettingsFile::kText,  SettingsFile::kAdvImage, SettingsFile::kPaper,
    SettingsFile::kFolderHistory, SettingsFile::kBaseHistory,
};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

const PrinterSettings& Defaults() {
    static const PrinterSettings defaults = [] {
        PrinterSettings record;
        settings_SetDefaults(record);
        return record;
    }();
    return defaults;
}

template <size_t N>
void CheckTerminated(const char16_t (&text)[N], const char* field) {
    bool terminated = false;
    for (size_t i = 0; i < N && !terminated; ++i) {
        terminated = text[i] == 0;
    }
    FUZZ_CHECK(terminated, std::string(field) + " does not end within its buffer");
}

// The list's entries end within its capacity, its closing empty entry follows them, and nothing but
// terminators lies behind it up to the end of the capacity and its closing pair.
void CheckList(const char16_t* list, const char* field, bool clearedBehind) {
    const size_t end = util_MultiStringLength(list, SETTINGS_HISTORY_CAPACITY);
    FUZZ_CHECK(end <= SETTINGS_HISTORY_CAPACITY && list[end] == 0,
               std::string(field) + " has an entry cut by the end of its 400 characters (ends at " +
                   std::to_string(end) + ")");
    for (size_t i = end; clearedBehind && i < SETTINGS_HISTORY_CAPACITY + 2; ++i) {
        FUZZ_CHECK(list[i] == 0, std::string(field) + " keeps characters behind its end at " + std::to_string(i));
    }
}

void CheckRecord(const PrinterSettings& record, SettingsFile file) {
    CheckTerminated(record.tiff_fax.software, "tiff-fax.software");
    CheckTerminated(record.application.name, "app.name");
    CheckTerminated(record.application.parameters, "app.parameters");
    CheckTerminated(record.docuname.unwantedstrings, "docuname.unwantedstrings");
    CheckTerminated(record.text.file, "text.file");
    CheckTerminated(record.save.folder, "save.folder");
    CheckTerminated(record.save.basefilename, "save.basefilename");
    CheckList(record.save.folder, "save.folder", file == SettingsFile::kFolderHistory);
    CheckList(record.save.basefilename, "save.basefilename", file == SettingsFile::kBaseHistory);
}

PrinterSettings Read(SettingsFile file, const std::u16string& path) {
    PrinterSettings record = Defaults();
    FUZZ_CHECK(settings_ReadFile(file, path.c_str(), record),
               "reading an existing " + fuzz::ToUtf8(settings_FileName(file)) + " failed");
    CheckRecord(record, file);
    return record;
}

void Write(SettingsFile file, const std::u16string& path, const PrinterSettings& record) {
    FUZZ_CHECK(settings_WriteFile(file, path.c_str(), record),
               "writing " + fuzz::ToUtf8(settings_FileName(file)) + " failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    fuzz::Machine();
    const SettingsFile file = kFiles[data[0] % kFileCount];
    const std::u16string path = std::u16string(u"C:\\fuzz\\settings\\") + settings_FileName(file);
    fuzz::HostWrite(path, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

    const PrinterSettings first = Read(file, path);
    Write(file, path, first);
    const PrinterSettings second = Read(file, path);
    const bool history = file == SettingsFile::kFolderHistory || file == SettingsFile::kBaseHistory;
    FUZZ_CHECK(!history || settings_SameFileValues(file, first, second), "a history list did not read back as written");
    Write(file, path, second);
    const PrinterSettings third = Read(file, path);
    FUZZ_CHECK(settings_SameFileValues(file, second, third),
               "values of " + fuzz::ToUtf8(settings_FileName(file)) + " change with every rewrite");
    return 0;
}

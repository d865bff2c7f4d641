#include "cfg/cfg_command.h"

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "cfg/cfg_keywords.h"
#include "cfg/cfg_output.h"
#include "common/util_path.h"
#include "common/util_printer.h"
#include "common/util_search.h"
#include "common/util_text.h"
#include "common/util_trace.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "settings/settings_files.h"
#include "settings/settings_ini.h"

bool cfg_Quiet = false;
char16_t cfg_PrinterName[CFG_TEXT_CAPACITY] = {};
PrinterSettings cfg_Settings = {};

namespace {

constexpr char16_t kLastPrinterFile[] = u"dorvocfg.ini";
constexpr char16_t kLastPrinterSection[] = u"configure";
constexpr char16_t kLastPrinterKey[] = u"printername";

void Message(const char* text) {
    if (!cfg_Quiet) {
        cfg_PrintLineA(text);
    }
}

void MessageW(const char16_t* format, const char16_t* text) {
    if (!cfg_Quiet) {
        cfg_PrintFormatW(format, text);
    }
}

// A quote becomes a space instead of being removed, so the words on both sides of it stay apart.
void ReplaceQuotesBySpaces(char16_t* text) {
    for (; *text != 0; ++text) {
        if (*text == u'"') {
            *text = u' ';
        }
    }
}

void Terminate(char16_t* text, size_t at) {
    text[at] = 0;
}

bool HasLineBreak(const char16_t* text) {
    return std::u16string_view(text).find_first_of(u"\r\n") != std::u16string_view::npos;
}

// True when the pair can be applied: a keyword that changes cfg_Settings needs a settings folder that
// holds every file (else nothing would be stored, or only a part). Says why not unless quiet.
bool SettingsCanBeStored(const char16_t* keyword) {
    const KeywordEntry* entry = cfg_FindKeyword(keyword);
    // An unknown keyword passes too, because cfg_ApplyKeyword is the one that reports it later in
    // the run.
    if (entry == nullptr || cfg_IsPageSetting(*entry)) {
        return true;  // nothing of the settings files changes
    }
    char16_t folder[UTIL_TEXT_CAPACITY];
    const SettingsFolderStatus status = settings_SettingsFolder(cfg_PrinterName, folder);
    if (status == SettingsFolderStatus::kUsable) {
        return true;
    }
    if (!cfg_Quiet) {
        cfg_PrintNoSettingsFolder(status, cfg_PrinterName);
    }
    return false;
}

}  // namespace

// The boundaries between arguments are lost here, so a printer name with spaces works with or
// without quotes: the arguments My, Printer and image.qfactor=80 give " My Printer
// image.qfactor=80", whose leading space cfg_Run trims.
void cfg_JoinArguments(int count, const char16_t* const* arguments, char16_t* commandText) {
    commandText[0] = 0;
    for (int i = 1; i < count; ++i) {
        util_AppendString(commandText, CFG_TEXT_CAPACITY, u" ");
        util_AppendString(commandText, CFG_TEXT_CAPACITY, arguments[i]);
    }
}

bool cfg_TakeOption(char16_t* text, const char16_t* option) {
    if (util_FindNoCase(text, option) == nullptr) {
        return false;
    }
    util_ReplaceAllNoCase(text, option, u"", CFG_TEXT_CAPACITY);
    return true;
}

// Works backwards from the end of the text. "My Printer image.qfactor=80" has its "=" at index 24,
// its dot at 16 and the space before the keyword at 10, which gives the value "80", the keyword
// "image.qfactor" and the remaining text "My Printer".
bool cfg_SplitKeyValue(char16_t* text, char16_t* keyword, char16_t* value) {
    keyword[0] = 0;
    value[0] = 0;
    const size_t length = util_Length(text);
    // The shortest text that goes on has four characters, as "a.b=" does. The test also keeps
    // length - 1 from wrapping around on an empty text.
    if (length <= 3) {
        return false;
    }
    // The last "=", the first character never examined.
    size_t equals = length - 1;
    while (equals > 0 && text[equals] != u'=') {
        --equals;
    }
    if (equals == 0) {
        return false;
    }
    // An empty value is allowed: "save.folder=" still counts as a pair.
    util_CopyString(value, CFG_TEXT_CAPACITY, text + equals + 1);
    util_TrimSpaces(value);
    Terminate(text, equals);
    if (equals == 1) {
        return false;
    }
    // The last dot is enough to find the word: in "printer.8.dmColor" the walk back to a space
    // passes the first dot, so the keyword stays whole. Spaces between the keyword and the "=" do
    // no harm, as the keyword is trimmed.
    size_t dot = equals - 1;
    while (dot > 0 && text[dot] != u'.') {
        --dot;
    }
    if (dot == 0) {
        return false;
    }
    // The keyword is the word that holds the dot: it starts at the nearest space before it.
    size_t start = dot;
    while (start > 0 && text[start] != u' ') {
        --start;
    }
    // The keyword must be copied before the text is cut at its start, or there would be nothing
    // left to copy. With no printer name in front, start is 0 and the text ends up empty.
    util_CopyString(keyword, CFG_TEXT_CAPACITY, text + start);
    util_TrimSpaces(keyword);
    Terminate(text, start);
    util_TrimSpaces(text);
    return true;
}

bool cfg_IsOurPrinter(const char16_t* name) {
    return cfg_PrinterOwnership(name) == CfgOwnership::kOurs;
}

CfgOwnership cfg_PrinterOwnership(const char16_t* name) {
    if (name == nullptr || name[0] == 0) {
        return CfgOwnership::kNotOurs;
    }
    PrinterHandle printer(name);
    if (printer.get() == nullptr) {
        return plat::GetLastError() == plat::ERROR_INVALID_PRINTER_NAME ? CfgOwnership::kNotOurs
                                                                        : CfgOwnership::kUnknown;
    }
    uint32_t needed = 0;
    plat::spooler().GetPrinterDriverW(printer.get(), nullptr, 3, nullptr, 0, &needed);
    if (needed < sizeof(plat::DRIVER_INFO_3W)) {
        return CfgOwnership::kUnknown;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[needed]());
    if (buffer == nullptr ||
        !plat::spooler().GetPrinterDriverW(printer.get(), nullptr, 3, buffer.get(), needed, &needed)) {
        return CfgOwnership::kUnknown;
    }
    plat::DRIVER_INFO_3W info;
    std::memcpy(&info, buffer.get(), sizeof(info));
    return info.pDataFile != nullptr &&
                   util_FindNoCase(util_FileNamePart(info.pDataFile), u"dorvo") != nullptr
               ? CfgOwnership::kOurs
               : CfgOwnership::kNotOurs;
}

CfgPrinterList cfg_EnumPrinters(uint32_t spare, std::unique_ptr<uint8_t[]>* buffer, uint32_t* size,
                                uint32_t* returned) {
    constexpr uint32_t kFlags = plat::PRINTER_ENUM_LOCAL | plat::PRINTER_ENUM_CONNECTIONS;
    constexpr int kAttempts = 3;
    uint32_t needed = 0;
    *returned = 0;
    plat::spooler().EnumPrintersW(kFlags, nullptr, 2, nullptr, 0, &needed, returned);
    for (int attempt = 1;; ++attempt) {
        *size = 0;
        buffer->reset(needed <= 0xFFFFFFFFu - spare ? new (std::nothrow) uint8_t[size_t{needed} + spare]()
                                                    : nullptr);
        if (*buffer == nullptr) {
            return CfgPrinterList::kNoMemory;
        }
        *size = needed + spare;
        *returned = 0;
        uint32_t told = 0;
        if (plat::spooler().EnumPrintersW(kFlags, nullptr, 2, buffer->get(), *size, &told, returned)) {
            return CfgPrinterList::kListed;
        }
        if (plat::GetLastError() != plat::ERROR_INSUFFICIENT_BUFFER || told <= *size ||
            attempt == kAttempts) {
            *returned = 0;
            return CfgPrinterList::kFailed;
        }
        needed = told;
    }
}

bool cfg_PrinterExists(const char16_t* name) {
    if (name == nullptr || name[0] == 0) {
        return false;
    }
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t size = 0;
    uint32_t returned = 0;
    if (cfg_EnumPrinters(0, &buffer, &size, &returned) != CfgPrinterList::kListed) {
        return false;
    }
    for (uint32_t i = 0; i < returned && (i + 1) * sizeof(plat::PRINTER_INFO_2W) <= size; ++i) {
        plat::PRINTER_INFO_2W info;
        std::memcpy(&info, buffer.get() + i * sizeof(info), sizeof(info));
        if (info.pPrinterName != nullptr && plat::text().lstrcmpiW(info.pPrinterName, name) == 0) {
            return true;
        }
    }
    return false;
}

void cfg_LoadLastPrinter(char16_t* name) {
    // Emptied first, so that the caller sees no printer when the path cannot be built;
    // cfg_IsOurPrinter refuses an empty name.
    name[0] = 0;
    char16_t path[UTIL_TEXT_CAPACITY];
    if (!settings_UserProductFilePath(kLastPrinterFile, path)) {
        return;
    }
    plat::profile().GetPrivateProfileStringW(kLastPrinterSection, kLastPrinterKey, u"", name,
                                             CFG_TEXT_CAPACITY, path);
}

void cfg_SaveLastPrinter(const char16_t* name) {
    char16_t path[UTIL_TEXT_CAPACITY];
    if (!settings_UserProductFilePath(kLastPrinterFile, path)) {
        util_Trace("dorvocfg: no folder for the last-used printer file");
        return;
    }
    // Through the settings store's writer: a new file takes any printer name (UTF-16).
    settings_IniWriteString(path, kLastPrinterSection, kLastPrinterKey, name);
}

int cfg_Run(const std::vector<std::u16string>& args) {
    cfg_Quiet = false;
    cfg_PrinterName[0] = 0;
    std::memset(&cfg_Settings, 0, sizeof(cfg_Settings));

    if (args.size() <= 1) {
        cfg_PrintUsage();
        return CFG_EXIT_OTHER;
    }

    std::vector<const char16_t*> arguments;
    for (const std::u16string& arg : args) {
        arguments.push_back(arg.c_str());
    }
    char16_t command[CFG_TEXT_CAPACITY];
    cfg_JoinArguments(static_cast<int>(arguments.size()), arguments.data(), command);
    ReplaceQuotesBySpaces(command);
    util_TrimSpaces(command);

    // These end the run: they are looked for, never taken out.
    if (util_FindNoCase(command, u"-help") != nullptr) {
        cfg_PrintUsage();
        return CFG_EXIT_OTHER;
    }
    if (util_FindNoCase(command, u"-examples") != nullptr) {
        cfg_PrintExamples();
        return CFG_EXIT_OTHER;
    }
    if (util_FindNoCase(command, u"-listprinters") != nullptr) {
        cfg_ListPrinters();
        return CFG_EXIT_OTHER;
    }

    const bool show = cfg_TakeOption(command, u"-show");
    cfg_Quiet = cfg_TakeOption(command, u"-silent");
    const bool setDefault = cfg_TakeOption(command, u"-setdefault");
    util_TrimSpaces(command);

    char16_t keyword[CFG_TEXT_CAPACITY];
    char16_t value[CFG_TEXT_CAPACITY];
    const bool pair = cfg_SplitKeyValue(command, keyword, value);
    if (!setDefault && !show && !pair) {
        Message("Error, no key-value pair specified");
        return CFG_EXIT_OTHER;
    }
    util_CopyString(cfg_PrinterName, CFG_TEXT_CAPACITY, command);

    if (setDefault) {
        // Any installed printer will do, ours or not; the last-used printer stays as it is.
        if (!cfg_PrinterExists(cfg_PrinterName)) {
            return CFG_EXIT_DONE;
        }
        if (!plat::spooler().SetDefaultPrinterW(cfg_PrinterName)) {
            // Not reported as done when the spooler refused it.
            util_Trace("dorvocfg: SetDefaultPrinterW failed, error %d", plat::GetLastError());
            MessageW(u"Unable to set default printer: %s", cfg_PrinterName);
            return CFG_EXIT_OTHER;
        }
        MessageW(u"Set to default printer: %s", cfg_PrinterName);
        return CFG_EXIT_DONE;
    }

    // A line break would end the value's line in its INI file and make the rest lines of their own.
    if (!show && HasLineBreak(value)) {
        MessageW(u"Invalid value, line breaks are not allowed: key=%s", keyword);
        return CFG_EXIT_OTHER;
    }

    // A printer that cannot be told ours or not is no reason to take the one named last: the change
    // would go to another printer than the one named.
    const CfgOwnership named = cfg_PrinterOwnership(cfg_PrinterName);
    if (named == CfgOwnership::kUnknown) {
        util_Trace("dorvocfg: the printer cannot be told ours or not, error %d", plat::GetLastError());
        Message("Printer name invalid");
        return CFG_EXIT_OTHER;
    }
    if (named == CfgOwnership::kOurs) {
        // A printer whose settings cannot be stored is not remembered either: its refusal writes nothing,
        // and the next run without a name keeps the printer it had.
        char16_t folder[UTIL_TEXT_CAPACITY];
        if (settings_SettingsFolder(cfg_PrinterName, folder) == SettingsFolderStatus::kUsable) {
            cfg_SaveLastPrinter(cfg_PrinterName);
        }
    } else {
        cfg_LoadLastPrinter(cfg_PrinterName);
        if (!cfg_IsOurPrinter(cfg_PrinterName)) {
            Message("Printer name invalid");
            return CFG_EXIT_OTHER;
        }
        MessageW(u"printer name=%s", cfg_PrinterName);
    }

    if (show) {
        settings_LoadAll(cfg_PrinterName, cfg_Settings, nullptr);
        cfg_ShowSettings();
        return CFG_EXIT_OTHER;
    }
    if (!SettingsCanBeStored(keyword)) {
        return CFG_EXIT_OTHER;
    }
    settings_LoadAll(cfg_PrinterName, cfg_Settings, nullptr);
    const KeywordEntry* entry = cfg_FindKeyword(keyword);
    if (entry == nullptr || cfg_IsPageSetting(*entry)) {
        // The default page settings are the spooler's; the settings files are saved all the same.
        if (cfg_ApplyKeyword(keyword, value)) {
            settings_SaveAll(cfg_PrinterName, cfg_Settings);
        }
        return CFG_EXIT_DONE;
    }
    // A setting is reported as done only once it is stored.
    entry->handler(value);
    SettingsSaveFailure failure;
    if (!settings_SaveAll(cfg_PrinterName, cfg_Settings, &failure)) {
        util_Trace("dorvocfg: writing a settings file failed, error %u", failure.error);
        if (!cfg_Quiet) {
            cfg_PrintNotStored(cfg_PrinterName, failure);
        }
        return CFG_EXIT_OTHER;
    }
    cfg_PrintApplied(keyword, value);
    return CFG_EXIT_DONE;
}

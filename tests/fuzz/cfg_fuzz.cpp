// dorvocfg's command text and its keyword table: an input is a command line (arguments separated by line
// feeds, UTF-8), joined, stripped of its options and split as the program does; the pair it holds is then
// applied to a settings record of a printer of ours, quietly or not as "-silent" says.
//
// What must hold: the joined text is the arguments cut to 259 characters; an option is reported exactly
// when it occurs; a pair split off has a keyword with a "." and a value without "=", all ending within
// their buffers; applying prints one line (none when quiet), finds the row that the lookup finds, leaves the
// record's texts and history lists well formed, leaves the record alone for the page-setting keywords and
// unknown ones, and applying it a second time changes nothing more.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cfg/cfg_command.h"
#include "cfg/cfg_devmode.h"
#include "cfg/cfg_keywords.h"
#include "common/util_multistring.h"
#include "common/util_search.h"
#include "common/util_text.h"
#include "install/install_spooler.h"
#include "platform/sim/stand_in.h"
#include "settings/settings_record.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr char16_t kPrinter[] = u"Fuzz Printer";
constexpr size_t kMostArguments = 32;

// The printer of ours that the page-setting keywords change, added as setup adds it: the monitor's
// library and the driver's files (stand-ins) in place, then the monitor, the driver and the printer.
void AddOurPrinter() {
    fuzz::HostWrite(fuzz::Machine().SystemFolder() + u"\\" + INSTALL_MONITOR_LIBRARY,
                    plat::sim::MonitorStandInText({u"dorvoprint"}));
    for (const char16_t* file : {u"unidrv.dll", u"unidrvui.dll", u"unidrv.hlp", u"unires.dll", u"dorvo.ini",
                                 u"dorvoui.dll", u"dorvouni.dll", u"stdnames.gpd", u"dorvo1.gpd"}) {
        fuzz::HostWrite(fuzz::Machine().DriverFolder() + u"\\" + file,
                        plat::sim::StandInText(plat::sim::kDriverFileStandIn, {}));
    }
    FUZZ_CHECK(install_AddMonitor() && install_AddDriver(u"dorvo1", u"dorvo1.gpd") &&
                   install_AddPrinter(kPrinter, u"dorvo1"),
               "the printer cannot be added: " + fuzz::ToUtf8(fuzz::seen().lastMessage));
}

const PrinterSettings& Defaults() {
    static const PrinterSettings defaults = [] {
        AddOurPrinter();
        PrinterSettings record;
        settings_SetDefaults(record);
        return record;
    }();
    return defaults;
}

size_t TerminatedLength(const char16_t* text, size_t capacity, const std::string& what) {
    size_t length = 0;
    while (length < capacity && text[length] != 0) {
        ++length;
    }
    FUZZ_CHECK(length < capacity, what + " does not end within its buffer");
    return length;
}

std::string Show(const std::u16string& text) {
    return '"' + fuzz::ToUtf8(text) + '"';
}

bool StartsNoCase(const std::u16string& text, const char16_t* prefix) {
    const size_t length = util_Length(prefix);
    return text.size() >= length && plat::text().lstrcmpiW(text.substr(0, length).c_str(), prefix) == 0;
}

void CheckRecord(const PrinterSettings& record) {
    TerminatedLength(record.tiff_fax.software, SETTINGS_LONG_TEXT_BUFFER, "tiff-fax.software");
    TerminatedLength(record.docuname.unwantedstrings, SETTINGS_LONG_TEXT_BUFFER, "docuname.unwantedstrings");
    TerminatedLength(record.application.name, SETTINGS_TEXT_BUFFER, "app.name");
    TerminatedLength(record.application.parameters, SETTINGS_TEXT_BUFFER, "app.parameters");
    TerminatedLength(record.text.file, SETTINGS_TEXT_BUFFER, "text.file");
    for (const char16_t* list : {record.save.folder, record.save.basefilename}) {
        const size_t end = util_MultiStringLength(list, SETTINGS_HISTORY_CAPACITY);
        FUZZ_CHECK(list[end] == 0, "a history list has an entry cut by the end of its 400 characters");
    }
}

// Applies the pair to a fresh record of defaults; the record afterwards.
PrinterSettings Apply(const char16_t* keyword, const char16_t* value, bool quiet, bool* known) {
    cfg_Settings = Defaults();
    cfg_Quiet = quiet;
    util_CopyString(cfg_PrinterName, CFG_TEXT_CAPACITY, kPrinter);
    fuzz::ResetSeen();
    *known = cfg_ApplyKeyword(keyword, value);
    const std::u16string printed = fuzz::seen().console;
    if (quiet) {
        FUZZ_CHECK(printed.empty(), "a quiet run printed " + Show(printed));
    } else {
        const char16_t* start = *known ? u"Succeed: key=" : u"Unknown key-value pair: key=";
        FUZZ_CHECK(printed.size() >= 2 && printed.back() == u'\n' && printed.find(u'\n') == printed.size() - 1 &&
                       printed.compare(0, util_Length(start), start) == 0,
                   "applying printed " + Show(printed));
    }
    CheckRecord(cfg_Settings);
    return cfg_Settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Machine();
    const PrinterSettings& defaults = Defaults();

    // The arguments, the program's name first.
    std::vector<std::u16string> arguments = {u"dorvocfg.exe"};
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at <= input.size() && arguments.size() < kMostArguments;) {
        size_t end = input.find('\n', at);
        end = end == std::string_view::npos ? input.size() : end;
        arguments.push_back(fuzz::FromUtf8(input.substr(at, end - at)));
        at = end + 1;
    }
    std::vector<const char16_t*> pointers;
    std::u16string joined;
    for (const std::u16string& argument : arguments) {
        pointers.push_back(argument.c_str());
        if (pointers.size() > 1) {
            joined += u' ';
            joined += argument.substr(0, argument.find(u'\0'));
        }
    }
    char16_t command[CFG_TEXT_CAPACITY + 8];
    std::fill(std::begin(command), std::end(command), u'\xA5A5');
    cfg_JoinArguments(static_cast<int>(pointers.size()), pointers.data(), command);
    const size_t length = TerminatedLength(command, CFG_TEXT_CAPACITY, "the command text");
    FUZZ_CHECK(std::u16string(command, length) == joined.substr(0, CFG_TEXT_CAPACITY - 1),
               "the command text is not the arguments joined and cut");
    for (size_t i = CFG_TEXT_CAPACITY; i < CFG_TEXT_CAPACITY + 8; ++i) {
        FUZZ_CHECK(command[i] == u'\xA5A5', "joining wrote past the command text");
    }

    // As the program prepares it: quotes become spaces, the options are taken out.
    for (size_t i = 0; i < length; ++i) {
        command[i] = command[i] == u'"' ? u' ' : command[i];
    }
    util_TrimSpaces(command);
    bool taken[3] = {};
    const char16_t* const options[3] = {u"-show", u"-silent", u"-setdefault"};
    for (int i = 0; i < 3; ++i) {
        const bool present = util_FindNoCase(command, options[i]) != nullptr;
        taken[i] = cfg_TakeOption(command, options[i]);
        FUZZ_CHECK(taken[i] == present, "an option was reported " + std::string(taken[i] ? "but not there" : "missing"));
        TerminatedLength(command, CFG_TEXT_CAPACITY, "the command text without its options");
    }
    const bool quiet = taken[1];
    util_TrimSpaces(command);

    char16_t keyword[CFG_TEXT_CAPACITY];
    char16_t value[CFG_TEXT_CAPACITY];
    const bool pair = cfg_SplitKeyValue(command, keyword, value);
    TerminatedLength(command, CFG_TEXT_CAPACITY, "the printer name");
    const std::u16string key(keyword, TerminatedLength(keyword, CFG_TEXT_CAPACITY, "the keyword"));
    const std::u16string text(value, TerminatedLength(value, CFG_TEXT_CAPACITY, "the value"));
    if (!pair) {
        return 0;
    }
    FUZZ_CHECK(key.find(u'.') != std::u16string::npos, "the keyword " + Show(key) + " holds no \".\"");
    FUZZ_CHECK(text.find(u'=') == std::u16string::npos, "the value " + Show(text) + " holds a \"=\"");

    bool known = false;
    const PrinterSettings once = Apply(keyword, value, quiet, &known);
    const bool pageSetting = StartsNoCase(key, u"printer.8.") || StartsNoCase(key, u"printer.9.");
    const KeywordEntry* row = cfg_FindKeyword(keyword);
    FUZZ_CHECK(known == (row != nullptr), "applying and looking up disagree on " + Show(key));
    FUZZ_CHECK(row == nullptr || cfg_IsPageSetting(*row) == pageSetting,
               "the row of " + Show(key) + " is " + (pageSetting ? "not " : "") + "taken for a page setting");
    if (!known || pageSetting) {
        FUZZ_CHECK(std::memcmp(&once, &defaults, sizeof once) == 0,
                   "keyword " + Show(key) + " changed the settings record");
    }
    if (pageSetting) {
        FUZZ_CHECK(cfg_GetDefaultDevMode(kPrinter, key[8] == u'8' ? 8 : 9) != nullptr,
                   "the page settings cannot be read after " + Show(key));
    }
    cfg_Settings = once;
    cfg_Quiet = true;
    cfg_ApplyKeyword(keyword, value);
    FUZZ_CHECK(std::memcmp(&cfg_Settings, &once, sizeof once) == 0,
               "applying " + Show(key) + "=" + Show(text) + " a second time changed the record again");
    return 0;
}

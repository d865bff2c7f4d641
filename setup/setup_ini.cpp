/*
 * Fills SetupConfig from setup.ini through the Windows profile functions, which hand back the
 * caller's default when an entry is absent. The early read takes what the first question needs
 * from the file beside the program; the later, full read uses the setup folder and replaces those
 * values. Each printer section passes through setup_ReadPrinterSection, and its resolution text
 * through setup_ParseDpi, which lets only listed pairs into the table. Silent mode is applied
 * after the switches are read, so it wins over the file.
 */
#include "setup/setup_ini.h"

#include "common/util_path.h"
#include "common/util_search.h"
#include "common/util_text.h"
#include "platform/platform.h"

namespace {

constexpr char16_t kIniName[] = u"setup.ini";
constexpr char16_t kSetupSection[] = u"setup";
constexpr char16_t kBwDefaultDpi[] = u"300 x 300";
constexpr char16_t kColorDefaultDpi[] = u"200 x 200";
constexpr int32_t kFallbackDpi = 200;
// Numbers longer than this cannot be a resolution; reading stops growing them here.
constexpr int32_t kDpiReadLimit = 1000000;

int32_t ReadInt(const char16_t* section, const char16_t* key, int32_t defaultValue, const char16_t* file) {
    return static_cast<int32_t>(plat::profile().GetPrivateProfileIntW(section, key, defaultValue, file));
}

// No size is passed, so the buffer must hold UTIL_TEXT_CAPACITY characters. Zeroing the first
// character beforehand and the last one afterwards leaves a terminated string in every case.
void ReadText(const char16_t* section, const char16_t* key, const char16_t* defaultValue, char16_t* buffer,
              const char16_t* file) {
    buffer[0] = 0;
    plat::profile().GetPrivateProfileStringW(section, key, defaultValue, buffer, UTIL_TEXT_CAPACITY, file);
    buffer[UTIL_TEXT_CAPACITY - 1] = 0;
}

void ClearDialogSwitches(SetupConfig& config) {
    config.showstatusdialog = 0;
    config.showaskdialog = 0;
    config.showfinishdialog = 0;
    config.showconfigdialog = 0;
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

void setup_ReadEarlySettings(SetupConfig& config) {
    char16_t module[UTIL_TEXT_CAPACITY] = {};
    plat::files().GetModuleFileNameW(nullptr, module, UTIL_TEXT_CAPACITY);
    // Older Windows versions leave out the final zero when the path is cut to the buffer.
    module[UTIL_TEXT_CAPACITY - 1] = 0;
    char16_t file[UTIL_TEXT_CAPACITY] = {};
    util_FolderOfPath(module, file);
    util_AppendString(file, UTIL_TEXT_CAPACITY, u"\\");
    util_AppendString(file, UTIL_TEXT_CAPACITY, kIniName);

    config.showaskdialog = ReadInt(kSetupSection, u"showaskdialog", 1, file);
    ReadText(kSetupSection, u"product", SETUP_DEFAULT_PRODUCT, config.product, file);
    if (setup_Silent) {
        ClearDialogSwitches(config);
    }
}

void setup_ReadSetupIni(SetupConfig& config) {
    // setup_ReadPrinterSection returns early on a missing name without touching printerName, so an
    // earlier name has to be emptied here.
    for (PrinterEntry& row : config.printers) {
        row.install = 0;
        row.printerName[0] = 0;
    }
    char16_t file[UTIL_TEXT_CAPACITY] = {};
    // The setup folder already ends in a backslash, so the file name follows directly.
    util_CopyString(file, UTIL_TEXT_CAPACITY, config.setupFolder);
    util_AppendString(file, UTIL_TEXT_CAPACITY, kIniName);

    config.showstatusdialog = ReadInt(kSetupSection, u"showstatusdialog", 1, file);
    config.showaskdialog = ReadInt(kSetupSection, u"showaskdialog", 1, file);
    config.showfinishdialog = ReadInt(kSetupSection, u"showfinishdialog", 1, file);
    config.showconfigdialog = ReadInt(kSetupSection, u"showconfigdialog", 1, file);
    config.allusers = ReadInt(kSetupSection, u"allusers", 0, file);
    if (setup_Silent) {
        ClearDialogSwitches(config);
    }

    ReadText(kSetupSection, u"homepage", SETUP_DEFAULT_HOMEPAGE, config.homepage, file);
    ReadText(kSetupSection, u"product", SETUP_DEFAULT_PRODUCT, config.product, file);
    ReadText(kSetupSection, u"defaultprinter", u"", config.defaultprinter, file);
    util_TrimSpaces(config.defaultprinter);
    util_TrimSpaces(config.product);
    util_TrimSpaces(config.homepage);

    char16_t section[32];
    for (int n = 1; n <= SETUP_ROWS_PER_KIND; ++n) {
        util_FormatString(section, 32, u"bw_%d", n);
        setup_ReadPrinterSection(file, section, config.printers[n - 1], 0);
    }
    for (int n = 1; n <= SETUP_ROWS_PER_KIND; ++n) {
        util_FormatString(section, 32, u"color_%d", n);
        // Sections count from 1 and rows from 0: color_1 goes to row 24 - 1 + 1 = 24, and color_24
        // to row 47.
        setup_ReadPrinterSection(file, section, config.printers[SETUP_FIRST_COLOR_ROW - 1 + n], 1);
    }
}

void setup_ReadPrinterSection(const char16_t* file, const char16_t* section, PrinterEntry& row,
                              int32_t color) {
    // The flag is cleared before the name is checked, so the early return below leaves the row
    // unselected. A named section without an install key is selected, because that key defaults to
    // 1.
    row.install = 0;
    row.color = color;

    char16_t name[UTIL_TEXT_CAPACITY];
    ReadText(section, u"printername", u"", name, file);
    util_TrimSpaces(name);
    if (util_Length(name) <= 1) {
        return;
    }
    util_CopyString(row.printerName, UTIL_TEXT_CAPACITY, name);
    row.install = ReadInt(section, u"install", 1, file);

    char16_t dpi[UTIL_TEXT_CAPACITY];
    ReadText(section, u"dpi", color != 0 ? kColorDefaultDpi : kBwDefaultDpi, dpi, file);
    setup_ParseDpi(dpi, &row.dpiX, &row.dpiY);

    ReadText(section, u"copyinifiles", u"", row.copyinifiles, file);
    util_TrimSpaces(row.copyinifiles);
}

// In "300 x 300" the letter becomes a blank and the two numbers are read as 300 and 300. A lone
// "150" leaves the second value at 200; 150 x 200 is not an offered pair, so the result is 200 x
// 200.
void setup_ParseDpi(char16_t* text, int32_t* x, int32_t* y) {
    int32_t values[2] = {kFallbackDpi, kFallbackDpi};
    if (text != nullptr) {
        for (char16_t* c = text; *c != 0; ++c) {
            if (!IsDigit(*c)) {
                *c = u' ';
            }
        }
        const char16_t* at = text;
        for (int32_t& value : values) {
            while (*at == u' ') {
                ++at;
            }
            // The terminating zero is not a digit either, so the end of the text stops the loop
            // here and the remaining values keep the fallback.
            if (!IsDigit(*at)) {
                break;
            }
            int32_t number = 0;
            for (; IsDigit(*at); ++at) {
                // A number below 1000000 grows to at most 9999999, which fits int32_t. Further
                // digits are skipped but still consumed, so they are not taken for the second
                // number.
                if (number < kDpiReadLimit) {
                    number = number * 10 + (*at - u'0');
                }
            }
            value = number;
        }
    }
    if (setup_FindDpi(values[0], values[1]) < 0) {
        values[0] = kFallbackDpi;
        values[1] = kFallbackDpi;
    }
    *x = values[0];
    *y = values[1];
}

// Both numbers must match the same entry: 300 x 200 gives -1, although each number occurs in the
// list.
int setup_FindDpi(int32_t x, int32_t y) {
    for (int i = 0; i < SETUP_DPI_CHOICE_COUNT; ++i) {
        if (setup_DpiChoices[i].x == x && setup_DpiChoices[i].y == y) {
            return i;
        }
    }
    return -1;
}

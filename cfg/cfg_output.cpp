#include "cfg/cfg_output.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "cfg/cfg_command.h"
#include "cfg/cfg_devmode.h"
#include "common/util_path.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "settings/settings_files.h"

namespace {

// The text of a field up to its terminator, never beyond the field's buffer.
template <size_t N>
std::u16string_view FieldText(const char16_t (&field)[N]) {
    // The length test stands before the read, so a field with no terminator ends at N instead of
    // being read beyond its end. The view points into the field and is valid only as long as the
    // field is.
    size_t length = 0;
    while (length < N && field[length] != 0) {
        ++length;
    }
    return std::u16string_view(field, length);
}

// The page-settings block of one level; left out when the level cannot be had.
void ShowDevMode(uint32_t level, const char* heading) {
    // The record owns the bytes that devMode points into, so it has to outlive the last print
    // below. A null record drops the heading too, so no empty block appears.
    std::unique_ptr<uint8_t[]> record = cfg_GetDefaultDevMode(cfg_PrinterName, level);
    if (record == nullptr) {
        return;
    }
    const plat::DEVMODEW* devMode = cfg_DevModeOf(record.get());
    // The level becomes part of the keyword that is printed: level 8 gives
    // "printer.8.dmPaperSize=", the same prefix that the keyword table uses for page settings.
    const int number = static_cast<int>(level);
    cfg_PrintLineA(heading);
    // Both resolutions go into one value, so 600 and 600 print as "600x600", the form that the
    // usage examples pass to dmPrintQuality. In a DEVMODE a negative quality is a
    // device-independent grade rather than a DPI number, hence the signed format.
    cfg_PrintFormatA("printer.%d.dmPrintQuality=%dx%d", number, devMode->dmPrintQuality,
                     devMode->dmYResolution);
    cfg_PrintFormatA("printer.%d.dmPaperSize=%d", number, devMode->dmPaperSize);
    // The form name is a fixed-size field that may be filled to its last unit, so it goes through
    // FieldText rather than being passed as a terminated string.
    cfg_PrintFormatW(u"printer.%d.dmFormName=%s", number, FieldText(devMode->dmFormName));
    cfg_PrintFormatA("printer.%d.dmColor=%d", number, devMode->dmColor);
    cfg_PrintFormatA("printer.%d.dmOrientation=%d", number, devMode->dmOrientation);
    cfg_PrintLineA("");
}

// One array element is one output line, and an empty string gives a blank line. Lines can be added
// or removed freely, since PrintLines takes the count from the array type.
const char* const kUsage[] = {
    "",
    "Syntax: dorvocfg  <printer> <keyword=value> [-silent]",
    "    Or: dorvocfg  -help",
    "    Or: dorvocfg  -examples",
    "    Or: dorvocfg  <printer> -show",
    "    Or: dorvocfg  <printer> -setdefault",
    "    Or: dorvocfg  -listprinters",
    "Where:",
    "printer: printer name.",
    "         if no printer is specified, the most recently",
    "         used printer name will be used.",
    "silent: not print out any message on screen",
    "show: show current parameters(keyword-value pairs) for specified printer",
    "examples: show usage examples",
    "listprinters: show all installed printer instances",
    "setdefault: set as default printer",
};

// The examples before the pause, and after it.
const char* const kExamplesFirst[] = {
    "",
    "Example 1:  Set Fineprint as the default printer",
    "            dorvocfg Fineprint -setdefault",
    "",
    "Example 2:  Show current parameters for VIV Udedu Duvurav(bw)",
    "            dorvocfg \"VIV Udedu Duvurav(bw)\" -show",
    "",
    "Example 3:  Change saving folder for VIV Udedu Duvurav",
    "            dorvocfg VIV Udedu Duvurav save.folder=c:\\temp",
    "",
    "Example 4:  Change the file name to use source document name",
    "            dorvocfg VIV Udedu Duvurav save.basefilename=[%DocName]",
    "",
    "Example 5:  Save as TIFF file format, no warning or error message",
    "            will be displayed on screen",
    "            dorvocfg \"VIV Udedu Duvurav\" image.fileformat=1 -silent",
    "",
    "Example 6:  Save as JPEG file format",
    "            dorvocfg VIV Udedu Duvurav image.fileformat=2",
    "",
};

// The numbers in these examples are the DEVMODE constants: colour 2 and monochrome 1, paper 9 for
// A4 and 1 for Letter, orientation 2 for landscape. Level 9 is the per-user default and level 8
// the global one.
const char* const kExamplesSecond[] = {
    "Example 7:  Change per-user default printer settings, set to Color mode",
    "            dorvocfg \"VIV Udedu Duvurav(bw)\" printer.9.dmColor=2",
    "",
    "Example 8:  Change per-user default printer settings,",
    "            set to Black and White(or monochrome) mode",
    "            dorvocfg \"VIV Udedu Duvurav(bw)\" printer.9.dmColor=1",
    "",
    "Example 9:  Change global default printer settings, set to 200x200 DPI",
    "            dorvocfg \"Test Printer\" printer.8.dmPrintQuality=200x200",
    "",
    "Example 10: Change per-user default printer settings, set to A4 paper",
    "            dorvocfg \"VIV Udedu Duvurav(bw)\" printer.9.dmPaperSize=9",
    "",
    "Example 11: Change per-user default printer settings, set to Letter paper",
    "            dorvocfg \"VIV Udedu Duvurav(bw)\" printer.9.dmPaperSize=1",
    "",
    "Example 12: Change global default printer settings, set to Landscape",
    "            orientation:",
    "            dorvocfg \"VIV Udedu Duvurav(bw)\" printer.8.dmOrientation=2",
    "",
};

// Taking the array by reference keeps its length N, so the loop covers exactly its elements
// without an end marker.
template <size_t N>
void PrintLines(const char* const (&lines)[N]) {
    for (const char* line : lines) {
        cfg_PrintLineA(line);
    }
}

}  // namespace

// The text is copied so that it and its line feed leave in a single write. The view needs no
// terminator, because the length is passed along.
void cfg_PrintLineA(std::string_view text) {
    std::string line(text);
    line += '\n';
    plat::console().WriteOutA(line.data(), static_cast<uint32_t>(line.size()));
}

// The length handed over counts UTF-16 units, not bytes.
void cfg_PrintLineW(std::u16string_view text) {
    std::u16string line(text);
    line += u'\n';
    plat::console().WriteOutW(line.data(), static_cast<uint32_t>(line.size()));
}

// Prints in three stages: page settings from the spooler, the settings folder, then the values of
// cfg_Settings. The page settings come before the folder check, so a printer without a usable
// folder still shows them.
void cfg_ShowSettings() {
    const PrinterSettings& s = cfg_Settings;
    cfg_PrintLineA("");
    cfg_PrintFormatW(u"Parameters(keyword-value pairs) for %s:", FieldText(cfg_PrinterName));
    ShowDevMode(8, "Global default printer settings:");
    ShowDevMode(9, "Per-user default printer settings:");

    // The folder without its final backslash, as the folder of its file "save.ini".
    char16_t settingsFolder[UTIL_TEXT_CAPACITY];
    const SettingsFolderStatus status = settings_SettingsFolder(cfg_PrinterName, settingsFolder);
    if (status != SettingsFolderStatus::kUsable) {
        cfg_PrintNoSettingsFolder(status, cfg_PrinterName);
        return;
    }
    // Set to an empty string first, so that the print below finds a terminator even when no folder
    // is written.
    char16_t folder[UTIL_TEXT_CAPACITY];
    folder[0] = 0;
    util_FolderOfPath(settingsFolder, folder);
    cfg_PrintFormatW(u"INI files folder=%s", FieldText(folder));

    // Of the history lists only the first entry, the current value, is shown.
    cfg_PrintFormatW(u"save.folder=%s", FieldText(s.save.folder));
    cfg_PrintFormatW(u"save.basefilename=%s", FieldText(s.save.basefilename));
    // The text before "=" is the keyword for changing the same setting, so a renamed keyword has
    // to be changed here as well as in the keyword table.
    cfg_PrintFormatA("save.filenameindex=%d", s.save.filenameindex);
    cfg_PrintFormatA("save.filexistact=%d", s.save.filexistact);
    cfg_PrintFormatA("save.popupdialog=%d", s.save.popupdialog);
    cfg_PrintFormatA("docuname.removepath=%d", s.docuname.removepath);
    cfg_PrintFormatA("docuname.removestrings=%d", s.docuname.removestrings);
    cfg_PrintFormatW(u"docuname.unwantedstrings=%s", FieldText(s.docuname.unwantedstrings));
    cfg_PrintFormatA("image.fileformat=%d", s.image.fileformat);
    cfg_PrintFormatA("image.imagecolor=%d", s.image.imagecolor);
    cfg_PrintFormatA("image.compression=%d", s.image.compression);
    cfg_PrintFormatA("image.pagetype=%d", s.image.pagetype);
    cfg_PrintFormatA("image.rowsperstrip=%d", s.image.rowsperstrip);
    cfg_PrintFormatA("image.qfactor=%d", s.image.qfactor);
    cfg_PrintFormatA("image.color2bwthreshold=%d", s.image.color2bwthreshold);
    cfg_PrintFormatA("tiff-fax.fillorder=%d", s.tiff_fax.fillorder);
    cfg_PrintFormatA("tiff-fax.forcefaxdpi=%d", s.tiff_fax.forcefaxdpi);
    cfg_PrintFormatA("tiff-fax.faxdpi=%d", s.tiff_fax.faxdpi);
    cfg_PrintFormatA("tiff-fax.adjustwidth=%d", s.tiff_fax.adjustwidth);
    cfg_PrintFormatA("tiff-fax.t4options=%d", s.tiff_fax.t4options);
    cfg_PrintFormatA("tiff-fax.pagenumber=%d", s.tiff_fax.pagenumber);
    cfg_PrintFormatA("tiff-fax.datetime=%d", s.tiff_fax.datetime);
    cfg_PrintFormatW(u"tiff-fax.software=%s", FieldText(s.tiff_fax.software));
    cfg_PrintFormatA("general.hidestsdialog=%d", s.general.hidestsdialog);
    cfg_PrintFormatA("general.opacity=%d", s.general.opacity);
    cfg_PrintFormatA("general.sentinel=%d", s.general.sentinel);
    cfg_PrintFormatA("general.startdocfilename=%d", s.general.startdocfilename);
    cfg_PrintFormatA("general.dorvosrvresident=%d", s.general.dorvosrvresident);
    // The printed group name is not always the member name: "app" stands for application here, and
    // "scaling" stands for scale further down.
    cfg_PrintFormatW(u"app.name=%s", FieldText(s.application.name));
    cfg_PrintFormatW(u"app.parameters=%s", FieldText(s.application.parameters));
    cfg_PrintFormatA("app.enableapp=%d", s.application.enableapp);
    cfg_PrintFormatA("app.rundefaultapp=%d", s.application.rundefaultapp);
    cfg_PrintFormatA("app.waitappcompletion=%d", s.application.waitappcompletion);
    // The unit follows the number in the value. cfg_ParseInteger stops at the first character that
    // is not a digit, so it reads "30 seconds" as 30.
    cfg_PrintFormatA("app.apptimeoutinterval=%d seconds", s.application.apptimeoutinterval);
    cfg_PrintFormatW(u"text.file=%s", FieldText(s.text.file));
    cfg_PrintFormatA("text.suppressimage=%d", s.text.suppressimage);
    cfg_PrintFormatA("text.enabletextout=%d", s.text.enabletextout);
    cfg_PrintFormatA("text.appending=%d", s.text.appending);
    cfg_PrintFormatA("text.prefixbom=%d", s.text.prefixbom);
    cfg_PrintFormatA("text.encoding=%d", s.text.encoding);
    cfg_PrintFormatA("text.linebreaks=%d", s.text.linebreaks);
    cfg_PrintFormatA("text.formfeed=%d", s.text.formfeed);
    cfg_PrintFormatA("crop.enable=%d", s.crop.enable);
    cfg_PrintFormatA("crop.originx=%d", s.crop.originx);
    cfg_PrintFormatA("crop.originy=%d", s.crop.originy);
    cfg_PrintFormatA("crop.dimx=%d", s.crop.dimx);
    cfg_PrintFormatA("crop.dimy=%d", s.crop.dimy);
    cfg_PrintFormatA("scaling.enable=%d", s.scale.enable);
    cfg_PrintFormatA("scaling.type=%d", s.scale.type);
    // Two decimals are shown, so 1.5 prints as "1.50" and 0.333 as "0.33"; the listing can
    // therefore differ slightly from the stored factor.
    cfg_PrintFormatA("scaling.horizontal=%4.2f", s.scale.horizontal);
    cfg_PrintFormatA("scaling.vertical=%4.2f", s.scale.vertical);
    cfg_PrintFormatA("trim.enable=%d", s.trim.enable);
    cfg_PrintFormatA("trim.left=%d", s.trim.left);
    cfg_PrintFormatA("trim.right=%d", s.trim.right);
    cfg_PrintFormatA("trim.top=%d", s.trim.top);
    cfg_PrintFormatA("trim.bottom=%d", s.trim.bottom);
    cfg_PrintFormatA("invert.enable=%d", s.invert.enable);
}

// The first reason serves for each status that the two tests don't name, kUsable included, so
// callers have to rule out kUsable first, as cfg_ShowSettings does.
void cfg_PrintNoSettingsFolder(SettingsFolderStatus status, const char16_t* printerName) {
    const char16_t* reason = u"no settings folder can be created";
    if (status == SettingsFolderStatus::kInvalidName) {
        reason = u"its name cannot be a folder name";
    } else if (status == SettingsFolderStatus::kTooLong) {
        reason = u"its name is too long";
    }
    cfg_PrintFormatW(u"Settings of %s cannot be stored: %s", printerName, reason);
}

// The failure record identifies the file, which settings_FileName turns into text, and the error
// number, printed unsigned: error 5 ends the line with "failed with error 5".
void cfg_PrintNotStored(const char16_t* printerName, const SettingsSaveFailure& failure) {
    cfg_PrintFormatW(u"Settings of %s were not all stored: writing %s failed with error %u", printerName,
                     settings_FileName(failure.file), failure.error);
}

void cfg_ListPrinters() {
    constexpr uint32_t kSpare = 64;
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t size = 0;
    uint32_t returned = 0;
    const CfgPrinterList listed = cfg_EnumPrinters(kSpare, &buffer, &size, &returned);
    if (listed == CfgPrinterList::kNoMemory) {
        cfg_PrintLineA("");
        cfg_PrintLineA("Unable to allocate memory");
        return;
    }
    if (listed == CfgPrinterList::kFailed) {
        cfg_PrintLineA("");
        cfg_PrintLineA("Unable to enumerate printers");
        return;
    }
    if (returned == 0) {
        return;
    }
    cfg_PrintLineA("");
    cfg_PrintLineA("Installed instances:");
    for (uint32_t i = 0; i < returned && (i + 1) * sizeof(plat::PRINTER_INFO_2W) <= size; ++i) {
        plat::PRINTER_INFO_2W info;
        std::memcpy(&info, buffer.get() + i * sizeof(info), sizeof(info));
        if (info.pPrinterName != nullptr && cfg_IsOurPrinter(info.pPrinterName)) {
            cfg_PrintLineW(info.pPrinterName);
        }
    }
}

void cfg_PrintUsage() {
    PrintLines(kUsage);
}

void cfg_PrintExamples() {
    PrintLines(kExamplesFirst);
    static constexpr char kPrompt[] = "Press any key to continue";
    // Written without a line feed, so the cursor waits behind the prompt; subtracting 1 leaves out
    // the terminator. After the key, the first of the two line feeds ends that line and the second
    // leaves a blank one.
    plat::console().WriteOutA(kPrompt, sizeof(kPrompt) - 1);
    plat::console().GetKey();
    static constexpr char kAfterKey[] = "\n\n";
    plat::console().WriteOutA(kAfterKey, sizeof(kAfterKey) - 1);
    PrintLines(kExamplesSecond);
}

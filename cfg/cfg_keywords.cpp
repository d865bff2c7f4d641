/*
 * Turns a keyword and its value into a change of a page setting or of a field in the global
 * cfg_Settings. The table ties each keyword to a handler; most handlers are instances of a few
 * templates, where the template decides how the value is read and its arguments decide which field
 * receives it. Handlers of settings fields change memory only, so the caller loads the record
 * before and saves it afterwards, whereas the page setting handlers write to the printer
 * themselves. Numbers are parsed from the value's ANSI form by the functions at the end.
 */
#include "cfg/cfg_keywords.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "cfg/cfg_command.h"
#include "cfg/cfg_devmode.h"
#include "cfg/cfg_output.h"
#include "common/util_multistring.h"
#include "common/util_number.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "platform/platform.h"

namespace {

// The value in the ANSI code page; empty when it cannot be converted.
std::string ToAnsi(const char16_t* value) {
    // With a length of -1 the size includes the terminator: "75" needs 3 bytes.
    const int size =
        plat::text().WideCharToMultiByte(plat::CP_ACP, 0, value, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return std::string();
    }
    std::string narrow(static_cast<size_t>(size), '\0');
    if (plat::text().WideCharToMultiByte(plat::CP_ACP, 0, value, -1, narrow.data(), size, nullptr, nullptr) <=
        0) {
        return std::string();
    }
    // Drops the terminator that the conversion wrote into the string, so that "75" ends with a
    // length of 2.
    narrow.resize(std::char_traits<char>::length(narrow.c_str()));
    return narrow;
}

// Compared by code, the range being tab to carriage return, so the result does not depend on the
// locale and negative char values are no problem, as they would be for isspace.
bool IsWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The handlers of the value forms, one instance per field: Section and Field name the field of
// cfg_Settings (cfg_Settings.*Section).*Field.
template <auto Section, auto Field>
auto& FieldOf() {
    // Returned by reference, so an array field keeps its array type and the size checks in Text
    // and ListHead can see its extent.
    return (cfg_Settings.*Section).*Field;
}

template <auto Section, auto Field>
void Integer(const char16_t* value) {
    // The field may be signed or unsigned. In an unsigned one a negative number wraps, so "-1" is
    // stored as 4294967295.
    auto& field = FieldOf<Section, Field>();
    using Type = std::remove_reference_t<decltype(field)>;
    static_assert(std::is_integral_v<Type> && sizeof(Type) == 4, "an integer keyword sets a 32-bit field");
    field = static_cast<Type>(cfg_ParseInteger(value));
}

// The field keeps the low 8 bits of the number.
template <auto Section, auto Field>
void SmallInteger(const char16_t* value) {
    auto& field = FieldOf<Section, Field>();
    static_assert(std::is_same_v<std::remove_reference_t<decltype(field)>, uint8_t>,
                  "a small integer keyword sets an 8-bit field");
    // For example, "300" is stored as 44 and "-1" as 255.
    field = static_cast<uint8_t>(cfg_ParseInteger(value) & 0xFF);
}

template <auto Section, auto Field>
void Real(const char16_t* value) {
    auto& field = FieldOf<Section, Field>();
    static_assert(std::is_same_v<std::remove_reference_t<decltype(field)>, float>,
                  "a real keyword sets a float");
    field = cfg_ParseReal(value);
}

template <auto Section, auto Field>
void Text(const char16_t* value) {
    auto& field = FieldOf<Section, Field>();
    // The copy below is told that the field has CFG_TEXT_CAPACITY characters, whatever its real
    // size, so a smaller field must not compile.
    static_assert(std::extent_v<std::remove_reference_t<decltype(field)>> >= CFG_TEXT_CAPACITY,
                  "a text keyword sets a text field of at least 260 characters");
    util_CopyString(field, CFG_TEXT_CAPACITY, value);
}

// The value becomes the current entry of the most-recently-used list.
template <auto Section, auto Field>
void ListHead(const char16_t* value) {
    auto& field = FieldOf<Section, Field>();
    static_assert(std::extent_v<std::remove_reference_t<decltype(field)>> >= SETTINGS_HISTORY_CAPACITY,
                  "a list keyword sets a history list");
    // The copy limits the entry to 259 characters and the terminator before it goes into the list.
    char16_t entry[CFG_TEXT_CAPACITY];
    util_CopyString(entry, CFG_TEXT_CAPACITY, value);
    util_MultiStringPushFront(field, SETTINGS_HISTORY_CAPACITY, entry);
}

// Makes a keyword known without tying it to a field: the run still loads and saves the settings
// and reports the pair as applied, but no value changes.
void Nothing(const char16_t*) {}

using S = PrinterSettings;

}  // namespace

// Each row holds a keyword, an alias that is empty when there is none, and the handler. Several
// keywords may share a field: image.qfactor, tiff.qfactor and jpeg.qfactor all set the same one,
// so the last one applied counts. A new row needs CFG_KEYWORD_COUNT raised with it: too many rows
// do not compile, while too few leave zeroed entries at the end that cfg_FindKeyword would still
// visit. A keyword that changes the printer's defaults must start with one of the prefixes in
// cfg_IsPageSetting, or cfg_Run treats it as a stored setting.
const KeywordEntry cfg_KeywordTable[CFG_KEYWORD_COUNT] = {
    {u"printer.8.dmPaperSize", u"", cfg_SetGlobalPaperSize},
    {u"printer.9.dmPaperSize", u"", cfg_SetUserPaperSize},
    {u"printer.8.dmPrintQuality", u"", cfg_SetGlobalPrintQuality},
    {u"printer.9.dmPrintQuality", u"", cfg_SetUserPrintQuality},
    {u"printer.9.dmColor", u"", cfg_SetUserColor},
    {u"printer.9.dmOrientation", u"", cfg_SetUserOrientation},
    {u"printer.8.dmColor", u"", cfg_SetGlobalColor},
    {u"printer.8.dmOrientation", u"", cfg_SetGlobalOrientation},
    {u"save.folder", u"", ListHead<&S::save, &S::Save::folder>},
    {u"save.basefilename", u"", ListHead<&S::save, &S::Save::basefilename>},
    {u"save.filenameindex", u"", Integer<&S::save, &S::Save::filenameindex>},
    {u"save.filexistact", u"", Integer<&S::save, &S::Save::filexistact>},
    {u"save.popupdialog", u"", Integer<&S::save, &S::Save::popupdialog>},
    {u"image.fileformat", u"", Integer<&S::image, &S::Image::fileformat>},
    {u"image.imagecolor", u"", Integer<&S::image, &S::Image::imagecolor>},
    {u"image.compression", u"", SmallInteger<&S::image, &S::Image::compression>},
    {u"image.color2bwthreshold", u"", SmallInteger<&S::image, &S::Image::color2bwthreshold>},
    {u"bmp.fileformat", u"", Integer<&S::image, &S::Image::fileformat>},
    {u"bmp.imagecolor", u"", Integer<&S::image, &S::Image::imagecolor>},
    {u"bmp.compression", u"", SmallInteger<&S::image, &S::Image::compression>},
    {u"tiff.fileformat", u"", Integer<&S::image, &S::Image::fileformat>},
    {u"tiff.imagecolor", u"", Integer<&S::image, &S::Image::imagecolor>},
    {u"tiff.compression", u"", SmallInteger<&S::image, &S::Image::compression>},
    {u"jpeg.fileformat", u"", Integer<&S::image, &S::Image::fileformat>},
    {u"jpeg.imagecolor", u"", Integer<&S::image, &S::Image::imagecolor>},
    {u"jpeg.compression", u"", SmallInteger<&S::image, &S::Image::compression>},
    {u"image.pagetype", u"", SmallInteger<&S::image, &S::Image::pagetype>},
    {u"image.rowsperstrip", u"", SmallInteger<&S::image, &S::Image::rowsperstrip>},
    {u"image.qfactor", u"", SmallInteger<&S::image, &S::Image::qfactor>},
    {u"tiff.pagetype", u"", SmallInteger<&S::image, &S::Image::pagetype>},
    {u"tiff.rowsperstrip", u"", SmallInteger<&S::image, &S::Image::rowsperstrip>},
    {u"tiff.qfactor", u"", SmallInteger<&S::image, &S::Image::qfactor>},
    {u"jpeg.qfactor", u"", SmallInteger<&S::image, &S::Image::qfactor>},
    {u"tiff-fax.fillorder", u"", Integer<&S::tiff_fax, &S::TiffFax::fillorder>},
    {u"tiff-fax.forcefaxdpi", u"", Integer<&S::tiff_fax, &S::TiffFax::forcefaxdpi>},
    {u"tiff-fax.faxdpi", u"", Integer<&S::tiff_fax, &S::TiffFax::faxdpi>},
    {u"tiff-fax.adjustwidth", u"", Integer<&S::tiff_fax, &S::TiffFax::adjustwidth>},
    {u"tiff-fax.t4options", u"", Integer<&S::tiff_fax, &S::TiffFax::t4options>},
    {u"tiff-fax.pagenumber", u"", Integer<&S::tiff_fax, &S::TiffFax::pagenumber>},
    {u"tiff-fax.datetime", u"", Integer<&S::tiff_fax, &S::TiffFax::datetime>},
    {u"tiff-fax.software", u"", Text<&S::tiff_fax, &S::TiffFax::software>},
    {u"general.hidestsdialog", u"", Integer<&S::general, &S::General::hidestsdialog>},
    {u"general.stsdlgtransparency", u"general.opacity", SmallInteger<&S::general, &S::General::opacity>},
    {u"general.startdlgindex", u"", SmallInteger<&S::general, &S::General::startdlgindex>},
    {u"general.startsubdlgindex", u"", Integer<&S::general, &S::General::startsubdlgindex>},
    {u"general.tipdlg", u"", Integer<&S::general, &S::General::tipdlg>},
    {u"general.sentinel", u"", Integer<&S::general, &S::General::sentinel>},
    {u"general.bStartDocFolder", u"general.startdocfilename",
     Integer<&S::general, &S::General::startdocfilename>},
    {u"general.dorvosrvresident", u"general.dorvosrvresident",
     Integer<&S::general, &S::General::dorvosrvresident>},
    {u"docuname.removepath", u"", Integer<&S::docuname, &S::Docuname::removepath>},
    {u"docuname.removestrings", u"", Integer<&S::docuname, &S::Docuname::removestrings>},
    {u"docuname.unwantedstrings", u"", Text<&S::docuname, &S::Docuname::unwantedstrings>},
    {u"app.name", u"", Text<&S::application, &S::Application::name>},
    {u"app.parameters", u"", Text<&S::application, &S::Application::parameters>},
    {u"app.enableapp", u"", Integer<&S::application, &S::Application::enableapp>},
    {u"app.rundefaultapp", u"", Integer<&S::application, &S::Application::rundefaultapp>},
    {u"app.waitappcompletion", u"", Integer<&S::application, &S::Application::waitappcompletion>},
    {u"app.apptimeoutinterval", u"", Integer<&S::application, &S::Application::apptimeoutinterval>},
    {u"text.file", u"", Text<&S::text, &S::Text::file>},
    {u"text.suppressimage", u"", Integer<&S::text, &S::Text::suppressimage>},
    {u"text.enabletextout", u"", Integer<&S::text, &S::Text::enabletextout>},
    {u"text.appending", u"", Integer<&S::text, &S::Text::appending>},
    {u"text.prefixbom", u"", Integer<&S::text, &S::Text::prefixbom>},
    {u"text.encoding", u"", Integer<&S::text, &S::Text::encoding>},
    {u"text.linebreaks", u"", Integer<&S::text, &S::Text::linebreaks>},
    {u"text.formfeed", u"", Integer<&S::text, &S::Text::formfeed>},
    {u"crop.enable", u"", Integer<&S::crop, &S::Crop::enable>},
    {u"crop.originx", u"", Integer<&S::crop, &S::Crop::originx>},
    {u"crop.originy", u"", Integer<&S::crop, &S::Crop::originy>},
    {u"crop.dimx", u"", Integer<&S::crop, &S::Crop::dimx>},
    {u"crop.dimy", u"", Integer<&S::crop, &S::Crop::dimy>},
    {u"scaling.enable", u"", Integer<&S::scale, &S::Scale::enable>},
    {u"scaling.type", u"", Integer<&S::scale, &S::Scale::type>},
    {u"scaling.horizontal", u"", Real<&S::scale, &S::Scale::horizontal>},
    {u"scaling.vertical", u"", Real<&S::scale, &S::Scale::vertical>},
    {u"trim.enable", u"", Integer<&S::trim, &S::Trim::enable>},
    {u"trim.left", u"", Integer<&S::trim, &S::Trim::left>},
    {u"trim.right", u"", Integer<&S::trim, &S::Trim::right>},
    {u"trim.top", u"", Integer<&S::trim, &S::Trim::top>},
    {u"trim.bottom", u"", Integer<&S::trim, &S::Trim::bottom>},
    {u"invert.enable", u"", Integer<&S::invert, &S::Invert::enable>},
    {u"copy.ini", u"", Nothing},
};

// Searches from the top and returns the first match, with letter case ignored, so "IMAGE.QFactor"
// finds image.qfactor. The result points into the constant table and stays valid for the whole
// run.
const KeywordEntry* cfg_FindKeyword(const char16_t* keyword) {
    for (const KeywordEntry& entry : cfg_KeywordTable) {
        // An empty alias is skipped, because it would match an empty keyword.
        if (plat::text().lstrcmpiW(keyword, entry.keyword) == 0 ||
            (entry.alias[0] != 0 && plat::text().lstrcmpiW(keyword, entry.alias) == 0)) {
            return &entry;
        }
    }
    return nullptr;
}

// Decides the route in cfg_Run: a page setting needs no settings folder. The comparison is
// case-sensitive, which is fine because it looks at the table's spelling and not at what the user
// typed.
bool cfg_IsPageSetting(const KeywordEntry& entry) {
    constexpr std::u16string_view kPrefixes[] = {u"printer.8.", u"printer.9."};
    const std::u16string_view keyword(entry.keyword);
    for (const std::u16string_view prefix : kPrefixes) {
        // substr shortens the count for a keyword that is shorter than the prefix, so no length
        // check is needed.
        if (keyword.substr(0, prefix.size()) == prefix) {
            return true;
        }
    }
    return false;
}

// Shows the value as it was given, not the number or text that the handler made of it.
void cfg_PrintApplied(const char16_t* keyword, const char16_t* value) {
    if (!cfg_Quiet) {
        cfg_PrintFormatW(u"Succeed: key=%s, value=%s", keyword, value);
    }
}

// True means that the keyword is known and its handler was called. Handlers return nothing, so the
// result does not tell whether the value was accepted.
bool cfg_ApplyKeyword(const char16_t* keyword, const char16_t* value) {
    if (const KeywordEntry* entry = cfg_FindKeyword(keyword)) {
        entry->handler(value);
        cfg_PrintApplied(keyword, value);
        return true;
    }
    if (!cfg_Quiet) {
        cfg_PrintFormatW(u"Unknown key-value pair: key=%s, value=%s", keyword, value);
    }
    return false;
}

// Reads an optional sign and the digits after any leading white space and stops at the first other
// character: " -12abc" gives -12. A value with no digits, or one that cannot be converted to ANSI,
// gives 0.
int32_t cfg_ParseInteger(const char16_t* value) {
    const std::string text = ToAnsi(value);
    const char* at = text.c_str();
    while (IsWhiteSpace(*at)) {
        ++at;
    }
    bool negative = false;
    if (*at == '+' || *at == '-') {
        negative = *at == '-';
        ++at;
    }
    // Beyond the 32-bit range the number stays at the nearest end of it.
    int64_t number = 0;
    for (; IsDigit(*at); ++at) {
        number = number * 10 + (*at - '0');
        // The limit is one above INT32_MAX because the sign is applied later and the negative
        // range reaches one further: "-2147483648" comes out exactly. Limiting after each digit
        // also keeps a long number from overflowing 64 bits.
        if (number > static_cast<int64_t>(INT32_MAX) + 1) {
            number = static_cast<int64_t>(INT32_MAX) + 1;
        }
    }
    if (negative) {
        number = -number;
    }
    // Only a positive number can still be too large here: "3000000000" was held at 2147483648 and
    // now becomes 2147483647.
    if (number > INT32_MAX) {
        number = INT32_MAX;
    }
    return static_cast<int32_t>(number);
}

float cfg_ParseReal(const char16_t* value) {
    char16_t limited[CFG_TEXT_CAPACITY];
    util_CopyString(limited, CFG_TEXT_CAPACITY, value);
    // The converted string is a temporary that lives until the end of this statement, so the
    // pointer is valid during the call but must not be kept.
    return util_ParseReal(ToAnsi(limited).c_str());
}

/*
 * Builds default settings and forces a filled record into permitted values, changing the caller's
 * record in place. settings_SetDefaults clears everything, stamps size and signature and runs the
 * section functions, which also work alone when just one file's fields need resetting.
 * settings_Validate first terminates the lists, then repairs single codes, then combinations of
 * format, color and compression, so the later steps can rely on codes already in range. The
 * defaults pass validation unchanged; a new default or a tighter range has to keep that true.
 */
#include "settings/settings_record.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "common/util_path.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "platform/platform.h"

namespace {

// These codes are stored in the record and its files, so renumbering one changes the meaning of
// settings already saved.
constexpr int32_t kBmp = 0;
constexpr int32_t kTiff = 1;
constexpr int32_t kJpeg = 2;

// The order matters as well as the values: validation tests "below grayscale" and "above true
// color" numerically.
constexpr uint32_t kMonochrome = 0;
constexpr uint32_t k256Color = 1;
constexpr uint32_t kGrayscale = 2;
constexpr uint32_t kTrueColor = 3;

// Deflate, code 4, has no constant here but is accepted as a literal in settings_Validate.
constexpr uint8_t kNoCompression = 0;
constexpr uint8_t kCcittG3 = 1;
constexpr uint8_t kCcittG4 = 2;
constexpr uint8_t kPackbits = 3;
constexpr uint8_t kJpegCompression = 5;
constexpr uint8_t kRle8 = 20;

constexpr uint32_t kMaxFileNameIndex = 0xFFFFFFF0;
constexpr uint32_t kMaxAppTimeout = 3600;
// Used as the index of a forced terminator, so a text keeps at most 256 characters of its
// 260-character buffer.
constexpr size_t kCutTextLength = 256;

// The 64-bit type holds signed and unsigned 32-bit fields without wrapping: 0xFFFFFFFF stays
// 4294967295 and never matches -1.
bool IsOneOf(int64_t value, std::initializer_list<int64_t> allowed) {
    for (const int64_t a : allowed) {
        if (value == a) {
            return true;
        }
    }
    return false;
}

// A scale factor of type 1: 1.0 to 3.0, and 1.0 for what is not a number.
float ClampScale(float factor) {
    // NaN needs its own test because both comparisons are false for it and it would be returned as
    // it is. Infinity ends at 3.0, and 0.0 or a negative factor at 1.0.
    if (std::isnan(factor) || factor < 1.0f) {
        return 1.0f;
    }
    return factor > 3.0f ? 3.0f : factor;
}

}  // namespace

bool settings_DocumentsFolder(char16_t* output) {
    if (output == nullptr) {
        return false;
    }
    char16_t folder[UTIL_TEXT_CAPACITY] = {};
    // A negative HRESULT means failure; the output is then emptied so that the caller holds no
    // stale path.
    if (plat::shell().SHGetFolderPathW(nullptr, plat::CSIDL_PERSONAL, nullptr, plat::SHGFP_TYPE_CURRENT,
                                       folder) < 0) {
        output[0] = 0;
        return false;
    }
    folder[UTIL_TEXT_CAPACITY - 1] = 0;
    util_CopyString(output, UTIL_TEXT_CAPACITY, folder);
    util_AddBackslash(output);
    return true;
}

void settings_SetSaveDefaults(PrinterSettings& record) {
    record.save.popupdialog = 1;
    record.save.filenameindex = 1;
    record.save.filexistact = 0;
}

bool settings_SetSaveListDefaults(PrinterSettings& record) {
    // Clearing the whole buffer also supplies the second zero that ends a multi-string list after
    // its single entry.
    std::memset(record.save.folder, 0, sizeof(record.save.folder));
    std::memset(record.save.basefilename, 0, sizeof(record.save.basefilename));
    // Set before the folder lookup, so a failed lookup still leaves a usable base name and only
    // the folder list empty.
    util_CopyString(record.save.basefilename, SETTINGS_HISTORY_CAPACITY, SETTINGS_DOCUMENT_NAME_BASE);
    char16_t documents[UTIL_TEXT_CAPACITY];
    if (!settings_DocumentsFolder(documents)) {
        return false;
    }
    util_CopyString(record.save.folder, SETTINGS_HISTORY_CAPACITY, documents);
    return true;
}

void settings_SetImageDefaults(PrinterSettings& record) {
    PrinterSettings::Image& image = record.image;
    // Value-initialization also zeroes pagetype, rowsperstrip and the reserved bytes, which
    // byte-for-byte comparison of records depends on.
    image = PrinterSettings::Image{};
    image.fileformat = kTiff;
    image.imagecolor = kMonochrome;
    image.compression = kCcittG4;
    image.qfactor = 75;
    image.color2bwthreshold = 200;

    PrinterSettings::TiffFax& fax = record.tiff_fax;
    fax = PrinterSettings::TiffFax{};
    fax.datetime = 1;
    fax.orientation = 1;
    fax.newsubfiletype = 1;
    fax.fillorder = 2;
    fax.faxmode = 1;
    fax.t4options = 4;
}

void settings_SetGeneralDefaults(PrinterSettings& record) {
    PrinterSettings::General& general = record.general;
    general = PrinterSettings::General{};
    general.opacity = 30;
    general.tipdlg = 1;
    general.dorvosrvresident = 1;
}

void settings_SetApplicationDefaults(PrinterSettings& record) {
    PrinterSettings::Application& application = record.application;
    application = PrinterSettings::Application{};
    application.rundefaultapp = 1;
    application.apptimeoutinterval = 1;
}

void settings_SetDocunameDefaults(PrinterSettings& record) {
    record.docuname = PrinterSettings::Docuname{};
}

void settings_SetTextDefaults(PrinterSettings& record) {
    PrinterSettings::Text& text = record.text;
    text = PrinterSettings::Text{};
    text.prefixbom = 1;
    text.encoding = 3;
    text.formfeed = 1;
}

void settings_SetAdvImageDefaults(PrinterSettings& record) {
    record.trim = PrinterSettings::Trim{};
    record.scale = PrinterSettings::Scale{};
    // The cleared record would hold factors of 0.0, below the 1.0 that validation demands for type
    // 1.
    record.scale.type = 1;
    record.scale.horizontal = 1.0f;
    record.scale.vertical = 1.0f;
    record.crop = PrinterSettings::Crop{};
    record.crop.unit = 2;
    record.invert = PrinterSettings::Invert{};
}

void settings_SetPaperDefaults(PrinterSettings& record) {
    record.paper.unit = 2;
}

bool settings_SetDefaults(PrinterSettings& record) {
    // Zeroes the characters behind each terminator too, so two default records with the same
    // folder compare equal byte for byte.
    std::memset(&record, 0, sizeof(record));
    record.size = sizeof(PrinterSettings);
    record.signature = SETTINGS_SIGNATURE;
    settings_SetSaveDefaults(record);
    // The result is kept rather than returned at once: the remaining sections get their defaults
    // even without a documents folder.
    const bool lists = settings_SetSaveListDefaults(record);
    settings_SetImageDefaults(record);
    settings_SetGeneralDefaults(record);
    settings_SetApplicationDefaults(record);
    settings_SetDocunameDefaults(record);
    settings_SetTextDefaults(record);
    settings_SetAdvImageDefaults(record);
    settings_SetPaperDefaults(record);
    return lists;
}

PrinterSettings& settings_Validate(PrinterSettings& record, CompanionSettings* companion) {
    PrinterSettings::Image& image = record.image;

    // 1. The lists end within their buffers whatever was read into them.
    record.save.basefilename[SETTINGS_HISTORY_CAPACITY] = 0;
    // The second zero ends the list itself. If an entry runs up to index 399, index 400 ends the
    // entry and 401 the list.
    record.save.basefilename[SETTINGS_HISTORY_CAPACITY + 1] = 0;
    record.save.folder[SETTINGS_HISTORY_CAPACITY] = 0;
    record.save.folder[SETTINGS_HISTORY_CAPACITY + 1] = 0;
    record.docuname.unwantedstrings[SETTINGS_TEXT_BUFFER] = 0;
    record.docuname.unwantedstrings[SETTINGS_TEXT_BUFFER + 1] = 0;

    // 2.-3. The status dialog.
    if (record.general.opacity > 100) {
        record.general.opacity = 100;
    } else if (record.general.opacity < 30) {
        // With both limits, a stored 0 becomes 30 and 255 becomes 100.
        record.general.opacity = 30;
    }
    if (record.general.startdlgindex > 3) {
        record.general.startdlgindex = 3;
    }

    // 4.-10. Codes with a fixed set of values.
    if (!IsOneOf(record.save.popupdialog, {0, 1, 2})) {
        record.save.popupdialog = 1;
    }
    if (!IsOneOf(image.pagetype, {0, 1, 2})) {
        image.pagetype = 0;
    }
    if (!IsOneOf(image.compression, {0, 1, 2, 3, 4, 5, 20})) {
        // An unknown code such as 7 becomes 0, which the TIFF and BMP steps below both leave
        // alone.
        image.compression = kNoCompression;
    }
    if (!IsOneOf(image.rowsperstrip, {0, 1, 2})) {
        image.rowsperstrip = 0;
    }
    if (image.qfactor > 100) {
        image.qfactor = 100;
    }
    if (!IsOneOf(image.fileformat, {kBmp, kTiff, kJpeg})) {
        // Must precede the combination steps: format 7 with monochrome and compression 5 becomes
        // TIFF here, and step 13 then turns the compression into CCITT G4.
        image.fileformat = kTiff;
    }
    if (image.imagecolor > kTrueColor) {
        image.imagecolor = kTrueColor;
    }

    // 11. JPEG has no monochrome or palette form.
    if (image.fileformat == kJpeg && image.imagecolor < kGrayscale) {
        // Grayscale (2) stays; 256 color (1) becomes true color (3). Steps 13 and 14 skip JPEG, so
        // its compression code is kept.
        image.imagecolor = kTrueColor;
    }

    // 12. The companion's image settings become monochrome while its flag is clear.
    if (companion != nullptr && companion->flag == 0) {
        // Only these image settings are touched, not the record's own. JPEG cannot stay once the
        // color is monochrome, so it becomes TIFF with CCITT G4; a BMP keeps its format and
        // compression.
        PrinterSettings::Image& other = companion->image;
        other.imagecolor = kMonochrome;
        if (other.fileformat == kJpeg) {
            other.fileformat = kTiff;
            other.pagetype = 0;
            other.compression = kCcittG4;
        } else if (other.fileformat == kTiff && other.compression == kJpegCompression) {
            other.compression = kCcittG4;
        }
    }

    // 13. TIFF compressions that suit the color mode.
    if (image.fileformat == kTiff) {
        // CCITT is kept for monochrome only and JPEG compression for true color only. For example,
        // grayscale with code 5 becomes Packbits (3), while true color with code 5 stays 5.
        if (image.imagecolor == kMonochrome) {
            if (image.compression == kJpegCompression) {
                image.compression = kCcittG4;
            }
        } else if (image.imagecolor == k256Color || image.imagecolor == kGrayscale) {
            if (IsOneOf(image.compression, {kCcittG3, kCcittG4, kJpegCompression})) {
                image.compression = kPackbits;
            }
        } else if (IsOneOf(image.compression, {kCcittG3, kCcittG4})) {
            image.compression = kPackbits;
        }
    }

    // 14. A BMP palette image is stored plain or RLE8.
    if (image.fileformat == kBmp && (image.imagecolor == k256Color || image.imagecolor == kGrayscale) &&
        image.compression != kNoCompression && image.compression != kRle8) {
        // A 256-color BMP with code 4 becomes 20. Monochrome and true color BMPs do not enter this
        // step.
        image.compression = kRle8;
    }

    // 15.-17.
    if (record.save.filenameindex > kMaxFileNameIndex) {
        record.save.filenameindex = kMaxFileNameIndex;
    }
    if (record.general.startsubdlgindex > 4) {
        record.general.startsubdlgindex = 4;
    }
    if (!IsOneOf(record.save.filexistact, {0, 1, 2})) {
        record.save.filexistact = 0;
    }

    // 18. Scale factors of type 1.
    if (record.scale.type == 1) {
        // Other scale types keep their factors unchanged, whatever the values.
        record.scale.horizontal = ClampScale(record.scale.horizontal);
        record.scale.vertical = ClampScale(record.scale.vertical);
    }

    // 19.-20. The application to run on the output.
    record.application.name[kCutTextLength] = 0;
    record.application.parameters[kCutTextLength] = 0;
    if (record.application.apptimeoutinterval > kMaxAppTimeout) {
        record.application.apptimeoutinterval = kMaxAppTimeout;
    }

    // 21. A text output folder becomes a file named "document" in it.
    char16_t* file = record.text.file;
    // Terminated before the length is taken, so the search for the end stays inside the buffer.
    file[kCutTextLength] = 0;
    const size_t length = util_Length(file);
    if (length > 0 && file[0] != u' ' && file[length - 1] == u'\\') {
        // "C:\Out\" becomes "C:\Out\document", which no longer ends in a backslash, so validating
        // again adds nothing. An empty text or one starting with a space is left as it is.
        util_AppendString(file, kCutTextLength, u"document");
    }

    // 22.-27.
    if (!IsOneOf(record.text.encoding, {0, 1, 2, 3})) {
        // In this last group each fallback equals the field's default. Zero is not accepted
        // everywhere: a fillorder of 0 becomes 2.
        record.text.encoding = 3;
    }
    if (!IsOneOf(record.text.linebreaks, {0, 1, 2})) {
        record.text.linebreaks = 0;
    }
    if (!IsOneOf(record.paper.unit, {0, 1, 2})) {
        record.paper.unit = 2;
    }
    if (!IsOneOf(record.tiff_fax.faxdpi, {0, 1})) {
        record.tiff_fax.faxdpi = 0;
    }
    if (!IsOneOf(record.tiff_fax.fillorder, {1, 2})) {
        record.tiff_fax.fillorder = 2;
    }
    if (!IsOneOf(record.tiff_fax.faxmode, {0, 1})) {
        record.tiff_fax.faxmode = 1;
    }
    return record;
}

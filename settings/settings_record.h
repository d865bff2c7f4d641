// The output settings of one printer instance for one user: a plain record of fixed size without pointers,
// so that copying it byte for byte copies the settings. Each section of the settings files is a nested
// record, and each field is named after its key (image.fileformat, save.folder, tiff_fax.fillorder for the
// section "tiff-fax"). The sections are laid out without padding (the reserved bytes stay zero), so two
// records can be compared byte for byte.
//
// Texts are wide, terminated within their buffers. save.folder and save.basefilename are multi-string
// lists (common/util_multistring.h) of SETTINGS_HISTORY_CAPACITY characters, most recent first, in buffers
// that reserve SETTINGS_HISTORY_BUFFER; the first entry is the field's current value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr uint32_t SETTINGS_SIGNATURE = 0x4583FED2;

constexpr size_t SETTINGS_HISTORY_CAPACITY = 400;
constexpr size_t SETTINGS_HISTORY_BUFFER = 404;
constexpr size_t SETTINGS_TEXT_BUFFER = 260;
constexpr size_t SETTINGS_LONG_TEXT_BUFFER = 264;

// The base file name that stands for the printed document's own name.
constexpr char16_t SETTINGS_DOCUMENT_NAME_BASE[] = u"[%DocName]";

struct PrinterSettings {
    struct Save {
        int32_t popupdialog;
        uint32_t filenameindex;
        uint32_t filexistact;
        char16_t basefilename[SETTINGS_HISTORY_BUFFER];
        char16_t folder[SETTINGS_HISTORY_BUFFER];
    };
    struct General {
        int32_t hidestsdialog;
        uint32_t startsubdlgindex;
        int32_t tipdlg;
        int32_t sentinel;
        int32_t startdocfilename;
        int32_t dorvosrvresident;
        uint8_t opacity;
        uint8_t startdlgindex;
        uint8_t reserved[2];
    };
    struct Image {
        int32_t fileformat;   // 0 BMP, 1 TIFF, 2 JPEG
        uint32_t imagecolor;  // 0 monochrome, 1 256 color, 2 grayscale, 3 true color
        uint8_t pagetype;
        uint8_t compression;  // 0 none, 1 CCITT G3, 2 CCITT G4, 3 Packbits, 4 Deflate, 5 JPEG, 20 RLE8
        uint8_t rowsperstrip;
        uint8_t qfactor;
        uint8_t color2bwthreshold;
        uint8_t reserved[3];
    };
    struct TiffFax {
        int32_t pagenumber;
        int32_t datetime;
        int32_t orientation;
        int32_t badfaxlines;
        int32_t cleanfaxdata;
        int32_t newsubfiletype;
        int32_t forcefaxdpi;
        int32_t faxdpi;
        int32_t fillorder;
        int32_t adjustwidth;
        int32_t faxmode;
        int32_t t4options;
        int32_t t6options;
        int32_t invertphotometric;
        char16_t software[SETTINGS_LONG_TEXT_BUFFER];
    };
    struct Trim {
        int32_t enable;
        int32_t left;
        int32_t right;
        int32_t top;
        int32_t bottom;
    };
    struct Scale {
        int32_t enable;
        int32_t type;
        float horizontal;
        float vertical;
    };
    struct Crop {
        int32_t enable;
        int32_t originx;
        int32_t originy;
        int32_t dimx;
        int32_t dimy;
        uint8_t unit;
        uint8_t reserved[3];
    };
    struct Invert {
        int32_t enable;
    };
    struct Application {
        int32_t enableapp;
        int32_t rundefaultapp;
        int32_t waitappcompletion;
        uint32_t apptimeoutinterval;  // seconds
        char16_t name[SETTINGS_TEXT_BUFFER];
        char16_t parameters[SETTINGS_TEXT_BUFFER];
    };
    struct Docuname {
        int32_t removepath;
        int32_t removestrings;
        int32_t regexmatchcase;
        int32_t regexglobal;
        char16_t unwantedstrings[SETTINGS_LONG_TEXT_BUFFER];  // pieces separated by ";"
    };
    struct Text {
        int32_t enabletextout;
        int32_t appending;
        int32_t prefixbom;
        int32_t encoding;
        int32_t linebreaks;
        int32_t formfeed;
        int32_t suppressimage;
        char16_t file[SETTINGS_TEXT_BUFFER];
    };
    struct Paper {
        int32_t unit;
    };

    uint32_t size;
    uint32_t signature;
    Save save;
    General general;
    Image image;
    TiffFax tiff_fax;
    Trim trim;
    Scale scale;
    Crop crop;
    Invert invert;
    Application application;
    Docuname docuname;
    Text text;
    Paper paper;
};

static_assert(std::is_trivially_copyable_v<PrinterSettings> && std::is_standard_layout_v<PrinterSettings>);
static_assert(sizeof(PrinterSettings) ==
                  8 + sizeof(PrinterSettings::Save) + sizeof(PrinterSettings::General) +
                      sizeof(PrinterSettings::Image) + sizeof(PrinterSettings::TiffFax) +
                      sizeof(PrinterSettings::Trim) + sizeof(PrinterSettings::Scale) +
                      sizeof(PrinterSettings::Crop) + sizeof(PrinterSettings::Invert) +
                      sizeof(PrinterSettings::Application) + sizeof(PrinterSettings::Docuname) +
                      sizeof(PrinterSettings::Text) + sizeof(PrinterSettings::Paper),
              "the record has no padding between its sections");
static_assert(sizeof(PrinterSettings::General) == 6 * 4 + 4 && sizeof(PrinterSettings::Image) == 16 &&
                  sizeof(PrinterSettings::Crop) == 24 && sizeof(PrinterSettings::Save) == 12 + 2 * 2 * 404,
              "the sections have no padding");

// The companion record of the printer-side components: a flag and, embedded in it, the image settings of a
// second record laid out as in PrinterSettings.
struct CompanionSettings {
    uint32_t flag;
    PrinterSettings::Image image;
};

// The user's documents folder with a final backslash, into output (260). False, with an empty output,
// when the system cannot tell it.
bool settings_DocumentsFolder(char16_t* output);

// Defaults of one settings file's fields. "save.ini" has two: the numbers, which its reader always sets,
// and the two history lists, which it sets only when the file is missing (each becomes a list of one entry:
// the documents folder, false when it cannot be obtained; and "[%DocName]").
void settings_SetSaveDefaults(PrinterSettings& record);
bool settings_SetSaveListDefaults(PrinterSettings& record);
void settings_SetImageDefaults(PrinterSettings& record);  // image and tiff_fax ("image.ini")
void settings_SetGeneralDefaults(PrinterSettings& record);
void settings_SetApplicationDefaults(PrinterSettings& record);
void settings_SetDocunameDefaults(PrinterSettings& record);
void settings_SetTextDefaults(PrinterSettings& record);
void settings_SetAdvImageDefaults(PrinterSettings& record);  // trim, scale, crop, invert ("advimage.ini")
void settings_SetPaperDefaults(PrinterSettings& record);

// The whole record: cleared, every field at its default, size and signature set. False when the documents
// folder could not be obtained (save.folder is then empty).
bool settings_SetDefaults(PrinterSettings& record);

// Brings the record into its valid state, in place; never fails. With a companion whose flag is 0, the
// companion's image settings are made monochrome. Does not set size or signature.
PrinterSettings& settings_Validate(PrinterSettings& record, CompanionSettings* companion = nullptr);

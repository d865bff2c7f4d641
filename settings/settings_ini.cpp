#include "settings/settings_ini.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/util_multistring.h"
#include "common/util_number.h"
#include "common/util_path.h"
#include "common/util_search.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "platform/platform.h"

namespace {

// The value buffers of one parsed line, and the characters of a value that take part in a conversion.
constexpr size_t kLineTextCapacity = 260;
constexpr size_t kIntegerCharacters = 19;
constexpr size_t kRealCharacters = 259;

// How the text of a key's value becomes its field.
enum class Kind : uint8_t {
    kInteger,   // 32 bits, signed or unsigned: the decimal number modulo 2^32
    kByte,      // 8 bits unsigned: the low 8 bits of the number
    kLowByte,   // 32 bits that keep only the low 8 bits of what is read
    kReal,      // 32-bit float
    kText,      // a text, cut to its capacity
    kFolder,    // the first entry of save.folder: a folder path with a final backslash
    kBaseName,  // the first entry of save.basefilename
};

// Where the reader takes a key from: any section of the file, or only the section that the writer puts
// it in (compared letter case included).
enum class Scope : uint8_t { kAnySection, kOwnSection };

// The hash of an ASCII text, as settings_KeyHash gives it in every ANSI code page.
constexpr uint32_t AsciiHash(const char16_t* text) {
    uint32_t hash = 0;
    for (; *text != 0; ++text) {
        hash = hash * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*text)));
    }
    return hash;
}

struct Key {
    const char16_t* section;  // the section the key is written in
    const char16_t* name;
    Kind kind;
    size_t offset;    // of the field in PrinterSettings
    size_t capacity;  // texts: the capacity they are read at
    size_t buffer;    // texts: the size of the field's buffer
    Scope scope;
    bool written;  // false for the keys that are only read
    uint32_t nameHash = AsciiHash(name);
    uint32_t sectionHash = AsciiHash(section);
};

constexpr Key Number(const char16_t* section, const char16_t* name, Kind kind, size_t offset,
                     Scope scope = Scope::kAnySection, bool written = true) {
    return Key{section, name, kind, offset, 0, 0, scope, written};
}
constexpr Key ReadOnly(const char16_t* section, const char16_t* name, size_t offset) {
    return Number(section, name, Kind::kInteger, offset, Scope::kOwnSection, false);
}
constexpr Key Text(const char16_t* section, const char16_t* name, Kind kind, size_t offset, size_t capacity,
                   size_t buffer, Scope scope = Scope::kAnySection) {
    return Key{section, name, kind, offset, capacity, buffer, scope, true};
}

#define FIELD(member) offsetof(PrinterSettings, member)

constexpr Kind kInt = Kind::kInteger;
constexpr Kind kByte = Kind::kByte;
constexpr Scope kOwn = Scope::kOwnSection;

// The keys of each file, in the order they are written.
constexpr Key kSaveKeys[] = {
    Text(u"save", u"folder", Kind::kFolder, FIELD(save.folder), SETTINGS_HISTORY_CAPACITY,
         SETTINGS_HISTORY_BUFFER),
    Text(u"save", u"basefilename", Kind::kBaseName, FIELD(save.basefilename), SETTINGS_HISTORY_CAPACITY,
         SETTINGS_HISTORY_BUFFER),
    Number(u"save", u"filenameindex", kInt, FIELD(save.filenameindex)),
    Number(u"save", u"filexistact", kInt, FIELD(save.filexistact)),
    Number(u"save", u"popupdialog", kInt, FIELD(save.popupdialog)),
};

constexpr Key kImageKeys[] = {
    Number(u"image", u"fileformat", kInt, FIELD(image.fileformat)),
    Number(u"image", u"imagecolor", kInt, FIELD(image.imagecolor)),
    Number(u"image", u"compression", kByte, FIELD(image.compression)),
    Number(u"image", u"pagetype", kByte, FIELD(image.pagetype)),
    Number(u"image", u"rowsperstrip", kByte, FIELD(image.rowsperstrip)),
    Number(u"image", u"qfactor", kByte, FIELD(image.qfactor)),
    Number(u"image", u"color2bwthreshold", kByte, FIELD(image.color2bwthreshold)),
    Number(u"tiff-fax", u"pagenumber", kInt, FIELD(tiff_fax.pagenumber), kOwn),
    Number(u"tiff-fax", u"datetime", kInt, FIELD(tiff_fax.datetime), kOwn),
    Number(u"tiff-fax", u"forcefaxdpi", kInt, FIELD(tiff_fax.forcefaxdpi), kOwn),
    Number(u"tiff-fax", u"faxdpi", kInt, FIELD(tiff_fax.faxdpi), kOwn),
    Number(u"tiff-fax", u"fillorder", kInt, FIELD(tiff_fax.fillorder), kOwn),
    Number(u"tiff-fax", u"adjustwidth", kInt, FIELD(tiff_fax.adjustwidth), kOwn),
    Number(u"tiff-fax", u"t4options", kInt, FIELD(tiff_fax.t4options), kOwn),
    Text(u"tiff-fax", u"software", Kind::kText, FIELD(tiff_fax.software), SETTINGS_TEXT_BUFFER,
         SETTINGS_LONG_TEXT_BUFFER, kOwn),
    ReadOnly(u"tiff-fax", u"faxmode", FIELD(tiff_fax.faxmode)),
    ReadOnly(u"tiff-fax", u"t6options", FIELD(tiff_fax.t6options)),
    ReadOnly(u"tiff-fax", u"newsubfiletype", FIELD(tiff_fax.newsubfiletype)),
    ReadOnly(u"tiff-fax", u"orientation", FIELD(tiff_fax.orientation)),
    ReadOnly(u"tiff-fax", u"badfaxlines", FIELD(tiff_fax.badfaxlines)),
    ReadOnly(u"tiff-fax", u"cleanfaxdata", FIELD(tiff_fax.cleanfaxdata)),
    ReadOnly(u"tiff-fax", u"invertphotometric", FIELD(tiff_fax.invertphotometric)),
};

constexpr Key kGeneralKeys[] = {
    Number(u"general", u"hidestsdialog", kInt, FIELD(general.hidestsdialog)),
    Number(u"general", u"opacity", kByte, FIELD(general.opacity)),
    Number(u"general", u"startdlgindex", kByte, FIELD(general.startdlgindex)),
    Number(u"general", u"startsubdlgindex", Kind::kLowByte, FIELD(general.startsubdlgindex)),
    Number(u"general", u"tipdlg", kInt, FIELD(general.tipdlg)),
    Number(u"general", u"sentinel", kInt, FIELD(general.sentinel)),
    Number(u"general", u"startdocfilename", kInt, FIELD(general.startdocfilename)),
    Number(u"general", u"dorvosrvresident", kInt, FIELD(general.dorvosrvresident)),
};

constexpr size_t kShortText = 256;

constexpr Key kApplicationKeys[] = {
    Text(u"application", u"name", Kind::kText, FIELD(application.name), kShortText, SETTINGS_TEXT_BUFFER),
    Text(u"application", u"parameters", Kind::kText, FIELD(application.parameters), kShortText,
         SETTINGS_TEXT_BUFFER),
    Number(u"application", u"enableapp", kInt, FIELD(application.enableapp)),
    Number(u"application", u"rundefaultapp", kInt, FIELD(application.rundefaultapp)),
    Number(u"application", u"waitappcompletion", kInt, FIELD(application.waitappcompletion)),
    Number(u"application", u"apptimeoutinterval", kInt, FIELD(application.apptimeoutinterval)),
};

constexpr Key kDocunameKeys[] = {
    Text(u"docuname", u"unwantedstrings", Kind::kText, FIELD(docuname.unwantedstrings), SETTINGS_TEXT_BUFFER,
         SETTINGS_LONG_TEXT_BUFFER),
    Number(u"docuname", u"removepath", kInt, FIELD(docuname.removepath)),
    Number(u"docuname", u"removestrings", kInt, FIELD(docuname.removestrings)),
    Number(u"docuname", u"regexmatchcase", kInt, FIELD(docuname.regexmatchcase), Scope::kAnySection, false),
    Number(u"docuname", u"regexglobal", kInt, FIELD(docuname.regexglobal), Scope::kAnySection, false),
};

constexpr Key kTextKeys[] = {
    Text(u"text", u"file", Kind::kText, FIELD(text.file), kShortText, SETTINGS_TEXT_BUFFER),
    Number(u"text", u"suppressimage", kInt, FIELD(text.suppressimage)),
    Number(u"text", u"enabletextout", kInt, FIELD(text.enabletextout)),
    Number(u"text", u"appending", kInt, FIELD(text.appending)),
    Number(u"text", u"prefixbom", kInt, FIELD(text.prefixbom)),
    Number(u"text", u"encoding", kInt, FIELD(text.encoding)),
    Number(u"text", u"linebreaks", kInt, FIELD(text.linebreaks)),
    Number(u"text", u"formfeed", kInt, FIELD(text.formfeed)),
};

constexpr Key kAdvImageKeys[] = {
    Number(u"trim", u"enable", kInt, FIELD(trim.enable), kOwn),
    Number(u"trim", u"left", kInt, FIELD(trim.left), kOwn),
    Number(u"trim", u"right", kInt, FIELD(trim.right), kOwn),
    Number(u"trim", u"top", kInt, FIELD(trim.top), kOwn),
    Number(u"trim", u"bottom", kInt, FIELD(trim.bottom), kOwn),
    Number(u"scale", u"enable", kInt, FIELD(scale.enable), kOwn),
    Number(u"scale", u"type", kInt, FIELD(scale.type), kOwn),
    Number(u"scale", u"horizontal", Kind::kReal, FIELD(scale.horizontal), kOwn),
    Number(u"scale", u"vertical", Kind::kReal, FIELD(scale.vertical), kOwn),
    Number(u"crop", u"enable", kInt, FIELD(crop.enable), kOwn),
    Number(u"crop", u"originx", kInt, FIELD(crop.originx), kOwn),
    Number(u"crop", u"originy", kInt, FIELD(crop.originy), kOwn),
    Number(u"crop", u"dimx", kInt, FIELD(crop.dimx), kOwn),
    Number(u"crop", u"dimy", kInt, FIELD(crop.dimy), kOwn),
    Number(u"crop", u"unit", kByte, FIELD(crop.unit), kOwn),
    Number(u"invert", u"enable", kInt, FIELD(invert.enable), kOwn),
};

constexpr Key kPaperKeys[] = {
    Number(u"paper", u"unit", kInt, FIELD(paper.unit)),
};

#undef FIELD

// Keys are told apart by their hashes: no two keys of a file that can be read from the same section may
// share one.
template <size_t N>
constexpr bool KeysAreDistinct(const Key (&keys)[N]) {
    for (size_t i = 0; i < N; ++i) {
        for (size_t j = i + 1; j < N; ++j) {
            const bool sameSection = keys[i].scope == Scope::kAnySection ||
                                     keys[j].scope == Scope::kAnySection ||
                                     AsciiHash(keys[i].section) == AsciiHash(keys[j].section);
            if (sameSection && AsciiHash(keys[i].name) == AsciiHash(keys[j].name)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(KeysAreDistinct(kSaveKeys) && KeysAreDistinct(kImageKeys) && KeysAreDistinct(kGeneralKeys) &&
              KeysAreDistinct(kApplicationKeys) && KeysAreDistinct(kDocunameKeys) &&
              KeysAreDistinct(kTextKeys) && KeysAreDistinct(kAdvImageKeys) && KeysAreDistinct(kPaperKeys));

struct Layout {
    const Key* keys;
    size_t count;
};

template <size_t N>
constexpr Layout LayoutOf(const Key (&keys)[N]) {
    return Layout{keys, N};
}

bool HasPath(const char16_t* path) {
    return path != nullptr && path[0] != 0;
}

// A write to no file fails as a write to a missing folder does.
bool NoFile() {
    plat::SetLastError(plat::ERROR_PATH_NOT_FOUND);
    return false;
}

// Whether a file is there to be read: false with ERROR_FILE_NOT_FOUND when it is missing, or with the
// system's error when it cannot be looked at (it may be there all the same).
bool Present(const char16_t* path) {
    if (!HasPath(path)) {
        plat::SetLastError(plat::ERROR_FILE_NOT_FOUND);
        return false;
    }
    const uint32_t attributes = plat::files().GetFileAttributesW(path);
    if (attributes == plat::INVALID_FILE_ATTRIBUTES) {
        const uint32_t error = plat::GetLastError();
        plat::SetLastError(error == plat::ERROR_PATH_NOT_FOUND || error == plat::ERROR_SUCCESS
                               ? plat::ERROR_FILE_NOT_FOUND
                               : error);
        return false;
    }
    if ((attributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0) {
        plat::SetLastError(plat::ERROR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

// Keeps the first failure of a profile read: a result of 0 with an error other than a missing file or
// section (a file in use, a disk error), after which the values read are not the whole file.
class ReadFailure {
  public:
    uint32_t Check(uint32_t result) {
        const uint32_t error = plat::GetLastError();
        if (result == 0 && error != plat::ERROR_SUCCESS && error != plat::ERROR_FILE_NOT_FOUND &&
            error_ == 0) {
            error_ = error;
        }
        plat::SetLastError(plat::ERROR_SUCCESS);
        return result;
    }
    // False with the failure's error as the last error when a read failed.
    bool Report() const {
        if (error_ != 0) {
            plat::SetLastError(error_);
            return false;
        }
        return true;
    }

  private:
    uint32_t error_ = 0;
};

// The text of a buffer of size characters, up to its terminator or the buffer's end.
std::u16string_view Bounded(const char16_t* text, size_t size) {
    size_t length = 0;
    while (length < size && text[length] != 0) {
        ++length;
    }
    return std::u16string_view(text, length);
}

// What a writer stores of a text: the part before its first line break. A line break would end the
// "key=value" line in the file, and what follows it would be read as lines of their own.
std::u16string_view StoredPart(std::u16string_view text) {
    return text.substr(0, text.find_first_of(u"\r\n"));
}

// Creates a missing INI file holding only the UTF-16LE byte order mark: the profile functions then read
// and write the file in UTF-16 and keep any text, where a file they create holds ANSI text only. An
// existing file is left as it is.
void CreateUnicodeFile(const char16_t* path) {
    if (util_FileExists(path)) {
        return;
    }
    plat::Files& files = plat::files();
    const plat::Handle file =
        files.CreateFileW(path, plat::GENERIC_WRITE, 0, plat::CREATE_NEW, plat::FILE_ATTRIBUTE_NORMAL);
    if (file == plat::kInvalidHandle) {
        return;  // the write that follows fails, or finds the file another process made meanwhile
    }
    static constexpr unsigned char kByteOrderMark[] = {0xFF, 0xFE};
    uint32_t written = 0;
    files.WriteFile(file, kByteOrderMark, sizeof kByteOrderMark, &written);
    files.CloseHandle(file);
}

// The entries of a history list that end within its capacity, with their terminators.
std::u16string_view ListOf(const char16_t* list) {
    return std::u16string_view(list, util_MultiStringLength(list, SETTINGS_HISTORY_CAPACITY));
}

// length characters of text in the ANSI code page.
std::string ToAnsi(const char16_t* text, size_t length) {
    if (length == 0) {
        return {};
    }
    plat::Text& conversion = plat::text();
    const int wide = static_cast<int>(length);
    const int needed =
        conversion.WideCharToMultiByte(plat::CP_ACP, 0, text, wide, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string bytes(static_cast<size_t>(needed), '\0');
    const int converted =
        conversion.WideCharToMultiByte(plat::CP_ACP, 0, text, wide, bytes.data(), needed, nullptr, nullptr);
    bytes.resize(converted > 0 ? static_cast<size_t>(converted) : 0);
    return bytes;
}

std::string ValueToAnsi(const char16_t* value, size_t characters) {
    const std::u16string_view text = Bounded(value, characters);
    // Every ANSI code page holds ASCII as it is.
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
        return std::string(text.begin(), text.end());
    }
    return ToAnsi(value, text.size());
}

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// White space, an optional sign and decimal digits, accumulated modulo 2^32; 0 without digits.
uint32_t ParseInteger(const char16_t* value) {
    const std::string text = ValueToAnsi(value, kIntegerCharacters);
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t number = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        number = number * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    return negative ? 0u - number : number;
}

// A real number in the first 259 characters of the value (util_ParseReal).
float ParseReal(const char16_t* value) {
    return util_ParseReal(ValueToAnsi(value, kRealCharacters).c_str());
}

unsigned char* FieldOf(PrinterSettings& record, const Key& key) {
    return reinterpret_cast<unsigned char*>(&record) + key.offset;
}
const unsigned char* FieldOf(const PrinterSettings& record, const Key& key) {
    return reinterpret_cast<const unsigned char*>(&record) + key.offset;
}
char16_t* TextOf(PrinterSettings& record, const Key& key) {
    return reinterpret_cast<char16_t*>(FieldOf(record, key));
}
const char16_t* TextOf(const PrinterSettings& record, const Key& key) {
    return reinterpret_cast<const char16_t*>(FieldOf(record, key));
}
uint32_t Number32Of(const PrinterSettings& record, const Key& key) {
    uint32_t number = 0;
    std::memcpy(&number, FieldOf(record, key), sizeof number);
    return number;
}
float RealOf(const PrinterSettings& record, const Key& key) {
    float real = 0;
    std::memcpy(&real, FieldOf(record, key), sizeof real);
    return real;
}

// A folder value of one character stands for the user's documents folder; either way the folder ends in
// a backslash. Only the first entry of the list changes.
void StoreFolder(char16_t* list, const char16_t* value) {
    if (util_Length(value) > 1) {
        util_CopyString(list, SETTINGS_HISTORY_CAPACITY, value);
    } else {
        char16_t documents[UTIL_TEXT_CAPACITY];
        if (settings_DocumentsFolder(documents)) {
            util_CopyString(list, SETTINGS_HISTORY_CAPACITY, documents);
        }
    }
    util_AddBackslash(list);
}

void Store(const Key& key, const char16_t* value, PrinterSettings& record) {
    unsigned char* field = FieldOf(record, key);
    switch (key.kind) {
        case Kind::kInteger: {
            const uint32_t number = ParseInteger(value);
            std::memcpy(field, &number, sizeof number);
            break;
        }
        case Kind::kByte:
            *field = static_cast<uint8_t>(ParseInteger(value) & 0xFF);
            break;
        case Kind::kLowByte: {
            const uint32_t number = ParseInteger(value) & 0xFF;
            std::memcpy(field, &number, sizeof number);
            break;
        }
        case Kind::kReal: {
            const float real = ParseReal(value);
            std::memcpy(field, &real, sizeof real);
            break;
        }
        case Kind::kText:
        case Kind::kBaseName:
            util_CopyString(TextOf(record, key), key.capacity, value);
            break;
        case Kind::kFolder:
            StoreFolder(TextOf(record, key), value);
            break;
    }
}

// Calls visit with each entry of a multi-string list in a buffer of capacity characters.
template <typename Visit>
void ForEachEntry(const char16_t* list, size_t capacity, Visit& visit) {
    util_MultiStringForEach(
        list, capacity, [](void* user, const char16_t* entry) { (*static_cast<Visit*>(user))(entry); },
        &visit);
}

const Key* FindKey(const Layout& layout, uint32_t keyHash, uint32_t sectionHash) {
    for (size_t i = 0; i < layout.count; ++i) {
        const Key& key = layout.keys[i];
        if (key.nameHash == keyHash && (key.scope == Scope::kAnySection || key.sectionHash == sectionHash)) {
            return &key;
        }
    }
    return nullptr;
}

// Reads every section of the file, in file order, and stores the values of the keys it knows. A key that
// stands in the section it is written in takes its first line there, the one a write replaces, whatever
// other lines and sections say: else a change would be written and never read back. Elsewhere the last
// occurrence counts. False when the file is missing (ERROR_FILE_NOT_FOUND) or a read of it failed (its
// error): the record then holds only a part of the file's values.
bool ReadKeys(const Layout& layout, const char16_t* path, PrinterSettings& record) {
    if (!Present(path)) {
        return false;
    }
    ReadFailure failure;
    plat::SetLastError(plat::ERROR_SUCCESS);
    char16_t names[SETTINGS_SECTION_NAMES_CAPACITY] = {};
    failure.Check(settings_IniSectionNames(path, names, SETTINGS_SECTION_NAMES_CAPACITY));
    std::vector<bool> fromOwnSection(layout.count, false);
    auto readSection = [&](const char16_t* section) {
        const uint32_t sectionHash = settings_KeyHash(section);
        char16_t lines[SETTINGS_SECTION_CAPACITY] = {};
        failure.Check(settings_IniSection(path, section, lines, SETTINGS_SECTION_CAPACITY));
        auto readLine = [&](const char16_t* line) {
            char16_t key[kLineTextCapacity];
            char16_t value[kLineTextCapacity];
            if (!settings_ParseKeyValue(line, key, value)) {
                return;
            }
            const Key* known = FindKey(layout, settings_KeyHash(key), sectionHash);
            if (known == nullptr) {
                return;
            }
            const size_t index = static_cast<size_t>(known - layout.keys);
            if (fromOwnSection[index]) {
                return;
            }
            fromOwnSection[index] = util_EqualNoCase(section, known->section);
            Store(*known, value, record);
        };
        ForEachEntry(lines, SETTINGS_SECTION_CAPACITY, readLine);
    };
    ForEachEntry(names, SETTINGS_SECTION_NAMES_CAPACITY, readSection);
    return failure.Report();
}

bool WriteKeys(const Layout& layout, const char16_t* path, const PrinterSettings& record) {
    if (!HasPath(path)) {
        return NoFile();
    }
    // Every key is written even after one failed; the result says whether all of them were, and the last
    // error is that of the first that was not.
    bool all = true;
    uint32_t firstError = plat::ERROR_SUCCESS;
    for (size_t i = 0; i < layout.count; ++i) {
        const Key& key = layout.keys[i];
        if (!key.written) {
            continue;
        }
        bool result = false;
        switch (key.kind) {
            case Kind::kInteger:
            case Kind::kLowByte:
                result = settings_IniWriteInt(path, key.section, key.name,
                                              static_cast<int32_t>(Number32Of(record, key)));
                break;
            case Kind::kByte:
                result = settings_IniWriteInt(path, key.section, key.name, *FieldOf(record, key));
                break;
            case Kind::kReal:
                result = settings_IniWriteFloat(path, key.section, key.name, RealOf(record, key));
                break;
            case Kind::kText:
            case Kind::kFolder:
            case Kind::kBaseName: {
                // A text (or the list's first entry) that fills its buffer is written as far as it goes.
                const std::u16string text(Bounded(TextOf(record, key), key.buffer));
                result = settings_IniWriteString(path, key.section, key.name, text.c_str());
                break;
            }
        }
        if (!result && all) {
            all = false;
            firstError = plat::GetLastError();
        }
    }
    if (!all) {
        plat::SetLastError(firstError);
    }
    return all;
}

bool SameKeys(const Layout& layout, const PrinterSettings& a, const PrinterSettings& b) {
    for (size_t i = 0; i < layout.count; ++i) {
        const Key& key = layout.keys[i];
        switch (key.kind) {
            case Kind::kInteger:
            case Kind::kLowByte:
                if (Number32Of(a, key) != Number32Of(b, key)) {
                    return false;
                }
                break;
            case Kind::kByte:
                if (*FieldOf(a, key) != *FieldOf(b, key)) {
                    return false;
                }
                break;
            case Kind::kReal: {
                const float x = RealOf(a, key);
                const float y = RealOf(b, key);
                if (!(x == y || (std::isnan(x) && std::isnan(y)))) {
                    return false;
                }
                break;
            }
            case Kind::kText:
            case Kind::kFolder:
            case Kind::kBaseName:
                if (StoredPart(Bounded(TextOf(a, key), key.buffer)) !=
                    StoredPart(Bounded(TextOf(b, key), key.buffer))) {
                    return false;
                }
                break;
        }
    }
    return true;
}

// Reads a history file over the start of the list and puts the list's current first entry back in front.
// False, with the list as it was, when the file is missing (ERROR_FILE_NOT_FOUND) or cannot be read (its
// error).
bool ReadHistory(const char16_t* path, char16_t* list) {
    if (!Present(path)) {
        return false;
    }
    char16_t current[UTIL_TEXT_CAPACITY];
    util_CopyString(current, UTIL_TEXT_CAPACITY, list);

    plat::Files& files = plat::files();
    const plat::Handle file = files.CreateFileW(path, plat::GENERIC_READ, plat::FILE_SHARE_READ,
                                                plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    if (file == plat::kInvalidHandle) {
        if (plat::GetLastError() == plat::ERROR_PATH_NOT_FOUND) {
            plat::SetLastError(plat::ERROR_FILE_NOT_FOUND);
        }
        return false;
    }
    // What the file lacks of its 800 bytes reads as zeros.
    unsigned char bytes[SETTINGS_HISTORY_FILE_SIZE] = {};
    uint32_t read = 0;
    const bool ok = files.ReadFile(file, bytes, SETTINGS_HISTORY_FILE_SIZE, &read);
    const uint32_t error = plat::GetLastError();
    files.CloseHandle(file);
    if (!ok) {
        plat::SetLastError(error);
        return false;
    }
    for (size_t i = 0; i < SETTINGS_HISTORY_CAPACITY; ++i) {
        list[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    // The list keeps the entries that end within its capacity; what follows them is cleared.
    for (size_t i = util_MultiStringLength(list, SETTINGS_HISTORY_CAPACITY); i < SETTINGS_HISTORY_CAPACITY;
         ++i) {
        list[i] = 0;
    }
    list[SETTINGS_HISTORY_CAPACITY] = 0;
    list[SETTINGS_HISTORY_CAPACITY + 1] = 0;
    util_MultiStringPushFront(list, SETTINGS_HISTORY_CAPACITY, current);
    return true;
}

// A history file is written beside itself and then put in the place of the old one, so that a write that
// fails or is cut off (a full disk, a file-size limit, a process stopped half way) leaves the old file
// whole, and a reader always finds a whole file. The copy is named after the file up to its dot, ".~" and
// a number ("hfolder.~1"), no longer than the file's own name, so that it fits wherever the file does.
constexpr unsigned kHistoryCopies = 99;
constexpr int kHistoryAttempts = 3;

// The copy's name pattern ("C:\...\hfolder.~*") or the copy's path with a number, into output (260).
bool HistoryCopyPath(const char16_t* path, const char16_t* suffix, char16_t* output) {
    util_CopyString(output, UTIL_TEXT_CAPACITY, path);
    char16_t* name = util_FileNamePart(output);
    char16_t* dot = nullptr;
    for (char16_t* c = name; *c != 0; ++c) {
        dot = *c == u'.' ? c : dot;
    }
    if (dot != nullptr) {
        *dot = 0;
    }
    return util_AppendString(output, UTIL_TEXT_CAPACITY, u".~") == UTIL_S_OK &&
           util_AppendString(output, UTIL_TEXT_CAPACITY, suffix) == UTIL_S_OK;
}

// Deletes the copies that writers stopped before they put theirs in place left behind. A copy that another
// writer is writing right now is held open without sharing and stays.
void RemoveStaleHistoryCopies(const char16_t* path) {
    char16_t pattern[UTIL_TEXT_CAPACITY];
    if (!HistoryCopyPath(path, u"*", pattern)) {
        return;
    }
    const size_t prefix = util_Length(util_FileNamePart(pattern)) - 1;  // the name up to the "*"
    plat::Files& files = plat::files();
    plat::WIN32_FIND_DATAW found;
    const plat::Handle search = files.FindFirstFileW(pattern, &found);
    if (search == plat::kInvalidHandle) {
        return;
    }
    do {
        const std::u16string_view name(found.cFileName);
        const std::u16string_view number = name.substr(std::min(prefix, name.size()));
        if ((found.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0 || number.empty() ||
            number.find_first_not_of(u"0123456789") != std::u16string_view::npos) {
            continue;
        }
        char16_t copy[UTIL_TEXT_CAPACITY];
        if (HistoryCopyPath(path, std::u16string(number).c_str(), copy)) {
            files.DeleteFileW(copy);
        }
    } while (files.FindNextFileW(search, &found));
    files.FindClose(search);
}

// Creates a new copy beside the history file, open for writing without sharing.
plat::Handle CreateHistoryCopy(const char16_t* path, char16_t* copy) {
    plat::Files& files = plat::files();
    for (unsigned number = 1; number <= kHistoryCopies; ++number) {
        char16_t suffix[8];
        util_FormatString(suffix, 8, u"%u", number);
        if (!HistoryCopyPath(path, suffix, copy)) {
            plat::SetLastError(plat::ERROR_PATH_NOT_FOUND);
            return plat::kInvalidHandle;
        }
        const plat::Handle file =
            files.CreateFileW(copy, plat::GENERIC_WRITE, 0, plat::CREATE_NEW, plat::FILE_ATTRIBUTE_NORMAL);
        if (file != plat::kInvalidHandle || plat::GetLastError() != plat::ERROR_FILE_EXISTS) {
            return file;
        }
    }
    return plat::kInvalidHandle;
}

bool WriteHistory(const char16_t* path, const char16_t* list) {
    if (!HasPath(path)) {
        return NoFile();
    }
    unsigned char bytes[SETTINGS_HISTORY_FILE_SIZE];
    for (size_t i = 0; i < SETTINGS_HISTORY_CAPACITY; ++i) {
        bytes[2 * i] = static_cast<unsigned char>(list[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(list[i] >> 8);
    }
    plat::Files& files = plat::files();
    RemoveStaleHistoryCopies(path);
    for (int attempt = 0; attempt < kHistoryAttempts; ++attempt) {
        char16_t copy[UTIL_TEXT_CAPACITY];
        const plat::Handle file = CreateHistoryCopy(path, copy);
        if (file == plat::kInvalidHandle) {
            return false;
        }
        uint32_t written = 0;
        const bool ok = files.WriteFile(file, bytes, SETTINGS_HISTORY_FILE_SIZE, &written) &&
                        written == SETTINGS_HISTORY_FILE_SIZE;
        const uint32_t writeError = plat::GetLastError();
        files.CloseHandle(file);
        if (!ok) {
            files.DeleteFileW(copy);
            plat::SetLastError(writeError != plat::ERROR_SUCCESS ? writeError : plat::ERROR_WRITE_FAULT);
            return false;
        }
        if (files.MoveFileExW(copy, path, plat::MOVEFILE_REPLACE_EXISTING | plat::MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const uint32_t moveError = plat::GetLastError();
        files.DeleteFileW(copy);
        plat::SetLastError(moveError);
        // Another writer's clean-up can take a copy between its writing and its renaming, and a reader
        // (another run loading the settings) can hold the file open for the moment of its read, which
        // keeps it from being replaced (access denied): write again. A file held open for longer, or
        // read-only, still fails.
        if (moveError != plat::ERROR_FILE_NOT_FOUND && moveError != plat::ERROR_ACCESS_DENIED) {
            return false;
        }
    }
    return false;
}

}  // namespace

uint32_t settings_IniReadString(const char16_t* path, const char16_t* section, const char16_t* key,
                                char16_t* output) {
    if (output == nullptr) {
        return 0;
    }
    output[0] = 0;
    if (!HasPath(path)) {
        return 0;
    }
    return plat::profile().GetPrivateProfileStringW(section, key, u"", output, UTIL_TEXT_CAPACITY, path);
}

bool settings_IniWriteString(const char16_t* path, const char16_t* section, const char16_t* key,
                             const char16_t* text) {
    if (!HasPath(path)) {
        return NoFile();
    }
    CreateUnicodeFile(path);
    if (text == nullptr) {
        return plat::profile().WritePrivateProfileStringW(section, key, nullptr, path);
    }
    const std::u16string stored(StoredPart(text));
    return plat::profile().WritePrivateProfileStringW(section, key, stored.c_str(), path);
}

bool settings_IniWriteInt(const char16_t* path, const char16_t* section, const char16_t* key, int32_t value) {
    char16_t text[UTIL_TEXT_CAPACITY];
    util_FormatString(text, UTIL_TEXT_CAPACITY, u"%d", value);
    return settings_IniWriteString(path, section, key, text);
}

bool settings_IniWriteFloat(const char16_t* path, const char16_t* section, const char16_t* key, float value) {
    char16_t text[UTIL_TEXT_CAPACITY];
    util_FormatString(text, UTIL_TEXT_CAPACITY, u"%4.2f", value);
    return settings_IniWriteString(path, section, key, text);
}

bool settings_IniSectionHasKeys(const char16_t* path, const char16_t* section) {
    if (!HasPath(path)) {
        return false;
    }
    char16_t keys[90] = {};
    return plat::profile().GetPrivateProfileStringW(section, nullptr, u"", keys, 90, path) > 0;
}

uint32_t settings_IniSectionNames(const char16_t* path, char16_t* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) {
        return 0;
    }
    buffer[0] = 0;
    if (!HasPath(path)) {
        return 0;
    }
    return plat::profile().GetPrivateProfileSectionNamesW(buffer, capacity, path);
}

uint32_t settings_IniSection(const char16_t* path, const char16_t* section, char16_t* buffer,
                             uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) {
        return 0;
    }
    buffer[0] = 0;
    if (!HasPath(path)) {
        return 0;
    }
    return plat::profile().GetPrivateProfileSectionW(section, buffer, capacity, path);
}

bool settings_ParseKeyValue(const char16_t* line, char16_t* key, char16_t* value) {
    if (key != nullptr) {
        key[0] = 0;
    }
    if (value != nullptr) {
        value[0] = 0;
    }
    if (line == nullptr || key == nullptr || value == nullptr) {
        return false;
    }
    const std::u16string_view text(line);
    const size_t equals = text.find(u'=');
    if (text.size() < 4 || equals == std::u16string_view::npos || equals < 2) {
        return false;
    }
    auto trim = [](std::u16string_view part) {
        const size_t first = part.find_first_not_of(u' ');
        if (first == std::u16string_view::npos) {
            return part;  // spaces only (or nothing) stay as they are
        }
        return part.substr(first, part.find_last_not_of(u' ') - first + 1);
    };
    const std::u16string_view name = trim(text.substr(0, equals));
    const std::u16string_view content = trim(text.substr(equals + 1));
    if (name.size() < 2 || name.find_first_not_of(u' ') == std::u16string_view::npos || content.empty()) {
        return false;
    }
    auto copy = [](std::u16string_view part, char16_t* output) {
        const size_t length = part.size() < kLineTextCapacity - 1 ? part.size() : kLineTextCapacity - 1;
        std::copy(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(length), output);
        output[length] = 0;
    };
    copy(name, key);
    copy(content, value);
    for (char16_t* p = key; *p != 0; ++p) {
        if (*p >= u'A' && *p <= u'Z') {
            *p = static_cast<char16_t>(*p - u'A' + u'a');
        }
    }
    return true;
}

uint32_t settings_KeyHash(const char16_t* text) {
    if (text == nullptr) {
        return 0;
    }
    // Every ANSI code page holds ASCII as it is: such a text needs no conversion.
    const char16_t* c = text;
    while (*c != 0 && *c < 0x80) {
        ++c;
    }
    if (*c == 0) {
        return AsciiHash(text);
    }
    uint32_t hash = 0;
    for (const char byte : ToAnsi(text, util_Length(text))) {
        hash = hash * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(byte)));
    }
    return hash;
}

bool settings_ReadSave(const char16_t* path, PrinterSettings& record) {
    settings_SetSaveDefaults(record);
    if (!Present(path)) {
        const uint32_t error = plat::GetLastError();
        settings_SetSaveListDefaults(record);
        plat::SetLastError(error);
        return false;
    }
    return ReadKeys(LayoutOf(kSaveKeys), path, record);
}

bool settings_ReadImage(const char16_t* path, PrinterSettings& record) {
    settings_SetImageDefaults(record);
    return ReadKeys(LayoutOf(kImageKeys), path, record);
}

bool settings_ReadGeneral(const char16_t* path, PrinterSettings& record) {
    settings_SetGeneralDefaults(record);
    return ReadKeys(LayoutOf(kGeneralKeys), path, record);
}

bool settings_ReadApplication(const char16_t* path, PrinterSettings& record) {
    settings_SetApplicationDefaults(record);
    return ReadKeys(LayoutOf(kApplicationKeys), path, record);
}

bool settings_ReadDocuname(const char16_t* path, PrinterSettings& record) {
    settings_SetDocunameDefaults(record);
    return ReadKeys(LayoutOf(kDocunameKeys), path, record);
}

bool settings_ReadText(const char16_t* path, PrinterSettings& record) {
    settings_SetTextDefaults(record);
    return ReadKeys(LayoutOf(kTextKeys), path, record);
}

bool settings_ReadAdvImage(const char16_t* path, PrinterSettings& record) {
    settings_SetAdvImageDefaults(record);
    return ReadKeys(LayoutOf(kAdvImageKeys), path, record);
}

bool settings_ReadPaper(const char16_t* path, PrinterSettings& record) {
    settings_SetPaperDefaults(record);
    return ReadKeys(LayoutOf(kPaperKeys), path, record);
}

bool settings_WriteSave(const char16_t* path, const PrinterSettings& record) {
    return WriteKeys(LayoutOf(kSaveKeys), path, record);
}
bool settings_WriteImage(const char16_t* path, const PrinterSettings& record) {
    return WriteKeys(LayoutOf(kImageKeys), path, record);
}
bool settings_WriteGeneral(const char16_t* path, const PrinterSettings& record) {
    return WriteKeys(LayoutOf(kGeneralKeys), path, record);
}
bool settings_WriteApplication(const char16_t* path, const PrinterSettings& record) {
    return WriteKeys(LayoutOf(kApplicationKeys), path, record);
}
bool settings_WriteDocuname(const char16_t* path, const PrinterSettings& record) {
    return WriteKeys(LayoutOf(kDocunameKeys), path, record);
}
bool settings_WriteText(const char16_t* path, const PrinterSettings& record) {
    return WriteKeys(LayoutOf(kTextKeys), path, record);
}
bool settings_WriteAdvImage(const char16_t* path, const PrinterSettings& record) {
    return WriteKeys(LayoutOf(kAdvImageKeys), path, record);
}
bool settings_WritePaper(const char16_t* path, const PrinterSettings& record) {
    return WriteKeys(LayoutOf(kPaperKeys), path, record);
}

bool settings_ReadFolderHistory(const char16_t* path, PrinterSettings& record) {
    return ReadHistory(path, record.save.folder);
}
bool settings_ReadBaseHistory(const char16_t* path, PrinterSettings& record) {
    return ReadHistory(path, record.save.basefilename);
}
bool settings_WriteFolderHistory(const char16_t* path, const PrinterSettings& record) {
    return WriteHistory(path, record.save.folder);
}
bool settings_WriteBaseHistory(const char16_t* path, const PrinterSettings& record) {
    return WriteHistory(path, record.save.basefilename);
}

namespace {

struct FileEntry {
    const char16_t* name;
    bool (*read)(const char16_t*, PrinterSettings&);
    bool (*write)(const char16_t*, const PrinterSettings&);
    Layout layout;  // no keys for the history files
};

const FileEntry& EntryOf(SettingsFile file) {
    static const FileEntry kFiles[] = {
        {u"save.ini", settings_ReadSave, settings_WriteSave, LayoutOf(kSaveKeys)},
        {u"image.ini", settings_ReadImage, settings_WriteImage, LayoutOf(kImageKeys)},
        {u"general.ini", settings_ReadGeneral, settings_WriteGeneral, LayoutOf(kGeneralKeys)},
        {u"app.ini", settings_ReadApplication, settings_WriteApplication, LayoutOf(kApplicationKeys)},
        {u"docuname.ini", settings_ReadDocuname, settings_WriteDocuname, LayoutOf(kDocunameKeys)},
        {u"text.ini", settings_ReadText, settings_WriteText, LayoutOf(kTextKeys)},
        {u"advimage.ini", settings_ReadAdvImage, settings_WriteAdvImage, LayoutOf(kAdvImageKeys)},
        {u"paper.ini", settings_ReadPaper, settings_WritePaper, LayoutOf(kPaperKeys)},
        {u"hfolder.bin", settings_ReadFolderHistory, settings_WriteFolderHistory, Layout{nullptr, 0}},
        {u"hbase.bin", settings_ReadBaseHistory, settings_WriteBaseHistory, Layout{nullptr, 0}},
    };
    return kFiles[static_cast<size_t>(file)];
}

}  // namespace

const char16_t* settings_FileName(SettingsFile file) {
    return EntryOf(file).name;
}

bool settings_ReadFile(SettingsFile file, const char16_t* path, PrinterSettings& record) {
    return EntryOf(file).read(path, record);
}

bool settings_WriteFile(SettingsFile file, const char16_t* path, const PrinterSettings& record) {
    return EntryOf(file).write(path, record);
}

bool settings_SameFileValues(SettingsFile file, const PrinterSettings& a, const PrinterSettings& b) {
    switch (file) {
        case SettingsFile::kFolderHistory:
            return ListOf(a.save.folder) == ListOf(b.save.folder);
        case SettingsFile::kBaseHistory:
            return ListOf(a.save.basefilename) == ListOf(b.save.basefilename);
        default:
            return SameKeys(EntryOf(file).layout, a, b);
    }
}

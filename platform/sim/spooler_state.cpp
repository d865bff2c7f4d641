#include "platform/sim/spooler_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/host_process.h"
#include "platform/sim/machine.h"
#include "platform/types.h"

namespace plat::sim {

namespace {

constexpr char16_t kEnvironment[] = u"Windows NT x86";

// StateText knows the current format by this exact first line. A file that starts otherwise is
// read as the earlier format, without the check for a closing line. Both marker lines have no "="
// and no leading bracket, so the section reader passes over them.
constexpr std::string_view kOpeningLine = "; spooler state, format 2";
constexpr std::string_view kClosingLine = "; end of the spooler state";

// The values index kFileNames and the store's files_, so the names must stay in this order.
// ReadPart and PartText treat kUsersFile as their default case; a new file needs a case of its own
// in both.
enum FileId : size_t { kMonitorsFile, kDriversFile, kPrintersFile, kFormsFile, kUsersFile, kFileCount };
constexpr const char* kFileNames[kFileCount] = {"monitors.ini", "drivers.ini", "printers.ini", "forms.ini",
                                                "users.ini"};

std::string StateFolder(const Machine& machine) {
    return machine.folder() + "/spooler";
}

// ---- numbers and texts ----

void AppendNumber(std::string& out, uint64_t value) {
    // Twenty digits are enough for the largest 64-bit value, 18446744073709551615. The digits come
    // out lowest first and are appended in reverse; the do loop makes 0 give one digit.
    char digits[20];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) {
        out += digits[--n];
    }
}

std::string NumberText(uint64_t value) {
    std::string text;
    AppendNumber(text, value);
    return text;
}

std::string SignedText(int32_t value) {
    // Widened before the sign is turned, because -2147483648 has no positive counterpart in 32
    // bits.
    return value < 0 ? "-" + NumberText(static_cast<uint64_t>(-static_cast<int64_t>(value)))
                     : NumberText(static_cast<uint64_t>(value));
}

// Takes plain digits alone: no sign, no blanks, no empty text. Nineteen digits at most, since
// 9999999999999999999 still fits in 64 bits and so the sum needs no overflow check. *value is left
// as it was on failure.
bool ParseNumber(std::string_view text, uint64_t* value) {
    if (text.empty() || text.size() > 19) {
        return false;
    }
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    *value = result;
    return true;
}

// The limits differ by sign: "-2147483648" is accepted through the magnitude 0x80000000, while
// "2147483648" is refused. "-0" is read as 0.
bool ParseSigned(std::string_view text, int32_t* value) {
    const bool negative = !text.empty() && text[0] == '-';
    uint64_t magnitude = 0;
    if (!ParseNumber(negative ? text.substr(1) : text, &magnitude) || magnitude > 0x80000000ULL ||
        (!negative && magnitude > 0x7FFFFFFFULL)) {
        return false;
    }
    *value =
        negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}

// The value of a stored text: "\\", "\r" and "\n" stand for a backslash, CR and LF; a backslash before
// anything else stands for itself.
std::string Unescape(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has no partner and is copied as it is. An escaped pair is
        // taken in one step, so the stored text \\n gives a backslash and the letter n, not a line
        // feed.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == '\\' || next == 'r' || next == 'n') {
                out += next == '\\' ? '\\' : next == 'r' ? '\r' : '\n';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The value of each hexadecimal digit (either letter case); 0xFF for every other byte.
struct HexDigits {
    uint8_t value[256];
    constexpr HexDigits() : value() {
        for (int c = 0; c < 256; ++c) {
            value[c] = c >= '0' && c <= '9'   ? static_cast<uint8_t>(c - '0')
                       : c >= 'A' && c <= 'F' ? static_cast<uint8_t>(c - 'A' + 10)
                       : c >= 'a' && c <= 'f' ? static_cast<uint8_t>(c - 'a' + 10)
                                              : 0xFF;
        }
    }
};
// Computed at compile time, and declared before HexPairs because that table's constructor reads
// it.
constexpr HexDigits kHexDigits;

// The byte of each pair of hexadecimal digits, indexed by the two characters (the first in the low
// byte); 0x100 for a pair that holds anything else.
struct HexPairs {
    uint16_t value[65536];
    constexpr HexPairs() : value() {
        for (int pair = 0; pair < 65536; ++pair) {
            const uint8_t high = kHexDigits.value[pair & 0xFF];
            const uint8_t low = kHexDigits.value[pair >> 8];
            // A valid digit is at most 15, so the OR of both values is 0xFF only when at least one
            // is no digit. For the pair "4F", high is 4 and low is 15, which gives 0x4F. The mark
            // 0x100 lies outside the range of a byte.
            value[pair] = (high | low) == 0xFF ? 0x100 : static_cast<uint16_t>(high << 4 | low);
        }
    }
};
constexpr HexPairs kHexPairs;

// Replaces what *bytes held; on failure it is left empty. An empty text decodes to no bytes and
// succeeds, so callers that need data check for that themselves.
bool DecodeHex(std::string_view hex, std::vector<uint8_t>* bytes) {
    bytes->clear();
    if (hex.size() % 2 != 0) {
        return false;
    }
    const size_t count = hex.size() / 2;
    bytes->resize(count);
    uint8_t* out = bytes->data();
    const auto* in = reinterpret_cast<const unsigned char*>(hex.data());
    // One look-up for each byte; a pair that is no byte leaves its mark in the gathered high bits.
    uint16_t gathered = 0;
    // The test for bad digits waits until after the loop, which keeps the loop free of branches
    // for long device modes. The index puts the first character in the low byte, as HexPairs
    // expects.
    for (size_t i = 0; i < count; ++i) {
        const uint16_t value = kHexPairs.value[in[2 * i] | in[2 * i + 1] << 8];
        gathered |= value;
        out[i] = static_cast<uint8_t>(value);
    }
    if ((gathered & 0x100) != 0) {
        bytes->clear();
        return false;
    }
    return true;
}

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// A name as read (UTF-8) is the key, an ASCII name, with letter case ignored as Windows ignores it. No
// character beyond ASCII folds onto an ASCII letter, so the bytes compare one by one.
bool IsKey(std::string_view name, std::string_view key) {
    if (name.size() != key.size()) {
        return false;
    }
    if (name == key) {
        return true;  // as the machine writes it
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (AsciiUpper(name[i]) != AsciiUpper(key[i])) {
            return false;
        }
    }
    return true;
}

// Folds one UTF-16 unit at a time, so the length stays the same. SpoolerPrinterIndex uses the
// result as its key, both when it is built and when it is asked.
std::u16string Folded(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded) {
        c = FoldCase(c);
    }
    return folded;
}

// ---- reading ----

inline std::string_view TrimBlanks(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Goes through the lines of a text: each call of Next gives the next line without its line end (CR LF, LF
// or CR) and where it begins.
class Lines {
  public:
    // Both positions are looked up at the start, so Next can compare them at once. A line end that
    // does not occur is held as the text's size, which lets std::min pick the other one.
    explicit Lines(std::string_view text) : text_(text), nextCr_(Find('\r', 0)), nextLf_(Find('\n', 0)) {}

    // In "a\r\nb" the first call finds CR at 1 and LF at 2, returns "a" and goes on at 3. The LF
    // position is then behind the start and is looked for again. A line end at the very end of the
    // text does not produce an extra empty line.
    bool Next(std::string_view* line, size_t* begin) {
        if (start_ >= text_.size()) {
            return false;
        }
        // The next CR and the next LF are each looked for again once the lines have passed them.
        if (nextCr_ < start_) {
            nextCr_ = Find('\r', start_);
        }
        if (nextLf_ < start_) {
            nextLf_ = Find('\n', start_);
        }
        const size_t end = std::min(nextCr_, nextLf_);
        *line = text_.substr(start_, end - start_);
        *begin = start_;
        // CR LF counts as one line end; stepping over the CR alone would report an empty line
        // between any two lines.
        start_ = end < text_.size() && text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n'
                     ? end + 2
                     : end + 1;
        return true;
    }

  private:
    size_t Find(char c, size_t from) const {
        // Next may leave the start one past the end of the text, where the pointer and length for
        // memchr would be out of range.
        if (from >= text_.size()) {
            return text_.size();
        }
        const void* at = std::memchr(text_.data() + from, c, text_.size() - from);
        return at == nullptr ? text_.size()
                             : static_cast<size_t>(static_cast<const char*>(at) - text_.data());
    }

    std::string_view text_;
    size_t start_ = 0;
    size_t nextCr_;
    size_t nextLf_;
};

struct IniKey {
    std::string_view name;
    std::string_view value;
};

// A key line's name and value, or none for another line.
inline std::optional<IniKey> KeyOfLine(std::string_view trimmed) {
    // The first "=" divides the line, so a value may contain more of them.
    const size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view value = TrimBlanks(trimmed.substr(eq + 1));
    // Takes off just one pair of quotes, so a value that itself begins and ends with quotes
    // survives the pair that IniWriter puts around it. A single quote character alone is left as
    // it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return IniKey{TrimBlanks(trimmed.substr(0, eq)), value};
}

// The name of a section header line (trimmed), or none.
inline std::optional<std::string_view> HeaderName(std::string_view trimmed) {
    if (trimmed.empty() || trimmed[0] != '[') {
        return std::nullopt;
    }
    // Without a closing bracket the rest of the line is the name.
    const size_t close = trimmed.find(']');
    return TrimBlanks(
        trimmed.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

std::string FoldedKey(std::string_view name) {
    // A name beyond ASCII goes through UTF-16 to be folded there and comes back as UTF-8; an ASCII
    // name avoids both conversions.
    if (!IsAscii(name)) {
        return ToUtf8(Folded(FromUtf8(name)));
    }
    std::string key(name);
    for (char& c : key) {
        c = AsciiUpper(c);
    }
    return key;
}

// FNV-1a over bytes, one at a time.
constexpr uint64_t kFnvBasis = 1469598103934665603ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;
inline uint64_t FnvByte(uint64_t hash, uint8_t byte) {
    return (hash ^ byte) * kFnvPrime;
}

// Section names that are one name with letter case ignored (FoldedKey), and a hash that agrees with that;
// ASCII names, the common case, are compared and hashed without being copied.
bool SameSectionName(std::string_view a, std::string_view b) {
    if (IsAscii(a) && IsAscii(b)) {
        return IsKey(a, b);
    }
    return FoldedKey(a) == FoldedKey(b);
}
uint64_t SectionNameHash(std::string_view name) {
    uint64_t hash = kFnvBasis;
    if (IsAscii(name)) {
        for (char c : name) {
            hash = FnvByte(hash, static_cast<uint8_t>(AsciiUpper(c)));
        }
        return hash;
    }
    for (char c : FoldedKey(name)) {
        hash = FnvByte(hash, static_cast<uint8_t>(c));
    }
    return hash;
}

// The first section of each name: one entry for each name, found through a table of open addressing.
class FirstSections {
  public:
    FirstSections() : table_(64) {}

    // The entry of the first section of the name; *added when this is that section (its body is then
    // body, to be ended by End).
    size_t Add(std::string_view name, std::pair<size_t, size_t> body, bool* added) {
        if ((firsts_.size() + 1) * 2 > table_.size()) {
            Grow();
        }
        const auto hash = static_cast<uint32_t>(SectionNameHash(name));
        const size_t mask = table_.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const uint64_t slot = table_[at];
            if (slot == 0) {
                firsts_.push_back(First{std::string(name), body});
                table_[at] = uint64_t{hash} << 32 | firsts_.size();
                *added = true;
                return firsts_.size() - 1;
            }
            const size_t entry = (slot & 0xFFFFFFFFU) - 1;
            if ((slot >> 32) == hash && SameSectionName(firsts_[entry].name, name)) {
                *added = false;
                return entry;
            }
        }
    }
    // Where the lines of the first section of an entry's name begin and end.
    std::pair<size_t, size_t> body(size_t entry) const { return firsts_[entry].body; }
    void End(size_t entry, size_t bodyEnd) { firsts_[entry].body.second = bodyEnd; }

  private:
    struct First {
        std::string name;
        std::pair<size_t, size_t> body;
    };
    void Grow() {
        std::vector<uint64_t> old(table_.size() * 2);
        old.swap(table_);
        const size_t mask = table_.size() - 1;
        for (const uint64_t slot : old) {
            if (slot != 0) {
                size_t at = (slot >> 32) & mask;
                while (table_[at] != 0) {
                    at = (at + 1) & mask;
                }
                table_[at] = slot;
            }
        }
    }

    std::vector<First> firsts_;
    // The hash of a name in the high half, the position of its entry plus one in the low half; 0: free.
    std::vector<uint64_t> table_;
};

// The keys of the lines of a section's body.
void KeysOfBody(std::string_view body, std::vector<IniKey>* keys) {
    keys->clear();
    Lines lines(body);
    std::string_view line;
    size_t begin = 0;
    while (lines.Next(&line, &begin)) {
        if (const std::optional<IniKey> key = KeyOfLine(TrimBlanks(line))) {
            keys->push_back(*key);
        }
    }
}

// The sections of one file's text, one after another, as the profile functions read an INI file: blanks at
// both ends of names and values do not count; a value loses one pair of enclosing double quotes; lines
// before the first section and lines without "=" are not keys; where a section's name occurs twice, the
// first section's keys count for both. The views point into the text.
class IniSections {
  public:
    explicit IniSections(std::string_view text) : text_(text) { headerFound_ = FindHeader(0, &header_); }

    // Goes to the next section; false after the last.
    bool Next() {
        if (!headerFound_) {
            return false;
        }
        name_ = header_.name;
        const size_t bodyBegin = header_.lineEnd;
        headerFound_ = FindHeader(bodyBegin, &header_);
        const size_t bodyEnd = headerFound_ ? header_.lineBegin : text_.size();
        // A repeated name: the keys of the first section of that name.
        bool added = false;
        const std::pair<size_t, size_t> body =
            firsts_.body(firsts_.Add(name_, std::make_pair(bodyBegin, bodyEnd), &added));
        KeysOfBody(text_.substr(body.first, body.second - body.first), &keys_);
        return true;
    }
    std::string_view name() const { return name_; }
    const std::vector<IniKey>& keys() const { return keys_; }

  private:
    struct Header {
        size_t lineBegin = 0;
        size_t lineEnd = 0;  // where the line end is
        std::string_view name;
    };

    // The first header line that begins at or after from: a line whose first character other than
    // blanks is "[" (a line begins after CR LF, LF or CR).
    bool FindHeader(size_t from, Header* header) const {
        const char* data = text_.data();
        while (from < text_.size()) {
            const void* at = std::memchr(data + from, '[', text_.size() - from);
            if (at == nullptr) {
                return false;
            }
            const size_t bracket = static_cast<size_t>(static_cast<const char*>(at) - data);
            size_t begin = bracket;
            while (begin > 0 && (data[begin - 1] == ' ' || data[begin - 1] == '\t')) {
                --begin;
            }
            if (begin == 0 || data[begin - 1] == '\n' || data[begin - 1] == '\r') {
                size_t end = bracket;
                while (end < text_.size() && data[end] != '\r' && data[end] != '\n') {
                    ++end;
                }
                header->lineBegin = begin;
                header->lineEnd = end;
                header->name = *HeaderName(TrimBlanks(text_.substr(begin, end - begin)));
                return true;
            }
            from = bracket + 1;
        }
        return false;
    }

    std::string_view text_;
    Header header_;  // the header after the current section
    bool headerFound_ = false;
    std::string_view name_;
    std::vector<IniKey> keys_;
    FirstSections firsts_;
};

// The text of a state file in UTF-8: a file of this format is UTF-8; one of the earlier format is read in
// the encoding its byte-order mark names, else in the ANSI code page.
std::string_view EarlierFormatText(std::string_view bytes, std::string* utf8) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Bytes FF FE mark UTF-16 with the low byte first: 41 00 becomes "A". A single byte left over
    // at the end is dropped. The returned view points into *utf8 here and into the input after a
    // UTF-8 mark, so both must outlive it.
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        std::u16string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text += static_cast<char16_t>(byte(i) | (byte(i + 1) << 8));
        }
        *utf8 = ToUtf8(text);
        return *utf8;
    }
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        return bytes.substr(3);
    }
    *utf8 = ToUtf8(FromAnsi(bytes));
    return *utf8;
}

// True when the text has the closing line as a line of its own.
bool HasClosingLine(std::string_view text) {
    const auto isEnd = [](char c) { return c == '\r' || c == '\n'; };
    // Searches from the back, where the line normally is. Line ends are required around it, so the
    // same words within a value do not count: IniWriter escapes CR and LF, and no value can form a
    // line of its own.
    for (size_t at = text.rfind(kClosingLine); at != std::string_view::npos && at > 0;
         at = text.rfind(kClosingLine, at - 1)) {
        const size_t after = at + kClosingLine.size();
        if (isEnd(text[at - 1]) && (after == text.size() || isEnd(text[after]))) {
            return true;
        }
    }
    return false;
}

// The text of one state file's bytes, in UTF-8 (in *utf8 when it had to be converted). False when a file
// of this format was cut short.
bool StateText(std::string_view bytes, const char* name, std::string* utf8, std::string_view* text,
               std::string* error) {
    // Compares just as much of the opening line as the file has. A file cut off after "; spool",
    // or one of no bytes at all, is thus taken as this format and reported as cut short, instead
    // of being read as an earlier file without sections.
    const std::string_view opening = bytes.substr(0, std::min(bytes.size(), kOpeningLine.size()));
    const bool ours = opening == kOpeningLine.substr(0, opening.size()) &&
                      (bytes.size() <= kOpeningLine.size() || bytes[kOpeningLine.size()] == '\r' ||
                       bytes[kOpeningLine.size()] == '\n');
    if (!ours) {
        *text = EarlierFormatText(bytes, utf8);
        return true;
    }
    if (!HasClosingLine(bytes)) {
        *error = std::string("spooler/") + name + " was cut short: its closing line is missing";
        return false;
    }
    *text = bytes;
    return true;
}

// Reads the values of sections, one after another, and remembers the first fault.
class SectionReader {
  public:
    SectionReader(const char* file, std::string* error) : file_(file), error_(error) {}

    void Section(const IniSections& section) { Section(section.name(), section.keys()); }
    // The keys must stay as they are until the next section.
    void Section(std::string_view name, const std::vector<IniKey>& keys) {
        name_ = name;
        keys_ = &keys;
        next_ = 0;
        // Keys come in a known order: a lookup tries the key after the last one found first. That is the
        // first key of its name unless the section has a name twice, which a rough signature of each name
        // tells (names that share one are looked up from the start).
        uint64_t seen = 0;
        repeated_ = false;
        for (const IniKey& key : *keys_) {
            const size_t n = key.name.size();
            const size_t first = n > 0 ? static_cast<unsigned char>(AsciiUpper(key.name[0])) : 0;
            const uint64_t bit = uint64_t{1} << ((n * 7 + first) % 64);
            repeated_ = repeated_ || (seen & bit) != 0;
            seen |= bit;
        }
    }
    bool ok() const { return ok_; }

    // The stored text of the key, its escapes undone; valid until the next lookup.
    std::optional<std::string_view> Raw(std::string_view key) {
        const std::vector<IniKey>& keys = *keys_;
        const size_t count = keys.size();
        size_t at = repeated_ || next_ >= count ? 0 : next_;
        // Looks at each key once, wrapping from the last to the first. Keys in an unexpected order
        // are still found, and a missing one costs one full round.
        for (size_t i = 0; i < count; ++i, ++at) {
            if (at == count) {
                at = 0;
            }
            const IniKey& entry = keys[at];
            if (IsKey(entry.name, key)) {
                next_ = at + 1;
                if (entry.value.find('\\') == std::string_view::npos) {
                    return entry.value;
                }
                // The view returned points into unescaped_, which the next value with a backslash
                // overwrites; a value without one is returned straight from the file's text.
                unescaped_ = Unescape(entry.value);
                return std::string_view(unescaped_);
            }
        }
        return std::nullopt;
    }
    std::optional<std::u16string> Optional(std::string_view key) {
        const std::optional<std::string_view> value = Raw(key);
        return value ? std::optional<std::u16string>(FromUtf8(*value)) : std::nullopt;
    }
    // A required text must be present and not empty. With required false, a missing key and an
    // empty value both give an empty text; callers that must tell them apart use Optional.
    std::u16string Text(std::string_view key, bool required = true) {
        std::optional<std::u16string> value = Optional(key);
        if (!value) {
            if (required) {
                Fail(key, "is missing");
            }
            return std::u16string();
        }
        if (required && value->empty()) {
            Fail(key, "is empty");
        }
        return std::move(*value);
    }
    // Returns 0 after a fault, so the caller can go on reading the section and test ok() once at
    // its end.
    uint64_t Unsigned(std::string_view key, uint64_t max) {
        const std::optional<std::string_view> value = Raw(key);
        uint64_t result = 0;
        if (!value || !ParseNumber(*value, &result) || result > max) {
            Fail(key, "is not a number in range");
            return 0;
        }
        return result;
    }
    uint32_t Number32(std::string_view key) { return static_cast<uint32_t>(Unsigned(key, 0xFFFFFFFFULL)); }
    int32_t Signed(std::string_view key) {
        const std::optional<std::string_view> value = Raw(key);
        int32_t result = 0;
        if (!value || !ParseSigned(*value, &result)) {
            Fail(key, "is not a number in range");
        }
        return result;
    }
    // The values of key1, key2, ... up to the first missing one.
    std::vector<std::u16string> List(std::string_view key) {
        std::vector<std::u16string> values;
        for (uint64_t i = 1;; ++i) {
            std::optional<std::u16string> value = Optional(std::string(key) + NumberText(i));
            if (!value) {
                return values;
            }
            values.push_back(std::move(*value));
        }
    }
    // Checks the bytes before they become part of the state: they must be hexadecimal, hold a
    // whole DEVMODEW, and be exactly as long as the structure says.
    std::vector<uint8_t> DevMode(std::string_view key) {
        std::vector<uint8_t> bytes;
        const std::optional<std::string_view> value = Raw(key);
        if (!value) {
            Fail(key, "is missing");
        } else if (value->empty()) {
            Fail(key, "is empty");
        }
        // A missing or empty value decodes to no bytes and goes on to the length check below. The
        // message stays the first one, since Fail does not replace it.
        if (!DecodeHex(value.value_or(std::string_view()), &bytes)) {
            Fail(key, "is not hexadecimal");
            return bytes;
        }
        DEVMODEW head{};
        if (bytes.size() < sizeof(DEVMODEW)) {
            Fail(key, "is shorter than a device mode");
            return bytes;
        }
        // Copied into a real structure because the byte vector promises no alignment for one.
        std::memcpy(&head, bytes.data(), sizeof(head));
        // The driver's private data follows the public part: with a dmDriverExtra of 20 the value
        // must hold dmSize + 20 bytes, or twice as many digits.
        if (head.dmSize < sizeof(DEVMODEW) ||
            bytes.size() != static_cast<size_t>(head.dmSize) + static_cast<size_t>(head.dmDriverExtra)) {
            Fail(key, "has sizes that do not match its length");
        }
        return bytes;
    }

  private:
    // Keeps the first message, as later faults may merely follow from it. ok_ is not set back by
    // Section, so one bad section fails the whole file.
    void Fail(std::string_view key, const char* what) {
        if (ok_) {
            *error_ = std::string("spooler/") + file_ + " [" + std::string(name_) + "] " + std::string(key) +
                      " " + what;
        }
        ok_ = false;
    }

    const char* file_;
    std::string* error_;
    std::string_view name_;
    const std::vector<IniKey>* keys_ = nullptr;
    size_t next_ = 0;
    bool repeated_ = false;
    std::string unescaped_;
    bool ok_ = true;
};

// The kind of a section, the part of its name before the dot: "printer" for [printer.3].
std::string_view KindOf(std::string_view section) {
    return section.substr(0, section.find('.'));
}

// Each file fills its part of the state, replacing what the part held.
bool ReadMonitors(std::string_view text, SpoolerState* state, std::string* error) {
    // The built-in monitor comes first and from the code, not the file; PartText leaves it out in
    // turn. A missing or empty file therefore still gives a state with the local ports.
    state->monitors.assign(1, BuiltInLocalPortMonitor());
    IniSections sections(text);
    SectionReader in(kFileNames[kMonitorsFile], error);
    while (sections.Next()) {
        in.Section(sections);
        SpoolerMonitor monitor;
        monitor.name = in.Text("name");
        monitor.environment = in.Text("environment");
        monitor.library = in.Text("library");
        monitor.ports = in.List("port");
        // Tested once per section, after all its keys: the faulty entry is not added, but those
        // before it remain in *state. A caller must not use the state after false.
        if (!in.ok()) {
            return false;
        }
        state->monitors.push_back(std::move(monitor));
    }
    return true;
}

bool ReadDrivers(std::string_view text, SpoolerState* state, std::string* error) {
    state->drivers.clear();
    IniSections sections(text);
    SectionReader in(kFileNames[kDriversFile], error);
    while (sections.Next()) {
        in.Section(sections);
        SpoolerDriver driver;
        driver.name = in.Text("name");
        driver.environment = in.Text("environment");
        driver.version = in.Number32("version");
        driver.driverFile = in.Text("driver");
        driver.dataFile = in.Text("data");
        driver.configFile = in.Text("config");
        driver.helpFile = in.Text("help", false);
        driver.dependentFiles = in.List("dependent");
        // Optional keeps "no monitor" apart from an empty name, and IniWriter::Optional writes the
        // key back just when there was one.
        driver.monitorName = in.Optional("monitor");
        driver.defaultDataType = in.Optional("datatype");
        if (!in.ok()) {
            return false;
        }
        state->drivers.push_back(std::move(driver));
    }
    return true;
}

// A printer's id and name: what a lookup needs.
void ReadPrinterHead(SectionReader& in, SpoolerPrinter* printer) {
    printer->id = in.Unsigned("id", 0xFFFFFFFFFFFFULL);
    printer->name = in.Text("name");
}

// The rest of a printer's record.
void ReadPrinterRest(SectionReader& in, SpoolerPrinter* printer) {
    printer->shareName = in.Optional("share");
    printer->port = in.Text("port");
    printer->driver = in.Text("driver");
    printer->comment = in.Optional("comment");
    printer->location = in.Optional("location");
    printer->sepFile = in.Optional("sepfile");
    printer->printProcessor = in.Text("printprocessor");
    printer->dataType = in.Optional("datatype");
    printer->parameters = in.Optional("parameters");
    printer->attributes = in.Number32("attributes");
    printer->priority = in.Number32("priority");
    printer->defaultPriority = in.Number32("defaultpriority");
    printer->startTime = in.Number32("starttime");
    printer->untilTime = in.Number32("untiltime");
    printer->devMode = in.DevMode("devmode");
}

// What every reading of printers.ini checks once its printers are read: no two printers have one id, and
// the next id is past every printer's.
bool FinishPrinters(SpoolerState* state, std::string* error) {
    std::vector<uint64_t> ids;
    ids.reserve(state->printers.size());
    for (const SpoolerPrinter& printer : state->printers) {
        ids.push_back(printer.id);
    }
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
        // The first printer in the file whose id an earlier one has.
        std::unordered_set<uint64_t> seen;
        for (const SpoolerPrinter& printer : state->printers) {
            if (!seen.insert(printer.id).second) {
                *error = "spooler/printers.ini: two printers have the id " + NumberText(printer.id);
                return false;
            }
        }
    }
    for (const SpoolerPrinter& printer : state->printers) {
        if (printer.id >= state->nextPrinterId) {
            state->nextPrinterId = printer.id + 1;
        }
    }
    return true;
}

bool ReadPrinters(std::string_view text, SpoolerState* state, std::string* error) {
    state->nextPrinterId = 1;
    state->printers.clear();
    state->printers.reserve(text.size() / 512);
    IniSections sections(text);
    SectionReader in(kFileNames[kPrintersFile], error);
    while (sections.Next()) {
        in.Section(sections);
        if (KindOf(sections.name()) == "state") {
            state->nextPrinterId = in.Unsigned("nextid", 0xFFFFFFFFFFFFULL);
        } else {
            SpoolerPrinter printer;
            ReadPrinterHead(in, &printer);
            ReadPrinterRest(in, &printer);
            state->printers.push_back(std::move(printer));
        }
        if (!in.ok()) {
            return false;
        }
    }
    return FinishPrinters(state, error);
}

// Reads the rest of a printer's record: the keys of the body of its section of that name.
bool ReadPrinterRecord(std::string_view name, std::string_view body, SpoolerPrinter* printer,
                       std::string* error) {
    std::vector<IniKey> keys;
    KeysOfBody(body, &keys);
    SectionReader in(kFileNames[kPrintersFile], error);
    in.Section(name, keys);
    ReadPrinterRest(in, printer);
    return in.ok();
}

bool ReadForms(std::string_view text, SpoolerState* state, std::string* error) {
    state->forms.clear();
    IniSections sections(text);
    SectionReader in(kFileNames[kFormsFile], error);
    while (sections.Next()) {
        in.Section(sections);
        SpoolerForm form;
        form.name = in.Text("name");
        form.width = in.Signed("width");
        form.height = in.Signed("height");
        form.left = in.Signed("left");
        form.top = in.Signed("top");
        form.right = in.Signed("right");
        form.bottom = in.Signed("bottom");
        if (!in.ok()) {
            return false;
        }
        state->forms.push_back(std::move(form));
    }
    return true;
}

bool ReadUsers(std::string_view text, SpoolerState* state, std::string* error) {
    state->users.clear();
    state->userDevModes.clear();
    state->denials.clear();
    IniSections sections(text);
    SectionReader in(kFileNames[kUsersFile], error);
    while (sections.Next()) {
        in.Section(sections);
        const std::string_view kind = KindOf(sections.name());
        // One file holds three lists, told apart by section kind. Whatever is neither "devmode"
        // nor "denied" is read as a user.
        if (kind == "devmode") {
            SpoolerUserDevMode entry;
            entry.printer = in.Text("printer");
            entry.user = in.Text("user");
            entry.devMode = in.DevMode("devmode");
            state->userDevModes.push_back(std::move(entry));
        } else if (kind == "denied") {
            SpoolerDenial denial;
            denial.printer = in.Text("printer");
            denial.user = in.Text("user");
            state->denials.push_back(std::move(denial));
        } else {
            SpoolerUser user;
            user.name = in.Text("name");
            // The default printer may be empty: SpoolerState::User adds users without one, and
            // such an entry must be readable again.
            user.defaultPrinter = in.Text("default", false);
            state->users.push_back(std::move(user));
        }
        if (!in.ok()) {
            return false;
        }
    }
    return true;
}

// Reads one file's bytes into its part of the state; a missing file leaves the part empty.
bool ReadPart(size_t file, bool missing, std::string_view bytes, SpoolerState* state, std::string* error) {
    // Holds converted text while the reader below works on views into it. The state receives
    // copies, so nothing points here after the return.
    std::string utf8;
    std::string_view text;
    if (!missing && !StateText(bytes, kFileNames[file], &utf8, &text, error)) {
        return false;
    }
    // Runs for a missing file too, with an empty text, because the readers are what clears the old
    // part of the state.
    switch (file) {
        case kMonitorsFile:
            return ReadMonitors(text, state, error);
        case kDriversFile:
            return ReadDrivers(text, state, error);
        case kPrintersFile:
            return ReadPrinters(text, state, error);
        case kFormsFile:
            return ReadForms(text, state, error);
        default:
            return ReadUsers(text, state, error);
    }
}

// ---- reading printers.ini in pieces ----

// The bytes that the reading of printers.ini in pieces asks for at a time (see SetSpoolerReadPiece).
size_t g_readPiece = 64 * 1024;

// Reads count bytes at offset, all of them; false on a read error or a file that ends before.
bool ReadHostRange(int fd, uint64_t offset, size_t count, std::string* bytes) {
    bytes->resize(count);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd, bytes->data() + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads the whole file from its start, whatever the descriptor's position: one read when it is no longer
// than sizeHint (a read of a regular file that gives less than it asked for has reached the end).
bool ReadHostWhole(int fd, off_t sizeHint, std::string* bytes) {
    size_t asked = static_cast<size_t>(sizeHint > 0 ? sizeHint : 0) + 1;
    bytes->clear();
    while (true) {
        const size_t done = bytes->size();
        bytes->resize(done + asked);
        ssize_t n = 0;
        do {
            n = pread(fd, bytes->data() + done, asked, static_cast<off_t>(done));
        } while (n < 0 && errno == EINTR);
        bytes->resize(done + static_cast<size_t>(n > 0 ? n : 0));
        if (n < 0) {
            return false;
        }
        if (static_cast<size_t>(n) < asked) {
            return true;
        }
        asked = 64 * 1024;
    }
}

// The lines of a file read a piece at a time through one buffer, as Lines gives them of a whole text.
class PieceLines {
  public:
    PieceLines(int fd, size_t piece) : fd_(fd), piece_(piece > 0 ? piece : 1) {}

    // The first bytes of the file: n of them, or all when it is shorter. False on a read error.
    bool Head(size_t n, std::string_view* head) {
        while (size_ < n && !end_) {
            if (!Fill()) {
                break;
            }
        }
        *head = std::string_view(data_.get(), std::min(size_, n));
        return !failed_;
    }

    // The next line without its line end, valid until the next call, and the offset where it begins.
    // False after the last line, or on a read error (failed()).
    bool Next(std::string_view* line, uint64_t* begin) {
        while (Settle()) {
            const char* data = data_.get();
            const void* lf = std::memchr(data + at_, '\n', size_ - at_);
            const size_t lfAt =
                lf == nullptr ? size_ : static_cast<size_t>(static_cast<const char*>(lf) - data);
            const void* cr = std::memchr(data + at_, '\r', lfAt - at_);
            const size_t end =
                cr == nullptr ? lfAt : static_cast<size_t>(static_cast<const char*>(cr) - data);
            // An LF after a CR that ends the line is dropped by the next Settle.
            if (end < size_ || end_) {
                *line = std::string_view(data + at_, end - at_);
                *begin = start_ + at_;
                at_ = end == size_ ? size_ : end + 1;
                afterCr_ = end < size_ && data[end] == '\r';
                return true;
            }
            if (!Fill() && failed_) {
                return false;
            }
        }
        return false;
    }

    // Goes past the lines that cannot be a section's header or the closing line: to the next line whose
    // first character other than blanks is "[" or ";". False at the end of the file or on a read error.
    bool SkipToMarked() {
        while (Settle()) {
            const char* data = data_.get();
            size_t from = at_;
            while (from < size_) {
                const void* bracket = std::memchr(data + from, '[', size_ - from);
                const size_t bracketAt = bracket == nullptr
                                             ? size_
                                             : static_cast<size_t>(static_cast<const char*>(bracket) - data);
                const void* semicolon = std::memchr(data + from, ';', bracketAt - from);
                const size_t mark = semicolon == nullptr
                                        ? bracketAt
                                        : static_cast<size_t>(static_cast<const char*>(semicolon) - data);
                if (mark == size_) {
                    break;
                }
                size_t lineBegin = mark;
                while (lineBegin > at_ && (data[lineBegin - 1] == ' ' || data[lineBegin - 1] == '\t')) {
                    --lineBegin;
                }
                if (lineBegin == at_ || data[lineBegin - 1] == '\n' || data[lineBegin - 1] == '\r') {
                    at_ = lineBegin;
                    return true;
                }
                from = mark + 1;
            }
            // No such line begins in the buffer: go to the beginning of its last line, which the next piece
            // may go on with.
            size_t last = size_;
            while (last > at_ && data[last - 1] != '\n' && data[last - 1] != '\r') {
                --last;
            }
            if (last > at_) {
                afterCr_ = data[last - 1] == '\r';
                at_ = last;
            }
            if (end_ || !Fill()) {
                return false;
            }
        }
        return false;
    }
    bool failed() const { return failed_; }
    // How long the file is, once the last line was given.
    uint64_t size() const { return start_ + size_; }

  private:
    // Drops the LF of a CR LF whose CR ended the line before; false when the file has no more lines.
    bool Settle() {
        while (at_ >= size_ || afterCr_) {
            if (at_ < size_) {
                at_ += data_[at_] == '\n' ? 1 : 0;
                afterCr_ = false;
                continue;
            }
            if (end_ || !Fill()) {
                return false;
            }
        }
        return true;
    }

    // Drops what was given already and reads the next piece behind the rest.
    bool Fill() {
        const size_t kept = size_ - at_;
        if (kept + piece_ > capacity_) {
            capacity_ = std::max(capacity_ * 2, kept + piece_);
            std::unique_ptr<char[]> bigger(new char[capacity_]);
            if (kept > 0) {
                std::memcpy(bigger.get(), data_.get() + at_, kept);
            }
            data_ = std::move(bigger);
        } else if (at_ > 0) {
            std::memmove(data_.get(), data_.get() + at_, kept);
        }
        start_ += at_;
        at_ = 0;
        size_ = kept;
        ssize_t n = 0;
        do {
            n = pread(fd_, data_.get() + size_, piece_, static_cast<off_t>(start_ + size_));
        } while (n < 0 && errno == EINTR);
        size_ += static_cast<size_t>(n > 0 ? n : 0);
        failed_ = n < 0;
        end_ = n <= 0;
        return n > 0;
    }

    int fd_;
    size_t piece_;
    std::unique_ptr<char[]> data_;
    size_t capacity_ = 0;
    size_t size_ = 0;
    uint64_t start_ = 0;    // the offset in the file of the buffer's first byte
    size_t at_ = 0;         // where the next line begins in the buffer
    bool afterCr_ = false;  // the line before ended with a CR: an LF at at_ belongs to it
    bool end_ = false;
    bool failed_ = false;
};

enum class Scan { kRead, kEarlierFormat, kFailed };

// Reads printers.ini through fd in pieces, keeping of each printer only its id and name and where the rest
// of its record is in the file (*places, one for each printer): the text itself is not kept. It reads what
// ReadPrinters reads of the same text, checks what it checks, and refuses a file of this format that lacks
// its closing line first. kEarlierFormat for a file of the earlier format (to be read whole).
Scan ScanPrinters(int fd, off_t sizeHint, SpoolerState* state, std::vector<SpoolerRecordPlace>* places,
                  std::string* error) {
    PieceLines lines(fd, g_readPiece);
    std::string_view head;
    if (!lines.Head(kOpeningLine.size() + 1, &head)) {
        *error = "cannot read spooler/printers.ini";
        return Scan::kFailed;
    }
    const std::string_view opening = head.substr(0, std::min(head.size(), kOpeningLine.size()));
    if (opening != kOpeningLine.substr(0, opening.size()) ||
        (head.size() > kOpeningLine.size() && head[kOpeningLine.size()] != '\r' &&
         head[kOpeningLine.size()] != '\n')) {
        return Scan::kEarlierFormat;
    }

    state->nextPrinterId = 1;
    state->printers.clear();
    places->clear();
    const size_t expected = static_cast<size_t>(sizeHint > 0 ? sizeHint : 0) / 512;
    state->printers.reserve(expected);
    places->reserve(expected);
    // The keys that a printer's head and the state read: of the section, in the first section of its name
    // (a later one of that name reads the keys of the first again from the file).
    static constexpr std::string_view kWanted[] = {"id", "name", "nextid"};
    std::optional<std::string> values[3];
    FirstSections firsts;
    std::string sectionError;
    SectionReader in(kFileNames[kPrintersFile], &sectionError);
    bool closed = false;
    bool inSection = false;
    std::string name;
    bool stateSection = false;
    uint64_t nameBegin = 0;
    size_t entry = 0;
    bool added = false;
    std::vector<IniKey> keys;
    std::string repeated;  // the body of the first section of a name that comes again
    bool readFailed = false;

    const auto endSection = [&](uint64_t bodyEnd) {
        if (added) {
            firsts.End(entry, static_cast<size_t>(bodyEnd));
        }
        if (!in.ok() || readFailed) {
            return;  // the first fault is the one to tell
        }
        const std::pair<size_t, size_t> body = firsts.body(entry);
        keys.clear();
        if (added) {
            for (size_t i = 0; i < 3; ++i) {
                if (values[i]) {
                    keys.push_back(IniKey{kWanted[i], *values[i]});
                }
            }
        } else if (ReadHostRange(fd, body.first, body.second - body.first, &repeated)) {
            KeysOfBody(repeated, &keys);
        } else {
            readFailed = true;
            return;
        }
        in.Section(name, keys);
        if (stateSection) {
            state->nextPrinterId = in.Unsigned("nextid", 0xFFFFFFFFFFFFULL);
            return;
        }
        SpoolerPrinter printer;
        ReadPrinterHead(in, &printer);
        places->push_back(
            SpoolerRecordPlace{static_cast<size_t>(nameBegin), name.size(), body.first, body.second, true});
        state->printers.push_back(std::move(printer));
    };

    std::string_view line;
    uint64_t begin = 0;
    lines.Next(&line, &begin);  // the opening line
    // Whether the lines of the section are read for their keys: in the first section of a name, until the
    // keys that it wants were found.
    bool wanting = false;
    size_t missing = 0;
    while (wanting ? lines.Next(&line, &begin) : lines.SkipToMarked() && lines.Next(&line, &begin)) {
        closed = closed || line == kClosingLine;
        const std::string_view trimmed = TrimBlanks(line);
        if (const std::optional<std::string_view> header = HeaderName(trimmed)) {
            if (inSection) {
                endSection(begin);
            }
            inSection = true;
            name = std::string(*header);
            stateSection = KindOf(name) == "state";
            nameBegin = begin + static_cast<uint64_t>(header->data() - line.data());
            const uint64_t bodyBegin = begin + line.size();
            entry = firsts.Add(
                name, std::make_pair(static_cast<size_t>(bodyBegin), static_cast<size_t>(bodyBegin)), &added);
            wanting = added;
            missing = stateSection ? 1 : 2;
            for (std::optional<std::string>& value : values) {
                value.reset();
            }
            continue;
        }
        if (!wanting) {
            continue;
        }
        if (const std::optional<IniKey> key = KeyOfLine(trimmed)) {
            for (size_t i = stateSection ? 2 : 0; i < (stateSection ? 3 : 2); ++i) {
                if (!values[i] && IsKey(key->name, kWanted[i])) {
                    values[i] = std::string(key->value);
                    wanting = --missing > 0;
                }
            }
        }
    }
    if (lines.failed()) {
        *error = "cannot read spooler/printers.ini";
        return Scan::kFailed;
    }
    if (!closed) {
        *error = "spooler/printers.ini was cut short: its closing line is missing";
        return Scan::kFailed;
    }
    if (inSection) {
        endSection(lines.size());
    }
    if (readFailed) {
        *error = "cannot read spooler/printers.ini";
        return Scan::kFailed;
    }
    if (!in.ok()) {
        *error = sectionError;
        return Scan::kFailed;
    }
    return FinishPrinters(state, error) ? Scan::kRead : Scan::kFailed;
}

// ---- writing ----

class IniWriter {
  public:
    // sizeHint: about how long the text will be.
    explicit IniWriter(size_t sizeHint) {
        out_.reserve(sizeHint);
        out_ += kOpeningLine;
        out_ += "\r\n";
    }
    void Section(std::string_view kind, size_t number) {
        out_ += '[';
        out_ += kind;
        out_ += '.';
        AppendNumber(out_, number);
        out_ += "]\r\n";
    }
    void Section(std::string_view name) {
        out_ += '[';
        out_ += name;
        out_ += "]\r\n";
    }
    void Text(std::string_view key, std::u16string_view value) {
        Begin(key);
        // Escaping byte by byte is right for UTF-8, as the bytes of a character beyond ASCII are
        // all 0x80 or above and cannot be mistaken for a backslash, CR or LF. The quotes added
        // around the value protect blanks at its ends from TrimBlanks.
        for (char c : ToUtf8(value)) {
            switch (c) {
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                default:
                    out_ += c;
            }
        }
        End();
    }
    void Optional(std::string_view key, const std::optional<std::u16string>& value) {
        if (value) {
            Text(key, *value);
        }
    }
    void List(std::string_view key, const std::vector<std::u16string>& values) {
        // Numbered from 1 without gaps, because SectionReader::List stops at the first missing
        // number.
        for (size_t i = 0; i < values.size(); ++i) {
            Text(std::string(key) + NumberText(i + 1), values[i]);
        }
    }
    void Number(std::string_view key, uint64_t value) {
        Begin(key);
        AppendNumber(out_, value);
        End();
    }
    void Signed(std::string_view key, int32_t value) {
        Begin(key);
        out_ += SignedText(value);
        End();
    }
    void Hex(std::string_view key, const std::vector<uint8_t>& bytes) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        Begin(key);
        const size_t at = out_.size();
        // Grows the text once and fills it in place, since a device mode can be long. Byte 0x4F is
        // written as "4F", the high half first, as DecodeHex reads it.
        out_.resize(at + bytes.size() * 2);
        char* hex = &out_[at];
        for (uint8_t byte : bytes) {
            *hex++ = kDigits[byte >> 4];
            *hex++ = kDigits[byte & 0xF];
        }
        End();
    }
    // Adds the line that StateText demands and moves the text out, so the writer cannot be used
    // again afterwards.
    std::string Finish() {
        out_ += kClosingLine;
        out_ += "\r\n";
        return std::move(out_);
    }

  private:
    void Begin(std::string_view key) {
        out_ += key;
        out_ += "=\"";
    }
    void End() { out_ += "\"\r\n"; }

    std::string out_;
};

// The text of one file; sizeHint: about how long it will be (the length it had, say).
std::string PartText(size_t file, const SpoolerState& state, size_t sizeHint = 0) {
    IniWriter out(sizeHint);
    size_t index = 0;
    switch (file) {
        case kMonitorsFile:
            for (const SpoolerMonitor& monitor : state.monitors) {
                // ReadMonitors adds this one itself; writing it too would give two of them after
                // the next read.
                if (monitor.builtIn) {
                    continue;
                }
                out.Section("monitor", ++index);
                out.Text("name", monitor.name);
                out.Text("environment", monitor.environment);
                out.Text("library", monitor.library);
                out.List("port", monitor.ports);
            }
            break;
        case kDriversFile:
            for (const SpoolerDriver& driver : state.drivers) {
                out.Section("driver", ++index);
                out.Text("name", driver.name);
                out.Text("environment", driver.environment);
                out.Number("version", driver.version);
                out.Text("driver", driver.driverFile);
                out.Text("data", driver.dataFile);
                out.Text("config", driver.configFile);
                out.Text("help", driver.helpFile);
                out.List("dependent", driver.dependentFiles);
                out.Optional("monitor", driver.monitorName);
                out.Optional("datatype", driver.defaultDataType);
            }
            break;
        case kPrintersFile:
            out.Section("state");
            out.Number("nextid", state.nextPrinterId);
            for (const SpoolerPrinter& printer : state.printers) {
                out.Section("printer", ++index);
                out.Number("id", printer.id);
                out.Text("name", printer.name);
                out.Optional("share", printer.shareName);
                out.Text("port", printer.port);
                out.Text("driver", printer.driver);
                out.Optional("comment", printer.comment);
                out.Optional("location", printer.location);
                out.Optional("sepfile", printer.sepFile);
                out.Text("printprocessor", printer.printProcessor);
                out.Optional("datatype", printer.dataType);
                out.Optional("parameters", printer.parameters);
                out.Number("attributes", printer.attributes);
                out.Number("priority", printer.priority);
                out.Number("defaultpriority", printer.defaultPriority);
                out.Number("starttime", printer.startTime);
                out.Number("untiltime", printer.untilTime);
                out.Hex("devmode", printer.devMode);
            }
            break;
        case kFormsFile:
            for (const SpoolerForm& form : state.forms) {
                out.Section("form", ++index);
                out.Text("name", form.name);
                out.Signed("width", form.width);
                out.Signed("height", form.height);
                out.Signed("left", form.left);
                out.Signed("top", form.top);
                out.Signed("right", form.right);
                out.Signed("bottom", form.bottom);
            }
            break;
        default:
            for (const SpoolerUser& user : state.users) {
                out.Section("user", ++index);
                out.Text("name", user.name);
                out.Text("default", user.defaultPrinter);
            }
            // Section numbers start again for each kind, which is enough to keep the names apart:
            // [user.1], [devmode.1] and [denied.1]. A repeated name would be read with the first
            // section's keys.
            index = 0;
            for (const SpoolerUserDevMode& entry : state.userDevModes) {
                out.Section("devmode", ++index);
                out.Text("printer", entry.printer);
                out.Text("user", entry.user);
                out.Hex("devmode", entry.devMode);
            }
            index = 0;
            for (const SpoolerDenial& denial : state.denials) {
                out.Section("denied", ++index);
                out.Text("printer", denial.printer);
                out.Text("user", denial.user);
            }
            break;
    }
    return out.Finish();
}

// ---- the host files ----

// One version of a state file (see HostFileStamp), or none.
struct FileIdentity {
    bool exists = false;
    HostFileStamp stamp;

    static FileIdentity Of(const struct stat& st) { return FileIdentity{true, HostFileStamp::Of(st)}; }
    bool operator==(const FileIdentity& other) const {
        return exists == other.exists && stamp == other.stamp;
    }
};

// Opens a state file for reading (path relative to the folder of folderFd, or AT_FDCWD), with its stat in
// *st: -1 with *missing when there is none, -1 with a reason when it cannot be read or is not a file.
int OpenStateFile(int folderFd, const std::string& path, const char* name, struct stat* st, bool* missing,
                  std::string* error) {
    *missing = false;
    const int fd = openat(folderFd, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            *missing = true;
        } else {
            *error = "cannot read spooler/" + std::string(name);
        }
        return -1;
    }
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        *error = "spooler/" + std::string(name) + " is not a file";
        return -1;
    }
    return fd;
}

// Writes beside the file and renames over it, so that a reader sees the old or the new file whole. The
// descriptor of the new file is kept in *kept (-1 when not wanted).
bool WriteStateFile(const std::string& path, const std::string& content, int* kept) {
    // The temporary file is in the same folder because rename replaces in one step only within a
    // file system. The process id keeps two processes from writing to the same one.
    const std::string temp = path + ".~" + std::to_string(getpid());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // After a failed write or rename the half-made file is removed; the old state file has not
    // been touched.
    if (!WriteHostFd(fd, content.data(), content.size()) || rename(temp.c_str(), path.c_str()) != 0) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    if (kept != nullptr) {
        *kept = fd;
    } else {
        close(fd);
    }
    return true;
}

}  // namespace

SpoolerMonitor BuiltInLocalPortMonitor() {
    SpoolerMonitor monitor;
    monitor.name = u"Local Port";
    monitor.environment = kEnvironment;
    monitor.library = u"localspl.dll";
    monitor.ports = {u"LPT1:", u"LPT2:", u"COM1:", u"FILE:"};
    monitor.builtIn = true;
    return monitor;
}

// ---- lookups ----

namespace {

uint64_t NameHash(std::u16string_view name) {
    uint64_t hash = kFnvBasis;
    for (char16_t c : name) {
        const char16_t folded = FoldCase(c);
        hash = FnvByte(FnvByte(hash, static_cast<uint8_t>(folded)), static_cast<uint8_t>(folded >> 8));
    }
    return hash;
}

uint64_t IdHash(uint64_t id) {
    const uint64_t mixed = id * 0x9E3779B97F4A7C15ULL;
    return mixed ^ (mixed >> 29);
}

// The slot of a table where the probe from hash stops: the first free one, or the first whose position
// matches.
template <typename Matches>
size_t Probe(const std::vector<uint32_t>& table, uint64_t hash, Matches matches) {
    const size_t mask = table.size() - 1;
    size_t at = hash & mask;
    while (table[at] != 0 && !matches(table[at] - 1)) {
        at = (at + 1) & mask;
    }
    return at;
}

}  // namespace

void SpoolerPrinterIndex::Build(const std::vector<SpoolerPrinter>& printers) {
    Clear();
    size_t slots = 16;
    while (slots < printers.size() * 2) {
        slots *= 2;
    }
    byName_.assign(slots, 0);
    byId_.assign(slots, 0);
    for (size_t i = 0; i < printers.size(); ++i) {
        // The first of two printers with one name (or id) is the one a scan finds.
        const SpoolerPrinter& printer = printers[i];
        uint32_t& named = byName_[Probe(byName_, NameHash(printer.name), [&](size_t other) {
            return EqualNoCase(printers[other].name, printer.name);
        })];
        if (named == 0) {
            named = static_cast<uint32_t>(i + 1);
        }
        uint32_t& numbered = byId_[Probe(byId_, IdHash(printer.id),
                                         [&](size_t other) { return printers[other].id == printer.id; })];
        if (numbered == 0) {
            numbered = static_cast<uint32_t>(i + 1);
        }
    }
    built_ = true;
}

// Clearing built_ sends FindPrinter and FindPrinterById back to scanning, so they work without an
// index, only slower.
void SpoolerPrinterIndex::Clear() {
    byName_.clear();
    byId_.clear();
    built_ = false;
}

std::optional<size_t> SpoolerPrinterIndex::ByName(std::u16string_view name,
                                                  const std::vector<SpoolerPrinter>& printers) const {
    const uint32_t found = byName_[Probe(
        byName_, NameHash(name), [&](size_t other) { return EqualNoCase(printers[other].name, name); })];
    return found == 0 ? std::nullopt : std::optional<size_t>(found - 1);
}

std::optional<size_t> SpoolerPrinterIndex::ById(uint64_t id,
                                                const std::vector<SpoolerPrinter>& printers) const {
    const uint32_t found =
        byId_[Probe(byId_, IdHash(id), [&](size_t other) { return printers[other].id == id; })];
    return found == 0 ? std::nullopt : std::optional<size_t>(found - 1);
}

const SpoolerMonitor* SpoolerState::FindMonitor(std::u16string_view name) const {
    for (const SpoolerMonitor& monitor : monitors) {
        if (EqualNoCase(monitor.name, name)) {
            return &monitor;
        }
    }
    return nullptr;
}

// Shares the search of the const version. Casting const away is allowed because this object is not
// const; the other pairs below do the same.
SpoolerMonitor* SpoolerState::FindMonitor(std::u16string_view name) {
    return const_cast<SpoolerMonitor*>(static_cast<const SpoolerState*>(this)->FindMonitor(name));
}

const SpoolerDriver* SpoolerState::FindDriver(std::u16string_view name) const {
    for (const SpoolerDriver& driver : drivers) {
        if (EqualNoCase(driver.name, name)) {
            return &driver;
        }
    }
    return nullptr;
}

SpoolerDriver* SpoolerState::FindDriver(std::u16string_view name) {
    return const_cast<SpoolerDriver*>(static_cast<const SpoolerState*>(this)->FindDriver(name));
}

const SpoolerPrinter* SpoolerState::FindPrinter(std::u16string_view name) const {
    if (printerIndex.built()) {
        const std::optional<size_t> at = printerIndex.ByName(name, printers);
        return at ? &printers[*at] : nullptr;
    }
    for (const SpoolerPrinter& printer : printers) {
        if (EqualNoCase(printer.name, name)) {
            return &printer;
        }
    }
    return nullptr;
}

SpoolerPrinter* SpoolerState::FindPrinter(std::u16string_view name) {
    return const_cast<SpoolerPrinter*>(static_cast<const SpoolerState*>(this)->FindPrinter(name));
}

const SpoolerPrinter* SpoolerState::FindPrinterById(uint64_t id) const {
    if (printerIndex.built()) {
        const std::optional<size_t> at = printerIndex.ById(id, printers);
        return at ? &printers[*at] : nullptr;
    }
    for (const SpoolerPrinter& printer : printers) {
        if (printer.id == id) {
            return &printer;
        }
    }
    return nullptr;
}

SpoolerPrinter* SpoolerState::FindPrinterById(uint64_t id) {
    return const_cast<SpoolerPrinter*>(static_cast<const SpoolerState*>(this)->FindPrinterById(id));
}

const SpoolerUser* SpoolerState::FindUser(std::u16string_view name) const {
    for (const SpoolerUser& user : users) {
        if (EqualNoCase(user.name, name)) {
            return &user;
        }
    }
    return nullptr;
}

SpoolerUser* SpoolerState::FindUser(std::u16string_view name) {
    return const_cast<SpoolerUser*>(static_cast<const SpoolerState*>(this)->FindUser(name));
}

// Finds the user or adds one without a default printer. The reference may dangle once another user
// is added.
SpoolerUser& SpoolerState::User(std::u16string_view name) {
    if (SpoolerUser* user = FindUser(name)) {
        return *user;
    }
    users.push_back(SpoolerUser{std::u16string(name), std::u16string()});
    return users.back();
}

// Printer and user names together are the key, both without regard to letter case. Null means that
// this user has no device mode of their own for the printer.
const SpoolerUserDevMode* SpoolerState::FindUserDevMode(std::u16string_view printer,
                                                        std::u16string_view user) const {
    for (const SpoolerUserDevMode& entry : userDevModes) {
        if (EqualNoCase(entry.printer, printer) && EqualNoCase(entry.user, user)) {
            return &entry;
        }
    }
    return nullptr;
}

SpoolerUserDevMode* SpoolerState::FindUserDevMode(std::u16string_view printer, std::u16string_view user) {
    return const_cast<SpoolerUserDevMode*>(
        static_cast<const SpoolerState*>(this)->FindUserDevMode(printer, user));
}

bool SpoolerState::IsDenied(std::u16string_view printer, std::u16string_view user) const {
    for (const SpoolerDenial& denial : denials) {
        if (EqualNoCase(denial.printer, printer) && EqualNoCase(denial.user, user)) {
            return true;
        }
    }
    return false;
}

// Monitors are searched in their order and the built-in one is first after a read, so it wins if
// another monitor lists a port of the same name.
const SpoolerMonitor* SpoolerState::MonitorOfPort(std::u16string_view port) const {
    for (const SpoolerMonitor& monitor : monitors) {
        for (const std::u16string& own : monitor.ports) {
            if (EqualNoCase(own, port)) {
                return &monitor;
            }
        }
    }
    return nullptr;
}

// ---- the lock ----

namespace {

// The lock file, in a state folder made when missing.
std::string LockPath(const Machine& machine) {
    const std::string folder = StateFolder(machine);
    if (!HostFolderExists(folder)) {
        MakeHostFolders(folder);
    }
    return folder + "/lock";
}

}  // namespace

SpoolerLock::SpoolerLock(const Machine& machine, bool exclusive) : file_(LockPath(machine)) {
    // Waits no longer than HostLockWait; held_ keeps the outcome, and a caller has to check it
    // before relying on the lock.
    held_ = file_.Lock(exclusive, HostLockWait());
}

void SetSpoolerReadPiece(size_t bytes) {
    g_readPiece = bytes > 0 ? bytes : 1;
}

// ---- the hexadecimal text of bytes ----

std::u16string HexOfBytes(const std::vector<uint8_t>& bytes) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string hex;
    hex.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

bool BytesOfHex(std::u16string_view hex, std::vector<uint8_t>* bytes) {
    std::string narrow;
    narrow.reserve(hex.size());
    for (char16_t c : hex) {
        // A character beyond ASCII becomes "?", which is no hexadecimal digit, so DecodeHex
        // refuses the text. A plain cast could cut such a character down to a valid digit.
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return DecodeHex(narrow, bytes);
}

// ---- the whole state at once ----

bool LoadSpoolerState(const Machine& machine, SpoolerState* state, std::string* error) {
    *state = SpoolerState();
    for (size_t file = 0; file < kFileCount; ++file) {
        const std::string path = StateFolder(machine) + "/" + kFileNames[file];
        bool missing = false;
        struct stat st {};
        const int fd = OpenStateFile(AT_FDCWD, path, kFileNames[file], &st, &missing, error);
        std::string bytes;
        if (fd < 0 && !missing) {
            return false;
        }
        if (fd >= 0) {
            const bool read = ReadHostFileFd(fd, st.st_size, &bytes);
            close(fd);
            if (!read) {
                *error = "cannot read spooler/" + std::string(kFileNames[file]);
                return false;
            }
        }
        if (!ReadPart(file, missing, bytes, state, error)) {
            return false;
        }
    }
    return true;
}

bool SaveSpoolerState(const Machine& machine, const SpoolerState& state, std::string* error) {
    const std::string folder = StateFolder(machine);
    if (!MakeHostFolders(folder)) {
        *error = "cannot create " + folder;
        return false;
    }
    const TerminateHeldBack heldBack;  // see SpoolerStore::Save
    for (size_t file = 0; file < kFileCount; ++file) {
        if (!WriteStateFile(folder + "/" + kFileNames[file], PartText(file, state), nullptr)) {
            *error = "cannot write spooler/" + std::string(kFileNames[file]);
            return false;
        }
    }
    return true;
}

// ---- the state kept by a process ----

struct SpoolerStore::FileCopy {
    std::string path;
    bool current = false;  // the part of the state is what the file holds
    FileIdentity identity;
    // The file as read or written, kept open so that its identity cannot pass to a later file; the
    // records of printers.ini that were not read yet are read through it.
    int fd = -1;
    std::string text;
    bool whole = true;  // text is what the file holds (else it is empty: the file was read in pieces)

    // Takes over newFd and closes the one held before; -1 with an empty identity stands for a
    // missing file.
    void Keep(int newFd, const FileIdentity& newIdentity) {
        if (fd >= 0) {
            close(fd);
        }
        fd = newFd;
        identity = newIdentity;
    }
    ~FileCopy() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

SpoolerStore::SpoolerStore(const Machine& machine) : folder_(StateFolder(machine)), lock_(folder_ + "/lock") {
    for (size_t file = 0; file < kFiles; ++file) {
        files_[file] = std::make_unique<FileCopy>();
        files_[file]->path = folder_ + "/" + kFileNames[file];
    }
    // The header states the number of files apart from the enum here, so a mismatch must stop the
    // build.
    static_assert(kFiles == kFileCount, "one copy per state file");
}

SpoolerStore::~SpoolerStore() {
    CloseFolder();
}

void SpoolerStore::CloseFolder() {
    if (folderFd_ >= 0) {
        close(folderFd_);
        // Set to -1 so that Open knows to open the folder again and a second call does nothing.
        folderFd_ = -1;
    }
}

SpoolerStore::Opened SpoolerStore::Open(bool exclusive, std::string* error, bool everyRecord) {
    const std::chrono::milliseconds wait = HostLockWait();
    const auto lock = [&] {
        if (lock_.Lock(exclusive, wait)) {
            return true;
        }
        // The machine's first call makes the state folder.
        return errno == ENOENT && MakeHostFolders(folder_) && lock_.Lock(exclusive, wait);
    };
    bool locked = lock();
    if (locked && !lock_.StillAtPath()) {
        // The state folder was removed or replaced since this process last looked: what it holds is of
        // the old folder.
        lock_.Close();
        CloseFolder();
        ForgetAll();
        locked = lock();
    }
    if (!locked) {
        if (errno == EWOULDBLOCK) {
            *error = "spooler/lock is held by another process; gave up after " +
                     NumberText(static_cast<uint64_t>(wait.count())) + " ms";
            return Opened::kBusy;
        }
        *error = "cannot open spooler/lock: " + std::string(std::strerror(errno));
        return Opened::kDamaged;
    }
    if (folderFd_ < 0) {
        folderFd_ = open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderFd_ < 0) {
            lock_.Unlock();
            *error = "cannot open " + folder_ + ": " + std::strerror(errno);
            return Opened::kDamaged;
        }
    }
    open_ = true;
    changed_ = false;
    for (size_t file = 0; file < kFiles; ++file) {
        if (!Refresh(file, exclusive || everyRecord, error)) {
            Close();
            return Opened::kDamaged;
        }
    }
    if ((exclusive || everyRecord) && !ReadRecords(error)) {
        Close();
        return Opened::kDamaged;
    }
    if (!state_.printerIndex.built()) {
        state_.BuildIndex();
    }
    return Opened::kOk;
}

bool SpoolerStore::Refresh(size_t file, bool whole, std::string* error) {
    FileCopy& copy = *files_[file];
    struct stat st {};
    FileIdentity now;
    if (fstatat(folderFd_, kFileNames[file], &st, 0) == 0) {
        now = FileIdentity::Of(st);
    } else if (errno != ENOENT) {
        copy.current = false;
        *error = "cannot read spooler/" + std::string(kFileNames[file]);
        return false;
    }
    if (copy.current && now == copy.identity) {
        return true;
    }

    copy.current = false;
    bool missing = false;
    const int fd = OpenStateFile(folderFd_, kFileNames[file], kFileNames[file], &st, &missing, error);
    if (fd < 0 && !missing) {
        return false;
    }
    const FileIdentity read = fd >= 0 ? FileIdentity::Of(st) : FileIdentity();
    if (file == kPrintersFile) {
        state_.DropIndex();
        places_.clear();
        unread_ = 0;
        // To read a few printers, the file is read in pieces and only where each record is, is kept.
        if (fd >= 0 && !whole) {
            switch (ScanPrinters(fd, st.st_size, &state_, &places_, error)) {
                case Scan::kRead:
                    unread_ = places_.size();
                    copy.Keep(fd, read);
                    copy.text.clear();
                    copy.whole = false;
                    copy.current = true;
                    return true;
                case Scan::kFailed:
                    places_.clear();
                    close(fd);
                    return false;
                case Scan::kEarlierFormat:
                    break;
            }
        }
    }
    std::string bytes;
    if (fd >= 0 && !ReadHostWhole(fd, st.st_size, &bytes)) {
        close(fd);
        *error = "cannot read spooler/" + std::string(kFileNames[file]);
        return false;
    }
    if (!ReadPart(file, missing, bytes, &state_, error)) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    copy.Keep(fd, read);
    copy.text = std::move(bytes);
    copy.whole = true;
    copy.current = true;
    return true;
}

bool SpoolerStore::ReadRecord(const SpoolerPrinter& printer, std::string* error) {
    if (unread_ == 0) {
        return true;
    }
    const size_t at = static_cast<size_t>(&printer - state_.printers.data());
    if (at >= places_.size()) {
        return true;  // not one of the state's printers
    }
    SpoolerRecordPlace& place = places_[at];
    if (!place.unread) {
        return true;
    }
    const FileCopy& copy = *files_[kPrintersFile];
    SpoolerPrinter whole = printer;
    if (copy.whole) {
        const std::string_view text = copy.text;
        if (!ReadPrinterRecord(text.substr(place.nameBegin, place.nameSize),
                               text.substr(place.bodyBegin, place.bodyEnd - place.bodyBegin), &whole,
                               error)) {
            return false;
        }
    } else {
        std::string name;
        std::string body;
        if (!ReadHostRange(copy.fd, place.nameBegin, place.nameSize, &name) ||
            !ReadHostRange(copy.fd, place.bodyBegin, place.bodyEnd - place.bodyBegin, &body)) {
            *error = "cannot read spooler/printers.ini";
            return false;
        }
        if (!ReadPrinterRecord(name, body, &whole, error)) {
            return false;
        }
    }
    state_.printers[at] = std::move(whole);
    place.unread = false;
    if (--unread_ == 0) {
        places_.clear();
    }
    return true;
}

bool SpoolerStore::ReadRecords(std::string* error) {
    FileCopy& copy = *files_[kPrintersFile];
    if (!copy.whole && copy.fd >= 0) {
        // Every record is read from the whole text, which a change compares its own with (also when
        // every record was read already, one by one).
        if (!ReadHostWhole(copy.fd, static_cast<off_t>(copy.identity.stamp.size), &copy.text)) {
            copy.text.clear();
            *error = "cannot read spooler/printers.ini";
            return false;
        }
        copy.whole = true;
    }
    for (size_t i = 0; unread_ > 0 && i < state_.printers.size(); ++i) {
        if (!ReadRecord(state_.printers[i], error)) {
            return false;
        }
    }
    return true;
}

// Marks the state before handing it out, as the store cannot see what the caller does with the
// reference. The index goes too, since names and positions may change. Without a Save before Close
// the changes are lost.
SpoolerState& SpoolerStore::Change() {
    changed_ = true;
    state_.DropIndex();
    return state_;
}

bool SpoolerStore::Save(std::string* error) {
    if (!changed_) {
        return true;
    }
    if (!HostFolderExists(folder_) && !MakeHostFolders(folder_)) {
        *error = "cannot create " + folder_;
        ForgetAll();
        return false;
    }
    // A TerminateProcess waits until every file of the change is in place: ended between two of them, the
    // process would leave a state whose files do not agree, and its copy beside the file it was writing.
    const TerminateHeldBack heldBack;
    for (size_t file = 0; file < kFiles; ++file) {
        FileCopy& copy = *files_[file];
        std::string text = PartText(file, state_, copy.text.size() + copy.text.size() / 16 + 256);
        if (copy.current && copy.identity.exists && text == copy.text) {
            continue;  // the file holds this text already
        }
        int fd = -1;
        struct stat st {};
        if (!WriteStateFile(copy.path, text, &fd)) {
            *error = "cannot write spooler/" + std::string(kFileNames[file]);
            ForgetAll();
            return false;
        }
        if (fstat(fd, &st) != 0) {
            close(fd);
            copy.current = false;
            continue;
        }
        copy.Keep(fd, FileIdentity::Of(st));
        copy.text = std::move(text);
        copy.whole = true;
        copy.current = true;
    }
    changed_ = false;
    state_.BuildIndex();
    return true;
}

// Leaves the contents of state_ in place but makes every Refresh read its file, which replaces
// them part by part. Clearing changed_ stops a later Save from writing the abandoned changes.
void SpoolerStore::ForgetAll() {
    for (const std::unique_ptr<FileCopy>& copy : files_) {
        copy->current = false;
    }
    state_.DropIndex();
    changed_ = false;
}

void SpoolerStore::Close() {
    // Changes that were not saved differ from the files, so they must not pass as current at the
    // next Open. Calling Close twice does no harm, as open_ guards the unlock.
    if (changed_) {
        ForgetAll();
    }
    if (open_) {
        lock_.Unlock();
        open_ = false;
    }
}

}  // namespace plat::sim

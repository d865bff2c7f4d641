/*
 * Holds an INI file as a list of lines that can be queried, edited and written back with untouched
 * lines unchanged in text. Parse decodes the bytes by their byte order mark and passes each line
 * to ParseLine, which keeps the full text beside the trimmed name and value. Lookups go through
 * FindSection and SectionEnd, which bound a section by its header and the next one. Edits replace,
 * insert or erase whole lines, and Serialize joins the texts in the encoding that Parse found.
 */
#include "platform/sim/ini_document.h"

#include "platform/sim/encoding.h"

namespace plat::sim {

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string Trim(std::u16string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return std::u16string(text.substr(begin, end - begin));
}

// What the profile functions see of a line: a NUL character ends it.
std::u16string_view Visible(std::u16string_view text) {
    // Without a NUL, find gives npos and substr keeps the whole text.
    return text.substr(0, text.find(u'\0'));
}

}  // namespace

// line.text stays as it was read, for Serialize, while name and value are taken from the trimmed
// visible part. " Key = a b " gives the name "Key" and the value "a b".
IniDocument::Line IniDocument::ParseLine(std::u16string text) {
    Line line;
    line.text = std::move(text);
    const std::u16string trimmed = Trim(Visible(line.text));
    if (!trimmed.empty() && trimmed[0] == u'[') {
        const size_t close = trimmed.find(u']');
        line.kind = Kind::kSection;
        // Without a closing bracket the rest of the line is the name; text after the bracket is
        // ignored.
        line.name = Trim(std::u16string_view(trimmed).substr(
            1, close == std::u16string::npos ? std::u16string::npos : close - 1));
        return line;
    }
    const size_t eq = trimmed.find(u'=');
    // The first "=" splits the line, so "a=b=c" has the name "a" and the value "b=c".
    if (eq != std::u16string::npos) {
        line.kind = Kind::kKey;
        line.name = Trim(std::u16string_view(trimmed).substr(0, eq));
        line.value = Trim(std::u16string_view(trimmed).substr(eq + 1));
    }
    return line;
}

IniDocument IniDocument::Parse(std::string_view bytes) {
    IniDocument doc;
    std::u16string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        doc.encoding_ = Encoding::kUtf16Le;
        // Joins two bytes at a time, low byte first; an odd byte at the end is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
    } else if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
               static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
        doc.encoding_ = Encoding::kUtf8Bom;
        text = FromUtf8(bytes.substr(3));
    } else {
        text = FromAnsi(bytes);
    }
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR, an LF or a CR LF pair ends a line. The LF of a pair is skipped, as it would
        // otherwise add an empty line.
        if (text[i] == u'\r' || text[i] == u'\n') {
            doc.lines_.push_back(ParseLine(text.substr(start, i - start)));
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    // Keeps a last line that has no line break. Text that ends in a break gets no extra empty
    // line.
    if (start < text.size()) {
        doc.lines_.push_back(ParseLine(text.substr(start)));
    }
    return doc;
}

// Each line is written with CR LF, whichever break it was read with, and the last line gets one
// too.
std::string IniDocument::Serialize() const {
    std::u16string text;
    for (const Line& line : lines_) {
        text += line.text;
        text += u"\r\n";
    }
    switch (encoding_) {
        case Encoding::kUtf16Le: {
            std::string out = "\xFF\xFE";
            for (char16_t c : text) {
                // Low byte first, to match the mark: "A" becomes the bytes 41 00.
                out += static_cast<char>(c & 0xFF);
                out += static_cast<char>(c >> 8);
            }
            return out;
        }
        case Encoding::kUtf8Bom:
            return "\xEF\xBB\xBF" + ToUtf8(text);
        case Encoding::kAnsi:
            break;
    }
    return ToAnsi(text);
}

// The first section of that name wins, so the readers and SetValue do not look into a later one
// with the same name.
long IniDocument::FindSection(std::u16string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::kSection && EqualNoCase(lines_[i].name, section)) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// Gives the index after the section's last line: the next header, or the number of lines for the
// last section. Insertions and erasures shift it, so it must be found again afterwards.
size_t IniDocument::SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::kSection) {
        ++i;
    }
    return i;
}

std::vector<std::u16string> IniDocument::SectionNames() const {
    std::vector<std::u16string> names;
    for (const Line& line : lines_) {
        if (line.kind == Kind::kSection) {
            names.push_back(line.name);
        }
    }
    return names;
}

bool IniDocument::HasSection(std::u16string_view section) const {
    return FindSection(section) >= 0;
}

// Gives any line with visible text, trimmed, whether or not it is a key line. An unknown section
// and an empty one both give an empty list.
std::vector<std::u16string> IniDocument::SectionLines(std::u16string_view section) const {
    std::vector<std::u16string> result;
    const long header = FindSection(section);
    if (header < 0) {
        return result;
    }
    for (size_t i = static_cast<size_t>(header) + 1; i < SectionEnd(static_cast<size_t>(header)); ++i) {
        std::u16string trimmed = Trim(Visible(lines_[i].text));
        if (!trimmed.empty()) {
            result.push_back(std::move(trimmed));
        }
    }
    return result;
}

std::vector<std::u16string> IniDocument::Keys(std::u16string_view section) const {
    std::vector<std::u16string> result;
    const long header = FindSection(section);
    if (header < 0) {
        return result;
    }
    for (size_t i = static_cast<size_t>(header) + 1; i < SectionEnd(static_cast<size_t>(header)); ++i) {
        // A line such as "=x" counts as a key line but has no name to list.
        if (lines_[i].kind == Kind::kKey && !lines_[i].name.empty()) {
            result.push_back(lines_[i].name);
        }
    }
    return result;
}

// The first matching key wins. "key=" gives an empty string, while a missing key or section gives
// nullopt, so callers can tell the two apart.
std::optional<std::u16string> IniDocument::Value(std::u16string_view section, std::u16string_view key) const {
    const long header = FindSection(section);
    if (header < 0) {
        return std::nullopt;
    }
    for (size_t i = static_cast<size_t>(header) + 1; i < SectionEnd(static_cast<size_t>(header)); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::kKey && EqualNoCase(line.name, key)) {
            std::u16string value = line.value;
            // One pair of surrounding double quotes is taken off, so "a b" in quotes comes back
            // without them. The size check keeps a lone quote from counting as both ends.
            if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
    }
    return std::nullopt;
}

void IniDocument::SetValue(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    const long found = FindSection(section);
    if (found < 0) {
        // New lines also go through ParseLine, so their kind, name and value agree with those of
        // lines read from a file.
        lines_.push_back(ParseLine(u"[" + std::u16string(section) + u"]"));
        lines_.push_back(ParseLine(std::u16string(key) + u"=" + std::u16string(value)));
        return;
    }
    const auto header = static_cast<size_t>(found);
    const size_t end = SectionEnd(header);
    // Follows the last line with visible text, so a new key goes before the blank lines that
    // separate sections. With [a], x=1, a blank line and [b], last is 1 and the key is inserted at
    // index 2.
    size_t last = header;
    for (size_t i = header + 1; i < end; ++i) {
        Line& line = lines_[i];
        if (line.kind == Kind::kKey && EqualNoCase(line.name, key)) {
            // Keeps the key's spelling from the file, not the caller's; blanks around the "=" are
            // lost.
            line = ParseLine(line.name + u"=" + std::u16string(value));
            return;
        }
        if (!Trim(Visible(line.text)).empty()) {
            last = i;
        }
    }
    lines_.insert(lines_.begin() + static_cast<long>(last) + 1,
                  ParseLine(std::u16string(key) + u"=" + std::u16string(value)));
}

// Tells whether SetValue would alter the document, without altering it. A missing section or key
// gives true, as SetValue would add it. The tests must follow how SetValue builds a line.
bool IniDocument::SetValueChanges(std::u16string_view section, std::u16string_view key,
                                  std::u16string_view value) const {
    const long header = FindSection(section);
    if (header < 0) {
        return true;
    }
    for (size_t i = static_cast<size_t>(header) + 1; i < SectionEnd(static_cast<size_t>(header)); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::kKey && EqualNoCase(line.name, key)) {
            // SetValue writes the line anew as its name, "=" and the value.
            const std::u16string_view text(line.text);
            // Compares the raw text, so "k = v" counts as a change although its value is already
            // "v". For the line "Key=1", asking with "KEY" and "1" gives false, because SetValue
            // would keep the name "Key". The size test comes first and keeps the index of the "="
            // in range.
            return !(text.size() == line.name.size() + 1 + value.size() &&
                     text.compare(0, line.name.size(), line.name) == 0 && text[line.name.size()] == u'=' &&
                     text.compare(line.name.size() + 1, value.size(), value) == 0);
        }
    }
    return true;
}

// Removes the first match only; a second line with the same key would then be the one that Value
// finds.
bool IniDocument::DeleteKey(std::u16string_view section, std::u16string_view key) {
    const long header = FindSection(section);
    if (header < 0) {
        return false;
    }
    for (size_t i = static_cast<size_t>(header) + 1; i < SectionEnd(static_cast<size_t>(header)); ++i) {
        if (lines_[i].kind == Kind::kKey && EqualNoCase(lines_[i].name, key)) {
            lines_.erase(lines_.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

bool IniDocument::DeleteSection(std::u16string_view section) {
    bool removed = false;
    // Searches afresh after each removal because erasing shifts the indexes. Sections that repeat
    // the name go as well, so no later one comes to light in place of the first.
    for (long header = FindSection(section); header >= 0; header = FindSection(section)) {
        const size_t end = SectionEnd(static_cast<size_t>(header));
        lines_.erase(lines_.begin() + header, lines_.begin() + static_cast<long>(end));
        removed = true;
    }
    return removed;
}

}  // namespace plat::sim

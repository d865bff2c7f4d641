#include "tests/concurrency/ini_whole.h"

#include <cstdint>

namespace concurrency {

namespace {

// The text as UTF-8, from ANSI bytes (taken as they are) or UTF-16LE units.
bool Decode(const std::string& bytes, std::string* text, std::string* problem) {
    if (bytes.compare(0, 2, "\xFF\xFE") != 0) {
        *text = bytes;
        return true;
    }
    if (bytes.size() % 2 != 0) {
        *problem = "a UTF-16 file of an odd number of bytes";
        return false;
    }
    text->clear();
    for (size_t i = 2; i < bytes.size(); i += 2) {
        const uint32_t c =
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (c < 0x80) {
            *text += static_cast<char>(c);
        } else if (c < 0x800) {
            *text += static_cast<char>(0xC0 | (c >> 6));
            *text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *text += static_cast<char>(0xE0 | (c >> 12));
            *text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

}  // namespace

std::string IniFile::Value(const std::string& section, const std::string& key) const {
    const auto s = sections.find(section);
    if (s == sections.end()) {
        return {};
    }
    const auto k = s->second.find(key);
    return k == s->second.end() ? std::string() : k->second;
}

bool IniFile::Has(const std::string& section, const std::string& key) const {
    const auto s = sections.find(section);
    return s != sections.end() && s->second.count(key) == 1;
}

IniFile ParseWholeIni(const std::string& bytes, std::string* problem) {
    IniFile ini;
    problem->clear();
    std::string text;
    if (!Decode(bytes, &text, problem)) {
        return ini;
    }
    if (!text.empty() && (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)) {
        *problem = "the last line does not end in CR LF";
        return ini;
    }
    std::map<std::string, std::string>* current = nullptr;
    size_t at = 0;
    for (int number = 1; at < text.size(); ++number) {
        const size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end - at);
        at = end + 2;
        const std::string where = "line " + std::to_string(number) + " \"" + line + "\": ";
        if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
            *problem = where + "a NUL or a line break inside a line";
            return ini;
        }
        if (!line.empty() && line.front() == ';') {
            continue;  // a comment
        }
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string name = line.substr(1, line.size() - 2);
            if (ini.sections.count(name) != 0) {
                *problem = where + "the section comes twice";
                return ini;
            }
            current = &ini.sections[name];
            continue;
        }
        const size_t equals = line.find('=');
        if (current == nullptr || equals == std::string::npos || equals == 0) {
            *problem = where + "neither a section nor a key=value line of a section";
            return ini;
        }
        const std::string key = line.substr(0, equals);
        if (current->count(key) != 0) {
            *problem = where + "the key comes twice";
            return ini;
        }
        (*current)[key] = line.substr(equals + 1);
    }
    return ini;
}

bool HistoryFileWhole(const std::string& bytes, std::string* problem) {
    problem->clear();
    if (bytes.size() != 800) {
        *problem = "a history file of " + std::to_string(bytes.size()) + " bytes";
        return false;
    }
    // The entries end with an empty one within the 400 characters.
    bool previousEnded = false;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const bool zero = bytes[i] == 0 && bytes[i + 1] == 0;
        if (zero && (previousEnded || i == 0)) {
            return true;
        }
        previousEnded = zero;
    }
    *problem = "the list of the history file does not end";
    return false;
}

}  // namespace concurrency

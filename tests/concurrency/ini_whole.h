// Whether a file that writers left behind is whole: an INI file that parses line by line, a history
// file of its exact size.
#pragma once

#include <map>
#include <string>

namespace concurrency {

class IniFile {
  public:
    // The key's value, empty when the key is missing (sections and keys as written, letter case kept).
    std::string Value(const std::string& section, const std::string& key) const;
    bool Has(const std::string& section, const std::string& key) const;

    std::map<std::string, std::map<std::string, std::string>> sections;
};

// Parses an INI file as the profile functions write it (ANSI, or UTF-16LE after its byte order mark):
// every line ends in CR LF and is a [section], a key=value line or a ; comment, no section or key comes
// twice, and no character is a NUL or a stray line break. Whatever is not so is named in *problem (left empty
// when the file is whole).
IniFile ParseWholeIni(const std::string& bytes, std::string* problem);

// A history file is exactly 800 bytes of UTF-16 entries that end within them.
bool HistoryFileWhole(const std::string& bytes, std::string* problem);

}  // namespace concurrency

// The simulated machine's INI engine: one INI file as a list of lines, read and changed with the rules
// of the Windows private profile functions. Lines that are not changed keep their text; files keep their
// encoding (a new file is written in the ANSI code page), and every line ends in CR LF when written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::sim {

class IniDocument {
  public:
    enum class Encoding { kAnsi, kUtf16Le, kUtf8Bom };

    IniDocument() = default;
    // Reads the bytes of a file: a UTF-16 or UTF-8 byte-order mark chooses that encoding, otherwise
    // Windows-1252. CR LF, LF and CR alone all end a line; a NUL character hides the rest of its line (which
    // is kept when the file is written again).
    static IniDocument Parse(std::string_view bytes);
    std::string Serialize() const;

    // Section names and keys compare without regard to letter case; where a name occurs twice, the first
    // occurrence counts.
    std::vector<std::u16string> SectionNames() const;
    bool HasSection(std::u16string_view section) const;
    // The section's lines as written (blanks at both ends removed), blank lines left out.
    std::vector<std::u16string> SectionLines(std::u16string_view section) const;
    // The keys of the section, in file order (lines without "=" left out).
    std::vector<std::u16string> Keys(std::u16string_view section) const;
    // The value with blanks at both ends removed and enclosing double quotes taken off; none when the
    // section or the key is missing.
    std::optional<std::u16string> Value(std::u16string_view section, std::u16string_view key) const;

    // Replaces the key's value in place, or appends the key at the end of its section, or appends the
    // section at the end of the file.
    void SetValue(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    // False when SetValue would leave every line's text as it is (the key is there with that value,
    // written as SetValue writes it).
    bool SetValueChanges(std::u16string_view section, std::u16string_view key,
                         std::u16string_view value) const;
    // True when something was removed.
    bool DeleteKey(std::u16string_view section, std::u16string_view key);
    bool DeleteSection(std::u16string_view section);

    bool empty() const { return lines_.empty(); }

  private:
    enum class Kind { kOther, kSection, kKey };
    struct Line {
        std::u16string text;  // as read, without its line end
        Kind kind = Kind::kOther;
        std::u16string name;   // section name or key, trimmed
        std::u16string value;  // trimmed value of a key line
    };
    static Line ParseLine(std::u16string text);
    // Index of the first line of the section's header, or -1.
    long FindSection(std::u16string_view section) const;
    // One past the section's last line.
    size_t SectionEnd(size_t header) const;

    std::vector<Line> lines_;
    Encoding encoding_ = Encoding::kAnsi;
};

}  // namespace plat::sim

// How the Windows file functions read a name pattern of FindFirstFileW, and which names are devices.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat::sim {

// A folder listing's pattern ("*.txt", "a?c", "*."), read as Windows reads it: trailing dots and blanks
// fall away as they do from names, except that a final dot still means "no extension"; "?" matches one
// character or nothing before a dot or the end; "*" before a dot stops at the name's last dot; "." before
// a wildcard or at the end matches a dot or nothing at the end. Letter case is ignored.
class NamePattern {
  public:
    explicit NamePattern(std::u16string_view pattern);
    bool Matches(std::u16string_view name) const;

  private:
    enum class Kind { kLiteral, kStar, kDosStar, kDosQuestion, kDosDot };
    struct Token {
        Kind kind;
        char16_t c;
    };
    bool matchesAll_ = false;
    std::vector<Token> tokens_;
};

// The device that a name's last component stands for ("nul", "LPT1", "con.txt", "aux "), or an empty
// string. Devices are found in every folder.
std::u16string DeviceName(std::u16string_view component);

}  // namespace plat::sim

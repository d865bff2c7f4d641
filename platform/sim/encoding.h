// Text encodings of the simulated machine: UTF-8 host names and terminal output, Windows-1252 as the
// ANSI code page, and the case folding that Windows uses to compare names.
#pragma once

#include <string>
#include <string_view>

namespace plat::sim {

std::string ToUtf8(std::u16string_view text);
// Invalid sequences become U+FFFD.
std::u16string FromUtf8(std::string_view text);

// Windows-1252. Characters without a byte become defaultChar and set *usedDefault.
std::string ToAnsi(std::u16string_view text, char defaultChar = '?', bool* usedDefault = nullptr);
std::u16string FromAnsi(std::string_view text);

// Upper-cases a character as the file system and lstrcmpiW compare it (ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic basic letters).
char16_t FoldCase(char16_t c);
char16_t LowerCase(char16_t c);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
int CompareNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace plat::sim

// INI files as the tests of the settings store and of dorvocfg read and write them. The product's own INI
// files are created in UTF-16LE with the byte order mark; files prepared by hand are ANSI.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/sim_machine_test.h"

namespace settingstest {

constexpr std::string_view kUtf16Mark = "\xFF\xFE";

inline bool IsUtf16File(std::string_view bytes) {
    return bytes.substr(0, kUtf16Mark.size()) == kUtf16Mark;
}

// The bytes of a UTF-16LE file with its byte order mark, holding the UTF-8 text.
inline std::string Utf16FileBytes(std::string_view utf8) {
    std::string bytes(kUtf16Mark);
    for (const char16_t c : testsupport::Utf16(utf8)) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// The text of an INI file: a UTF-16LE file (with its mark) as UTF-8 without the mark, another file as its
// bytes.
inline std::string IniText(std::string_view bytes) {
    if (!IsUtf16File(bytes)) {
        return std::string(bytes);
    }
    std::u16string text;
    for (size_t i = kUtf16Mark.size(); i + 1 < bytes.size(); i += 2) {
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return testsupport::Utf8(text);
}

}  // namespace settingstest

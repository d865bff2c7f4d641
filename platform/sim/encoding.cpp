/*
 * Converts text between UTF-16 and two byte encodings, and folds letter case for comparing names.
 * UTF-8 goes by code points: ToUtf8 joins surrogate pairs before encoding, and FromUtf8 checks
 * multi-byte sequences before splitting large code points again. The Windows-1252 pair goes unit
 * by unit through one table, read in both directions. The comparisons rest on FoldCase, which
 * turns one unit into one unit and so keeps lengths. Text that cannot be converted gives
 * replacement characters, not an error.
 */
#include "platform/sim/encoding.h"

#include <cstdint>

namespace plat::sim {

namespace {

// Windows-1252 bytes 0x80 to 0x9F. The five bytes without a character map to the same code point, as
// Windows maps them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Expects a valid code point and checks nothing; ToUtf8 has replaced lone surrogates by then. The
// lead byte carries the length and the top bits, each later byte six more bits: U+00E9 gives 0xC3
// 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, uint32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // Twenty bits remain, ten for each half: U+1F600 leaves 0xF600, which gives 0xD83D and
        // 0xDE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string FromUtf8(std::string_view text) {
    // ASCII, most of what is read, becomes one character per byte.
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
        ++i;
    }
    std::u16string out(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(i));
    if (i == text.size()) {
        return out;
    }
    // Enough for the whole result, since no sequence gives more UTF-16 units than it has bytes
    // (four bytes give two).
    out.reserve(text.size());
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0xFFFD;
        size_t extra = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            extra = 3;
        } else {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        bool ok = true;
        for (size_t k = 1; ok && k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                ok = false;
            } else {
                // Each continuation byte adds six bits: 0xE2 0x82 0xAC goes from 0x2 to 0x82 to
                // 0x20AC.
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            }
        }
        // A form longer than needed would give one character two spellings, so 0xC0 0x80 does not
        // decode to U+0000.
        const bool overlong =
            (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (!ok || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            out += u'\xFFFD';
            // Only the lead byte is skipped, so a good character after a cut sequence survives:
            // 0xE2 0x82 0x41 gives two U+FFFD and then "A".
            ++i;
            continue;
        }
        AppendUtf16(out, cp);
        i += extra + 1;
    }
    return out;
}

// Works by UTF-16 unit, so a surrogate pair becomes two default characters. *usedDefault is never
// set to false here, so the caller must clear it first.
std::string ToAnsi(std::u16string_view text, char defaultChar, bool* usedDefault) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // These ranges have the same values in both encodings. 0x80 to 0x9F must go through the
        // table, where U+0081 is found but U+0080 is not.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        bool found = false;
        for (int k = 0; k < 32; ++k) {
            if (kCp1252High[k] == c) {
                out += static_cast<char>(0x80 + k);
                found = true;
                break;
            }
        }
        if (!found) {
            out += defaultChar;
            if (usedDefault != nullptr) {
                *usedDefault = true;
            }
        }
    }
    return out;
}

std::u16string FromAnsi(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        out += (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    return out;
}

char16_t FoldCase(char16_t c) {
    if (c >= u'a' && c <= u'z') {
        return static_cast<char16_t>(c - 32);
    }
    if (c < 0x80) {
        return c;
    }
    // 0xF7 is the division sign, which sits among the lower-case letters and has no capital.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return static_cast<char16_t>(c - 32);
    }
    // The capital lies outside Latin-1; subtracting 32 would give 0xDF, a different letter.
    if (c == 0xFF) {
        return 0x178;
    }
    // The excluded characters do not form a case pair with a neighbour, so the even/odd rule would
    // turn them into unrelated letters.
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Latin Extended-A pairs: even/odd, except the run 0x139..0x148 and 0x179..0x17E that pair odd/even.
        const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddPairs) {
            return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
        }
        return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
    }
    // 0x3C2 is the final sigma; subtracting 32 would give 0x3A2, which is no letter.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) {
        return static_cast<char16_t>(c - 32);  // Greek
    }
    if (c >= 0x430 && c <= 0x44F) {
        return static_cast<char16_t>(c - 32);  // Cyrillic
    }
    if (c >= 0x450 && c <= 0x45F) {
        return static_cast<char16_t>(c - 80);
    }
    // Windows-1252 letters outside Latin-1.
    if (c == 0x161 || c == 0x153 || c == 0x17E) {
        return static_cast<char16_t>(c - 1);
    }
    return c;
}

char16_t LowerCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') {
        return static_cast<char16_t>(c + 32);
    }
    if (c < 0x80) {
        return c;
    }
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        return static_cast<char16_t>(c + 32);
    }
    if (c == 0x178) {
        return 0xFF;
    }
    // Asks FoldCase about the next character instead of repeating the pair rules: 0x139 becomes
    // 0x13A because 0x13A folds to 0x139.
    if (c >= 0x100 && c <= 0x17F && FoldCase(static_cast<char16_t>(c + 1)) == c && c + 1 <= 0x17F) {
        return static_cast<char16_t>(c + 1);
    }
    if (c >= 0x391 && c <= 0x3A9) {
        return static_cast<char16_t>(c + 32);
    }
    if (c >= 0x410 && c <= 0x42F) {
        return static_cast<char16_t>(c + 32);
    }
    if (c >= 0x400 && c <= 0x40F) {
        return static_cast<char16_t>(c + 80);
    }
    return c;
}

// Orders by the values of the folded units, not by a language's rules. Because letters fold to
// capitals, "_" (0x5F) sorts after both "Z" and "z" (0x5A). When one text begins the other, the
// shorter comes first.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = FoldCase(a[i]);
        const char16_t y = FoldCase(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

}  // namespace plat::sim

/*
 * Builds the package image in memory and converts member names to UTF-16. BuildPackage checks the
 * whole member list first, using SameName and SmallLetter to find duplicates, and only then
 * allocates the image. It fills in header, directory and data, and complements the finished bytes
 * as the last step. Utf8ToUtf16 is separate: callers use it to make the names that a Member holds.
 */
#include "tools/packer/package_writer.h"

#include <cstdint>
#include <cstring>

#include "install/install_package.h"

namespace packer {

namespace {

// The small form of a capital letter of the Latin, Greek and Cyrillic alphabets (the letters of the ANSI
// code pages); any other character stands for itself. The installer finds a member by a comparison that
// ignores letter case in these alphabets, so two names that differ only in it are one name to it.
char16_t SmallLetter(char16_t c) {
    const auto shifted = [c](int by) { return static_cast<char16_t>(c + by); };
    // 0xD7 is the multiplication sign, which sits among the capitals and has no small form.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
        return shifted(0x20);
    }
    // The small form of this letter lies outside the block handled next, whose pairing rule would
    // wrongly give 0x179.
    if (c == 0x178) {
        return 0xFF;
    }
    if (c >= 0x100 && c <= 0x17F) {
        // Capital and small letter side by side, the capital on the even code, except in the two runs
        // that pair them the other way round; the dotted and dotless i and a few letters have no pair.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) {
            return c;
        }
        // In the ordinary runs an even code is a capital: 0x100 becomes 0x101. In the two odd runs
        // it is the reverse: 0x139 becomes 0x13A, and 0x13A, already small, stays.
        const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        return (c % 2 == 0) != oddCapitals ? shifted(1) : c;
    }
    if (c == 0x386) {
        return 0x3AC;
    }
    // The accented Greek capitals lie at differing distances from their small letters, hence the
    // separate cases around here.
    if (c >= 0x388 && c <= 0x38A) {
        return shifted(0x25);
    }
    if (c == 0x38C) {
        return 0x3CC;
    }
    if (c == 0x38E || c == 0x38F) {
        return shifted(0x3F);
    }
    // 0x3A2 is an unassigned code in the middle of the Greek capitals.
    if ((c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
        return shifted(0x20);
    }
    if (c >= 0x400 && c <= 0x40F) {
        return shifted(0x50);
    }
    // The codes from 0x482 to 0x489, a sign and combining marks, are not letter pairs and are left
    // out.
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) {
        return c % 2 == 0 ? shifted(1) : c;
    }
    return c;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
    // SmallLetter maps one unit to one unit, so names of different lengths cannot match.
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (SmallLetter(a[i]) != SmallLetter(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The image is assigned only on success; a failure writes the reason to error and leaves image as
// it was.
bool BuildPackage(const std::vector<Member>& members, std::string* image, std::string* error) {
    if (members.size() > INSTALL_PACKAGE_SLOTS) {
        *error = "a package holds at most " + std::to_string(INSTALL_PACKAGE_SLOTS) + " members";
        return false;
    }
    // Summed in 64 bits, so that the total does not wrap before it is compared with the 32-bit
    // limit.
    uint64_t total = INSTALL_PACKAGE_HEADER_SIZE;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::u16string& name = members[i].name;
        if (name.empty() || name.size() > INSTALL_PACKAGE_NAME_CHARS ||
            name.find(u'\0') != std::u16string::npos) {
            *error = "member " + std::to_string(i + 1) + ": a name has 1 to " +
                     std::to_string(INSTALL_PACKAGE_NAME_CHARS) + " characters";
            return false;
        }
        // Compares with the earlier names only, so the message points at the second of two equal
        // names.
        for (size_t j = 0; j < i; ++j) {
            if (SameName(members[j].name, name)) {
                *error = "member " + std::to_string(i + 1) + ": the name is given twice";
                return false;
            }
        }
        total += members[i].data.size();
    }
    // Once this has passed, each offset and length below fits its 32-bit field, and the casts lose
    // nothing.
    if (total > UINT32_MAX) {
        *error = "a package is at most 4 GiB";
        return false;
    }

    // Starts as zeros, so unused slots and the rest of each name field need no filling.
    std::string bytes(static_cast<size_t>(total), '\0');
    auto* at = reinterpret_cast<uint8_t*>(bytes.data());
    install_PackageWriteU32(at, INSTALL_PACKAGE_MAGIC);
    static const char kLabel[] = "dorvo package 1";
    // The size includes the terminator: 15 characters and a zero, 16 bytes.
    std::memcpy(at + INSTALL_PACKAGE_FREE_OFFSET, kLabel, sizeof kLabel);
    install_PackageWriteU32(at + INSTALL_PACKAGE_COUNT_OFFSET, static_cast<uint32_t>(members.size()));
    size_t offset = INSTALL_PACKAGE_HEADER_SIZE;
    for (size_t i = 0; i < members.size(); ++i) {
        uint8_t* slot = at + INSTALL_PACKAGE_DIRECTORY_OFFSET + i * INSTALL_PACKAGE_SLOT_SIZE;
        const std::u16string& name = members[i].name;
        // Written low byte first whatever the byte order of the build host: U+0041 becomes 41 00.
        for (size_t c = 0; c < name.size(); ++c) {
            slot[2 * c] = static_cast<uint8_t>(name[c]);
            slot[2 * c + 1] = static_cast<uint8_t>(name[c] >> 8);
        }
        const std::string& data = members[i].data;
        install_PackageWriteU32(slot + INSTALL_PACKAGE_SLOT_OFFSET_FIELD, static_cast<uint32_t>(offset));
        install_PackageWriteU32(slot + INSTALL_PACKAGE_SLOT_LENGTH_FIELD, static_cast<uint32_t>(data.size()));
        // A member without data still has its slot, with length 0 and the offset where the next
        // data begins.
        if (!data.empty()) {
            std::memcpy(at + offset, data.data(), data.size());
        }
        offset += data.size();
    }
    // Has to come last, as it covers header and directory too. A reader undoes it by complementing
    // again.
    for (char& byte : bytes) {
        byte = static_cast<char>(~static_cast<unsigned char>(byte));
    }
    *image = std::move(bytes);
    return true;
}

// Strict decoding: the first invalid sequence ends it with false, and utf16 then holds only the
// part before it.
bool Utf8ToUtf16(const std::string& utf8, std::u16string* utf16) {
    utf16->clear();
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        uint32_t code = 0;
        // The number of continuation bytes, which also selects the smallest permitted code below.
        size_t extra = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            extra = 3;
        } else {
            return false;
        }
        if (extra > utf8.size() - i - 1) {
            return false;  // cut by the end of the name
        }
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 =
            // 0xE9.
            code = code << 6 | (next & 0x3F);
        }
        static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        // Refuses codes written longer than needed (C0 80 decodes to 0, below 0x80), codes beyond
        // Unicode, and surrogates, which UTF-8 may not encode.
        if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        // Split into a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives 0xD83D and
        // 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            utf16->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            utf16->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            utf16->push_back(static_cast<char16_t>(code));
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace packer

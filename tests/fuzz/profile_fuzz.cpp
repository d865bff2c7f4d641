// The simulated machine's INI engine through the profile functions: any bytes as an INI file, read with
// every read function into large and small buffers, then changed key by key and section by section.
//
// What must hold: no read writes past its buffer, a cut list is a prefix of the whole one, every listed key
// reads as found, a value written reads back, and a change leaves every other section's lines as they were.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr char16_t kFile[] = u"C:\\fuzz\\profile.ini";
constexpr char16_t kSentinel = 0xA5A5;
// The buffer for whole lists and values: a list or a value is never longer than the file's text (at most
// one character per byte), and the writes below add less than the file and a little more.
uint32_t largeBuffer = 0;
constexpr size_t kMostSections = 16;
constexpr size_t kMostKeys = 16;

using Strings = std::vector<std::u16string>;

std::string Show(const std::u16string& text) {
    return '"' + fuzz::ToUtf8(text) + '"';
}

// The entries of a list read whole: the terminated texts of its first n characters, empty ones included.
Strings AllEntries(const std::vector<char16_t>& buffer, uint32_t n) {
    Strings entries;
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        if (buffer[i] == 0) {
            entries.emplace_back(buffer.data() + at, i - at);
            at = i + 1;
        }
    }
    return entries;
}

// The entries of a multi-string list in a buffer of size characters, as a caller walks it: up to the first
// empty entry, without an entry that the buffer's end cuts.
Strings Entries(const std::vector<char16_t>& buffer, uint32_t size) {
    Strings entries;
    size_t at = 0;
    while (at < size && buffer[at] != 0) {
        size_t end = at;
        while (end < size && buffer[end] != 0) {
            ++end;
        }
        if (end == size) {
            break;
        }
        entries.emplace_back(buffer.data() + at, end - at);
        at = end + 1;
    }
    return entries;
}

// Whether the text the engine reads from these bytes holds a NUL character.
bool HoldsNul(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            if (bytes[i] == 0 && bytes[i + 1] == 0) {
                return true;
            }
        }
        return false;
    }
    return bytes.find('\0') != std::string_view::npos;
}

// The buffer has size characters and sentinels behind them; none of those may have been written.
void CheckSentinels(const std::vector<char16_t>& buffer, uint32_t size, const char* call) {
    for (size_t i = size; i < buffer.size(); ++i) {
        FUZZ_CHECK(buffer[i] == kSentinel, std::string(call) + " wrote past its buffer of " + std::to_string(size));
    }
}

// A list read into a small buffer holds the first entries of the whole list, the last one perhaps cut.
void CheckCutList(const Strings& whole, const Strings& cut, const char* call) {
    FUZZ_CHECK(cut.size() <= whole.size(), std::string(call) + ": the cut list is longer than the whole one");
    for (size_t i = 0; i < cut.size(); ++i) {
        const bool same = cut[i] == whole[i];
        const bool prefix = i + 1 == cut.size() && whole[i].compare(0, cut[i].size(), cut[i]) == 0;
        FUZZ_CHECK(same || prefix, std::string(call) + ": entry " + Show(cut[i]) + " is not the start of " +
                                       Show(whole[i]));
    }
}

template <typename Read>
Strings ReadList(Read read, const char* call) {
    std::vector<char16_t> buffer(largeBuffer + 4, kSentinel);
    const uint32_t n = read(buffer.data(), largeBuffer);
    CheckSentinels(buffer, largeBuffer, call);
    FUZZ_CHECK(n + 2 < largeBuffer, std::string(call) + " filled the large buffer");
    FUZZ_CHECK(buffer[n] == 0 && (n == 0 || buffer[n - 1] == 0),
               std::string(call) + " did not close its list at the result");
    Strings whole = AllEntries(buffer, n);
    for (uint32_t size : {1u, 2u, 3u, 7u, 16u, n > 0 ? n : 5u}) {
        std::vector<char16_t> small(size + 8, kSentinel);
        const uint32_t m = read(small.data(), size);
        CheckSentinels(small, size, call);
        FUZZ_CHECK(m < size || m == 0, std::string(call) + " returned beyond its buffer");
        CheckCutList(whole, Entries(small, size), call);
    }
    return whole;
}

Strings SectionNames() {
    return ReadList([](char16_t* b, uint32_t s) { return plat::profile().GetPrivateProfileSectionNamesW(b, s, kFile); },
                    "GetPrivateProfileSectionNamesW");
}

Strings SectionLines(const std::u16string& section) {
    return ReadList(
        [&](char16_t* b, uint32_t s) { return plat::profile().GetPrivateProfileSectionW(section.c_str(), b, s, kFile); },
        "GetPrivateProfileSectionW");
}

Strings Keys(const std::u16string& section) {
    return ReadList(
        [&](char16_t* b, uint32_t s) {
            return plat::profile().GetPrivateProfileStringW(section.c_str(), nullptr, u"", b, s, kFile);
        },
        "GetPrivateProfileStringW without a key");
}

// The value, or fallback when the key is missing.
std::u16string Value(const std::u16string& section, const std::u16string& key, const char16_t* fallback) {
    std::vector<char16_t> buffer(largeBuffer + 4, kSentinel);
    const uint32_t n =
        plat::profile().GetPrivateProfileStringW(section.c_str(), key.c_str(), fallback, buffer.data(), largeBuffer, kFile);
    CheckSentinels(buffer, largeBuffer, "GetPrivateProfileStringW");
    FUZZ_CHECK(n < largeBuffer && buffer[n] == 0, "GetPrivateProfileStringW did not terminate at its result");
    std::u16string value(buffer.data(), n);
    for (uint32_t size : {1u, 4u}) {
        std::vector<char16_t> small(size + 8, kSentinel);
        const uint32_t m =
            plat::profile().GetPrivateProfileStringW(section.c_str(), key.c_str(), fallback, small.data(), size, kFile);
        CheckSentinels(small, size, "GetPrivateProfileStringW");
        const size_t expected = value.size() < size - 1 ? value.size() : size - 1;
        FUZZ_CHECK(m == expected && small[m] == 0 && value.compare(0, m, small.data(), m) == 0,
                   "GetPrivateProfileStringW into " + std::to_string(size) + " characters is not the value cut");
    }
    return value;
}

bool Same(const std::u16string& a, const std::u16string& b) {
    return plat::text().lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

// The lines of the first sections of each name, as they read now.
struct Snapshot {
    Strings names;
    std::vector<std::pair<std::u16string, Strings>> sections;
};

Snapshot Take() {
    Snapshot snapshot;
    snapshot.names = SectionNames();
    for (const std::u16string& name : snapshot.names) {
        bool known = false;
        for (const auto& section : snapshot.sections) {
            known = known || Same(section.first, name);
        }
        if (!known && snapshot.sections.size() < kMostSections) {
            snapshot.sections.emplace_back(name, SectionLines(name));
        }
    }
    return snapshot;
}

// Every section that was not written reads as it did before.
void CheckOthersKept(const Snapshot& before, const std::u16string& written) {
    for (const auto& [name, lines] : before.sections) {
        if (!Same(name, written)) {
            FUZZ_CHECK(SectionLines(name) == lines,
                       "writing to " + Show(written) + " changed the lines of section " + Show(name));
        }
    }
}

bool Write(const std::u16string& section, const char16_t* key, const char16_t* value) {
    return plat::profile().WritePrivateProfileStringW(section.c_str(), key, value, kFile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Machine();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    largeBuffer = 2 * static_cast<uint32_t>(size) + 256;
    fuzz::HostWrite(kFile, bytes);
    // A NUL inside a name or a line ends it in the multi-string lists: such a name is listed cut, so the
    // checks that look names up again hold only for files without one.
    const bool lookupsHold = !HoldsNul(bytes);

    const Snapshot before = Take();
    for (const auto& [section, lines] : before.sections) {
        const Strings keys = Keys(section);
        for (size_t i = 0; i < keys.size() && i < kMostKeys; ++i) {
            const std::u16string value = Value(section, keys[i], u"\x1 missing");
            plat::profile().GetPrivateProfileIntW(section.c_str(), keys[i].c_str(), -7, kFile);
            FUZZ_CHECK(!lookupsHold || value != u"\x1 missing",
                       "key " + Show(keys[i]) + " of section " + Show(section) + " is listed but not found");
        }
    }

    // A key into the first section: it reads back, and nothing else changes.
    if (!before.names.empty()) {
        const std::u16string& first = before.names[0];
        const bool hadKey = Value(first, u"fuzzkey", u"\x1 missing") != u"\x1 missing";
        const bool written = Write(first, u"fuzzkey", u"fuzz value 1");
        if (lookupsHold) {
            FUZZ_CHECK(written, "writing into an existing section failed");
            FUZZ_CHECK(Value(first, u"fuzzkey", u"") == u"fuzz value 1", "a value written did not read back");
            FUZZ_CHECK(SectionNames() == before.names, "writing a key changed the section names");
            CheckOthersKept(before, first);
        }
        if (lookupsHold && !hadKey) {
            Strings expected = before.sections[0].second;
            expected.push_back(u"fuzzkey=fuzz value 1");
            FUZZ_CHECK(SectionLines(first) == expected, "the new key is not the last line of its section");
        }
    }

    // A new section at the end: written, replaced, deleted key by key, then as a whole.
    const Snapshot middle = Take();
    std::u16string added;
    for (int n = 0; added.empty(); ++n) {
        const std::u16string candidate = u"fuzz section " + fuzz::FromUtf8(std::to_string(n));
        bool taken = false;
        for (const std::u16string& name : middle.names) {
            taken = taken || Same(name, candidate);
        }
        if (!taken) {
            added = candidate;
        }
    }
    FUZZ_CHECK(Write(added, u"k1", u"v 2") && Write(added, u"k2", u"-17"), "writing a new section failed");
    Strings names = middle.names;
    names.push_back(added);
    FUZZ_CHECK(SectionNames() == names, "a new section is not the last name");
    FUZZ_CHECK(Value(added, u"k1", u"") == u"v 2", "a value of a new section did not read back");
    FUZZ_CHECK(plat::profile().GetPrivateProfileIntW(added.c_str(), u"k2", 5, kFile) == 0u - 17u,
               "a number written did not read back");
    FUZZ_CHECK(Write(added, u"k1", u"v 3") && Value(added, u"k1", u"") == u"v 3", "a replaced value did not read back");
    FUZZ_CHECK(SectionLines(added) == (Strings{u"k1=v 3", u"k2=-17"}), "the new section's lines are not as written");
    FUZZ_CHECK(Write(added, u"k1", nullptr) && Value(added, u"k1", u"gone  ") == u"gone",
               "a deleted key still reads");
    FUZZ_CHECK(Write(added, nullptr, nullptr), "deleting a section failed");
    FUZZ_CHECK(SectionNames() == middle.names, "a deleted section is still listed");
    CheckOthersKept(middle, added);
    return 0;
}

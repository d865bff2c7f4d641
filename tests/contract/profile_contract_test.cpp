// The private profile functions, as the programs rely on them. The same source runs natively against the
// simulated machine and under Wine against the Windows build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/contract/env.h"

namespace {

using contract::ReadBytes;
using contract::WriteBytes;

// A multi-string buffer's entries, up to the list's end or size characters.
std::vector<std::u16string> Entries(const char16_t* buffer, size_t size) {
    std::vector<std::u16string> entries;
    size_t i = 0;
    // The size test comes before buffer[i], so a buffer without terminators is not read past its
    // end. An entry of no characters ends the list: "a\0b\0\0" gives a and b, and a buffer that
    // begins with a terminator gives nothing.
    while (i < size && buffer[i] != 0) {
        std::u16string entry;
        while (i < size && buffer[i] != 0) {
            entry += buffer[i++];
        }
        entries.push_back(entry);
        // Steps over the entry's own terminator. Without it the outer loop would take that
        // terminator for the end of the list and stop after the first entry.
        ++i;
    }
    return entries;
}

// Each unit is converted to one char, so only ASCII text survives. That is enough for messages and
// for comparing with narrow literals; text with other letters is compared as UTF-16.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// A test writes a file with known bytes, calls the profile functions on it and then looks at the
// result either through GetString or, past the profile functions, through FileBytes.
class ProfileContract : public contract::PlatformTest {
  protected:
    // The name is the same for each call, so a test that needs a second file at the same time
    // gives it its own Scratch name.
    std::u16string Ini(const std::string& content) {
        const std::u16string path = Scratch(u"test.ini");
        EXPECT_TRUE(WriteBytes(path, content));
        return path;
    }
    // Reads one value and gives the text before the first terminator. The default "def" lets a
    // test tell a key that was not found from one whose value is empty. The result parameter takes
    // the function's own count when a test wants it.
    std::u16string GetString(const std::u16string& file, const char16_t* section, const char16_t* key,
                             const char16_t* defaultValue = u"def", uint32_t size = 260,
                             uint32_t* result = nullptr) {
        // The filler is not zero, so the terminator found below must have been written by the
        // call. If it wrote none, the filler stays in the returned text and the comparison fails.
        // The eight units after size leave the search some room behind the part the function may
        // use.
        std::u16string buffer(size + 8, u'\x7F');
        const uint32_t n = plat::profile().GetPrivateProfileStringW(section, key, defaultValue, buffer.data(),
                                                                    size, file.c_str());
        if (result != nullptr) {
            *result = n;
        }
        return buffer.substr(0, buffer.find(u'\0'));
    }
    // Shows the file as stored, with its line ends and the order of its lines, which reading
    // through the profile functions would hide.
    std::string FileBytes(const std::u16string& path) {
        std::string bytes;
        EXPECT_TRUE(ReadBytes(path, &bytes));
        return bytes;
    }
};

TEST_F(ProfileContract, ValuesAreFoundAndCleanedAsWindowsReadsThem) {
    // The headings and keys differ from the names asked for below in letter case and blanks, so a
    // plain comparison of the text would miss several of them.
    const std::u16string file =
        Ini("[Alpha]\r\n"
            "  Key One  =  value one  \r\n"
            "quoted=\"in quotes\"\r\n"
            "half=\"open\r\n"
            "empty=\r\n"
            "[ beta ]\r\n"
            "x=1\r\n");
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* defaultValue;
        const char* expected;
    } cases[] = {
        {u"alpha", u"KEY ONE", u"def", "value one"},  // names without regard to letter case, blanks trimmed
        {u"Alpha", u"quoted", u"def", "in quotes"},   // enclosing quotes removed
        {u"Alpha", u"half", u"def", "\"open"},        // a single quote stays
        {u"Alpha", u"empty", u"def", ""},             // an empty value is a value
        {u"BETA", u"x", u"def", "1"},                 // blanks inside the brackets trimmed
        {u"Alpha", u"missing", u"fallback  ", "fallback"},  // the default loses its trailing blanks
        {u"Nope", u"x", u"  lead", "  lead"},               // ... but not its leading ones
        {u"Alpha", u"missing", nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(GetString(file, c.section, c.key, c.defaultValue)), c.expected)
            << Narrow(c.section) << "/" << Narrow(c.key);
    }
    // A file that does not exist reads like a key that does not exist: the default comes back.
    EXPECT_EQ(Narrow(GetString(Scratch(u"missing.ini"), u"Alpha", u"Key One", u"dflt")), "dflt");
}

TEST_F(ProfileContract, LongValueIsCutToTheBuffer) {
    const std::u16string file = Ini("[s]\r\nk=abcdefghij\r\n");
    uint32_t result = 0;
    // A size of 5 holds four characters and the terminator, so "abcdefghij" becomes "abcd" and the
    // result is 4, the size minus 1. For a single value one unit is kept back, for the lists
    // further down two.
    EXPECT_EQ(Narrow(GetString(file, u"s", u"k", u"", 5, &result)), "abcd");
    EXPECT_EQ(result, 4u);
    EXPECT_EQ(Narrow(GetString(file, u"s", u"k", u"", 260, &result)), "abcdefghij");
    EXPECT_EQ(result, 10u);
}

TEST_F(ProfileContract, CarriageReturnOnlyFilesReadLikeOthers) {
    // No line feed occurs here. If only line feeds ended a line, the whole text would be one line
    // and neither second nor the section t would be found.
    const std::u16string file = Ini("[s]\rfirst=1\rsecond=2\r[t]\rthird=3\r");
    EXPECT_EQ(Narrow(GetString(file, u"s", u"second")), "2");
    EXPECT_EQ(Narrow(GetString(file, u"t", u"third")), "3");
}

TEST_F(ProfileContract, NoKeyListsTheKeysAndNoSectionListsTheSections) {
    // The line without "=" has no key, so it is missing from the list of keys expected below.
    const std::u16string file = Ini("[one]\r\na=1\r\nnoequals\r\nb=2\r\n[two]\r\nc=3\r\n");
    std::u16string buffer(100, u'\x7F');
    const uint32_t keys =
        plat::profile().GetPrivateProfileStringW(u"one", nullptr, u"", buffer.data(), 100, file.c_str());
    EXPECT_EQ(Entries(buffer.data(), 100), (std::vector<std::u16string>{u"a", u"b"}));
    // "a\0b\0" is 4 characters: each key counts with its terminator, the one that closes the list
    // does not. The sections "one\0two\0" give 8 in the same way.
    EXPECT_EQ(keys, 4u);
    const uint32_t sections =
        plat::profile().GetPrivateProfileStringW(nullptr, nullptr, u"", buffer.data(), 100, file.c_str());
    EXPECT_EQ(Entries(buffer.data(), 100), (std::vector<std::u16string>{u"one", u"two"}));
    EXPECT_EQ(sections, 8u);
}

TEST_F(ProfileContract, SectionNamesAreTrimmedAndCutToFit) {
    const std::u16string file = Ini("[ section1 ]\r\na=1\r\n[second]\r\nb=2\r\n");
    std::u16string buffer(64, u'\x7F');
    uint32_t n = plat::profile().GetPrivateProfileSectionNamesW(buffer.data(), 64, file.c_str());
    EXPECT_EQ(n, 16u);  // "section1\0second\0", the final terminator not counted
    EXPECT_EQ(Entries(buffer.data(), 64), (std::vector<std::u16string>{u"section1", u"second"}));

    std::u16string small(12, u'\x7F');
    // Twelve units leave ten for the list, since two are kept for the terminators: "section1", its
    // terminator and one character of "second".
    n = plat::profile().GetPrivateProfileSectionNamesW(small.data(), 12, file.c_str());
    EXPECT_EQ(n, 10u);  // the buffer size minus 2
    EXPECT_EQ(small[10], u'\0');
    EXPECT_EQ(small[11], u'\0');
    EXPECT_EQ(small.substr(0, 9), std::u16string(u"section1\0", 9));

    // The buffer still holds the first list, so it is filled again; the terminator expected at its
    // start must then come from this call.
    buffer.assign(64, u'\x7F');
    n = plat::profile().GetPrivateProfileSectionNamesW(buffer.data(), 64, Scratch(u"absent.ini").c_str());
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buffer[0], u'\0');
}

TEST_F(ProfileContract, SectionLinesComeBackAsWrittenAndCutToFit) {
    const std::u16string file =
        Ini("[s]\r\n  a = 1  \r\nplain line\r\n=starts\r\nlonger=value\r\n[empty]\r\n");
    std::u16string buffer(100, u'\x7F');
    uint32_t n = plat::profile().GetPrivateProfileSectionW(u"S", buffer.data(), 100, file.c_str());
    // The first of these lines is not compared as text, because its blanks around "=" are not kept
    // everywhere. Its presence is covered by the number of lines.
    const std::vector<std::u16string> lines = Entries(buffer.data(), 100);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], u"plain line");
    EXPECT_EQ(lines[2], u"=starts");
    EXPECT_EQ(lines[3], u"longer=value");
    size_t total = 0;
    // The expected count is added up from the lines that came back, so it holds for either form of
    // the first line: 6 + 11 + 8 + 13 = 38 with the blanks kept, 36 without them.
    for (const auto& line : lines) {
        total += line.size() + 1;
    }
    EXPECT_EQ(n, total);

    // "a = 1" (6 with its terminator) and "plain line" (11) fit in 20, and one character of "=starts". Wine
    // gives the first line as "a=1", without the blanks around "=", and so more of the third.
    std::u16string small(20, u'\x7F');
    // The result is 20 - 2 = 18 in both forms: 6 + 11 + 1 characters with the blanks, 4 + 11 + 3
    // without.
    EXPECT_EQ(plat::profile().GetPrivateProfileSectionW(u"s", small.data(), 20, file.c_str()), 18u);
    EXPECT_EQ(small, contract::UnderWine() ? std::u16string(u"a=1\0plain line\0=st\0\0", 20)
                                           : std::u16string(u"a = 1\0plain line\0=\0\0", 20));

    // An empty section and a missing one both give 0, so a caller cannot tell them apart by the
    // result.
    EXPECT_EQ(plat::profile().GetPrivateProfileSectionW(u"empty", buffer.data(), 100, file.c_str()), 0u);
    EXPECT_EQ(plat::profile().GetPrivateProfileSectionW(u"missing", buffer.data(), 100, file.c_str()), 0u);
}

// A list that does not fit is cut to the buffer size minus 2 and closed with two terminators; the entry
// that does not fit keeps its beginning. A list that would fill the buffer to its last character counts as
// cut too (its result is the size minus 2, one less than the characters it holds).
TEST_F(ProfileContract, ListsThatDoNotFitKeepTheBeginningOfTheirLastEntry) {
    const std::u16string file = Ini("[s]\r\nname1=val1\r\nname2=\r\nname3\r\nname4=val4\r\n");
    const std::u16string names = Scratch(u"names.ini");
    ASSERT_TRUE(WriteBytes(names, "[section1]\r\n[section2]\r\n[section3]\r\n"));
    // The length has to be given because the text contains terminators; without it the string
    // would end after "name1=val1". It counts 11 + 7 + 6 + 11 characters for the lines and one
    // more for the terminator that closes the list, 36 in all.
    const std::u16string lines(u"name1=val1\0name2=\0name3\0name4=val4\0\0", 36);
    const std::u16string sections(u"section1\0section2\0section3\0\0", 28);
    // The three sizes of each list are one that is too small, one that the list fills exactly and
    // one with a unit to spare. With 24, the 22 characters are 11 + 7 and the 4 of "name". With 36
    // the whole list is written, yet the result is 34 and not 35; only 37 gives the true count of
    // 35.
    const struct {
        bool sectionNames;  // else the lines of section s
        uint32_t size;
        uint32_t result;
        std::u16string written;  // the buffer's content afterwards
    } cases[] = {
        {false, 24, 22, std::u16string(u"name1=val1\0name2=\0name\0\0", 24)},
        {false, 36, 34, lines},
        {false, 37, 35, lines},
        {true, 27, 25, std::u16string(u"section1\0section2\0section\0\0", 27)},
        {true, 28, 26, sections},
        {true, 29, 27, sections},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sectionNames ? "names " : "section ") + std::to_string(c.size));
        // Four units more than the function is told of, so that a write beyond the size shows up
        // as lost filler and stays inside the string.
        std::u16string buffer(c.size + 4, u'\x7F');
        const uint32_t n =
            c.sectionNames
                ? plat::profile().GetPrivateProfileSectionNamesW(buffer.data(), c.size, names.c_str())
                : plat::profile().GetPrivateProfileSectionW(u"s", buffer.data(), c.size, file.c_str());
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(buffer.substr(0, c.written.size()), c.written);
        // For a list that is cut or fits exactly, this unit is the first one beyond the size. With
        // one unit to spare it is the last one inside, which must stay untouched too.
        EXPECT_EQ(buffer[c.written.size()], u'\x7F');  // nothing written after the list
    }
}

TEST_F(ProfileContract, ANulByteIsNoLine) {
    // The 13 bytes are 5 for the heading, 7 for the line and the zero byte at the end. Without the
    // length the string would stop before that byte and the test would check nothing special.
    const std::u16string file = Ini(std::string("[s]\r\n=val5\r\n\0", 13));
    std::u16string buffer(100, u'\x7F');
    // "=val5" and its terminator make 6. If the zero byte counted as a line, the result would be
    // larger.
    EXPECT_EQ(plat::profile().GetPrivateProfileSectionW(u"s", buffer.data(), 100, file.c_str()), 6u);
    EXPECT_EQ(Entries(buffer.data(), 100), (std::vector<std::u16string>{u"=val5"}));
}

TEST_F(ProfileContract, SectionReadsAndWritesSetTheLastError) {
    const std::u16string file = Ini("[s]\r\nk=v\r\n[empty]\r\n");
    const std::u16string missing = Scratch(u"missing.ini");
    char16_t buffer[100];
    // Wine gives size - 2 (as for a list cut short) without an error for a size of 0, and reads win.ini
    // without an error when no file is named.
    const bool wine = contract::UnderWine();
    // Result and error are checked together because 0 alone says little: it comes back for wrong
    // arguments and a missing file, but also for a section that is empty or absent, where the
    // error is ERROR_SUCCESS. The value 0xFFFFFFFE is the size 0 minus 2, wrapped around in 32
    // bits.
    const struct {
        const char* what;
        const char16_t* section;
        char16_t* buffer;
        uint32_t size;
        const char16_t* file;
        uint32_t result;
        uint32_t error;
    } cases[] = {
        {"no section", nullptr, buffer, 100, file.c_str(), 0, plat::ERROR_INVALID_PARAMETER},
        {"no buffer", u"s", nullptr, 100, file.c_str(), 0, plat::ERROR_INVALID_PARAMETER},
        {"a size of 0", u"s", buffer, 0, file.c_str(), wine ? 0xFFFFFFFEu : 0u,
         wine ? plat::ERROR_SUCCESS : plat::ERROR_INVALID_PARAMETER},
        {"no file, a section it lacks", u"dorvo nowhere", buffer, 100, nullptr, 0,
         wine ? plat::ERROR_SUCCESS : plat::ERROR_FILE_NOT_FOUND},
        {"a missing file", u"s", buffer, 100, missing.c_str(), 0, plat::ERROR_FILE_NOT_FOUND},
        {"a section", u"s", buffer, 100, file.c_str(), 4, plat::ERROR_SUCCESS},
        {"an empty section", u"empty", buffer, 100, file.c_str(), 0, plat::ERROR_SUCCESS},
        {"a section the file lacks", u"other", buffer, 100, file.c_str(), 0, plat::ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // None of the cases expects 77, so a call that leaves the last error alone is noticed. A
        // successful read must therefore set ERROR_SUCCESS itself.
        plat::SetLastError(77);
        EXPECT_EQ(plat::profile().GetPrivateProfileSectionW(c.section, c.buffer, c.size, c.file), c.result);
        EXPECT_EQ(plat::GetLastError(), c.error);
    }

    const std::u16string fresh = Scratch(u"fresh.ini");
    plat::SetLastError(77);
    EXPECT_FALSE(plat::profile().WritePrivateProfileStringW(nullptr, u"k", u"v", fresh.c_str()));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
    // The refused write must not leave a file behind either, so the attributes of the name cannot
    // be read.
    EXPECT_EQ(plat::files().GetFileAttributesW(fresh.c_str()), plat::INVALID_FILE_ATTRIBUTES);
}

// The profile functions open the file as other programs do: reading shares everything, writing reads and
// writes. A handle that holds the file without sharing reading keeps readers out (they find nothing), and
// one that does not share both reading and writing keeps writers out (they store nothing).
TEST_F(ProfileContract, HandlesThatDoNotShareTheFileKeepTheProfileFunctionsOut) {
    const std::u16string file = Scratch(u"held.ini");
    // Mismatches are collected instead of failing at once, so one run reports each wrong
    // combination of the 4 access values and 8 share values.
    std::vector<std::string> wrong;
    for (const uint32_t access :
         {0u, plat::GENERIC_READ, plat::GENERIC_WRITE, plat::GENERIC_READ | plat::GENERIC_WRITE}) {
        for (uint32_t share = 0; share < 8; ++share) {
            // Written anew in each round, since the round before may have stored "new".
            ASSERT_TRUE(WriteBytes(file, "[s]\r\nk=old\r\n"));
            plat::Handle held =
                plat::files().CreateFileW(file.c_str(), access, share, plat::OPEN_EXISTING, 0);
            ASSERT_NE(held, plat::kInvalidHandle) << plat::GetLastError();
            // A handle opened with access 0 asks for neither reading nor writing, so it does not
            // take part in the sharing check and keeps nobody out. With other access, share 1 lets
            // readers in but not writers, share 2 lets in neither, and share 3 lets in both. The
            // delete bit, 4, changes none of this.
            const bool readable = access == 0 || (share & plat::FILE_SHARE_READ) != 0;
            const bool writable = access == 0 || (share & (plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE)) ==
                                                     (plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE);
            const std::u16string seen = GetString(file, u"s", u"k", u"none");
            plat::SetLastError(0);
            const bool wrote = plat::profile().WritePrivateProfileStringW(u"s", u"k", u"new", file.c_str());
            // Taken before the handle is closed and the file is read again, because those calls
            // may change the last error.
            const uint32_t error = plat::GetLastError();
            // The handle has to be closed before the second read. Otherwise a handle that shares
            // nothing would hide the content, and the read would give "none" instead of what is
            // stored.
            plat::files().CloseHandle(held);
            const std::u16string after = GetString(file, u"s", u"k", u"none");
            if (seen != (readable ? u"old" : u"none") || wrote != writable ||
                (!wrote && error != plat::ERROR_SHARING_VIOLATION) || after != (writable ? u"new" : u"old")) {
                wrong.push_back("held with access " + std::to_string(access) + " share " +
                                std::to_string(share) + ": read " + Narrow(seen) + ", wrote " +
                                std::to_string(wrote) + " error " + std::to_string(error) + ", then " +
                                Narrow(after));
            }
        }
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

TEST_F(ProfileContract, AFileDeletedOnCloseIsReadWhileOpenAndGoneAfterwards) {
    const std::u16string file = Scratch(u"passing.ini");
    // Sharing reading is what lets the profile function open the file while this handle is still
    // writing it; without that it would find nothing.
    plat::Handle h =
        plat::files().CreateFileW(file.c_str(), plat::GENERIC_WRITE,
                                  plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE | plat::FILE_SHARE_DELETE,
                                  plat::CREATE_ALWAYS, plat::FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, plat::kInvalidHandle) << plat::GetLastError();
    uint32_t written = 0;
    // The 10 bytes are 5 for the heading with its line end and 5 for "k=v" with its own.
    ASSERT_TRUE(plat::files().WriteFile(h, "[s]\r\nk=v\r\n", 10, &written));
    EXPECT_EQ(GetString(file, u"s", u"k"), u"v");
    // This is the only handle left, so closing it removes the file, and the read that follows
    // gives the default.
    ASSERT_TRUE(plat::files().CloseHandle(h));
    EXPECT_EQ(GetString(file, u"s", u"k"), u"def");
}

TEST_F(ProfileContract, NoFileNameMeansWinIniInTheWindowsFolder) {
    // win.ini has sections, and the first name is no number.
    EXPECT_EQ(plat::profile().GetPrivateProfileIntW(nullptr, nullptr, 70, nullptr), 0u);
    char16_t buffer[1000];
    // What win.ini holds depends on the machine, so only a list that is not empty is expected.
    EXPECT_GT(plat::profile().GetPrivateProfileStringW(nullptr, nullptr, u"", buffer, 1000, nullptr), 0u);
}

TEST_F(ProfileContract, NumbersOfListsAreReadFromTheirFirstName) {
    // Without a section the number is read from the first section name, "12abc", and gives 12.
    // With a section but no key it is read from the first key, "34", and not from that key's value
    // 5. A missing section has no first name, so the default 70 comes back.
    const std::u16string file = Ini("[12abc]\r\n34=5\r\nx=1\r\n");
    EXPECT_EQ(plat::profile().GetPrivateProfileIntW(nullptr, nullptr, 70, file.c_str()), 12u);
    EXPECT_EQ(plat::profile().GetPrivateProfileIntW(u"12abc", nullptr, 70, file.c_str()), 34u);
    EXPECT_EQ(plat::profile().GetPrivateProfileIntW(u"missing", nullptr, 70, file.c_str()), 70u);
}

TEST_F(ProfileContract, NumbersAreReadUpToTheFirstOtherCharacter) {
    // Results are 32 bits wide and wrap: -1 becomes 4294967295, and 4294967297, which is 2^32 + 1,
    // becomes 1. A value that does not begin with a number gives 0, not the default; the default
    // 99 is kept for an empty value and for a missing key.
    const std::u16string file = Ini(
        "[n]\r\nminus=-1\r\nplus=+1\r\nbig=4294967297\r\nmixed=42A\r\nletters=B\r\nspaced= 7 \r\nempty=\r\n");
    struct Case {
        const char16_t* key;
        uint32_t expected;
    } cases[] = {
        {u"minus", 4294967295u}, {u"plus", 1u},   {u"big", 1u},    {u"mixed", 42u},
        {u"letters", 0u},        {u"spaced", 7u}, {u"empty", 99u}, {u"absent", 99u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::profile().GetPrivateProfileIntW(u"n", c.key, 99, file.c_str()), c.expected)
            << Narrow(c.key);
    }
}

TEST_F(ProfileContract, WritingKeepsEveryOtherLineAndAppendsWhereWindowsDoes) {
    const std::u16string file =
        Ini("; a comment\r\n"
            "[first]\r\n"
            "a=1\r\n"
            "foreign line\r\n"
            "[second]\r\n"
            "b=2\r\n");
    // The key is found in spite of its letter case, and the file keeps its own spelling: the line
    // becomes "a=changed", not "A=changed".
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"first", u"A", u"changed", file.c_str()));
    // A new key goes to the end of its section, behind the line that is no entry and before the
    // next heading.
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"FIRST", u"new", u"x", file.c_str()));
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"third", u"c", u"3", file.c_str()));
    // An empty text is stored as "e=", whereas a null value would delete the key. The section
    // third already follows by now, so this line must be put in the middle of the file.
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"second", u"e", u"", file.c_str()));
    EXPECT_EQ(FileBytes(file),
              "; a comment\r\n"
              "[first]\r\n"
              "a=changed\r\n"
              "foreign line\r\n"
              "new=x\r\n"
              "[second]\r\n"
              "b=2\r\n"
              "e=\r\n"
              "[third]\r\n"
              "c=3\r\n");
}

TEST_F(ProfileContract, NoValueDeletesTheKeyAndNoKeyTheSection) {
    const std::u16string file = Ini("[keep]\r\nk=1\r\n[drop]\r\nx=1\r\ny=2\r\n");
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"drop", u"x", nullptr, file.c_str()));
    EXPECT_EQ(FileBytes(file), "[keep]\r\nk=1\r\n[drop]\r\ny=2\r\n");
    // Without a key the heading goes together with the lines still below it, here "y=2".
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"drop", nullptr, nullptr, file.c_str()));
    EXPECT_EQ(FileBytes(file), "[keep]\r\nk=1\r\n");
}

TEST_F(ProfileContract, ADeletionOnAMissingFileLeavesAnEmptyFile) {
    for (const bool noKey : {true, false}) {
        SCOPED_TRACE(noKey ? "no key" : "no value");
        // Each round has its own name, so the second also starts without a file.
        const std::u16string file = Scratch(noKey ? u"nokey.ini" : u"novalue.ini");
        // Having nothing to delete counts as success, with and without a file made for it.
        EXPECT_TRUE(
            plat::profile().WritePrivateProfileStringW(u"s", noKey ? nullptr : u"k", nullptr, file.c_str()));
        if (contract::UnderWine()) {
            // Wine makes no file.
            EXPECT_EQ(plat::files().GetFileAttributesW(file.c_str()), plat::INVALID_FILE_ATTRIBUTES);
        } else {
            EXPECT_EQ(FileBytes(file), "");
        }
    }
}

TEST_F(ProfileContract, ANewFileIsCreatedInTheAnsiCodePage) {
    const std::u16string file = Scratch(u"new.ini");
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"caf\u00e9", file.c_str()));
    // The letter is stored as the single byte E9, so the test expects an ANSI code page that has
    // it there, as Windows-1252 does; UTF-8 would take two bytes.
    EXPECT_EQ(FileBytes(file), "[s]\r\nk=caf\xE9\r\n");
    EXPECT_EQ(GetString(file, u"s", u"k"), u"caf\u00e9");
}

TEST_F(ProfileContract, WritesIntoAMissingFolderOrAReadOnlyFileFail) {
    // The missing folder is not created on the way; the write just fails.
    EXPECT_FALSE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"v",
                                                            Scratch(u"no such folder\\x.ini").c_str()));
    const std::u16string file = Ini("[s]\r\nk=old\r\n");
    ASSERT_TRUE(plat::files().SetFileAttributesW(file.c_str(), plat::FILE_ATTRIBUTE_READONLY));
    if (!contract::ReadOnlyIsEnforced(file)) {
        // The attribute is taken off before the skip, because GTEST_SKIP leaves the test at once
        // and Windows does not delete a read-only file.
        plat::files().SetFileAttributesW(file.c_str(), plat::FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "this system does not enforce the read-only attribute (Wine run by root)";
    }
    EXPECT_FALSE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"new", file.c_str()));
    // The attribute stops writing only. Reading still works and shows that the refused write left
    // the old value.
    EXPECT_EQ(GetString(file, u"s", u"k"), u"old");
    ASSERT_TRUE(plat::files().SetFileAttributesW(file.c_str(), plat::FILE_ATTRIBUTE_NORMAL));
}

}  // namespace

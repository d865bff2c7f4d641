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
    while (i < size && buffer[i] != 0) {
        std::u16string entry;
        while (i < size && buffer[i] != 0) {
            entry += buffer[i++];
        }
        entries.push_back(entry);
        ++i;
    }
    return entries;
}

std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

class ProfileContract : public contract::PlatformTest {
  protected:
    std::u16string Ini(const std::string& content) {
        const std::u16string path = Scratch(u"test.ini");
        EXPECT_TRUE(WriteBytes(path, content));
        return path;
    }
    std::u16string GetString(const std::u16string& file, const char16_t* section, const char16_t* key,
                             const char16_t* defaultValue = u"def", uint32_t size = 260,
                             uint32_t* result = nullptr) {
        std::u16string buffer(size + 8, u'\x7F');
        const uint32_t n = plat::profile().GetPrivateProfileStringW(section, key, defaultValue, buffer.data(),
                                                                    size, file.c_str());
        if (result != nullptr) {
            *result = n;
        }
        return buffer.substr(0, buffer.find(u'\0'));
    }
    std::string FileBytes(const std::u16string& path) {
        std::string bytes;
        EXPECT_TRUE(ReadBytes(path, &bytes));
        return bytes;
    }
};

TEST_F(ProfileContract, ValuesAreFoundAndCleanedAsWindowsReadsThem) {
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
    EXPECT_EQ(Narrow(GetString(Scratch(u"missing.ini"), u"Alpha", u"Key One", u"dflt")), "dflt");
}

TEST_F(ProfileContract, LongValueIsCutToTheBuffer) {
    const std::u16string file = Ini("[s]\r\nk=abcdefghij\r\n");
    uint32_t result = 0;
    EXPECT_EQ(Narrow(GetString(file, u"s", u"k", u"", 5, &result)), "abcd");
    EXPECT_EQ(result, 4u);
    EXPECT_EQ(Narrow(GetString(file, u"s", u"k", u"", 260, &result)), "abcdefghij");
    EXPECT_EQ(result, 10u);
}

TEST_F(ProfileContract, CarriageReturnOnlyFilesReadLikeOthers) {
    const std::u16string file = Ini("[s]\rfirst=1\rsecond=2\r[t]\rthird=3\r");
    EXPECT_EQ(Narrow(GetString(file, u"s", u"second")), "2");
    EXPECT_EQ(Narrow(GetString(file, u"t", u"third")), "3");
}

TEST_F(ProfileContract, NoKeyListsTheKeysAndNoSectionListsTheSections) {
    const std::u16string file = Ini("[one]\r\na=1\r\nnoequals\r\nb=2\r\n[two]\r\nc=3\r\n");
    std::u16string buffer(100, u'\x7F');
    const uint32_t keys =
        plat::profile().GetPrivateProfileStringW(u"one", nullptr, u"", buffer.data(), 100, file.c_str());
    EXPECT_EQ(Entries(buffer.data(), 100), (std::vector<std::u16string>{u"a", u"b"}));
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
    n = plat::profile().GetPrivateProfileSectionNamesW(small.data(), 12, file.c_str());
    EXPECT_EQ(n, 10u);  // the buffer size minus 2
    EXPECT_EQ(small[10], u'\0');
    EXPECT_EQ(small[11], u'\0');
    EXPECT_EQ(small.substr(0, 9), std::u16string(u"section1\0", 9));

    buffer.assign(64, u'\x7F');
    n = plat::profile().GetPrivateProfileSectionNamesW(buffer.data(), 64, Scratch(u"absent.ini").c_str());
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buffer[0], u'\0');
}

TEST_F(ProfileContract, SectionLinesComeBackAsWrittenAndWholeLinesOnly) {
    const std::u16string file =
        Ini("[s]\r\n  a = 1  \r\nplain line\r\n=starts\r\nlonger=value\r\n[empty]\r\n");
    std::u16string buffer(100, u'\x7F');
    uint32_t n = plat::profile().GetPrivateProfileSectionW(u"S", buffer.data(), 100, file.c_str());
    const std::vector<std::u16string> lines = Entries(buffer.data(), 100);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], u"plain line");
    EXPECT_EQ(lines[2], u"=starts");
    EXPECT_EQ(lines[3], u"longer=value");
    size_t total = 0;
    for (const auto& line : lines) {
        total += line.size() + 1;
    }
    EXPECT_EQ(n, total);

    // "a = 1" (6 with its terminator) and "plain line" (11) fit in 20; "=starts" does not.
    std::u16string small(20, u'\x7F');
    n = plat::profile().GetPrivateProfileSectionW(u"s", small.data(), 20, file.c_str());
    EXPECT_EQ(n, 18u);
    EXPECT_EQ(small[18], u'\0');
    EXPECT_EQ(small[19], u'\0');
    // Windows drops the line that does not fit; Wine keeps as much of it as fits. The programs rely only on
    // what both give: the lines before it intact, the result, and the two terminators.
    const std::vector<std::u16string> cut = Entries(small.data(), 20);
    ASSERT_GE(cut.size(), 2u);
    EXPECT_EQ(cut[1], u"plain line");
    if (cut.size() == 3) {
        EXPECT_EQ(std::u16string(u"=starts").rfind(cut[2], 0), 0u);
    }

    EXPECT_EQ(plat::profile().GetPrivateProfileSectionW(u"empty", buffer.data(), 100, file.c_str()), 0u);
    EXPECT_EQ(plat::profile().GetPrivateProfileSectionW(u"missing", buffer.data(), 100, file.c_str()), 0u);
}

TEST_F(ProfileContract, NumbersAreReadUpToTheFirstOtherCharacter) {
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
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"first", u"A", u"changed", file.c_str()));
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"FIRST", u"new", u"x", file.c_str()));
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"third", u"c", u"3", file.c_str()));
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
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"drop", nullptr, nullptr, file.c_str()));
    EXPECT_EQ(FileBytes(file), "[keep]\r\nk=1\r\n");
}

TEST_F(ProfileContract, ANewFileIsCreatedInTheAnsiCodePage) {
    const std::u16string file = Scratch(u"new.ini");
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"caf\u00e9", file.c_str()));
    EXPECT_EQ(FileBytes(file), "[s]\r\nk=caf\xE9\r\n");
    EXPECT_EQ(GetString(file, u"s", u"k"), u"caf\u00e9");
}

TEST_F(ProfileContract, WritesIntoAMissingFolderOrAReadOnlyFileFail) {
    EXPECT_FALSE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"v",
                                                            Scratch(u"no such folder\\x.ini").c_str()));
    const std::u16string file = Ini("[s]\r\nk=old\r\n");
    ASSERT_TRUE(plat::files().SetFileAttributesW(file.c_str(), plat::FILE_ATTRIBUTE_READONLY));
    if (!contract::ReadOnlyIsEnforced(file)) {
        plat::files().SetFileAttributesW(file.c_str(), plat::FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "this system does not enforce the read-only attribute (Wine run by root)";
    }
    EXPECT_FALSE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"new", file.c_str()));
    EXPECT_EQ(GetString(file, u"s", u"k"), u"old");
    ASSERT_TRUE(plat::files().SetFileAttributesW(file.c_str(), plat::FILE_ATTRIBUTE_NORMAL));
}

}  // namespace

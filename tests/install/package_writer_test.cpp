/*
 * Checks the packer against the installer that has to read its output. One table feeds UTF-8 names
 * to the conversion and compares the UTF-16 result; another hands BuildPackage member lists it
 * must reject with an exact reason. The round trip then joins the two sides: it converts names,
 * builds a full image of 20 members, checks a few header fields in its bytes, writes it to the
 * simulated machine's disk and has install_ExtractMember take each member out by name.
 */
#include "tools/packer/package_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/util_path.h"
#include "install/install_files.h"
#include "tests/support/sim_machine_test.h"

namespace {

using testsupport::Utf8;

TEST(PackageNameTest, ConvertsUtf8NamesAndRefusesMalformedOnes) {
    struct Case {
        const char* name;
        std::string utf8;
        bool converted;
        std::u16string utf16;
    };
    const std::vector<Case> cases = {
        {"ASCII", "uxdrv.dll", true, u"uxdrv.dll"},
        {"empty", "", true, u""},
        {"two bytes", "r\xC3\xA4ksm\xC3\xB6rg\xC3\xA5s.dll", true, u"r\u00E4ksm\u00F6rg\u00E5s.dll"},
        {"three bytes", "\xE2\x82\xAC.ini", true, u"\u20AC.ini"},
        {"last before the surrogates", "\xED\x9F\xBF", true, u"\uD7FF"},
        {"first after the surrogates", "\xEE\x80\x80", true, u"\uE000"},
        {"four bytes: a surrogate pair", "a\xF0\x9F\x98\x80", true, std::u16string{u'a', 0xD83D, 0xDE00}},
        {"the last code point", "\xF4\x8F\xBF\xBF", true, std::u16string{0xDBFF, 0xDFFF}},
        {"a lone continuation byte", "a\x80", false, u""},
        {"cut by the end", "a\xC3", false, u""},
        {"four bytes cut", "\xF0\x9F\x98", false, u""},
        {"no continuation", "\xC3(", false, u""},
        {"overlong in two bytes", "\xC0\xAF", false, u""},
        {"overlong in three bytes", "\xE0\x80\xAF", false, u""},
        {"overlong in four bytes", "\xF0\x80\x80\xAF", false, u""},
        {"an encoded surrogate", "\xED\xA0\x80", false, u""},
        {"beyond the last code point", "\xF4\x90\x80\x80", false, u""},
        {"a five-byte lead", "\xF8\x88\x80\x80\x80", false, u""},
        {"a byte never in UTF-8", "\xFF", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output starts with text in it, so the empty name passes only if the conversion
        // clears what was there. After a refused name the output is not looked at.
        std::u16string utf16 = u"stale";
        EXPECT_EQ(packer::Utf8ToUtf16(c.utf8, &utf16), c.converted);
        if (c.converted) {
            EXPECT_EQ(utf16, c.utf16);
        }
    }
}

TEST(PackageWriterTest, RefusesWhatTheInstallerCouldNotRead) {
    std::vector<packer::Member> twentyOne;
    // The names member1.dll to member21.dll are distinct, which leaves the count as the one thing
    // to refuse.
    for (int i = 1; i <= 21; ++i) {
        twentyOne.push_back({u"member" + testsupport::Utf16(std::to_string(i)) + u".dll", "x"});
    }
    struct Case {
        const char* name;
        std::vector<packer::Member> members;
        // The whole message is compared, with members counted from 1. Of two equal names the later
        // one is reported: a.dll at places 1 and 3 gives "member 3".
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"21 members", twentyOne, "a package holds at most 20 members"},
        {"a name given twice",
         {{u"a.dll", "1"}, {u"b.dll", "2"}, {u"a.dll", "3"}},
         "member 3: the name is given twice"},
        {"twice in other ASCII letter case",
         {{u"uxdrv.dll", "1"}, {u"UxDrv.DLL", "2"}},
         "member 2: the name is given twice"},
        // The installer matches names as the system compares them, beyond ASCII too: the second would
        // never be found.
        {"twice in other Latin letter case",
         {{u"\u00C4rger.dll", "1"}, {u"\u00E4rger.dll", "2"}},
         "member 2: the name is given twice"},
        {"twice in other Cyrillic letter case",
         {{u"\u0424.ini", "1"}, {u"\u0444.INI", "2"}},
         "member 2: the name is given twice"},
        {"an empty name", {{u"a.dll", ""}, {u"", "x"}}, "member 2: a name has 1 to 259 characters"},
        {"a name of 260 characters",
         {{std::u16string(260, u'n'), "x"}},
         "member 1: a name has 1 to 259 characters"},
        {"a zero inside the name",
         {{std::u16string(u"a\0b.dll", 7), "x"}},
         "member 1: a name has 1 to 259 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused build must leave the caller's image as it was, so it starts with a known text.
        std::string image = "untouched";
        std::string error;
        EXPECT_FALSE(packer::BuildPackage(c.members, &image, &error));
        EXPECT_EQ(error, c.reason);
        EXPECT_TRUE(image == "untouched") << "the output was changed";
    }
}

class PackageRoundTripTest : public testsupport::SimMachineTest {};

TEST_F(PackageRoundTripTest, TheInstallerFindsEveryMemberWithItsBytes) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) {
        everyByte.push_back(static_cast<char>(b));
    }
    std::string large;
    for (int i = 0; i < 70000; ++i) {
        // The low byte of i * 7 alone would repeat every 256 bytes. Adding i / 256 shifts each
        // block by one, so byte 0 is 0 but byte 256 is 1, and data taken from a wrong block shows.
        large.push_back(static_cast<char>(i * 7 + i / 256));
    }
    std::vector<packer::Member> members = {
        {u"uxdrv.dll", large},
        {u"empty.dll", ""},
        {u"bytes.bin", everyByte},
        {std::u16string(259, u'n'), "the longest name"},
    };
    // Names as the packer takes them from the files' names.
    for (const char* utf8 :
         {"r\xC3\xA4ksm\xC3\xB6rg\xC3\xA5s.dll", "\xE2\x82\xAC.ini", "\xF0\x9F\x98\x80.chm"}) {
        packer::Member member;
        ASSERT_TRUE(packer::Utf8ToUtf16(utf8, &member.name)) << utf8;
        member.data = std::string("data of ") + utf8;
        members.push_back(member);
    }
    // Seven members exist by now, so fillers 7 to 19 bring the package to exactly the limit of 20.
    // Each has a different length, 7 to 19 bytes.
    for (int i = static_cast<int>(members.size()); i < 20; ++i) {
        members.push_back({u"filler" + testsupport::Utf16(std::to_string(i)) + u".dll", std::string(i, 'f')});
    }
    ASSERT_EQ(members.size(), 20u);

    std::string image;
    std::string error;
    ASSERT_TRUE(packer::BuildPackage(members, &image, &error)) << error;
    size_t dataBytes = 0;
    for (const packer::Member& member : members) {
        dataBytes += member.data.size();
    }
    // 72 bytes of header and 20 records of 528 bytes make 10,632. In a record the data's offset
    // lies at 520 and its size at 524; the 520 bytes before them hold 260 UTF-16 units, room for
    // the longest name of 259 and a terminator.
    ASSERT_EQ(image.size(), 10632 + dataBytes);
    // Stored complemented: the magic number 0x56ABE4FA, the count 20, the first member's data at 10,632.
    auto restored = [&image](size_t offset) {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i) {
            value |= static_cast<uint32_t>(static_cast<uint8_t>(~image[offset + i])) << (8 * i);
        }
        return value;
    };
    EXPECT_EQ(restored(0), 0x56ABE4FAu);
    EXPECT_EQ(restored(68), 20u);
    EXPECT_EQ(restored(72 + 520), 10632u);
    EXPECT_EQ(restored(72 + 524), large.size());

    const std::u16string package = u"C:\\setup\\setup.bin";
    ASSERT_TRUE(HostWrite(package, image));
    ASSERT_TRUE(util_CreateFolderPath(u"C:\\out", false));
    for (const packer::Member& member : members) {
        SCOPED_TRACE(Utf8(member.name));
        // Each member goes to the same target, so extraction has to replace the file before it.
        // The empty member follows the 70,000-byte one and would show any bytes left over.
        const std::u16string target = u"C:\\out\\member";
        EXPECT_TRUE(install_ExtractMember(package.c_str(), member.name.c_str(), target.c_str()));
        EXPECT_EQ(HostRead(target), member.data);
    }
}

}  // namespace

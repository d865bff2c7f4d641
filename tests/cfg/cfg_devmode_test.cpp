// The printer's default page settings and the "printer.8." and "printer.9." keywords.
#include "cfg/cfg_devmode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cfg/cfg_command.h"
#include "cfg/cfg_keywords.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "tests/cfg/cfg_machine.h"

namespace {

using cfgtest::kOurPrinter;
using testsupport::Utf8;

// Signs and letters merely separate the digits, so "200x-100" gives 200 and 100, and a third
// number is ignored. A missing number counts as 0, and one too large stops at 2147483647. Reading
// and accepting are two steps: "100x200" is read as it stands and then refused, while 200 by 100
// is accepted.
TEST(CfgParseResolution, ReadsTheFirstTwoNumbersBetweenAnyOtherCharacters) {
    struct Case {
        const char16_t* value;
        int32_t horizontal;
        int32_t vertical;
        bool accepted;
    };
    const Case cases[] = {
        {u"200x200", 200, 200, true},
        {u"200 200", 200, 200, true},
        {u"200,200", 200, 200, true},
        {u"r200x200dpi", 200, 200, true},
        {u"200x-100", 200, 100, true},
        {u"600x600", 600, 600, true},
        {u"120X120", 120, 120, true},
        {u"200", 200, 0, false},
        {u"100x200", 100, 200, false},
        {u"300x300x600", 300, 300, true},
        {u"", 0, 0, false},
        {u"99999999999x1", 2147483647, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.value));
        const CfgResolution resolution = cfg_ParseResolution(c.value);
        EXPECT_EQ(resolution.horizontal, c.horizontal);
        EXPECT_EQ(resolution.vertical, c.vertical);
        EXPECT_EQ(cfg_IsAcceptedResolution(resolution), c.accepted);
    }
}

// cfg_ApplyKeyword gets no printer as an argument: the page-setting keywords act on the one named
// in cfg_PrinterName, so the fixture both adds that printer and names it. Quiet mode keeps the
// messages away.
class CfgDevModeTest : public cfgtest::CfgMachineTest {
  protected:
    void SetUp() override {
        CfgMachineTest::SetUp();
        AddOurPrinter(kOurPrinter);
        util_CopyString(cfg_PrinterName, CFG_TEXT_CAPACITY, kOurPrinter);
        cfg_Quiet = true;
    }
};

// Which member a case looks at.
enum class Member { kPaperSize, kPrintQuality, kColor, kOrientation };

// Value and FieldBit go together: the first reads a member, the second gives the bit of dmFields
// that declares it set. A new Member needs a case in both, or it ends at the 0 behind the switch.
int16_t Value(const plat::DEVMODEW& devMode, Member member) {
    switch (member) {
        case Member::kPaperSize:
            return devMode.dmPaperSize;
        case Member::kPrintQuality:
            return devMode.dmPrintQuality;
        case Member::kColor:
            return devMode.dmColor;
        case Member::kOrientation:
            return devMode.dmOrientation;
    }
    return 0;
}

uint32_t FieldBit(Member member) {
    switch (member) {
        case Member::kPaperSize:
            return plat::DM_PAPERSIZE;
        case Member::kPrintQuality:
            return plat::DM_PRINTQUALITY;
        case Member::kColor:
            return plat::DM_COLOR;
        case Member::kOrientation:
            return plat::DM_ORIENTATION;
    }
    return 0;
}

TEST_F(CfgDevModeTest, AcceptedValuesChangeTheirLevelOnlyAndSetTheFieldBit) {
    struct Case {
        const char16_t* keyword;
        const char16_t* value;
        uint32_t level;
        Member member;
        int16_t expected;  // 0: nothing changes
    };
    // The rows show the limits: paper sizes 1 and 118 are taken, 0 and 119 are not; colour takes 1
    // and 2, but not 0 and 3. No accepted value here is 0, so 0 is free to stand for "nothing
    // changes".
    const Case cases[] = {
        {u"printer.9.dmPaperSize", u"9", 9, Member::kPaperSize, 9},
        {u"printer.9.dmPaperSize", u"118", 9, Member::kPaperSize, 118},
        {u"printer.8.dmPaperSize", u"1", 8, Member::kPaperSize, 1},
        {u"printer.9.dmPaperSize", u"0", 9, Member::kPaperSize, 0},
        {u"printer.8.dmPaperSize", u"119", 8, Member::kPaperSize, 0},
        {u"printer.8.dmPrintQuality", u"200x200", 8, Member::kPrintQuality, 200},
        {u"printer.9.dmPrintQuality", u"600 600", 9, Member::kPrintQuality, 600},
        {u"printer.8.dmPrintQuality", u"200", 8, Member::kPrintQuality, 0},
        {u"printer.8.dmPrintQuality", u"100x200", 8, Member::kPrintQuality, 0},
        {u"printer.8.dmColor", u"2", 8, Member::kColor, 2},
        {u"printer.9.dmColor", u"1", 9, Member::kColor, 1},
        {u"printer.8.dmColor", u"0", 8, Member::kColor, 0},
        {u"printer.8.dmColor", u"3", 8, Member::kColor, 0},
        {u"printer.8.dmOrientation", u"2", 8, Member::kOrientation, 2},
        {u"printer.9.dmOrientation", u"2", 9, Member::kOrientation, 2},
        {u"printer.9.dmOrientation", u"landscape", 9, Member::kOrientation, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.keyword) + "=" + Utf8(c.value));
        // Start from a device mode whose members and field bits differ from every accepted value.
        plat::DEVMODEW start = ReadDevMode(kOurPrinter, 8);
        start.dmFields &= ~FieldBit(c.member);
        start.dmPaperSize = 5;
        start.dmPrintQuality = 72;
        start.dmColor = -7;
        start.dmOrientation = -7;
        // Both levels are written anew for the row, so no change of an earlier row remains and
        // both begin with the same page settings.
        WriteDevMode(kOurPrinter, 8, start);
        WriteDevMode(kOurPrinter, 9, start);
        const uint32_t other = c.level == 8 ? 9 : 8;
        const plat::DEVMODEW otherBefore = ReadDevMode(kOurPrinter, other);

        // True means that the keyword is known; a refused value such as paper size 119 gives true
        // as well.
        EXPECT_TRUE(cfg_ApplyKeyword(c.keyword, c.value));

        const plat::DEVMODEW after = ReadDevMode(kOurPrinter, c.level);
        if (c.expected == 0) {
            EXPECT_EQ(Value(after, c.member), Value(start, c.member));
            // A refused value must leave the bit clear too, or the old member would be declared as
            // set.
            EXPECT_EQ(after.dmFields & FieldBit(c.member), 0u);
        } else {
            EXPECT_EQ(Value(after, c.member), c.expected);
            EXPECT_NE(after.dmFields & FieldBit(c.member), 0u);
        }
        const plat::DEVMODEW otherAfter = ReadDevMode(kOurPrinter, other);
        EXPECT_EQ(Value(otherAfter, c.member), Value(otherBefore, c.member)) << "the other level changed";
    }
}

TEST_F(CfgDevModeTest, TheResolutionCarriesTheVerticalValueAndLeavesItsFieldBit) {
    // dmYResolution gets 100 in both passes, but DM_YRESOLUTION stays as it was found: setting the
    // resolution neither sets nor clears that bit.
    for (const bool yBit : {false, true}) {
        SCOPED_TRACE(yBit ? "with DM_YRESOLUTION" : "without DM_YRESOLUTION");
        plat::DEVMODEW start = ReadDevMode(kOurPrinter, 8);
        start.dmFields =
            yBit ? (start.dmFields | plat::DM_YRESOLUTION) : (start.dmFields & ~plat::DM_YRESOLUTION);
        WriteDevMode(kOurPrinter, 8, start);

        cfg_SetGlobalPrintQuality(u"200x100");

        const plat::DEVMODEW after = ReadDevMode(kOurPrinter, 8);
        EXPECT_EQ(after.dmPrintQuality, 200);
        EXPECT_EQ(after.dmYResolution, 100);
        EXPECT_EQ((after.dmFields & plat::DM_YRESOLUTION) != 0, yBit);
    }
}

TEST_F(CfgDevModeTest, WithoutTheAdministerRightNothingCanBeHadOrChanged) {
    const plat::DEVMODEW before8 = ReadDevMode(kOurPrinter, 8);
    const plat::DEVMODEW before9 = ReadDevMode(kOurPrinter, 9);
    // The first pass takes the right from the user, the second from the printer. The end of the
    // loop makes the user an administrator again, so in the second pass the denial on the printer
    // is the one thing in the way.
    for (const bool perPrinter : {false, true}) {
        SCOPED_TRACE(perPrinter ? "the printer denied to the user" : "a user who is no administrator");
        if (perPrinter) {
            DenyAdminister(kOurPrinter);
        } else {
            SetMachineConfig(u"process", u"administrator", u"0");
        }
        EXPECT_EQ(cfg_GetDefaultDevMode(kOurPrinter, 8), nullptr);
        EXPECT_EQ(cfg_GetDefaultDevMode(kOurPrinter, 9), nullptr);
        for (const KeywordEntry& entry : cfg_KeywordTable) {
            if (std::u16string(entry.keyword).rfind(u"printer.", 0) == 0) {
                // The keywords return true here as well; the unchanged device modes below are what
                // tells that nothing was written.
                EXPECT_TRUE(cfg_ApplyKeyword(entry.keyword, u"2"));
            }
        }
        // The "2" of the loop is a single number and so no accepted resolution: it would be
        // refused even with the right. A valid pair is needed to try the print quality.
        cfg_SetGlobalPrintQuality(u"600x600");
        const plat::DEVMODEW after8 = ReadDevMode(kOurPrinter, 8);
        const plat::DEVMODEW after9 = ReadDevMode(kOurPrinter, 9);
        EXPECT_EQ(std::memcmp(&after8, &before8, sizeof(after8)), 0) << "the global default changed";
        EXPECT_EQ(std::memcmp(&after9, &before9, sizeof(after9)), 0) << "the user's default changed";
        SetMachineConfig(u"process", u"administrator", u"1");
    }
}

TEST_F(CfgDevModeTest, OnlyLevelsEightAndNineAreFetched) {
    EXPECT_NE(cfg_GetDefaultDevMode(kOurPrinter, 8), nullptr);
    EXPECT_NE(cfg_GetDefaultDevMode(kOurPrinter, 9), nullptr);
    // The two calls before succeed with the same printer, so the nulls for 2 and 10 come from the
    // level alone.
    EXPECT_EQ(cfg_GetDefaultDevMode(kOurPrinter, 2), nullptr);
    EXPECT_EQ(cfg_GetDefaultDevMode(kOurPrinter, 10), nullptr);
    EXPECT_EQ(cfg_GetDefaultDevMode(u"No Such Printer", 8), nullptr);
}

}  // namespace

// The command text of dorvocfg: joining, options, the pair, the printer it names.
#include "cfg/cfg_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/cfg/cfg_machine.h"
#include "tests/settings_store/ini_text.h"
#include "tests/settings_store/no_app_data_shell.h"
#include "tests/support/forwarding.h"

namespace {

using cfgtest::kOtherPrinter;
using cfgtest::kOurPrinter;
using testsupport::Utf8;

// In a row with split false only rest is compared; keyword and value are left unchecked there.
struct SplitCase {
    const char16_t* text;
    bool split;
    const char16_t* rest;  // the text afterwards
    const char16_t* keyword;
    const char16_t* value;
};

// The last "=" divides the text, and the spaces at both ends of the value go: "=  75" gives "75",
// while "a b.c  d " keeps its inner spaces. To the left, the last dot picks the word where the
// keyword starts, and the keyword runs on to the "=". In "P.x key=1" that dot is in the first
// word, so the keyword is "P.x key" and nothing is left for the printer.
TEST(CfgSplitKeyValue, SplitsAtTheLastEqualsAndTheWordBeforeIt) {
    const SplitCase cases[] = {
        {u"VIV Udedu Duvurav image.fileformat=2", true, u"VIV Udedu Duvurav", u"image.fileformat", u"2"},
        {u"save.folder=c:\\temp", true, u"", u"save.folder", u"c:\\temp"},
        {u"P.x.y app.parameters=a b.c  d ", true, u"P.x.y", u"app.parameters", u"a b.c  d"},
        {u"P image.qfactor =  75", true, u"P", u"image.qfactor", u"75"},
        {u"P image.qfactor=", true, u"P", u"image.qfactor", u""},
        // The value holds no "=": the keyword takes the first part of the value.
        {u"P a.b=c=d", true, u"P", u"a.b=c", u"d"},
        // The keyword is the word that holds the last dot before the "=".
        {u"P.x key=1", true, u"", u"P.x key", u"1"},
        // No pair: too short, "=" at the first or second character, no dot after the first character.
        {u"a=b", false, u"a=b", u"", u""},
        {u"=abc", false, u"=abc", u"", u""},
        {u"a=bc", false, u"a", u"", u"bc"},
        {u".x=1", false, u".x", u"", u"1"},
        {u"Printer nodot=5", false, u"Printer nodot", u"", u"5"},
        {u"VIV Udedu Duvurav", false, u"VIV Udedu Duvurav", u"", u""},
    };
    for (const SplitCase& c : cases) {
        char16_t text[CFG_TEXT_CAPACITY];
        std::u16string(c.text).copy(text, CFG_TEXT_CAPACITY - 1);
        // std::u16string::copy writes no terminator and the array is not initialised, so the end
        // has to be set by hand.
        text[std::u16string(c.text).size()] = 0;
        // A filled buffer shows an output that was not written: the empty value of "P
        // image.qfactor=" would match an array that started out empty.
        char16_t keyword[CFG_TEXT_CAPACITY] = u"stale";
        char16_t value[CFG_TEXT_CAPACITY] = u"stale";
        SCOPED_TRACE(Utf8(c.text));
        EXPECT_EQ(cfg_SplitKeyValue(text, keyword, value), c.split);
        // The text is compared in failing rows too, because it can be cut without a pair being
        // found: "Printer nodot=5" loses "=5", while "a=b" stays whole.
        EXPECT_EQ(std::u16string(text), c.rest);
        if (c.split) {
            EXPECT_EQ(std::u16string(keyword), c.keyword);
            EXPECT_EQ(std::u16string(value), c.value);
        }
    }
}

struct OptionCase {
    const char16_t* text;
    const char16_t* option;
    bool found;
    const char16_t* rest;
};

// Just the option's own characters go. The spaces around it stay, so "P -Silent
// image.fileformat=1" keeps two of them, and when both halves of "-show -show" are deleted the
// space between them remains.
TEST(CfgTakeOption, DeletesEveryOccurrenceInAnyLetterCase) {
    const OptionCase cases[] = {
        {u"P -show", u"-show", true, u"P "},
        {u"P -SHOW", u"-show", true, u"P "},
        {u"P -Silent image.fileformat=1", u"-silent", true, u"P  image.fileformat=1"},
        // A plain substring search: inside a longer word and inside a value as well.
        {u"P -showme", u"-show", true, u"P me"},
        {u"P app.parameters=-show -show", u"-show", true, u"P app.parameters= "},
        {u"P app.parameters=x-silenty", u"-silent", true, u"P app.parameters=xy"},
        {u"P image.fileformat=2", u"-show", false, u"P image.fileformat=2"},
        {u"P -setdefault", u"-show", false, u"P -setdefault"},
    };
    for (const OptionCase& c : cases) {
        char16_t text[CFG_TEXT_CAPACITY] = {};
        std::u16string(c.text).copy(text, CFG_TEXT_CAPACITY - 1);
        SCOPED_TRACE(Utf8(c.text));
        EXPECT_EQ(cfg_TakeOption(text, c.option), c.found);
        EXPECT_EQ(std::u16string(text), c.rest);
    }
}

// The first argument, the program's name, is left out. In the last case a space and 200 characters
// make 201, the next space 202, and 57 of the 100 characters of long100 fill the 259; "c" and its
// space are dropped.
TEST(CfgJoinArguments, PutsASpaceBeforeEachArgumentAndCutsAt259Characters) {
    struct Case {
        std::vector<std::u16string> args;
        std::u16string joined;
    };
    const std::u16string long200(200, u'a');
    const std::u16string long100(100, u'b');
    const Case cases[] = {
        {{u"dorvocfg"}, u""},
        {{u"dorvocfg", u"VIV", u"Udedu", u"Duvurav(bw)", u"-show"}, u" VIV Udedu Duvurav(bw) -show"},
        {{u"dorvocfg", u"VIV Udedu Duvurav", u"image.fileformat=2"},
         u" VIV Udedu Duvurav image.fileformat=2"},
        {{u"dorvocfg", long200, long100, u"c"}, u" " + long200 + u" " + long100.substr(0, 57)},
    };
    for (const Case& c : cases) {
        std::vector<const char16_t*> pointers;
        // The loop takes references: the pointers must lead into c.args, which lives through the
        // call, and not into a copy that ends with each pass.
        for (const std::u16string& arg : c.args) {
            pointers.push_back(arg.c_str());
        }
        char16_t command[CFG_TEXT_CAPACITY] = u"stale";
        cfg_JoinArguments(static_cast<int>(pointers.size()), pointers.data(), command);
        EXPECT_EQ(std::u16string(command), c.joined);
    }
}

class CfgPrinterTest : public cfgtest::CfgMachineTest {};

TEST_F(CfgPrinterTest, OursIsTheDriverWhoseDataFileNameHoldsDorvo) {
    // The data file decides, in any letter case, and not the helper that added the printer:
    // "Decoy" exists but has plain.gpd. Names must match whole, since "VIV Udedu" is just the
    // start of a printer's name and finds nothing.
    AddOurPrinter(kOurPrinter, u"DORVO7.GPD");
    AddOtherPrinter(kOtherPrinter);
    AddOurPrinter(u"Decoy", u"plain.gpd");
    struct Case {
        const char16_t* name;
        bool ours;
        bool exists;
    };
    const Case cases[] = {
        {kOurPrinter, true, true}, {u"viv udedu duvurav", true, true}, {kOtherPrinter, false, true},
        {u"Decoy", false, true},   {u"VIV Udedu", false, false},       {u"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        EXPECT_EQ(cfg_IsOurPrinter(c.name), c.ours);
        EXPECT_EQ(cfg_PrinterExists(c.name), c.exists);
    }
}

TEST_F(CfgPrinterTest, AStoppedSpoolerKnowsNoPrinter) {
    AddOurPrinter(kOurPrinter);
    // Stopped after the printer was added, so the two false results come from the spooler and not
    // from a missing printer.
    SetMachineConfig(u"spooler", u"state", u"stopped");
    EXPECT_FALSE(cfg_IsOurPrinter(kOurPrinter));
    EXPECT_FALSE(cfg_PrinterExists(kOurPrinter));
}

TEST_F(CfgPrinterTest, TheLastPrinterIsKeptForTheUserWhateverItsName) {
    const std::u16string file = u"C:\\Documents and Settings\\Owner\\Application Data\\dorvo40\\dorvocfg.ini";
    char16_t name[CFG_TEXT_CAPACITY] = u"stale";
    // With nothing saved yet, loading must still write the name: "stale" becomes empty.
    cfg_LoadLastPrinter(name);
    EXPECT_EQ(std::u16string(name), u"");
    // A new file is UTF-16, so that a name outside the ANSI code page survives.
    const std::u16string chinese = u"\u6253\u5370\u673a \u96ea";
    for (const std::u16string& printer : {std::u16string(kOurPrinter), chinese}) {
        cfg_SaveLastPrinter(printer.c_str());
        cfg_LoadLastPrinter(name);
        EXPECT_EQ(std::u16string(name), printer);
        // After the second pass the file holds the second name alone, so saving replaces the entry
        // and does not add one.
        EXPECT_EQ(HostRead(file),
                  settingstest::Utf16FileBytes("[configure]\r\nprintername=" + Utf8(printer) + "\r\n"));
    }
}

TEST_F(CfgPrinterTest, WithoutASettingsFolderAChangeIsNotReportedAsDone) {
    AddOurPrinter(kOurPrinter);
    settingstest::NoAppDataShell shell(machine().platform().shell);
    Wrap<plat::Shell>(&plat::Platform::shell, &shell);

    EXPECT_EQ(cfg_Run({u"dorvocfg", kOurPrinter, u"image.fileformat=2"}), 1);
    EXPECT_EQ(console.output,
              "Settings of VIV Udedu Duvurav cannot be stored: no settings folder can be created\n");
    console.output.clear();
    // -silent takes away the message and not the failure: the exit code is still 1.
    EXPECT_EQ(cfg_Run({u"dorvocfg", kOurPrinter, u"image.fileformat=2", u"-silent"}), 1);
    EXPECT_EQ(console.output, "");
}

// A spooler that refuses to change the default printer.
class RefusingSpooler : public testsupport::ForwardingSpooler {
  public:
    explicit RefusingSpooler(plat::Spooler& inner) : ForwardingSpooler(&inner) {}
    // Fails in the Windows manner, with false and an error code for GetLastError; the other calls
    // stay with the forwarding base.
    bool SetDefaultPrinterW(const char16_t*) override {
        plat::SetLastError(plat::ERROR_ACCESS_DENIED);
        return false;
    }
};

TEST_F(CfgPrinterTest, ARefusedDefaultPrinterIsNotReportedAsSet) {
    AddOurPrinter(kOurPrinter);
    AddOtherPrinter(kOtherPrinter);
    // The wrapper goes around the spooler that already holds both printers, so the failure comes
    // from setting the default and not from an unknown name.
    RefusingSpooler refusing(*machine().platform().spooler);
    Wrap<plat::Spooler>(&plat::Platform::spooler, &refusing);

    EXPECT_EQ(cfg_Run({u"dorvocfg", kOtherPrinter, u"-setdefault"}), 1);
    EXPECT_EQ(console.output, "Unable to set default printer: Other Laser\n");

    console.output.clear();
    EXPECT_EQ(cfg_Run({u"dorvocfg", kOtherPrinter, u"-setdefault", u"-silent"}), 1);
    EXPECT_EQ(console.output, "");
}

}  // namespace

// The listings of dorvocfg, in-process: where the examples pause.
#include "cfg/cfg_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include "cfg/cfg_command.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "settings/settings_files.h"
#include "tests/cfg/cfg_machine.h"
#include "tests/support/forwarding.h"

namespace {

using cfgtest::kOurPrinter;
using testsupport::Utf8;

class CfgOutputTest : public cfgtest::CfgMachineTest {
  protected:
    // cfg_PrinterName is a global of the tested code, so a test that calls a listing function
    // directly must set it itself, just as it must fill cfg_Settings.
    void UsePrinter() {
        AddOurPrinter(kOurPrinter);
        util_CopyString(cfg_PrinterName, CFG_TEXT_CAPACITY, kOurPrinter);
    }
};

// The expected text is read in binary so that line ends are compared byte for byte. The output
// recorded at the one key wait must stop right behind the prompt, which shows that the prompt is
// out before the program waits and that the rest follows only after the key.
TEST_F(CfgOutputTest, TheExamplesPauseOnceRightAfterThePromptOfTheSixth) {
    std::ifstream file(std::string(CFG_TEST_DATA) + "/examples.txt", std::ios::binary);
    std::ostringstream expected;
    expected << file.rdbuf();
    const std::string prompt = "Press any key to continue";
    const size_t at = expected.str().find(prompt);
    // Without this stop, a missing prompt would leave npos in the sum below and cut the expected
    // text at a meaningless place.
    ASSERT_NE(at, std::string::npos);

    cfg_PrintExamples();

    EXPECT_EQ(console.output, expected.str());
    ASSERT_EQ(console.outputAtKeys.size(), 1u) << "one pause";
    EXPECT_EQ(console.outputAtKeys[0], expected.str().substr(0, at + prompt.size()));
}

// Writes the characters and one terminator behind them, so value may have at most N - 1
// characters. What lies behind the terminator stays as it was; a caller that needs a clean field
// clears it first.
template <size_t N>
void Put(char16_t (&field)[N], std::u16string_view value) {
    value.copy(field, value.size());
    field[value.size()] = 0;
}

// cfg_Settings is filled by hand and printed without a load, so the listing can be checked against
// values that no settings file holds.
TEST_F(CfgOutputTest, ShowPrintsEachFieldOnItsOwnLine) {
    UsePrinter();
    // Every printed field holds a value of its own, so that two lines that swapped their fields fail.
    PrinterSettings& s = cfg_Settings;
    settings_SetDefaults(s);
    // A list of strings, each ended by a null, with one more null at the end: the literal spells
    // out the last entry's null and the compiler adds the closing one. sizeof copies both. The
    // listing shows the first entry only, here "D:\first\".
    const char16_t folders[] = u"D:\\first\\\0D:\\second\\\0";
    std::memcpy(s.save.folder, folders, sizeof(folders));
    const char16_t bases[] = u"base-one\0base-two\0";
    std::memcpy(s.save.basefilename, bases, sizeof(bases));
    // Above the largest signed 32-bit number, to pin down that the listing prints this field as
    // signed: 4000000000 - 4294967296 = -294967296.
    s.save.filenameindex = 4000000000u;
    s.save.filexistact = 1003;
    s.save.popupdialog = 1004;
    s.docuname.removepath = 1005;
    s.docuname.removestrings = 1006;
    // The character outside ASCII is one UTF-16 unit here and must come out as the two UTF-8 bytes
    // c3 a9.
    Put(s.docuname.unwantedstrings, u"Caf\u00e9 - ;.doc");
    s.image.fileformat = 1007;
    s.image.imagecolor = 1008;
    s.image.compression = 201;
    s.image.pagetype = 202;
    s.image.rowsperstrip = 203;
    s.image.qfactor = 204;
    s.image.color2bwthreshold = 255;
    s.tiff_fax.fillorder = 1009;
    s.tiff_fax.forcefaxdpi = 1010;
    s.tiff_fax.faxdpi = 1011;
    s.tiff_fax.adjustwidth = 1012;
    s.tiff_fax.t4options = 1013;
    s.tiff_fax.pagenumber = 1014;
    s.tiff_fax.datetime = -1015;
    Put(s.tiff_fax.software, u"soft ware");
    s.general.hidestsdialog = 1016;
    s.general.opacity = 205;
    s.general.sentinel = 1017;
    s.general.startdocfilename = 1018;
    s.general.dorvosrvresident = 1019;
    // Settings with keywords that the listing leaves out.
    s.general.startdlgindex = 206;
    s.general.startsubdlgindex = 1098;
    s.general.tipdlg = 1099;
    Put(s.application.name, u"app name.exe");
    Put(s.application.parameters, u"-p \"%1\"");
    s.application.enableapp = 1020;
    s.application.rundefaultapp = 1021;
    s.application.waitappcompletion = 1022;
    s.application.apptimeoutinterval = 1023;
    Put(s.text.file, u"D:\\text.txt");
    s.text.suppressimage = 1024;
    s.text.enabletextout = 1025;
    s.text.appending = 1026;
    s.text.prefixbom = 1027;
    s.text.encoding = 1028;
    s.text.linebreaks = 1029;
    s.text.formfeed = 1030;
    s.crop.enable = 1031;
    s.crop.originx = 1032;
    s.crop.originy = 1033;
    s.crop.dimx = 1034;
    s.crop.dimy = 1035;
    s.scale.enable = 1036;
    s.scale.type = 1037;
    // Both factors are exact in binary, so the two printed decimals, 12.50 and 3.25, do not depend
    // on rounding.
    s.scale.horizontal = 12.5f;
    s.scale.vertical = 3.25f;
    s.trim.enable = 1038;
    s.trim.left = 1039;
    s.trim.right = 1040;
    s.trim.top = 1041;
    s.trim.bottom = 1042;
    s.invert.enable = 1043;

    cfg_ShowSettings();

    // The order of the lines is part of the check. Some prefixes differ from the member names:
    // tiff_fax prints as "tiff-fax", application as "app" and scale as "scaling". The time-out is
    // the one value with a unit behind it.
    const std::string expected =
        "save.folder=D:\\first\\\n"
        "save.basefilename=base-one\n"
        "save.filenameindex=-294967296\n"
        "save.filexistact=1003\n"
        "save.popupdialog=1004\n"
        "docuname.removepath=1005\n"
        "docuname.removestrings=1006\n"
        "docuname.unwantedstrings=Caf\xc3\xa9 - ;.doc\n"
        "image.fileformat=1007\n"
        "image.imagecolor=1008\n"
        "image.compression=201\n"
        "image.pagetype=202\n"
        "image.rowsperstrip=203\n"
        "image.qfactor=204\n"
        "image.color2bwthreshold=255\n"
        "tiff-fax.fillorder=1009\n"
        "tiff-fax.forcefaxdpi=1010\n"
        "tiff-fax.faxdpi=1011\n"
        "tiff-fax.adjustwidth=1012\n"
        "tiff-fax.t4options=1013\n"
        "tiff-fax.pagenumber=1014\n"
        "tiff-fax.datetime=-1015\n"
        "tiff-fax.software=soft ware\n"
        "general.hidestsdialog=1016\n"
        "general.opacity=205\n"
        "general.sentinel=1017\n"
        "general.startdocfilename=1018\n"
        "general.dorvosrvresident=1019\n"
        "app.name=app name.exe\n"
        "app.parameters=-p \"%1\"\n"
        "app.enableapp=1020\n"
        "app.rundefaultapp=1021\n"
        "app.waitappcompletion=1022\n"
        "app.apptimeoutinterval=1023 seconds\n"
        "text.file=D:\\text.txt\n"
        "text.suppressimage=1024\n"
        "text.enabletextout=1025\n"
        "text.appending=1026\n"
        "text.prefixbom=1027\n"
        "text.encoding=1028\n"
        "text.linebreaks=1029\n"
        "text.formfeed=1030\n"
        "crop.enable=1031\n"
        "crop.originx=1032\n"
        "crop.originy=1033\n"
        "crop.dimx=1034\n"
        "crop.dimy=1035\n"
        "scaling.enable=1036\n"
        "scaling.type=1037\n"
        "scaling.horizontal=12.50\n"
        "scaling.vertical=3.25\n"
        "trim.enable=1038\n"
        "trim.left=1039\n"
        "trim.right=1040\n"
        "trim.top=1041\n"
        "trim.bottom=1042\n"
        "invert.enable=1043\n";
    // The printer's heading and page settings come before this line and are not compared here. The
    // search includes the line break before the keyword, so at + 1 is where the line starts; the
    // comparison runs to the end of the output, so nothing may follow invert.enable.
    const size_t at = console.output.find("\nsave.folder=");
    ASSERT_NE(at, std::string::npos) << console.output;
    EXPECT_EQ(console.output.substr(at + 1), expected);
}

// A spooler that cannot give one level of the printer information.
class LevelRefusingSpooler : public testsupport::ForwardingSpooler {
  public:
    LevelRefusingSpooler(plat::Spooler* inner, uint32_t refused)
        : ForwardingSpooler(inner), refused_(refused) {}

    // The level is tested before the buffer is looked at, so the question for the size is refused
    // like the fetch itself. Other levels go to the wrapped spooler unchanged.
    bool GetPrinterW(plat::Handle printer, uint32_t level, uint8_t* buffer, uint32_t size,
                     uint32_t* needed) override {
        if (level == refused_) {
            if (needed != nullptr) {
                *needed = 0;
            }
            plat::SetLastError(plat::ERROR_INVALID_LEVEL);
            return false;
        }
        return inner_->GetPrinterW(printer, level, buffer, size, needed);
    }

  private:
    uint32_t refused_;
};

// The two levels get different values in every printed member, so a block filled from the wrong
// level would fail.
TEST_F(CfgOutputTest, ShowPrintsTheOnePageSettingsLevelThatCanBeHad) {
    UsePrinter();
    for (const uint32_t level : {8u, 9u}) {
        plat::DEVMODEW devMode = ReadDevMode(kOurPrinter, level);
        devMode.dmPrintQuality = level == 8 ? 600 : 200;
        devMode.dmYResolution = level == 8 ? 600 : 100;
        devMode.dmPaperSize = level == 8 ? plat::DMPAPER_LETTER : plat::DMPAPER_A4;
        // Put ends the name but does not clear what follows, so the rest of the name read from the
        // spooler has to go first.
        std::memset(devMode.dmFormName, 0, sizeof(devMode.dmFormName));
        Put(devMode.dmFormName, level == 8 ? u"Letter" : u"A4");
        devMode.dmColor = level == 8 ? plat::DMCOLOR_MONOCHROME : plat::DMCOLOR_COLOR;
        devMode.dmOrientation = level == 8 ? plat::DMORIENT_PORTRAIT : plat::DMORIENT_LANDSCAPE;
        WriteDevMode(kOurPrinter, level, devMode);
    }
    // cfg_ShowSettings prints what cfg_Settings holds; the load gives it the values that the check
    // for invert.enable=0 relies on.
    settings_LoadAll(cfg_PrinterName, cfg_Settings);
    const std::string heading = "\nParameters(keyword-value pairs) for VIV Udedu Duvurav:\n";
    const std::string global =
        "Global default printer settings:\n"
        "printer.8.dmPrintQuality=600x600\n"
        "printer.8.dmPaperSize=1\n"
        "printer.8.dmFormName=Letter\n"
        "printer.8.dmColor=1\n"
        "printer.8.dmOrientation=1\n\n";
    const std::string user =
        "Per-user default printer settings:\n"
        "printer.9.dmPrintQuality=200x100\n"
        "printer.9.dmPaperSize=9\n"
        "printer.9.dmFormName=A4\n"
        "printer.9.dmColor=2\n"
        "printer.9.dmOrientation=2\n\n";
    struct Case {
        uint32_t refused;
        std::string shown;
    };
    // Each case names the level that is refused and the block of the other one, which must still
    // appear alone.
    const Case cases[] = {{9, global}, {8, user}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.refused) + " refused");
        LevelRefusingSpooler spooler(platform().spooler, c.refused);
        // Taken before the wrapper is installed. The wrapper forwards to this same spooler, so it
        // does not call itself.
        plat::Spooler* const original = platform().spooler;
        Wrap<plat::Spooler>(&plat::Platform::spooler, &spooler);
        // The console keeps collecting over both cases; without this the second would be compared
        // with the first one's listing.
        console.output.clear();

        cfg_ShowSettings();

        // The wrapper lives for one pass of the loop, so the platform must have its own spooler
        // back before the pass ends.
        Wrap<plat::Spooler>(&plat::Platform::spooler, original);
        // What stands before the folder line is the heading and the page settings, so this finds a
        // block too many as well as one missing.
        EXPECT_EQ(console.output.substr(0, console.output.find("INI files folder=")), heading + c.shown);
        // The last line of the listing: a refused level does not cut the settings short.
        EXPECT_NE(console.output.find("\ninvert.enable=0\n"), std::string::npos) << console.output;
    }
}

// Another program adds a printer right before each fetch of the list (after the question for its size),
// as many times as asked.
class GrowingSpooler : public testsupport::ForwardingSpooler {
  public:
    GrowingSpooler(plat::Spooler* inner, int times, std::function<void(int)> add)
        : ForwardingSpooler(inner), times_(times), add_(std::move(add)) {}
    // The question for the size comes with a null buffer and passes untouched. A fetch first gets
    // a new printer, so the size answered before is already too small when the call is forwarded.
    bool EnumPrintersW(uint32_t flags, const char16_t* name, uint32_t level, uint8_t* buffer, uint32_t size,
                       uint32_t* needed, uint32_t* returned) override {
        if (buffer != nullptr && added_ < times_) {
            // Counted up before the call, so the callback receives 1 for the first printer, then
            // 2, and so on.
            add_(++added_);
        }
        return ForwardingSpooler::EnumPrintersW(flags, name, level, buffer, size, needed, returned);
    }

  private:
    int times_;
    int added_ = 0;
    std::function<void(int)> add_;
};

struct GrowingCase {
    int added;  // printers added, one before each fetch of the list
    std::string listed;
    bool found;  // the last printer added is found by name
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GrowingCase. It replaces a dump of the object's bytes in failure messages.
void PrintTo(const GrowingCase& c, std::ostream* os) {
    *os << c.added << " added";
}

class CfgGrowingListTest : public CfgOutputTest, public ::testing::WithParamInterface<GrowingCase> {
  protected:
    // Runs action with the spooler that grows the list; the printers added are named "Added 1", ...
    template <typename Action>
    void WhileTheListGrows(Action action) {
        // Installed while the plain spooler is still in place, so it stands in the list before the
        // first fetch and is not counted as an added one.
        AddOurPrinter(kOurPrinter);
        plat::Spooler* const original = platform().spooler;
        GrowingSpooler spooler(original, GetParam().added, [this](int n) {
            AddOurPrinter(u"Added " + testsupport::Utf16(std::to_string(n)));
        });
        Wrap<plat::Spooler>(&plat::Platform::spooler, &spooler);
        action();
        // The wrapper is a local object, so the original has to be back before this function
        // returns.
        Wrap<plat::Spooler>(&plat::Platform::spooler, original);
    }
};

// With two printers added, the first and second fetch each find the list grown and the third,
// before which nothing is added, succeeds with all three names. With three added, the third fetch
// fails too.
TEST_P(CfgGrowingListTest, TheListingFetchesTheListAgain) {
    WhileTheListGrows([] { cfg_ListPrinters(); });
    EXPECT_EQ(console.output, GetParam().listed);
}

// Looks for the printer added last, which only the final fetch can contain. With three added it is
// installed by the end and still not found, because no fetch got the whole list.
TEST_P(CfgGrowingListTest, APrinterAddedMeanwhileIsFound) {
    bool found = false;
    const std::u16string last = u"Added " + testsupport::Utf16(std::to_string(GetParam().added));
    WhileTheListGrows([&] { found = cfg_PrinterExists(last.c_str()); });
    EXPECT_EQ(found, GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Concurrently, CfgGrowingListTest,
    ::testing::Values(GrowingCase{1, "\nInstalled instances:\nVIV Udedu Duvurav\nAdded 1\n", true},
                      GrowingCase{2, "\nInstalled instances:\nVIV Udedu Duvurav\nAdded 1\nAdded 2\n", true},
                      // A list that does not stop growing is given up after three fetches.
                      GrowingCase{3, "\nUnable to enumerate printers\n", false}));

}  // namespace

/*
 * Exercises the choice and opening of help files, the answers of opening a target through the
 * shell, the display texts of printer settings and raising a window. The help and shell tests run
 * on a simulated machine whose viewers sit behind a recorder: a call is first kept as one line of
 * text, then passed on, so a test can check both the exact arguments and the simulated result. The
 * recorder must know the machine's viewers before the first call reaches it. Topic and name
 * lookups need no machine and run as plain tests over tables of values.
 */
#include "common/util_help.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/sim/host_fs.h"
#include "platform/ui_constants.h"
#include "tests/support/sim_machine_test.h"

namespace {

using testsupport::Utf8;

// Passes the calls on to the machine's viewers and keeps them.
class RecordingViewers : public plat::Viewers {
  public:
    // Has to run before a call arrives: both overrides go through inner_, which is null until
    // then.
    void Forward(plat::Viewers* inner) { inner_ = inner; }
    intptr_t ShellExecuteW(plat::Handle owner, const char16_t* verb, const char16_t* file,
                           const char16_t* parameters, const char16_t* directory, int32_t show) override {
        // Recorded before the call is passed on, so a refused target leaves its line too. The
        // owner shows up only as a trailing " desktop"; a different owner adds nothing, which
        // makes the comparison with the expected text fail.
        calls.push_back("shell " + Text(verb) + " " + Text(file) + " " + Text(parameters) + " " +
                        Text(directory) + " " + std::to_string(show) +
                        (owner == plat::windowing().GetDesktopWindow() ? " desktop" : ""));
        return inner_->ShellExecuteW(owner, verb, file, parameters, directory, show);
    }
    plat::Handle HtmlHelpW(plat::Handle caller, const char16_t* file, uint32_t command,
                           uintptr_t data) override {
        // What data means depends on the command: for HH_DISPLAY_TOPIC it is the address of the
        // topic's text, otherwise a plain number that must not be read as a pointer. Context 12345
        // is thus recorded as "15 12345", context 20072 as "0 docuname.htm".
        calls.push_back("help " + Text(file) + " " + std::to_string(command) + " " +
                        (command == plat::HH_DISPLAY_TOPIC ? Text(reinterpret_cast<const char16_t*>(data))
                                                           : std::to_string(data)) +
                        (caller == nullptr ? "" : " owned"));
        return inner_->HtmlHelpW(caller, file, command, data);
    }
    std::vector<std::string> calls;

  private:
    // A null argument becomes "-", which keeps its place in the recorded line and tells it apart
    // from an empty text.
    static std::string Text(const char16_t* text) { return text == nullptr ? "-" : Utf8(text); }
    plat::Viewers* inner_ = nullptr;
};

class HelpTest : public testsupport::SimMachineTest {
  protected:
    void SetUp() override {
        testsupport::SimMachineTest::SetUp();
        // The machine's viewers are taken before Wrap puts the recorder in their place; taken
        // afterwards, the recorder could end up forwarding to itself without end.
        viewers_.Forward(platform().viewers);
        Wrap<plat::Viewers>(&plat::Platform::viewers, &viewers_);
    }
    std::vector<std::string>& calls() { return viewers_.calls; }
    std::string UiLog() {
        std::string log;
        // The result of the read is not checked here; the searches in the test print or miss the
        // text if the log could not be read.
        plat::sim::ReadHostFile(machineFolder() + "/ui.log", &log);
        return log;
    }

    const std::string kFolder = "C:\\Program Files\\dorvo40\\";
    const std::string kSystem = "C:\\WINDOWS\\system32";

  private:
    RecordingViewers viewers_;
};

// A null topic marks a context that has none. 20071 lies between two known contexts, 20070 and
// 20072, so the lookup has to match exactly and not take the nearest entry.
TEST(HelpTopics, EveryContextOfTheTableHasItsTopic) {
    const std::vector<std::pair<uint32_t, const char*>> cases = {
        {20000, "save.htm"},     {20010, "tiff.htm"}, {20020, "about.htm"},   {20030, "app.htm"},
        {20040, "text.htm"},     {20050, "misc.htm"}, {20060, "imgproc.htm"}, {20070, "custpaper.htm"},
        {20072, "docuname.htm"}, {20080, "jpeg.htm"}, {20090, "bmp.htm"},     {20200, "tiff_adv.htm"},
        {20071, nullptr},        {0, nullptr},        {20100, nullptr},
    };
    for (const auto& [context, topic] : cases) {
        SCOPED_TRACE(context);
        const char16_t* found = util_HelpTopicOfContext(context);
        if (topic == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            // ASSERT, not EXPECT: a null result must end the test before it reaches Utf8.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(Utf8(found), topic);
        }
    }
}

// The compiled help wins over the page, the page over the text; the context matters only to the compiled
// help.
TEST_F(HelpTest, ShowsTheFirstHelpFileThatExists) {
    // One situation: the help files present, the context asked for and the single recorded call
    // expected. With shown false no call at all may be made, and call stays empty.
    struct Case {
        std::vector<const char16_t*> files;
        uint32_t context;
        std::string call;
        bool shown;
    };
    // With the compiled help present, 20072 has a topic and is sent as its page name, while 12345
    // has none and is passed on as a number with command 15. Without the compiled help the same
    // 20072 opens just the page, with no trace of the context.
    const std::vector<Case> cases = {
        {{u"dorvohlp.chm", u"dorvohlp.htm", u"dorvohlp.txt"},
         20072,
         "help " + kFolder + "dorvohlp.chm 0 docuname.htm",
         true},
        {{u"dorvohlp.chm"}, 12345, "help " + kFolder + "dorvohlp.chm 15 12345", true},
        {{u"dorvohlp.htm", u"dorvohlp.txt"},
         20072,
         "shell open " + kFolder + "dorvohlp.htm - " + kSystem + " 1 desktop",
         true},
        {{u"dorvohlp.txt"}, 99, "shell open " + kFolder + "dorvohlp.txt - " + kSystem + " 1 desktop", true},
        {{}, 20000, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Files of the pass before would still be found and win over those of this case. On the
        // first pass there may be nothing to remove, so the result of remove is ignored.
        for (const char16_t* name : {u"dorvohlp.chm", u"dorvohlp.htm", u"dorvohlp.txt"}) {
            std::remove(HostPath(u"C:\\Program Files\\dorvo40\\" + std::u16string(name)).c_str());
        }
        for (const char16_t* name : c.files) {
            ASSERT_TRUE(
                HostWrite(u"C:\\Program Files\\dorvo40\\" + std::u16string(name), "stand-in: help file\n"));
        }
        calls().clear();
        const intptr_t result = util_ShowHelp(c.context);
        if (c.shown) {
            // The shell's convention: values above 32 mean success, lower ones are error codes.
            // The same bound is applied to the answer for the compiled help.
            EXPECT_GT(result, 32);
            EXPECT_EQ(calls(), std::vector<std::string>{c.call});
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(calls().empty());
        }
    }
    // Read after all cases, so it holds the lines of the earlier ones too. It shows that the calls
    // got through the recorder to the simulated viewers, which the recorded texts alone do not
    // prove.
    const std::string log = UiLog();
    EXPECT_NE(log.find("HtmlHelp \"" + kFolder + "dorvohlp.chm\" topic \"docuname.htm\" -> shown"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ShellExecute \"open\" \"" + kFolder + "dorvohlp.htm\""), std::string::npos);
}

TEST_F(HelpTest, ShellOpenAnswersAsTheShellDoes) {
    ASSERT_TRUE(HostWrite(u"C:\\docs\\page.htm", "<p>"));
    ASSERT_TRUE(HostWrite(u"C:\\docs\\data.xyz", "?"));
    // Targets that open give 42, above the shell's limit of 32; the error codes come back
    // unchanged. A missing file in an existing folder differs from a missing folder, and a file
    // type without a program has its own code. A folder opens like a file.
    const std::vector<std::pair<const char16_t*, intptr_t>> cases = {
        {u"http://www.ombra.example/", 42},
        {u"C:\\docs\\page.htm", 42},
        {u"C:\\docs\\missing.htm", plat::ERROR_FILE_NOT_FOUND},
        {u"C:\\nowhere\\page.htm", plat::ERROR_PATH_NOT_FOUND},
        {u"C:\\docs\\data.xyz", plat::SE_ERR_NOASSOC},
        {u"C:\\docs", 42},
    };
    for (const auto& [target, result] : cases) {
        SCOPED_TRACE(Utf8(target));
        calls().clear();
        EXPECT_EQ(util_ShellOpen(target), result);
        // Parameters and directory are passed as null, hence the two dashes; the failing targets
        // must make the same single call as the others.
        EXPECT_EQ(calls(), std::vector<std::string>{"shell open " + Utf8(target) + " - - 1 desktop"});
    }
}

TEST(DisplayNames, ColorModesCompressionsAndTheTiffFormat) {
    PrinterSettings settings{};
    // Values outside the table give an empty text, not null. 0xFFFFFFFF checks that a huge
    // unsigned value is not taken as an index.
    const std::vector<std::pair<uint32_t, const char*>> colors = {
        {0, "Monochrome"}, {1, "256 color"}, {2, "Grayscale"}, {3, "True color"}, {4, ""}, {0xFFFFFFFF, ""}};
    for (const auto& [mode, name] : colors) {
        settings.image.imagecolor = mode;
        EXPECT_EQ(Utf8(util_ColorModeName(settings)), name) << mode;
    }
    // The known values are not contiguous: after 5 comes 20. The cases 6 and 19 probe both ends of
    // the gap and 255 the top of the byte.
    const std::vector<std::pair<uint8_t, const char*>> compressions = {{0, "No compression"},
                                                                       {1, "CCITT G3 compression"},
                                                                       {2, "CCITT G4 compression"},
                                                                       {3, "Packbits compression"},
                                                                       {4, "Deflate compression"},
                                                                       {5, "JPEG compression"},
                                                                       {20, "RLE8 compression"},
                                                                       {6, ""},
                                                                       {19, ""},
                                                                       {255, ""}};
    for (const auto& [compression, name] : compressions) {
        settings.image.compression = compression;
        // Without the cast the stream would print the byte as a character instead of its number.
        EXPECT_EQ(Utf8(util_CompressionName(settings)), name) << int(compression);
    }
    // The field is signed, so a negative format is tried as well; only 1 counts as TIFF.
    for (const auto& [format, tiff] :
         std::vector<std::pair<int32_t, bool>>{{0, false}, {1, true}, {2, false}, {-1, false}}) {
        settings.image.fileformat = format;
        EXPECT_EQ(util_IsTiffFormat(settings), tiff) << format;
    }
}

class AppWindowTest : public testsupport::SimMachineTest {
  protected:
    // A failed creation is reported here, but null is still returned and the test goes on with it.
    static plat::Handle Make(uint32_t style, uint32_t exStyle = 0, plat::Handle parent = nullptr) {
        plat::Handle window = plat::windowing().CreateWindowExW(exStyle, u"Static", u"w", style, 0, 0, 100,
                                                                100, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        return window;
    }
};

// EnumWindows walks the top-level windows from the top of the stacking order down, so the first
// element is the uppermost window. The vector's address travels through param, and returning true
// keeps the walk going to the last window.
std::vector<plat::Handle> WindowOrder() {
    std::vector<plat::Handle> order;
    plat::windowing().EnumWindows(
        [](plat::Handle window, plat::LPARAM param) {
            reinterpret_cast<std::vector<plat::Handle>*>(param)->push_back(window);
            return true;
        },
        reinterpret_cast<plat::LPARAM>(&order));
    return order;
}

TEST_F(AppWindowTest, BringToFrontRaisesTheWindowAndMakesItTheForegroundWindow) {
    using namespace plat;
    // Each new window goes on top of the ordinary ones but below the top-most one. Created as
    // topmost, first, second, they therefore stack as topmost, second, first, and raising first
    // has a visible effect.
    const Handle topmost = Make(WS_CAPTION | WS_VISIBLE, WS_EX_TOPMOST);
    const Handle first = Make(WS_CAPTION | WS_VISIBLE);
    const Handle second = Make(WS_CAPTION | WS_VISIBLE);
    EXPECT_EQ(WindowOrder(), (std::vector<Handle>{topmost, second, first}));
    EXPECT_TRUE(util_BringToFront(first));
    EXPECT_EQ(windowing().GetForegroundWindow(), first);
    // Top-most windows stay above the others.
    EXPECT_EQ(WindowOrder(), (std::vector<Handle>{topmost, first, second}));
    // No window has this handle: the call must answer false and leave the foreground window as it
    // was.
    EXPECT_FALSE(util_BringToFront(reinterpret_cast<Handle>(0x4444)));
    EXPECT_EQ(windowing().GetForegroundWindow(), first);
}

}  // namespace

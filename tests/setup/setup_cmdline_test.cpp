/*
 * Checks how the setup's command line is read: whether a silent switch is found in it, and which
 * text is kept of it. Each call of setup_ReadCommandLine returns the silent flag and also leaves
 * results in the globals setup_Silent and setup_CommandLine, so the tests compare both.
 */
#include "setup/setup_cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/setup_config.h"
#include "tests/install/install_fixture.h"

namespace {

class SetupCommandLineTest : public installtest::InstallTest {};

TEST_F(SetupCommandLineTest, FindsTheSilentSwitchesAnywhere) {
    struct Case {
        std::string line;
        bool silent;
    };
    // The prefix takes 10 characters and the filler 260, so the switch starts at index 271, well
    // past the kept part.
    const std::string longLine = "setup.exe " + std::string(260, 'x') + " /q";
    const std::vector<Case> cases = {
        {"", false},
        {"\"C:\\Setup Folder\\setup.exe\"", false},
        {"setup.exe /x -y", false},
        {"setup.exe /q", true},
        {"setup.exe /Q", true},
        {"setup.exe -SILENT", true},
        {"setup.exe /S", true},
        {"setup.exe -s", true},
        {"setup.exe /silent", true},
        {"C:\\my-setup\\setup.exe", true},  // "-s" inside a word
        {"C:/temp/setup.exe", true},        // "/s" inside a path
        {longLine, false},                  // the switch lies beyond the 259 bytes kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The flag and the trace records outlive a call, so without this reset a silent case would
        // leak into the next one.
        setup_Silent = false;
        ClearRecords();
        EXPECT_EQ(setup_ReadCommandLine(c.line.c_str()), c.silent);
        EXPECT_EQ(setup_Silent, c.silent);
        // The switch is told as wide text.
        EXPECT_EQ(traceRecords(), c.silent ? std::vector<installtest::Trace>{installtest::Wide("silent")}
                                           : std::vector<installtest::Trace>{});
    }
}

TEST_F(SetupCommandLineTest, KeepsTheLineCutAndLowerCased) {
    const std::string longLine = "SETUP.EXE " + std::string(300, 'A');
    EXPECT_FALSE(setup_ReadCommandLine(longLine.c_str()));
    // 10 characters of prefix leave room for 249 of the 300 letters.
    EXPECT_EQ(std::string(setup_CommandLine), ("setup.exe " + std::string(300, 'a')).substr(0, 259));
    // A null line counts as an empty one and replaces the text kept by the call before.
    EXPECT_FALSE(setup_ReadCommandLine(nullptr));
    EXPECT_EQ(std::string(setup_CommandLine), "");
    // Letters beyond ASCII are lower-cased in the ANSI code page.
    EXPECT_FALSE(setup_ReadCommandLine("\xC4RGER.EXE"));
    EXPECT_EQ(std::string(setup_CommandLine), "\xE4rger.exe");
}

}  // namespace

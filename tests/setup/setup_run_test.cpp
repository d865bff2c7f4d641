// The installation run in the test's own process, through the entry, from the build's setup folder copied
// onto the machine: what only the process itself can tell (the owner and kind of each message box, which
// trace call sent a line). What the run does to the machine is tested with the program itself
// (tests/setup_program).
#include "setup/setup_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "install/install_ui.h"
#include "platform/constants.h"
#include "setup/setup_config.h"
#include "setup/setup_entry.h"
#include "tests/install/install_fixture.h"

namespace {

using installtest::Narrow;
using installtest::Trace;
using installtest::Wide;

plat::Handle const kInstance = reinterpret_cast<plat::Handle>(static_cast<uintptr_t>(0x00400000));

class SetupRunTest : public installtest::InstallTest {
  protected:
    void SetUp() override {
        installtest::InstallTest::SetUp();
        setup_StatusDialog = nullptr;
        setup_ExitCode = -1;
        const std::filesystem::path folder = HostPath(u"C:\\setup");
        std::filesystem::create_directories(folder);
        for (const auto& entry : std::filesystem::directory_iterator(DORVO_DIST_FOLDER)) {
            std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
        }
        // setup.exe runs from C:\setup\.
        files_ = std::make_unique<installtest::ProgramPathFiles>(machine().platform().files,
                                                                 u"C:\\setup\\setup.exe");
        Wrap<plat::Files>(&plat::Platform::files, files_.get());
    }
    void TearDown() override {
        setup_StatusDialog = nullptr;
        installtest::InstallTest::TearDown();
    }

    // The traces of the flow itself (the library's operations trace much more).
    std::vector<Trace> FlowTraces() const {
        std::vector<Trace> flow;
        for (const Trace& trace : traceRecords()) {
            for (const char* start : {"silent", "Adding printer", "All users", "Setup "}) {
                if (trace.text.rfind(start, 0) == 0) {
                    flow.push_back(trace);
                    break;
                }
            }
        }
        return flow;
    }

  private:
    std::unique_ptr<installtest::ProgramPathFiles> files_;
};

TEST_F(SetupRunTest, SilentInstallationTracesEachPrinter) {
    ASSERT_TRUE(
        plat::profile().WritePrivateProfileStringW(u"setup", u"allusers", u"1", u"C:\\setup\\setup.ini"));
    EXPECT_EQ(setup_WinMain(kInstance, "-silent", &setup_Run), 0);
    EXPECT_EQ(setup_ExitCode, SETUP_EXIT_SUCCESS);
    EXPECT_TRUE(boxes().empty()) << boxes().front().text;
    EXPECT_EQ(FlowTraces(), (std::vector<Trace>{
                                Wide("silent"),
                                Wide("Adding printer driver dorvo1..."),
                                Wide("Adding printer VIV Udedu Duvurav(bw)..."),
                                Narrow("All users share the same settings"),
                                Wide("Adding printer driver dorvo2..."),
                                Wide("Adding printer VIV Udedu Duvurav..."),
                                Narrow("All users share the same settings"),
                                Narrow("Setup finished successfully"),
                            }));
}

TEST_F(SetupRunTest, FailureMessagesBelongToTheHiddenWindow) {
    std::filesystem::remove(HostPath(u"C:\\setup\\template.gpd"));
    EXPECT_EQ(setup_WinMain(kInstance, "/q", &setup_Run), 0);
    EXPECT_EQ(setup_ExitCode, SETUP_EXIT_FAILED);
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].text, "Setup for Ombra Image Printer failed, you may need to try the setup again!");
    EXPECT_EQ(boxes()[1].caption, "Setup");
    for (const installtest::Box& box : boxes()) {
        EXPECT_NE(box.owner, nullptr);
        EXPECT_EQ(box.owner, install_MainWindow);
        EXPECT_EQ(box.type, plat::MB_OK);
    }
    EXPECT_EQ(FlowTraces(), (std::vector<Trace>{Wide("silent"), Narrow("Setup failed")}));
}

// The question has Yes and No; any answer but Yes (here OK, which the recording answers) ends the run.
TEST_F(SetupRunTest, QuestionAnsweredOtherwiseThanYesEndsTheRun) {
    EXPECT_EQ(setup_WinMain(kInstance, "", &setup_Run), 0);
    EXPECT_EQ(setup_ExitCode, SETUP_EXIT_SUCCESS);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "This will install Ombra Image Printer, do you wish to continue?");
    EXPECT_EQ(boxes()[0].caption, "Setup");
    EXPECT_EQ(boxes()[0].type, plat::MB_YESNO | plat::MB_ICONQUESTION);
    EXPECT_EQ(boxes()[0].owner, install_MainWindow);
    EXPECT_FALSE(HostExists(u"C:\\Program Files\\dorvo40"));
}

}  // namespace

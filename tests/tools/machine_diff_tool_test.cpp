// dorvo-machine snapshot and diff run as processes on a temporary machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/host_fs.h"
#include "tests/support/run_program.h"

namespace {

// Each test gets its own folder under the temporary directory, holding the machine, the snapshot
// files and whatever else the test writes. The machine is changed through the tool's commands or
// by writing host files under drive_c, and the tests check the exit code and text of later runs.
class MachineDiffToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dorvo-diff-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name
        // afterwards. That is why root_ is set after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ + "/machine";
        snapshot_ = root_ + "/before.snap";
        ASSERT_EQ(Run({"create"}).exitCode, 0);
    }
    void TearDown() override {
        // With an error code, remove_all does not throw for a file system error, so clean-up
        // cannot fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // The tool on the test's machine; standard error joins the output when asked.
    testsupport::RunResult Run(std::vector<std::string> args, bool withErrors = false) {
        // The machine option goes before the command, so the tests write just the command and its
        // arguments.
        args.insert(args.begin(), {"--machine", folder_});
        testsupport::RunOptions options;
        options.withErrors = withErrors;
        return testsupport::RunProgram(DORVO_MACHINE_TOOL, folder_, args, options);
    }

    std::string root_;
    std::string folder_;
    std::string snapshot_;
};

// The snapshot is taken with one printer present, and the test then makes changes of several
// kinds. Exit code 0 stands for no differences and 1 for some, which lets a script tell them apart
// without reading the output.
TEST_F(MachineDiffToolTest, ListsWhatChangedSinceTheSnapshotWithExitCodeOne) {
    ASSERT_EQ(Run({"add-printer", "Old", "Other Driver", "other.gpd"}).exitCode, 0);
    ASSERT_EQ(Run({"snapshot", snapshot_}).exitCode, 0);
    const testsupport::RunResult unchanged = Run({"diff", snapshot_});
    EXPECT_EQ(unchanged.exitCode, 0);
    EXPECT_EQ(unchanged.output, "");

    // Old was the machine's one printer, so removing it accounts for three of the lines expected
    // below: the printer, its device mode and the default printer, which becomes (none).
    ASSERT_EQ(Run({"remove-printer", "Old"}).exitCode, 0);
    // The key is new, so one command shows as two lines: one for the key and one for the value.
    ASSERT_EQ(Run({"set-value", "HKLM\\Software\\dorvo40", "UninstallString", "sz", "C:\\u.exe"}).exitCode,
              0);
    ASSERT_EQ(Run({"set-value", "HKLM\\Software\\Noise", "n", "dword", "7"}).exitCode, 0);
    // This file lies in a temporary folder, and the first comparison must leave it out.
    ASSERT_TRUE(plat::sim::WriteHostFileAtomic(
        folder_ + "/drive_c/Documents and Settings/Owner/Local Settings/Temp/dor1.tmp", "copy"));
    const testsupport::RunResult changed = Run({"diff", snapshot_, "--ignore", "HKLM\\Software\\Noise"});
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_EQ(
        changed.output,
        "+ registry key HKLM\\Software\\dorvo40\n"
        "+ registry HKLM\\Software\\dorvo40 UninstallString: \"C:\\u.exe\"\n"
        "- printer Old (driver Other Driver, port LPT1:, attributes 0x00000000, print processor WinPrint)\n"
        "- device mode of Old (orientation portrait, paper 1, form Letter, quality 300, color monochrome, "
        "size 244)\n"
        "~ default printer: Old -> (none)\n");

    // The temporary copy a program leaves shows with --temp; two snapshot files compare without the machine.
    const std::string later = root_ + "/later.snap";
    ASSERT_EQ(Run({"snapshot", later}).exitCode, 0);
    // The ignore patterns take away the registry changes and the data files, which leaves the
    // temporary file to be looked for. Its size of 4 bytes is the length of "copy".
    const testsupport::RunResult temp =
        Run({"diff", snapshot_, later, "--temp", "--ignore", "HKLM\\Software", "--ignore", "*.gpd"});
    EXPECT_EQ(temp.exitCode, 1);
    EXPECT_NE(temp.output.find(
                  "+ file C:\\Documents and Settings\\Owner\\Local Settings\\Temp\\dor1.tmp (4 bytes)\n"),
              std::string::npos)
        << temp.output;
    EXPECT_EQ(temp.output.find("registry"), std::string::npos) << temp.output;
}

// Exit code 2 covers both a wrong command line and a snapshot that cannot be read, so neither can
// be mistaken for the 1 that means differences. The last check shows that a failed write gives 1
// instead.
TEST_F(MachineDiffToolTest, WrongUseAndUnreadableSnapshotsGiveExitCodeTwo) {
    ASSERT_EQ(Run({"snapshot", snapshot_}).exitCode, 0);
    std::string whole;
    ASSERT_TRUE(plat::sim::ReadHostFile(snapshot_, &whole));
    const std::string garbage = root_ + "/garbage.snap";
    const std::string cut = root_ + "/cut.snap";
    // The literal is split because a hex escape takes in as many hex digits as follow: without the
    // break, the E would become part of the escape.
    ASSERT_TRUE(plat::sim::WriteHostFileAtomic(garbage,
                                               "\x7f"
                                               "ELF binary\n"));
    // The cut file begins properly and lacks just its last ten bytes, so the start of the file
    // alone cannot show that it is incomplete.
    ASSERT_TRUE(plat::sim::WriteHostFileAtomic(cut, whole.substr(0, whole.size() - 10)));
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"diff"}, "name the snapshot file"},
        {{"diff", snapshot_, "--colour"}, "unknown option --colour"},
        {{"diff", snapshot_, "--ignore"}, "--ignore needs a pattern"},
        {{"diff", snapshot_, snapshot_, snapshot_}, "too many arguments"},
        {{"diff", root_ + "/missing.snap"}, "cannot read " + root_ + "/missing.snap"},
        {{"diff", root_}, "it is a folder"},
        {{"diff", garbage}, "not a snapshot of dorvo-machine"},
        {{"diff", cut}, "cut short"},
        {{"diff", snapshot_, cut}, "cut short"},
        {{"snapshot"}, "name the snapshot file"},
        {{"snapshot", snapshot_, "--temp"}, "unknown option --temp"},
    };
    for (const auto& c : cases) {
        // The messages are looked for in both streams joined together.
        const testsupport::RunResult run = Run(c.args, true);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }

    // A machine that is not there is no machine to compare with.
    testsupport::RunOptions options;
    options.withErrors = true;
    // Run would put the test's own machine first, so the program is started directly with a folder
    // that does not exist.
    const testsupport::RunResult none = testsupport::RunProgram(
        DORVO_MACHINE_TOOL, folder_, {"--machine", root_ + "/nowhere", "diff", snapshot_}, options);
    EXPECT_EQ(none.exitCode, 2) << none.output;
    EXPECT_NE(none.output.find("no machine in"), std::string::npos) << none.output;
    // Looking at a missing machine must not create it.
    EXPECT_FALSE(plat::sim::HostFolderExists(root_ + "/nowhere"));

    // A snapshot that cannot be written is a failure of the command, not wrong use.
    const testsupport::RunResult unwritable = Run({"snapshot", root_ + "/no/such/folder/a.snap"}, true);
    EXPECT_EQ(unwritable.exitCode, 1) << unwritable.output;
    EXPECT_NE(unwritable.output.find("cannot write"), std::string::npos) << unwritable.output;
}

}  // namespace

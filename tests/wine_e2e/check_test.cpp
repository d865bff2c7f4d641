// dorvo-check on simulated machines: it passes a machine that setup.exe installed from the setup folder,
// and names each thing that is missing or other than setup leaves it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/support/run_program.h"
#include "tests/support/sim_machine_test.h"

namespace {

using testsupport::RunResult;

// SetRemovalText opens this key below HKEY_LOCAL_MACHINE to spoil single values. It has to stay
// the same text as the key that dorvo-check reads, or the changes would go unnoticed there.
constexpr char16_t kRemovalKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\dorvo40";

class CheckTest : public testsupport::SimMachineTest {
  protected:
    void SetUp() override {
        // An override replaces the base version, so the base SetUp has to be called here, before
        // the setup folder is filled on its machine.
        SimMachineTest::SetUp();
        std::filesystem::create_directories(HostPath(u"C:\\setup"));
        // The iterator stays at the top level of DORVO_DIST. A copy that fails throws, so a test
        // does not go on with half a setup folder.
        for (const auto& file : std::filesystem::directory_iterator(DORVO_DIST)) {
            const std::string name = file.path().filename().string();
            std::filesystem::copy_file(file.path(), HostPath(u"C:\\setup\\" + testsupport::Utf16(name)));
        }
    }

    RunResult Run(const std::u16string& windowsProgram, const std::vector<std::string>& args) {
        return testsupport::RunProgram(HostPath(windowsProgram), machineFolder(), args);
    }
    // Puts the setup folder after the word in what, so the arguments in more land where
    // dorvo-check looks for its --printer pairs. The result is returned unjudged, because many
    // tests want a failing exit code.
    RunResult Check(const std::string& what, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {what, "C:\\setup"};
        args.insert(args.end(), more.begin(), more.end());
        return testsupport::RunProgram(DORVO_CHECK, machineFolder(), args);
    }
    // ASSERT_EQ leaves only this function, which is also why it returns void. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so that a failed setup ends the test too.
    void Install() {
        const RunResult setup = Run(u"C:\\setup\\setup.exe", {"-silent"});
        ASSERT_EQ(setup.exitCode, 0) << setup.output;
    }

    std::u16string ShellFolder(int csidl) {
        char16_t path[260] = {};
        EXPECT_EQ(plat::shell().SHGetFolderPathW(nullptr, csidl, nullptr, 0, path), plat::S_OK);
        return path;
    }
    std::u16string ProgramFiles() { return ShellFolder(plat::CSIDL_PROGRAM_FILES); }
    std::u16string DriverFolder() {
        char16_t path[260] = {};
        uint32_t needed = 0;
        EXPECT_TRUE(plat::spooler().GetPrinterDriverDirectoryW(
            nullptr, nullptr, 1, reinterpret_cast<uint8_t*>(path), sizeof(path), &needed));
        return path;
    }
    // Overwrites one text value of an entry that setup has already written; without an
    // installation the key does not open and the assertion fails.
    void SetRemovalText(const char16_t* value, const std::u16string& text) {
        plat::Handle key = nullptr;
        ASSERT_EQ(plat::registry().RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, kRemovalKey, 0,
                                                 plat::KEY_ALL_ACCESS, &key),
                  0);
        // The registry wants the size in bytes with the terminator: "Something Else" has 14
        // characters, so (14 + 1) * 2 = 30 bytes are written.
        plat::registry().RegSetValueExW(key, value, 0, plat::REG_SZ,
                                        reinterpret_cast<const uint8_t*>(text.c_str()),
                                        static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t)));
        plat::registry().RegCloseKey(key);
    }
};

TEST_F(CheckTest, AFreshMachineHasNothingInstalledAndTheInstallationIsThereAfterSetup) {
    const RunResult before = Check("installed");
    EXPECT_EQ(before.exitCode, 1) << before.output;
    for (const char* missing :
         {"MISMATCH  monitor dorvomon", "MISMATCH  port dorvoprint",
          "MISMATCH  printer \"VIV Udedu Duvurav(bw)\" listed",
          "MISMATCH  printer \"VIV Udedu Duvurav\" listed", "dorvo40\\uninstall.exe missing",
          "system32\\dorvomon.dll missing", "MISMATCH  removal entry"}) {
        // The exit code alone would be 1 after a single mismatch. Looking for each text shows that
        // the checks go on after the first failure and reach the removal entry at the end.
        EXPECT_NE(before.output.find(missing), std::string::npos) << missing << "\n" << before.output;
    }

    ASSERT_NO_FATAL_FAILURE(Install());
    const RunResult after = Check("installed");
    EXPECT_EQ(after.exitCode, 0) << after.output;
    EXPECT_EQ(after.output.find("MISMATCH"), std::string::npos) << after.output;
    EXPECT_NE(after.output.find("ok        printer \"VIV Udedu Duvurav\" on dorvoprint, data type RAW"),
              std::string::npos)
        << after.output;
    // What is installed is not gone; printers named on the command line replace setup.ini's.
    EXPECT_EQ(Check("removed").exitCode, 1);
    const RunResult other = Check("installed", {"--printer", "Nobody's Printer"});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_NE(other.output.find("MISMATCH  printer \"Nobody's Printer\" listed"), std::string::npos)
        << other.output;
    // A --printer without a name and an unknown first word are wrong command lines, so they must
    // give 2 and not the 1 of a mismatch.
    EXPECT_EQ(Check("installed", {"--printer"}).exitCode, 2);
    EXPECT_EQ(Check("what").exitCode, 2);
}

TEST_F(CheckTest, NamesWhatIsOtherThanSetupLeavesIt) {
    // Each case is one change to a good installation and a piece of the output line that must name
    // it. The 4096 bytes of extra.txt raise the size by exactly 4 KiB, so EstimatedSize differs
    // whatever the remainder was before. The dorvo2.gpd case needs an installed printer whose
    // driver is dorvo2, because the check looks for leftovers under the names of the printers'
    // drivers.
    const struct {
        const char* what;
        std::function<void()> change;
        const char* named;
    } cases[] = {
        {"a removal command without quotes",
         [this] { SetRemovalText(u"UninstallString", ProgramFiles() + u"\\dorvo40\\uninstall.exe"); },
         "MISMATCH  UninstallString C:\\Program Files\\dorvo40\\uninstall.exe (quoted"},
        {"another product name", [this] { SetRemovalText(u"DisplayName", u"Something Else"); },
         "MISMATCH  DisplayName Something Else"},
        {"a file more in the install folder than the size says",
         [this] { ASSERT_TRUE(HostWrite(ProgramFiles() + u"\\dorvo40\\extra.txt", std::string(4096, 'x'))); },
         "MISMATCH  EstimatedSize"},
        {"a monitor library other than the setup folder's",
         [this] { ASSERT_TRUE(HostWrite(u"C:\\WINDOWS\\system32\\dorvomon.dll", "other\n")); },
         "dorvomon.dll, other than in the setup folder"},
        {"shared settings although setup.ini gives each user their own",
         [this] {
             ASSERT_TRUE(HostWrite(
                 ShellFolder(plat::CSIDL_COMMON_APPDATA) + u"\\dorvo40\\VIV Udedu Duvurav\\image.ini",
                 "[image]\r\n"));
         },
         "dorvo40 not there (settings of each user)"},
        {"a generated description left at the top of the driver folder",
         [this] { ASSERT_TRUE(HostWrite(DriverFolder() + u"\\dorvo2.gpd", "left\n")); },
         "MISMATCH  no temporary dorvo2.gpd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each change on a fresh installation: setup again over the first one.
        ASSERT_NO_FATAL_FAILURE(Install());
        // Must pass before the change is made: it proves that the mismatch found afterwards comes
        // from this case and not from what the case before left behind.
        ASSERT_EQ(Check("installed").exitCode, 0);
        // An assertion that fails inside the change leaves just the lambda, so the check below
        // still runs, under the trace text of its case.
        c.change();
        const RunResult found = Check("installed");
        EXPECT_EQ(found.exitCode, 1) << found.output;
        EXPECT_NE(found.output.find(c.named), std::string::npos) << found.output;
    }
}

}  // namespace

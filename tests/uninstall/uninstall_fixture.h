// The fixture of the remover's tests: a fresh simulated machine with two printers of another maker (the
// second one the default), the build's setup folder on C:\setup, and the real setup.exe, dorvocfg and
// uninstall.exe run on it as processes. What a run removed or left is read with the machine's snapshots.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sim_machine_test.h"
#include "tools/machine/machine_snapshot.h"

namespace uninstalltest {

using testsupport::Utf16;
using testsupport::Utf8;

inline constexpr char16_t kInstallFolderPath[] = u"C:\\Program Files\\dorvo40\\";
inline constexpr char16_t kUninstaller[] = u"C:\\Program Files\\dorvo40\\uninstall.exe";
// The printers of the sample setup.ini, in the order setup adds them, with their drivers.
inline constexpr char kBwPrinter[] = "VIV Udedu Duvurav(bw)";
inline constexpr char kColorPrinter[] = "VIV Udedu Duvurav";
// The other maker's printers, there before the installation.
inline constexpr char kFirstOther[] = "First Other";
inline constexpr char kSecondOther[] = "Second Other";

class UninstallTest : public testsupport::SimMachineTest {
  protected:
    void SetUp() override;

    // The machine as its programs see it, the setup folder left out.
    machinetool::Snapshot Take();
    // What changed from one snapshot to another, with the temporary folders or without.
    static std::vector<std::string> Diff(const machinetool::Snapshot& from, const machinetool::Snapshot& to,
                                         bool temporary = false);

    // setup.exe -silent from C:\setup, then dorvocfg: a setting of the color printer changed, and that
    // printer made the default.
    void InstallAndConfigure();

    // A program stored on the machine, run with the machine tool; its exit code. answers, when given, is
    // the script of DORVO_ANSWERS (lines pattern=answer). Waits until every program the run started has
    // ended.
    int RunOnMachine(const std::u16string& program, const std::vector<std::string>& args,
                     const std::string& answers = "");
    // The machine tool with these arguments; its exit code.
    int Tool(const std::vector<std::string>& args);
    // dorvocfg with these arguments; its exit code.
    int Dorvocfg(const std::vector<std::string>& args);

    // Runs the remover as the copy that a first instance starts: uninstall.exe copied into the temporary
    // folder under the name such a copy has, started with the copy's command line (-silent unless told
    // otherwise). The copy's exit code.
    int RunCopy(bool silent = true, const std::string& answers = "");
    // The temporary folder of the machine's user, with its final backslash.
    std::u16string TempFolder();

    // The message boxes shown since the test began, as "[caption] text -> answer", and the dialogs'
    // title lines.
    std::vector<std::string> Messages() const;
    // The lines of the debugger output, without the process ids.
    std::vector<std::string> Traces() const;
    // The ids of the processes that wrote a debugger output line.
    std::vector<std::string> TracingProcesses(const std::string& line) const;

  private:
    std::vector<std::string> Log(const char* name) const;
};

// What of ours the installation put on the machine, by the lines of the diff since before it.
enum Ours : unsigned {
    kProgramFiles = 1u << 0,   // the files in the install folder
    kInstallFolder = 1u << 1,  // the folder itself
    kDriverFiles = 1u << 2,    // dorvo.ini, dorvoui.dll and dorvouni.dll in the version-3 folder
    kDescriptions = 1u << 3,   // the generated GPD files
    kRegistration = 1u << 4,   // the removal entry
    kMonitor = 1u << 5,        // the port monitor
    kMonitorFiles = 1u << 6,   // its two libraries
    kSettings = 1u << 7,       // the settings folders
    kEverything = (1u << 8) - 1,
};

// Whether a line of a diff is about one of those parts, or about a printer (with its device mode) or a
// driver of that name.
bool IsAbout(const std::string& line, unsigned parts);
bool IsAboutPrinter(const std::string& line, const std::string& printer);
bool IsAboutDriver(const std::string& line, const std::string& driver);

// The lines that a removal of what the lines added shows ("+ x" becomes "- x").
std::vector<std::string> Removed(const std::vector<std::string>& added);

// What a removal takes away from what the installation (and a test's preparations) added to the machine;
// everything else must stay as it was.
struct Removal {
    unsigned parts = 0;
    std::vector<std::string> printers = {};  // with their device modes
    std::vector<std::string> drivers = {};
    bool defaultSwitched = false;               // from our printer to the first of another maker
    std::vector<std::string> alsoRemoved = {};  // lines holding one of these texts go as well
    std::vector<std::string> notRemoved = {};  // and lines holding one of these stay, whatever the above says
    std::vector<std::string> changed = {};     // further lines: what changed in what stays
};
inline constexpr char kDefaultSwitched[] = "~ default printer: VIV Udedu Duvurav -> First Other";

// The lines, sorted, of the diff from before the removal to after it, given the lines that the
// installation and the preparations added.
std::vector<std::string> ExpectedChanges(const std::vector<std::string>& added, const Removal& removal);
// The same lines of a diff, sorted, for comparing with them.
std::vector<std::string> Sorted(std::vector<std::string> lines);

}  // namespace uninstalltest

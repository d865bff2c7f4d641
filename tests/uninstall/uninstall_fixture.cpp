/*
 * Prepares a simulated machine for tests of the remover, runs the real programs on it and turns
 * their logs and the machine's state into lines a test can compare. A test takes a snapshot before
 * the installation, one before the removal and one after it. The first pair gives the added lines,
 * from which ExpectedChanges works out what the second pair should show. The matching goes by the
 * text of the diff and log lines, so a change to the wording of either must be carried over here.
 * Programs run as processes of their own and share state with the test through the machine folder.
 */
#include "tests/uninstall/uninstall_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/process_table.h"
#include "tests/support/run_program.h"

namespace uninstalltest {

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Whether the line's subject, after its "+ ", "- " or "~ ", begins with the text.
bool Follows(const std::string& line, const std::string& text) {
    // The size check comes first because compare throws when its start lies past the end of the
    // string. A line shorter than the text simply compares unequal.
    return line.size() > 2 && line.compare(2, text.size(), text) == 0;
}

}  // namespace

void UninstallTest::SetUp() {
    SimMachineTest::SetUp();
    AddTestDriver(u"Other Driver", u"other.gpd");
    AddTestPrinter(Utf16(kFirstOther), u"Other Driver");
    AddTestPrinter(Utf16(kSecondOther), u"Other Driver");
    // The default is the second printer, so a switch to the first one after a removal can't be
    // taken for a return to the earlier default.
    ASSERT_TRUE(plat::spooler().SetDefaultPrinterW(Utf16(kSecondOther).c_str()));

    const std::filesystem::path folder = HostPath(u"C:\\setup");
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(DORVO_DIST_FOLDER)) {
        // Without an overwrite option copy_file throws if the target exists, and it refuses
        // folders, so the dist folder must hold plain files only.
        std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
    }
    ASSERT_TRUE(HostExists(u"C:\\setup\\uninstall.exe"));
}

machinetool::Snapshot UninstallTest::Take() {
    machinetool::SnapshotOptions options;
    options.ignore = {"C:\\setup"};
    machinetool::Snapshot snapshot;
    std::string error;
    // EXPECT, since ASSERT can't be used in a function that returns a value. After a failure the
    // snapshot is returned as it is.
    EXPECT_TRUE(machinetool::TakeSnapshot(machine(), options, &snapshot, &error)) << error;
    return snapshot;
}

std::vector<std::string> UninstallTest::Diff(const machinetool::Snapshot& from,
                                             const machinetool::Snapshot& to, bool temporary) {
    machinetool::DiffOptions options;
    options.showTemporary = temporary;
    return machinetool::DiffSnapshots(from, to, options);
}

void UninstallTest::InstallAndConfigure() {
    // A failed ASSERT leaves this method only; the calling test goes on unless it checks for the
    // failure itself.
    ASSERT_EQ(RunOnMachine(u"C:\\setup\\setup.exe", {"-silent"}), 0);
    ASSERT_EQ(Dorvocfg({kColorPrinter, "image.fileformat=2"}), 0);
    ASSERT_EQ(Dorvocfg({kColorPrinter, "-setdefault"}), 0);
}

int UninstallTest::RunOnMachine(const std::u16string& program, const std::vector<std::string>& args,
                                const std::string& answers) {
    const std::string script = machineFolder() + "/answers.txt";
    if (!answers.empty()) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the program can read it.
        std::ofstream(script) << answers;
        setenv("DORVO_ANSWERS", script.c_str(), 1);
    }
    std::vector<std::string> all = {"run", Utf8(program)};
    all.insert(all.end(), args.begin(), args.end());
    const testsupport::RunResult result = testsupport::RunProgram(DORVO_MACHINE_TOOL, machineFolder(), all);
    // Cleared so that a later run without answers doesn't pick up this script.
    unsetenv("DORVO_ANSWERS");
    // A program that relaunched itself is not done when the one started ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!plat::sim::ListProcessEntries(machine()).empty()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "programs still run on the machine";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This was fixed before the wait, so it says nothing of how a relaunched program ended.
    // RunCopy starts the copy directly to get its code.
    return result.exitCode;
}

int UninstallTest::Tool(const std::vector<std::string>& args) {
    return testsupport::RunProgram(DORVO_MACHINE_TOOL, machineFolder(), args).exitCode;
}

// Unlike RunOnMachine, this and Tool return as soon as the started program ends, without waiting
// for the process table to empty.
int UninstallTest::Dorvocfg(const std::vector<std::string>& args) {
    return testsupport::RunProgram(DORVOCFG_PROGRAM, machineFolder(), args).exitCode;
}

std::u16string UninstallTest::TempFolder() {
    char16_t folder[260] = {};
    const uint32_t length = plat::files().GetTempPathW(260, folder);
    EXPECT_GT(length, 0u);
    return std::u16string(folder, length);
}

// Takes the program from C:\setup, so it doesn't need an installed one, yet names the installed
// path after EXE:. Overwriting lets a test call this more than once.
int UninstallTest::RunCopy(bool silent, const std::string& answers) {
    const std::u16string copy = TempFolder() + u"dor1.tmp";
    std::error_code error;
    std::filesystem::copy_file(HostPath(u"C:\\setup\\uninstall.exe"), HostPath(copy),
                               std::filesystem::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << error.message();
    std::vector<std::string> args = {"PID:", "0", "EXE:", Utf8(kUninstaller)};
    if (silent) {
        args.insert(args.begin(), "-silent");
    }
    return RunOnMachine(copy, args, answers);
}

std::vector<std::string> UninstallTest::Log(const char* name) const {
    std::string text;
    plat::sim::ReadHostFile(machineFolder() + "/" + name, &text);
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Empty lines are kept, but a newline at the end of the file adds no further line.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> UninstallTest::Messages() const {
    std::vector<std::string> shown;
    for (const std::string& line : Log("ui.log")) {
        const size_t box = line.find("] MessageBox ");
        const size_t dialog = line.find("] Dialog ");
        if (box != std::string::npos) {
            // 13 is the length of "] MessageBox ". A made-up line "[812] MessageBox [Setup]
            // Remove?  {YesNo} -> Yes (script)" leaves a rest with buttons at 15, arrow at 23 and
            // how at 31, which gives "[Setup] Remove? -> Yes". The arrow and the last bracket are
            // sought from the end, so that the same characters in the message text don't mislead.
            const std::string rest = line.substr(box + 13);
            const size_t buttons = rest.find("  {");
            const size_t arrow = rest.rfind("} -> ");
            const size_t how = rest.rfind(" (");
            if (buttons == std::string::npos || arrow == std::string::npos || how == std::string::npos) {
                ADD_FAILURE() << "a message box line of another form: " << line;
                continue;
            }
            shown.push_back(rest.substr(0, buttons) + " -> " + rest.substr(arrow + 5, how - arrow - 5));
        } else if (dialog != std::string::npos) {
            shown.push_back(line.substr(dialog + 2));
        }
    }
    return shown;
}

std::vector<std::string> UninstallTest::Traces() const {
    std::vector<std::string> texts;
    for (const std::string& line : Log("debug.log")) {
        const size_t close = line.find("] ");
        // Cutting at the first "] " keeps later brackets in the text. A line without one is kept
        // whole.
        texts.push_back(close == std::string::npos ? line : line.substr(close + 2));
    }
    return texts;
}

std::vector<std::string> UninstallTest::TracingProcesses(const std::string& text) const {
    std::vector<std::string> ids;
    for (const std::string& line : Log("debug.log")) {
        const size_t close = line.find("] ");
        if (close != std::string::npos && line.substr(close + 2) == text) {
            // For "[812] done", close is 4 and the three characters from 1 on are "812". Only a
            // text equal to the whole rest counts, and a process that wrote it twice is listed
            // twice.
            ids.push_back(line.substr(1, close - 1));
        }
    }
    return ids;
}

bool IsAbout(const std::string& line, unsigned parts) {
    // Static, so the expression is compiled once. The digits are required, which keeps dorvo.ini
    // and the libraries out of this part.
    static const std::regex kDescription(R"(w32x86\\3\\dorvo[0-9]+\.(gpd|bud) \()", std::regex::icase);
    // The parts are bits, and one matching part is enough; with parts 0 nothing matches. The final
    // backslash here leaves the folder's own line to kInstallFolder, which in turn compares the
    // whole line after its marker and so passes over the files.
    return ((parts & kProgramFiles) && Contains(line, "file C:\\Program Files\\dorvo40\\")) ||
           ((parts & kInstallFolder) && line.size() > 2 &&
            line.substr(2) == "folder C:\\Program Files\\dorvo40") ||
           ((parts & kDriverFiles) &&
            (Contains(line, "w32x86\\3\\dorvo.ini (") || Contains(line, "w32x86\\3\\dorvoui.dll (") ||
             Contains(line, "w32x86\\3\\dorvouni.dll ("))) ||
           ((parts & kDescriptions) && std::regex_search(line, kDescription)) ||
           ((parts & kRegistration) && Contains(line, "CurrentVersion\\Uninstall\\dorvo40")) ||
           ((parts & kMonitor) && Contains(line, " monitor dorvomon (")) ||
           ((parts & kMonitorFiles) &&
            (Contains(line, "system32\\dorvomon.dll (") || Contains(line, "system32\\dorvomonui.dll ("))) ||
           ((parts & kSettings) && Contains(line, "Application Data\\dorvo40"));
}

bool IsAboutPrinter(const std::string& line, const std::string& printer) {
    // The " (" or " for " after the name ends it: without them "VIV Udedu Duvurav" would also
    // match the lines of "VIV Udedu Duvurav(bw)".
    return Follows(line, "printer " + printer + " (") || Follows(line, "device mode of " + printer + " (") ||
           Follows(line, "device mode of " + printer + " for ");
}

bool IsAboutDriver(const std::string& line, const std::string& driver) {
    return Follows(line, "driver " + driver + " (");
}

std::vector<std::string> Removed(const std::vector<std::string>& added) {
    std::vector<std::string> removed;
    for (const std::string& line : added) {
        // True only when the line starts with "+ ". Lines with "- " or "~ " are dropped, as a
        // removal doesn't simply reverse them.
        if (line.rfind("+ ", 0) == 0) {
            removed.push_back("- " + line.substr(2));
        }
    }
    return removed;
}

std::vector<std::string> ExpectedChanges(const std::vector<std::string>& added, const Removal& removal) {
    auto holdsAny = [](const std::string& line, const std::vector<std::string>& texts) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& text) { return line.find(text) != std::string::npos; });
    };
    std::vector<std::string> going;
    for (const std::string& line : added) {
        const bool goes =
            IsAbout(line, removal.parts) || holdsAny(line, removal.alsoRemoved) ||
            std::any_of(removal.printers.begin(), removal.printers.end(),
                        [&](const std::string& printer) { return IsAboutPrinter(line, printer); }) ||
            std::any_of(removal.drivers.begin(), removal.drivers.end(),
                        [&](const std::string& driver) { return IsAboutDriver(line, driver); });
        // notRemoved is tested last and wins over every reason to go. A line that matches for
        // several reasons is still added once.
        if (goes && !holdsAny(line, removal.notRemoved)) {
            going.push_back(line);
        }
    }
    std::vector<std::string> expected = Removed(going);
    if (removal.defaultSwitched) {
        // Added after Removed has run, because that would drop a "~" line; the same holds for the
        // lines in changed.
        expected.push_back(kDefaultSwitched);
    }
    expected.insert(expected.end(), removal.changed.begin(), removal.changed.end());
    return Sorted(expected);
}

// Takes a copy, so the caller's list keeps its order. Duplicates stay, and a line reported twice
// therefore shows up in a comparison.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace uninstalltest

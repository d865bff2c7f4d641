// The fault sweep. Each flow (a silent setup, the remover's confirmed run from its temporary copy, the
// remover's first instance, dorvocfg changing a key and showing) runs once with no fault to count the
// calls that can fail, N. Then, for k = 1..N, it runs on a fresh copy of the same prepared machine with
// call k failing (sweep-run), and the test checks:
//   - the run ended by itself (no crash, no sanitizer report, no hang);
//   - its outcome is one the program may have there: its exit code with the messages that go with it,
//     and "done" only when the machine is as a clean run leaves it;
//   - nothing is half-written: every file of drive C: is as before, as a clean run leaves it, or, for an
//     INI file written key by key, whole lines each holding a value from one of the two; the registry and
//     the spooler's state still read;
//   - the same flow run again without a fault succeeds and leaves the machine as a clean run does.
// The flows are split into parts (k modulo the parts) that ctest runs side by side.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/machine.h"
#include "platform/sim/process_table.h"
#include "tests/support/run_program.h"
#include "tools/machine/machine_snapshot.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr char kColor[] = "VIV Udedu Duvurav";
constexpr char kBw[] = "VIV Udedu Duvurav(bw)";
constexpr char kSetupFailed[] =
    "[Setup] Setup for Ombra Image Printer failed, you may need to try the setup again!";
constexpr char kQuestion[] = "[Uninstall] Are you sure you want to remove Ombra Image Printer?";
constexpr char kUninstalled[] = "[Uninstall] Ombra Image Printer has been successfully uninstalled";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "\n    " + line;
    }
    return text;
}

std::optional<std::string> ReadBytes(const fs::path& path) {
    std::string bytes;
    if (!fs::is_regular_file(path) || !plat::sim::ReadHostFile(path.string(), &bytes)) {
        return std::nullopt;
    }
    return bytes;
}

// Whether a path (a Windows path, or one relative to drive_c/) lies in a temporary folder.
bool IsTemporary(const std::string& path) {
    std::string lower = path;
    for (char& c : lower) {
        c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return Contains(lower, "local settings/temp/") || Contains(lower, "windows/temp/") ||
           Contains(lower, "winnt/temp/");
}

// What sweep-run wrote about its run.
struct Report {
    uint64_t calls = 0;
    std::string failed;  // the call that failed
    Lines boxes;         // "[caption] text"
};

Report ReadReport(const std::string& file) {
    Report report;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("calls ", 0) == 0) {
            report.calls = std::stoull(line.substr(6));
        } else if (line.rfind("failed ", 0) == 0) {
            report.failed = line.substr(7);
        } else if (line.rfind("box ", 0) == 0) {
            report.boxes.push_back(line.substr(4));
        }
    }
    return report;
}

// A run of one flow on one machine.
struct FlowRun {
    int exitCode = -1;
    std::string output;  // standard output, and standard error when the run went wrong
    Report report;
    std::string problem;  // a crash, a sanitizer report, a hang; empty when the run ended by itself
};

class Machine {
  public:
    explicit Machine(std::string folder) : folder_(std::move(folder)) {}
    const std::string& folder() const { return folder_; }
    std::string Host(const std::string& windowsRelative) const {
        return folder_ + "/drive_c/" + windowsRelative;
    }

    // The machine as its programs see it; a reason instead when it cannot be read (a registry or a spooler
    // state that does not parse).
    bool Take(machinetool::Snapshot* snapshot, std::string* error) const {
        std::unique_ptr<plat::sim::Machine> machine = plat::sim::Machine::Open(folder_, error);
        if (machine == nullptr) {
            return false;
        }
        if (!machinetool::TakeSnapshot(*machine, machinetool::SnapshotOptions(), snapshot, error)) {
            return false;
        }
        // The setup folder and the temporary folders are left out here, by a plain look at each path:
        // the diff's own patterns would take longer than the runs themselves.
        std::vector<machinetool::SnapshotItem>& items = snapshot->items;
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [](const machinetool::SnapshotItem& item) {
                                       return item.path.rfind("C:\\setup", 0) == 0 || IsTemporary(item.path);
                                   }),
                    items.end());
        return true;
    }

    // What changed from one snapshot to another (both taken by Take).
    static Lines Diff(const machinetool::Snapshot& from, const machinetool::Snapshot& to) {
        machinetool::DiffOptions options;
        options.showTemporary = true;  // left out by Take already
        return machinetool::DiffSnapshots(from, to, options);
    }

    // Waits until no program runs on the machine (a first instance leaves its copy running).
    bool WaitForPrograms() const {
        std::string error;
        std::unique_ptr<plat::sim::Machine> machine = plat::sim::Machine::Open(folder_, &error);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (machine != nullptr && !plat::sim::ListProcessEntries(*machine).empty()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return machine != nullptr;
    }

    FlowRun Sweep(const std::string& flow, uint64_t failAt, const Lines& args) const {
        const std::string reportFile = folder_ + ".report";
        Lines all = {flow, std::to_string(failAt), reportFile};
        all.insert(all.end(), args.begin(), args.end());
        testsupport::RunOptions options;
        options.withErrors = true;
        options.timeoutSeconds = 30;
        const testsupport::RunResult result =
            testsupport::RunProgram(SWEEP_RUN_PROGRAM, folder_, all, options);
        FlowRun run;
        run.exitCode = result.exitCode;
        run.output = result.output;
        run.report = ReadReport(reportFile);
        std::remove(reportFile.c_str());
        if (Contains(result.output, "Sanitizer") || Contains(result.output, "runtime error:")) {
            run.problem = "a sanitizer report";
        } else if (result.exitCode < 0) {
            run.problem = "no normal end (a crash or a hang)";
        } else if (result.exitCode >= 64) {
            run.problem = "sweep-run could not run the flow";
        } else if (flow == "relaunch" && !WaitForPrograms()) {
            run.problem = "the copy did not end";
        }
        return run;
    }

  private:
    std::string folder_;
};

// Copies a machine folder. The few large files (the real remover, which the first instance copies and
// starts) are linked instead: the flows read and delete them but never write them.
void CopyMachine(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else if (entry.is_regular_file() && entry.file_size() > (4u << 20)) {
            fs::create_hard_link(entry.path(), target);
        } else {
            fs::copy(entry.path(), target);
        }
    }
}

// An INI file as its lines; false when a line is none of a section, a key and value, a comment or a blank
// (a torn line), or when the text ends in the middle of a line.
bool ParseIni(const std::string& bytes, std::map<std::string, std::string>* values) {
    std::u16string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2 != 0) {
            return false;
        }
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        }
    } else {
        text = plat::sim::FromAnsi(bytes);
    }
    if (!text.empty() && text.back() != u'\n') {
        return false;
    }
    std::istringstream in(plat::sim::ToUtf8(text));
    std::string section;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']') {
                return false;
            }
            section = line;
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos || section.empty()) {
            return false;
        }
        // The store reads a folder with its final backslash: "C:\out" and "C:\out\" are one value.
        std::string value = line.substr(equals + 1);
        if (!value.empty() && value.back() == '\\') {
            value.pop_back();
        }
        (*values)[section + line.substr(0, equals)] = value;
    }
    return true;
}

// Whether two INI files hold the same values (see ParseIni).
bool SameIniValues(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    std::map<std::string, std::string> first, second;
    return a && b && ParseIni(*a, &first) && ParseIni(*b, &second) && first == second;
}

// The lines of a diff between two machines without those of INI files that changed in their text but
// hold the same values on both.
Lines WithoutSameIniValues(const Lines& lines, const std::string& one, const std::string& other) {
    static const std::regex kChangedIni(R"(^~ file C:\\(.*\.ini): )", std::regex::icase);
    Lines kept;
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_search(line, match, kChangedIni)) {
            std::string relative = match[1];
            std::replace(relative.begin(), relative.end(), '\\', '/');
            if (SameIniValues(ReadBytes(fs::path(one) / "drive_c" / relative),
                              ReadBytes(fs::path(other) / "drive_c" / relative))) {
                continue;
            }
        }
        kept.push_back(line);
    }
    return kept;
}

// The contents of the files of a drive by their names (in lower case), wherever they lie.
using Contents = std::multimap<std::string, std::string>;

std::string LowerName(const fs::path& path) {
    std::string name = path.filename().string();
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

// The files of a machine's drive C: by their paths relative to drive_c/ (the large programs left out).
using Drive = std::map<std::string, std::string>;

Drive ReadDrive(const std::string& machine) {
    Drive files;
    const fs::path drive = fs::path(machine) / "drive_c";
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(drive)) {
        if (entry.is_regular_file() && entry.file_size() < (1u << 20)) {
            files.emplace(fs::relative(entry.path(), drive).string(), ReadBytes(entry.path()).value_or(""));
        }
    }
    return files;
}

// What the faulty runs are held against: the prepared machine and the one a clean run leaves, read once
// (but for the large programs, read when asked for).
struct Reference {
    Reference(const std::string& beforeFolder, const std::string& cleanFolder)
        : beforeFolder(beforeFolder),
          cleanFolder(cleanFolder),
          before(ReadDrive(beforeFolder)),
          clean(ReadDrive(cleanFolder)) {
        for (const Drive* drive : {&this->before, &this->clean}) {
            for (const auto& [relative, bytes] : *drive) {
                known.emplace(LowerName(relative), bytes);
            }
        }
    }
    static std::optional<std::string> FileOf(const Drive& drive, const std::string& folder,
                                             const std::string& relative) {
        const auto found = drive.find(relative);
        return found != drive.end() ? std::optional<std::string>(found->second)
                                    : ReadBytes(fs::path(folder) / "drive_c" / relative);
    }
    std::optional<std::string> Before(const std::string& relative) const {
        return FileOf(before, beforeFolder, relative);
    }
    std::optional<std::string> Clean(const std::string& relative) const {
        return FileOf(clean, cleanFolder, relative);
    }

    std::string beforeFolder;
    std::string cleanFolder;
    Drive before;
    Drive clean;
    Contents known;
};

// What is wrong with a file that a faulty run left, given the file as it was before and as a clean run
// leaves it, and the files of both machines by name; empty when nothing is. A file that neither machine
// has at that place may be a whole copy of one they have elsewhere (a file placed for the spooler to copy,
// which the clean-up after a failure did not reach).
std::string JudgeFile(const std::string& name, const std::string& after,
                      const std::optional<std::string>& before, const std::optional<std::string>& clean,
                      const Contents& known, bool otherInput) {
    if (after == before || after == clean) {
        return "";
    }
    const bool ini =
        name.size() > 4 && plat::sim::EqualNoCase(plat::sim::FromUtf8(name.substr(name.size() - 4)), u".ini");
    std::map<std::string, std::string> values;
    if (otherInput) {
        return !ini || ParseIni(after, &values)
                   ? ""
                   : "a torn INI file (" + std::to_string(after.size()) + " bytes)";
    }
    if (!before && !clean) {
        const auto [first, last] = known.equal_range(LowerName(name));
        for (auto it = first; it != last; ++it) {
            if (it->second == after) {
                return "";
            }
        }
    }
    if (!ini) {
        return "neither as before nor as a clean run leaves it (" + std::to_string(after.size()) + " bytes)";
    }
    std::map<std::string, std::string> beforeValues, cleanValues;
    if (!ParseIni(after, &values)) {
        return "a torn INI file (" + std::to_string(after.size()) + " bytes)";
    }
    if (before) {
        ParseIni(*before, &beforeValues);
    }
    if (clean) {
        ParseIni(*clean, &cleanValues);
    }
    for (const auto& [key, value] : values) {
        const auto was = beforeValues.find(key);
        const auto will = cleanValues.find(key);
        if ((was == beforeValues.end() || was->second != value) &&
            (will == cleanValues.end() || will->second != value)) {
            return "holds " + key + "=" + value + ", a value neither before nor after a clean run";
        }
    }
    return "";
}

// Every file of drive C: that the faulty run left in a state of its own. With otherInput (the run read
// other input, see Flow), only INI files are looked at, for torn lines.
Lines HalfWritten(const std::string& after, const Reference& reference, bool otherInput) {
    Lines wrong;
    const fs::path drive = fs::path(after) / "drive_c";
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(drive)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const std::string relative = fs::relative(entry.path(), drive).string();
        if (IsTemporary(relative)) {
            continue;
        }
        const std::optional<std::string> bytes = ReadBytes(entry.path());
        const std::string problem = JudgeFile(relative, bytes.value_or(""), reference.Before(relative),
                                              reference.Clean(relative), reference.known, otherInput);
        if (!problem.empty()) {
            wrong.push_back("C:/" + relative + ": " + problem);
        }
    }
    return wrong;
}

// What one faulty run shows and changed, for judging its outcome.
struct Outcome {
    const FlowRun& run;
    Lines sinceBefore;   // the diff from the prepared machine
    Lines fromClean;     // the diff from the machine as a clean run leaves it
    Lines cleanChanges;  // the diff that a clean run makes

    bool Showed(const std::string& box) const {
        return std::find(run.report.boxes.begin(), run.report.boxes.end(), box) != run.report.boxes.end();
    }
    bool ShowedError() const {
        for (const std::string& box : run.report.boxes) {
            if (box.rfind("[Error] ", 0) == 0 || box.rfind("[Setup cancelled] ", 0) == 0 ||
                box == kSetupFailed) {
                return true;
            }
        }
        return false;
    }
    // The run could not make its main window, post it the start message or take that message from the
    // loop: nothing shown, nothing done.
    bool NoWindow() const {
        return (run.report.failed == "CreateWindowExW" || run.report.failed == "RegisterClassExW" ||
                run.report.failed == "PostMessageW" || run.report.failed == "GetMessageW") &&
               run.report.boxes.empty() && sinceBefore.empty();
    }
};

// One flow of the sweep: how to run it, on which prepared machine, and which outcomes it may have.
struct Flow {
    std::string name;
    std::string runner;  // the FLOW of sweep-run
    Lines args;
    std::string base;  // the prepared machine: "fresh", "installed" or "installed-real"
    // Empty when the outcome is one the program may have, else what is wrong with it.
    std::function<std::string(const Outcome&)> judge;
    // Whether a fault-free run again must succeed after this outcome (not after a first instance that did
    // start its copy: the copy removed the program the first instance is).
    std::function<bool(const FlowRun&)> rerun = [](const FlowRun&) { return true; };
    // Whether a failure of this call gives the program other input rather than an error: a profile
    // function that cannot read setup.ini gives the default, as on Windows, and setup then installs what
    // that other setup.ini names (another printer numbering, which a rerun keeps). Such points are judged
    // by the exit code and the messages, the files and a rerun that succeeds, but not by the comparisons
    // with a clean run.
    bool (*otherInput)(const std::string& call) = [](const std::string&) { return false; };
};

bool ReadsSetupIni(const std::string& call) {
    return call.rfind("GetPrivateProfile", 0) == 0;
}

// Whether a line of a diff is a file at the top of the driver folder: a copy that setup placed there for
// the spooler, which the clean-up at the end deletes without telling whether it could.
bool IsDriverFolderCopy(const std::string& line) {
    static const std::string kTop = "+ file C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\";
    return line.rfind(kTop, 0) == 0 && line.find('\\', kTop.size()) == std::string::npos;
}

std::string JudgeSetup(const Outcome& o) {
    switch (o.run.exitCode) {
        case 0:
            if (!std::all_of(o.fromClean.begin(), o.fromClean.end(), IsDriverFolderCopy)) {
                return "exit code 0, but the machine is not as a clean run leaves it:" + Joined(o.fromClean);
            }
            return o.run.report.boxes.empty() ? "" : "a message in a silent run that succeeded";
        case 1:
            return o.ShowedError() || o.NoWindow() ? "" : "exit code 1 without a failure message";
        case 2:
            return std::any_of(o.run.report.boxes.begin(), o.run.report.boxes.end(),
                               [](const std::string& box) {
                                   return Contains(box, "] No printer specified to install");
                               })
                       ? ""
                       : "exit code 2 without its message";
        default:
            return "exit code " + std::to_string(o.run.exitCode);
    }
}

// Whether a line of a diff is about what the removal deletes without telling whether it could: the
// settings folders and the generated printer descriptions; and the port monitor with its files when
// its deletion was refused (it then stays registered, and the removal counts as done).
bool IsLeftSilently(const std::string& line, const std::string& failed) {
    static const std::regex kDescription(
        R"(^\+ file C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\dorvo[0-9]+\.(gpd|bud) )");
    return Contains(line, "\\Application Data\\dorvo40") || std::regex_search(line, kDescription) ||
           (failed == "DeleteMonitorW" &&
            (Contains(line, " monitor dorvomon (") || Contains(line, "system32\\dorvomon")));
}

std::string JudgeRemoval(const Outcome& o) {
    switch (o.run.exitCode) {
        case 0:
            if (o.sinceBefore.empty() && !o.Showed(kUninstalled)) {
                return o.Showed(kQuestion) ? "" : "nothing removed without the question";  // not answered Yes
            }
            if (!std::all_of(o.fromClean.begin(), o.fromClean.end(), [&](const std::string& line) {
                    return IsLeftSilently(line, o.run.report.failed);
                })) {
                return "exit code 0, but the machine is not as a clean run leaves it:" + Joined(o.fromClean);
            }
            return o.Showed(kUninstalled) ? "" : "removed without the success message";
        case 1:
            if (o.Showed(kUninstalled)) {
                return "the success message with exit code 1";
            }
            // The printers that cannot be listed or told ours or not, or a printer of ours that cannot be
            // opened for its deletion, and port monitors that cannot be listed, end the removal without a
            // message.
            for (const char* silent : {"OpenPrinterW", "GetPrinterDriverW", "EnumPrintersW",
                                       "EnumPrinterDriversW", "EnumMonitorsW"}) {
                if (o.run.report.failed == silent) {
                    return "";
                }
            }
            return o.ShowedError() || o.NoWindow() ? "" : "exit code 1 without a failure message";
        default:
            return "exit code " + std::to_string(o.run.exitCode);
    }
}

std::string JudgeRelaunch(const Outcome& o) {
    switch (o.run.exitCode) {
        case 0:  // the copy started, and it ran without a fault
            return o.fromClean.empty()
                       ? ""
                       : "the copy started, but the machine is not as a clean run leaves it:" +
                             Joined(o.fromClean);
        case 1:
            if (!o.run.report.boxes.empty()) {
                return "a message from the first instance: " + o.run.report.boxes.front();
            }
            return o.sinceBefore.empty() ? ""
                                         : "exit code 1, but the machine changed:" + Joined(o.sinceBefore);
        default:
            return "exit code " + std::to_string(o.run.exitCode);
    }
}

// Whether a line of a diff is about what dorvocfg does without telling whether it could: remember the
// printer as the one named last, make the output folder ready.
bool IsDoneSilently(const std::string& line) {
    return Contains(line, "\\dorvocfg.ini") || line == "- folder C:\\out";
}

std::string JudgeChange(const Outcome& o) {
    const std::string& out = o.run.output;
    if (o.run.exitCode == 0) {
        if (out != "Succeed: key=image.qfactor, value=50\n") {
            return "exit code 0 with the output " + out;
        }
        return std::all_of(o.fromClean.begin(), o.fromClean.end(), IsDoneSilently)
                   ? ""
                   : "succeeded, but the machine is not as a clean run leaves it:" + Joined(o.fromClean);
    }
    if (o.run.exitCode != 1) {
        return "exit code " + std::to_string(o.run.exitCode);
    }
    const std::string notStored = std::string("Settings of ") + kColor + " were not all stored: writing ";
    const std::string cannot = std::string("Settings of ") + kColor + " cannot be stored: ";
    if (out == "Printer name invalid\n" ||
        (out.rfind(notStored, 0) == 0 && Contains(out, " failed with error ")) || out.rfind(cannot, 0) == 0) {
        return "";
    }
    return "exit code 1 with the output " + out;
}

std::string JudgeShow(const Outcome& o) {
    if (o.run.exitCode != 1) {
        return "exit code " + std::to_string(o.run.exitCode);
    }
    // A clean -show changes the machine too: it remembers the printer as the one named last, the spooler
    // makes the user's own device mode when it is first read, the output folder is made ready. A faulty
    // one may do less of that, nothing else.
    Lines more;
    for (const std::string& line : o.sinceBefore) {
        if (std::find(o.cleanChanges.begin(), o.cleanChanges.end(), line) == o.cleanChanges.end()) {
            more.push_back(line);
        }
    }
    return more.empty() ? "" : "showing changed what a clean -show does not:" + Joined(more);
}

const std::vector<Flow>& Flows() {
    static const std::vector<Flow> flows = {
        {"silent setup",
         "setup",
         {},
         "fresh",
         JudgeSetup,
         [](const FlowRun&) { return true; },
         ReadsSetupIni},
        {"confirmed uninstall (the copy)", "uninstall", {}, "installed", JudgeRemoval},
        {"uninstall's first instance",
         "relaunch",
         {},
         "installed-real",
         JudgeRelaunch,
         [](const FlowRun& run) { return run.exitCode != 0; }},
        {"dorvocfg change", "cfg", {kColor, "image.qfactor=50"}, "installed", JudgeChange},
        {"dorvocfg -show", "cfg", {kColor, "-show"}, "installed", JudgeShow},
    };
    return flows;
}

// The prepared machines, made once per test process in a folder of its own.
class Bases {
  public:
    static Bases& Get() {
        static Bases bases;
        return bases;
    }
    const std::string& work() const { return work_; }
    std::string Folder(const std::string& base) const { return work_ + "/" + base; }

  private:
    Bases() : work_(std::string(SWEEP_WORK_FOLDER) + "/" + std::to_string(getpid())) {
        fs::remove_all(work_);
        fs::create_directories(work_);
        MakeFresh(Folder("fresh"));
        MakeInstalled(Folder("fresh"), Folder("installed"));
        // The first instance copies the remover that it is and starts it.
        CopyMachine(Folder("installed"), Folder("installed-real"));
        const fs::path installed = Folder("installed-real") + "/drive_c/Program Files/dorvo40/uninstall.exe";
        fs::remove(installed);
        fs::create_hard_link(fs::path(DORVO_DIST_FOLDER) / "uninstall.exe", installed);
    }
    ~Bases() {
        if (std::getenv("DORVO_SWEEP_KEEP") == nullptr) {
            fs::remove_all(work_);
        }
    }

    // A new machine with two printers of another maker (the second the default) and the build's setup
    // folder on C:\setup, its programs stand-ins: the flows run in sweep-run.
    static void MakeFresh(const std::string& folder) {
        std::string error;
        std::unique_ptr<plat::sim::Machine> machine = plat::sim::Machine::Open(folder, &error);
        ASSERT_NE(machine, nullptr) << error;
        const fs::path setup = fs::path(folder) / "drive_c" / "setup";
        fs::create_directories(setup);
        for (const fs::directory_entry& entry : fs::directory_iterator(DORVO_DIST_FOLDER)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".exe") {
                std::ofstream(setup / name)
                    << "stand-in of " << name << ", which the sweep runs in sweep-run\n";
            } else {
                fs::copy_file(entry.path(), setup / name);
            }
        }
        for (const Lines& args : {Lines{"add-printer", "First Other", "Other Driver", "other.gpd"},
                                  Lines{"add-printer", "Second Other", "Other Driver", "other.gpd"}}) {
            ASSERT_EQ(testsupport::RunProgram(DORVO_MACHINE_TOOL, folder, args).exitCode, 0);
        }
        ASSERT_TRUE(machine->platform().spooler->SetDefaultPrinterW(u"Second Other"));
    }

    // The fresh machine installed (settings shared by all users) and configured: a few settings changed,
    // a folder in the history, our color printer the default.
    static void MakeInstalled(const std::string& fresh, const std::string& folder) {
        CopyMachine(fresh, folder);
        const Machine machine(folder);
        {
            std::string error;
            std::unique_ptr<plat::sim::Machine> opened = plat::sim::Machine::Open(folder, &error);
            ASSERT_NE(opened, nullptr) << error;
            ASSERT_TRUE(opened->platform().profile->WritePrivateProfileStringW(u"setup", u"allusers", u"1",
                                                                               u"C:\\setup\\setup.ini"));
        }
        const FlowRun setup = machine.Sweep("setup", 0, {});
        ASSERT_EQ(setup.exitCode, 0) << setup.output;
        for (const Lines& args : {Lines{kColor, "image.fileformat=2"}, Lines{kColor, "image.qfactor=80"},
                                  Lines{kColor, "save.folder=C:\\out"}, Lines{kBw, "save.basefilename=scan"},
                                  Lines{kColor, "-setdefault"}}) {
            const FlowRun run = machine.Sweep("cfg", 0, args);
            ASSERT_EQ(run.exitCode, 0) << run.output;
        }
    }

    std::string work_;
};

struct Part {
    size_t flow;
    uint64_t part;
    uint64_t parts;
};

void PrintTo(const Part& part, std::ostream* out) {
    *out << "flow " << part.flow << ", part " << part.part + 1 << " of " << part.parts;
}

class FaultSweep : public ::testing::TestWithParam<Part> {};

// The machine after one run of the flow from its prepared machine; that run's result.
FlowRun RunOn(const Flow& flow, const std::string& folder, uint64_t failAt) {
    CopyMachine(Bases::Get().Folder(flow.base), folder);
    return Machine(folder).Sweep(flow.runner, failAt, flow.args);
}

TEST_P(FaultSweep, EveryFailurePointEndsAsAllowedAndARerunCleansUp) {
    const Flow& flow = Flows()[GetParam().flow];
    const Bases& bases = Bases::Get();
    ASSERT_FALSE(HasFatalFailure());
    const std::string base = bases.Folder(flow.base);
    const std::string clean = bases.work() + "/clean";
    const FlowRun cleanRun = RunOn(flow, clean, 0);
    ASSERT_TRUE(cleanRun.problem.empty()) << cleanRun.problem << "\n" << cleanRun.output;
    const uint64_t points = cleanRun.report.calls;
    ASSERT_GT(points, 0u);
    machinetool::Snapshot before;
    machinetool::Snapshot cleanState;
    std::string error;
    ASSERT_TRUE(Machine(base).Take(&before, &error)) << error;
    ASSERT_TRUE(Machine(clean).Take(&cleanState, &error)) << error;
    const Lines cleanChanges = Machine::Diff(before, cleanState);
    const Reference reference(base, clean);

    const std::string folder = bases.work() + "/run";
    uint64_t swept = 0;
    // DORVO_SWEEP_K=k1,k2,... sweeps only those failure points (of every part), to look at them again.
    std::vector<uint64_t> only;
    if (const char* chosen = std::getenv("DORVO_SWEEP_K")) {
        std::istringstream list(chosen);
        for (std::string k; std::getline(list, k, ',');) {
            only.push_back(std::stoull(k));
        }
    }
    for (uint64_t k = 1 + GetParam().part; k <= points; k += GetParam().parts) {
        if (!only.empty() && std::find(only.begin(), only.end(), k) == only.end()) {
            continue;
        }
        ++swept;
        const FlowRun run = RunOn(flow, folder, k);
        const std::string at = flow.name + ", call " + std::to_string(k) + " of " + std::to_string(points) +
                               " failing (" + run.report.failed + "): ";
        if (!run.problem.empty()) {
            ADD_FAILURE() << at << run.problem << "\n" << run.output;
            continue;
        }
        machinetool::Snapshot after;
        if (!Machine(folder).Take(&after, &error)) {
            ADD_FAILURE() << at << "the machine cannot be read afterwards: " << error;
            continue;
        }
        const bool otherInput = flow.otherInput(run.report.failed);
        const Outcome outcome{
            run, Machine::Diff(before, after),
            otherInput ? Lines{} : WithoutSameIniValues(Machine::Diff(cleanState, after), clean, folder),
            cleanChanges};
        const std::string wrong = flow.judge(outcome);
        EXPECT_EQ(wrong, "") << at << "exit code " << run.exitCode
                             << ", messages:" << Joined(run.report.boxes) << "\noutput: " << run.output;
        const Lines half = HalfWritten(folder, reference, otherInput);
        EXPECT_TRUE(half.empty()) << at << "files left half-written:" << Joined(half);

        if (!flow.rerun(run)) {
            continue;
        }
        // A removal that could not start the spooler again says so; the user starts it, as a remover
        // that finds the spooler stopped cannot even find the driver folder.
        if (std::any_of(run.report.boxes.begin(), run.report.boxes.end(), [](const std::string& box) {
                return Contains(box, "Unable to start the printer spool service");
            })) {
            EXPECT_EQ(testsupport::RunProgram(DORVO_MACHINE_TOOL, folder, {"spooler", "start"}).exitCode, 0);
        }
        const FlowRun again = Machine(folder).Sweep(flow.runner, 0, flow.args);
        if (!again.problem.empty()) {
            ADD_FAILURE() << at << "the run after it: " << again.problem << "\n" << again.output;
            continue;
        }
        EXPECT_EQ(again.exitCode, cleanRun.exitCode)
            << at << "the run after it failed:" << Joined(again.report.boxes) << "\n"
            << again.output;
        EXPECT_EQ(again.output, cleanRun.output) << at << "the run after it";
        machinetool::Snapshot rerun;
        ASSERT_TRUE(Machine(folder).Take(&rerun, &error)) << at << error;
        const Lines left = WithoutSameIniValues(Machine::Diff(cleanState, rerun), clean, folder);
        EXPECT_TRUE(left.empty() || otherInput)
            << at << "after the run after it, the machine is not as a clean run leaves it:" << Joined(left);
    }
    if (std::getenv("DORVO_SWEEP_KEEP") == nullptr) {
        fs::remove_all(folder);
    }
    std::printf("fault sweep of the %s: %llu failure points; this part (k = %llu modulo %llu) swept %llu\n",
                flow.name.c_str(), static_cast<unsigned long long>(points),
                static_cast<unsigned long long>(GetParam().part + 1),
                static_cast<unsigned long long>(GetParam().parts), static_cast<unsigned long long>(swept));
}

// The parts of each flow: enough that a long flow runs side by side on a few cores.
std::vector<Part> AllParts() {
    const std::map<std::string, uint64_t> partsOf = {{"setup", 4}, {"uninstall", 6}};
    std::vector<Part> all;
    for (size_t flow = 0; flow < Flows().size(); ++flow) {
        const auto found = partsOf.find(Flows()[flow].runner);
        const uint64_t parts = found == partsOf.end() ? 1 : found->second;
        for (uint64_t part = 0; part < parts; ++part) {
            all.push_back({flow, part, parts});
        }
    }
    return all;
}

std::string PartName(const ::testing::TestParamInfo<Part>& info) {
    std::string name;
    for (char c : Flows()[info.param.flow].name) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name + "_" + std::to_string(info.param.part + 1) + "of" + std::to_string(info.param.parts);
}

INSTANTIATE_TEST_SUITE_P(Flows, FaultSweep, ::testing::ValuesIn(AllParts()), PartName);

}  // namespace

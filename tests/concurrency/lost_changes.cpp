// Counts how often concurrent dorvocfg runs lose a change: many groups of runs, each run changing another
// key of one printer's settings, are started at once on a fresh simulated machine (see together.h);
// afterwards `dorvocfg -show` tells which of the values written are there. The settings store lets the
// last writer of a file win, so a run can put back the old value of a key that another run changed
// meanwhile; this program measures how often that happens. It asserts nothing.
//
//   measure-lost-changes DORVOCFG DORVO-MACHINE WORK-FOLDER [ROUNDS]
//
// prints one line per kind of group and ends with 0, or with 1 when a run failed or the machine could not
// be made, 2 on wrong use. Only changes that their run reported as done ("Succeed") count; a run that
// said its change was not stored is counted apart.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/concurrency/together.h"

namespace {

using concurrency::Command;

constexpr char kPrinter[] = "Measured";

struct Key {
    const char* keyword;
    bool text;  // a text value, else a number
};

struct Group {
    const char* title;
    std::vector<Key> keys;  // one run each, all at once
    bool together = true;   // else one after the other: the yardstick, where nothing may be lost
};

// The value a run writes for key i in round r: new in every round.
std::string ValueOf(const Key& key, size_t i, int round) {
    if (key.text) {
        return "r" + std::to_string(round) + "k" + std::to_string(i);
    }
    return std::to_string((round % 40) + 2 * static_cast<int>(i) + 1);
}

// The keyword=value lines of -show.
std::map<std::string, std::string> Shown(const std::string& output) {
    std::map<std::string, std::string> values;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) {
            end = output.size();
        }
        const std::string line = output.substr(at, end - at);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        at = end + 1;
    }
    return values;
}

bool Check(const concurrency::Together& together, const std::vector<Command>& commands) {
    if (!together.error.empty()) {
        std::fprintf(stderr, "cannot start the runs: %s\n", together.error.c_str());
        return false;
    }
    for (size_t i = 0; i < commands.size(); ++i) {
        const concurrency::Outcome& outcome = together.outcomes[i];
        if (outcome.hung || outcome.exitCode < 0 || outcome.exitCode > 1) {
            std::fprintf(stderr, "%s ended with %d:\n%s\n", concurrency::Describe(commands[i]).c_str(),
                         outcome.exitCode, outcome.output.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: measure-lost-changes DORVOCFG DORVO-MACHINE WORK-FOLDER [ROUNDS]\n");
        return 2;
    }
    const std::string dorvocfg = argv[1];
    const std::string tool = argv[2];
    const std::string work = argv[3];
    const int rounds = argc == 5 ? std::atoi(argv[4]) : 200;
    if (rounds <= 0) {
        std::fprintf(stderr, "ROUNDS must be a positive number\n");
        return 2;
    }
    const std::string machine = work + "/machine-" + std::to_string(getpid());
    std::filesystem::remove_all(machine);
    std::filesystem::create_directories(work);

    auto runAlone = [&](const Command& command) {
        const concurrency::Together together = concurrency::RunTogether(machine, {command}, work);
        return Check(together, {command}) ? together.outcomes[0].output : std::string("\x01");
    };
    if (runAlone(Command{tool, {"add-printer", kPrinter, "dorvo measured", "dorvo1.gpd"}, {}}) == "\x01" ||
        runAlone(Command{dorvocfg, {kPrinter, "image.qfactor=1"}, {}}) == "\x01") {
        return 1;
    }

    const std::vector<Group> groups = {
        {"2 runs one after the other, 2 keys of one file (image.ini)",
         {{"image.qfactor", false}, {"image.color2bwthreshold", false}},
         false},
        {"2 runs at once, 2 keys of one file (image.ini)",
         {{"image.qfactor", false}, {"image.color2bwthreshold", false}}},
        {"4 runs at once, 4 keys of one file (image.ini)",
         {{"image.qfactor", false},
          {"image.color2bwthreshold", false},
          {"tiff-fax.software", true},
          {"tiff-fax.pagenumber", false}}},
        {"2 runs at once, keys of 2 files (image.ini, app.ini)",
         {{"image.qfactor", false}, {"app.parameters", true}}},
        {"4 runs at once, keys of 4 files (image.ini, app.ini, text.ini, general.ini)",
         {{"image.qfactor", false},
          {"app.parameters", true},
          {"text.formfeed", false},
          {"general.sentinel", false}}},
    };
    std::printf("%d rounds of each group, with %s\n", rounds, dorvocfg.c_str());
    for (const Group& group : groups) {
        int changes = 0;
        int lost = 0;
        int roundsWithLoss = 0;
        int refused = 0;  // runs that said their change was not stored: no change to lose
        for (int round = 1; round <= rounds; ++round) {
            std::vector<Command> commands;
            for (size_t i = 0; i < group.keys.size(); ++i) {
                const Key& key = group.keys[i];
                commands.push_back(Command{
                    dorvocfg, {kPrinter, std::string(key.keyword) + "=" + ValueOf(key, i, round)}, {}});
            }
            std::vector<std::string> printed;
            if (group.together) {
                const concurrency::Together together = concurrency::RunTogether(machine, commands, work);
                if (!Check(together, commands)) {
                    return 1;
                }
                for (const concurrency::Outcome& outcome : together.outcomes) {
                    printed.push_back(outcome.output);
                }
            } else {
                for (const Command& command : commands) {
                    printed.push_back(runAlone(command));
                    if (printed.back() == "\x01") {
                        return 1;
                    }
                }
            }
            const std::string show = runAlone(Command{dorvocfg, {kPrinter, "-show"}, {}});
            if (show == "\x01") {
                return 1;
            }
            const std::map<std::string, std::string> values = Shown(show);
            int lostNow = 0;
            for (size_t i = 0; i < group.keys.size(); ++i) {
                const Key& key = group.keys[i];
                const auto found = values.find(key.keyword);
                if (found == values.end()) {
                    std::fprintf(stderr, "-show does not show %s:\n%s\n", key.keyword, show.c_str());
                    return 1;
                }
                if (printed[i].rfind("Succeed: ", 0) != 0) {
                    ++refused;
                    continue;
                }
                ++changes;
                lostNow += found->second == ValueOf(key, i, round) ? 0 : 1;
            }
            lost += lostNow;
            roundsWithLoss += lostNow > 0 ? 1 : 0;
        }
        std::printf("%s: %d of %d changes lost (%.1f %%), in %d of %d rounds", group.title, lost, changes,
                    changes > 0 ? 100.0 * lost / changes : 0.0, roundsWithLoss, rounds);
        if (refused > 0) {
            std::printf("; %d runs said their change was not stored", refused);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::filesystem::remove_all(machine);
    return 0;
}

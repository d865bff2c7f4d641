// Starts several programs as processes of one simulated machine so that they really run at the same
// time: each is made and then held before it executes its program until all of them are made, and then
// they are let go at once. What each prints (standard output and error) and its exit code are collected.
#pragma once

#include <string>
#include <vector>

namespace concurrency {

struct Command {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> environment;  // NAME=VALUE entries on top of the caller's environment
};

struct Outcome {
    std::string output;  // standard output and standard error, as the program wrote them
    int exitCode = -1;   // -1 when the program did not exit normally
    bool hung = false;   // the program had not ended by the limit and was killed
};

struct Together {
    std::vector<Outcome> outcomes;  // one per command, in the order given
    std::string error;              // set when the processes could not be started at all
};

// Runs every command at once on the machine kept in machineFolder (DORVO_MACHINE); scratchFolder takes
// their outputs. A process that has not ended after hangSeconds is killed and counted as hung: the
// limit is there to end a deadlock, it is no measure of speed.
Together RunTogether(const std::string& machineFolder, const std::vector<Command>& commands,
                     const std::string& scratchFolder, int hangSeconds = 300);

// The command line of one outcome, for messages.
std::string Describe(const Command& command);

}  // namespace concurrency

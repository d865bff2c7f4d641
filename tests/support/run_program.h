// Runs a built program as a process of a simulated machine, as a person at a terminal would, and
// collects what it prints.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
    std::string output;  // standard output (and standard error when asked for)
    int exitCode = -1;   // -1 when the program did not exit normally
};

struct RunOptions {
    std::string input;        // standard input; empty: /dev/null
    bool withErrors = false;  // standard error joins the output
    int timeoutSeconds = 60;  // a run that does not end by then is killed and fails the test
};

// Runs program with args on the machine kept in machineFolder (DORVO_MACHINE); the rest of the
// environment is the test's own.
RunResult RunProgram(const std::string& program, const std::string& machineFolder,
                     const std::vector<std::string>& args, const RunOptions& options = RunOptions());

}  // namespace testsupport

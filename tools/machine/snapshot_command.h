// The tool's commands "snapshot" and "diff".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace machinetool {

// The usage lines of both commands, for the tool's usage text.
extern const char kSnapshotUsage[];

// Runs "snapshot" or "diff" (command) with its arguments on the machine in folder (none: the default
// machine), printing what it finds, and gives the tool's exit code: for "snapshot" 0, 1 when the machine
// cannot be read or the file written, 2 on wrong use; for "diff" 0 with no change, 1 with changes, 2 on
// wrong use or when a snapshot or the machine cannot be read.
int RunSnapshotCommand(const std::string& command, const std::optional<std::string>& folder,
                       const std::vector<std::string>& args);

}  // namespace machinetool

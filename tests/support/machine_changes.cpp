/*
 * Takes one snapshot at construction and a fresh one per Lines() call, so repeated calls all
 * compare with the same starting point.
 */
#include "tests/support/machine_changes.h"

#include <gtest/gtest.h>

namespace testsupport {

MachineChanges::MachineChanges(plat::sim::Machine& machine, machinetool::DiffOptions options)
    : machine_(machine), options_(std::move(options)) {
    std::string error;
    // ASSERT_TRUE cannot be used in a constructor, so a failed snapshot is recorded and the test
    // goes on.
    EXPECT_TRUE(machinetool::TakeSnapshot(machine_, {}, &before_, &error)) << error;
}

std::vector<std::string> MachineChanges::Lines() const {
    machinetool::Snapshot after;
    std::string error;
    EXPECT_TRUE(machinetool::TakeSnapshot(machine_, {}, &after, &error)) << error;
    return machinetool::DiffSnapshots(before_, after, options_);
}

machinetool::DiffOptions MachineChanges::WithTemporary() {
    machinetool::DiffOptions options;
    options.showTemporary = true;
    return options;
}

}  // namespace testsupport

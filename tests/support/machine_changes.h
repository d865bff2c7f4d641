// What changed on a test's simulated machine: a snapshot taken when the object is made, compared with
// the machine as it is when Lines() is asked, so that a test can check "the diff is exactly these lines".
#pragma once

#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "tools/machine/machine_snapshot.h"

namespace testsupport {

class MachineChanges {
  public:
    // The temporary folders are shown unless options say otherwise: what a program leaves there is
    // usually what a test wants to see.
    explicit MachineChanges(plat::sim::Machine& machine, machinetool::DiffOptions options = WithTemporary());

    // The lines of dorvo-machine diff for what changed since; fails the test when the machine cannot
    // be read.
    std::vector<std::string> Lines() const;
    const machinetool::Snapshot& before() const { return before_; }

    static machinetool::DiffOptions WithTemporary();

  private:
    plat::sim::Machine& machine_;
    machinetool::DiffOptions options_;
    machinetool::Snapshot before_;
};

}  // namespace testsupport

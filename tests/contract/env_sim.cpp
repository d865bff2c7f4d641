/*
 * Runs the contract tests against a simulated machine kept in a temporary folder of its own. SetUp
 * makes the folder, opens the machine in it and makes its platform the current one, so calls
 * through plat::files() reach that machine. TearDown undoes this in reverse.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/sim/machine.h"
#include "platform/sim/stand_in.h"
#include "tests/contract/env.h"

#include "tests/contract/env_common.inc"

namespace contract {

bool PlaceStringLibrary(const std::u16string& path) {
    return WriteBytes(
        path, plat::sim::ResourceLibraryStandInText({{7, u"seven"}, {1292, u"Contract Product Name"}}));
}

struct PlatformTest::State {
    std::string folder;
    std::unique_ptr<plat::sim::Machine> machine;
};

bool UnderWine() {
    return false;
}

void PlatformTest::SetUp() {
    state_ = new State;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dorvo-contract-XXXXXX";
    // mkdtemp replaces the X's in pattern in place, so pattern holds the real folder name
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    state_->folder = pattern;
    std::string error;
    state_->machine = plat::sim::Machine::Open(state_->folder + "/machine", &error);
    ASSERT_NE(state_->machine, nullptr) << error;
    plat::SetCurrent(&state_->machine->platform());
    ASSERT_TRUE(plat::files().CreateDirectoryW(u"C:\\scratch"));
    scratch_ = u"C:\\scratch\\";
}

void PlatformTest::TearDown() {
    // Cleared first, so the current platform does not point into a machine that is already
    // destroyed.
    plat::SetCurrent(nullptr);
    if (state_ != nullptr) {
        // The machine is closed before the folder it works in is removed.
        state_->machine.reset();
        std::error_code ignored;
        std::filesystem::remove_all(state_->folder, ignored);
        delete state_;
        state_ = nullptr;
    }
}

}  // namespace contract

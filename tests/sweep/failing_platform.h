// Fault injection over every service of a platform: each call that can fail is counted, and the one
// numbered failAt fails as Windows would fail it there (the error of a file in use, a full disk, a spooler
// that does not answer, ...), without reaching the service underneath. Everything else passes on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sweep {

class FaultPlan {
  public:
    // failAt 0 fails nothing and only counts.
    explicit FaultPlan(uint64_t failAt) : failAt_(failAt) {}

    // Counts one call that can fail; true when it is the one to fail.
    bool Fails(const char* call) {
        ++calls_;
        if (calls_ != failAt_) {
            return false;
        }
        failed_ = call;
        Failing();
        return true;
    }
    uint64_t calls() const { return calls_; }
    // The name of the call that was made to fail; empty while none was.
    const std::string& failed() const { return failed_; }

  private:
    // With DORVO_SWEEP_STACK set, writes the stack of the call that fails to standard error.
    static void Failing();

    uint64_t failAt_;
    uint64_t calls_ = 0;
    std::string failed_;
};

// The message boxes a program showed (or tried to show), as "[caption] text".
using ShownBoxes = std::vector<std::string>;

// The platform inner with every service wrapped. The program's own path (GetModuleFileNameW of the
// process) is programPath: the programs run in the sweep's process but as the program stored on the
// machine. inner stays the owner of its services.
class FailingPlatform {
  public:
    FailingPlatform(const plat::Platform& inner, FaultPlan* plan, std::u16string programPath,
                    ShownBoxes* boxes);
    ~FailingPlatform();
    FailingPlatform(const FailingPlatform&) = delete;
    FailingPlatform& operator=(const FailingPlatform&) = delete;

    plat::Platform& platform() { return platform_; }

  private:
    struct Wrappers;
    std::unique_ptr<Wrappers> wrappers_;
    plat::Platform platform_;
};

}  // namespace sweep

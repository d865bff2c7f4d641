// The fixture of the native unit tests: every test runs on a fresh simulated machine in a temporary
// folder, installed as the process's platform, through the real simulated services.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/machine.h"

namespace testsupport {

class SimMachineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    plat::sim::Machine& machine() { return *machine_; }
    // The host folder that holds the machine (its machine.ini, drive_c/, logs).
    const std::string& machineFolder() const { return machine_->folder(); }

    // Host-side access to the machine's files, for preparing a test and looking at its results without
    // going through the services under test. Folders are created as needed.
    std::string HostPath(std::u16string_view windowsPath) const;
    bool HostWrite(std::u16string_view windowsPath, std::string_view bytes) const;
    // The file's bytes; empty when it is missing.
    std::string HostRead(std::u16string_view windowsPath) const;
    bool HostExists(std::u16string_view windowsPath) const;

    // Changes machine.ini (for example [machine] version=5.0) and reloads it.
    void SetMachineConfig(std::u16string_view section, std::u16string_view key, std::u16string_view value);

    // Spooler objects for a test, added through plat::spooler() as an installer would add them (each
    // fails the test when the spooler refuses it). The monitor's stand-in library goes into the system
    // folder first, the driver's files (stand-ins) into the driver folder.
    void RegisterPortMonitor(const std::u16string& name, const std::u16string& library,
                             const std::vector<std::u16string>& ports);
    void AddTestDriver(const std::u16string& name, const std::u16string& dataFile);
    void AddTestPrinter(const std::u16string& name, const std::u16string& driver,
                        const std::u16string& port = u"LPT1:");

    // Replaces one service of the installed platform (for fault injection); the original is restored
    // after the test. The wrapper usually passes calls on to the original, see original().
    template <typename Service>
    void Wrap(Service* plat::Platform::*member, Service* wrapper) {
        platform_.*member = wrapper;
    }
    // The platform the test runs on (the machine's services, with any wrappers).
    plat::Platform& platform() { return platform_; }

  private:
    std::string root_;
    std::unique_ptr<plat::sim::Machine> machine_;
    plat::Platform platform_;
};

// A value under the machine's HKEY_LOCAL_MACHINE as RegQueryValueExW gives it (at most 1,024 bytes), its
// type into *type when given; none when the key or the value is missing.
std::optional<std::vector<uint8_t>> LocalMachineValue(const char16_t* key, const char16_t* name,
                                                      uint32_t* type = nullptr);

// Text helpers for assertions.
std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view utf8);

}  // namespace testsupport

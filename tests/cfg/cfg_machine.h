// A simulated machine with printers for the tests of dorvocfg: instances of ours (port monitor, driver
// with a "dorvo" data file, printer on its port) and another maker's printer, all added through the
// spooler as setup and a printer driver's own installer would add them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"
#include "tests/support/sim_machine_test.h"

namespace cfgtest {

constexpr char16_t kOurPrinter[] = u"VIV Udedu Duvurav";
constexpr char16_t kOurSecondPrinter[] = u"VIV Udedu Duvurav(bw)";
constexpr char16_t kOtherPrinter[] = u"Other Laser";

// Standard output as a test reads it: wide text as UTF-8, narrow text as it is.
class CapturingConsole final : public plat::Console {
  public:
    void WriteOutW(const char16_t* text, uint32_t length) override;
    void WriteOutA(const char* text, uint32_t length) override;
    int GetKey() override;

    std::string output;
    // What had been written when a key was asked for, one entry per key.
    std::vector<std::string> outputAtKeys;
};

class CfgMachineTest : public testsupport::SimMachineTest {
  protected:
    void SetUp() override;

    // Adds a printer of ours whose driver has the data file dataFile.
    void AddOurPrinter(const std::u16string& name, const std::u16string& dataFile = u"dorvo1.gpd");
    // Adds a printer on a driver of another maker (data file "laser.ppd", port LPT1:).
    void AddOtherPrinter(const std::u16string& name);

    // The printer's default device mode of level 8 (global) or 9 (the user's); a zeroed one, after a
    // test failure, when it cannot be read.
    plat::DEVMODEW ReadDevMode(const std::u16string& printer, uint32_t level);
    // Replaces the public part of the device mode of level 8 or 9.
    void WriteDevMode(const std::u16string& printer, uint32_t level, const plat::DEVMODEW& devMode);
    // Takes the administer right on the printer away from the machine's user.
    void DenyAdminister(const std::u16string& printer);

    // The output the console wrapper captured.
    CapturingConsole console;

  private:
    bool monitorAdded_ = false;
};

}  // namespace cfgtest

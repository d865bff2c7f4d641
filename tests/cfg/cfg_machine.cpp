/*
 * Prepares a simulated machine's printers for tests and reads or replaces their default device
 * modes. SetUp puts the capturing console in place of the platform's own once the base fixture is
 * ready. Device modes travel as whole spooler records: ReadRecord fetches one, the mode inside it
 * is copied out or overwritten, and a changed record goes back through SetPrinterW. DenyAdminister
 * works on the saved spooler state instead, under its lock.
 */
#include "tests/cfg/cfg_machine.h"

#include <cstring>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/spooler_state.h"
#include "platform/sim/stand_in.h"

namespace cfgtest {

using testsupport::Utf8;

void CapturingConsole::WriteOutW(const char16_t* text, uint32_t length) {
    output += Utf8(std::u16string_view(text, length));
}

void CapturingConsole::WriteOutA(const char* text, uint32_t length) {
    output.append(text, length);
}

int CapturingConsole::GetKey() {
    // The copy is taken at the moment of the request, so a test can tell what stood before the
    // pause from what came after it.
    outputAtKeys.push_back(output);
    return ' ';
}

void CfgMachineTest::SetUp() {
    SimMachineTest::SetUp();
    Wrap<plat::Console>(&plat::Platform::console, &console);
}

void CfgMachineTest::AddOurPrinter(const std::u16string& name, const std::u16string& dataFile) {
    // The monitor and its port are registered once per fixture; further printers of ours share the
    // port dorvoprint.
    if (!monitorAdded_) {
        RegisterPortMonitor(u"dorvomon", u"dorvomon.dll", {u"dorvoprint"});
        monitorAdded_ = true;
    }
    // The driver name is built from the printer name, so two printers can have different data
    // files.
    const std::u16string driver = u"dorvo " + name;
    AddTestDriver(driver, dataFile);
    AddTestPrinter(name, driver, u"dorvoprint");
}

void CfgMachineTest::AddOtherPrinter(const std::u16string& name) {
    const std::u16string driver = u"Other Laser Driver";
    AddTestDriver(driver, u"laser.ppd");
    AddTestPrinter(name, driver);
}

namespace {

// The level's record of the printer, read through a handle opened without rights.
std::vector<uint8_t> ReadRecord(const std::u16string& printer, uint32_t level) {
    plat::Handle handle = nullptr;
    if (!plat::spooler().OpenPrinterW(printer.c_str(), &handle, nullptr)) {
        ADD_FAILURE() << "cannot open " << Utf8(printer) << ": error " << plat::GetLastError();
        return {};
    }
    uint32_t needed = 0;
    // This call only asks for the size. If it fails without one, needed stays 0 and the read below
    // is skipped and reported.
    plat::spooler().GetPrinterW(handle, level, nullptr, 0, &needed);
    std::vector<uint8_t> record(needed);
    const bool read =
        needed > 0 && plat::spooler().GetPrinterW(handle, level, record.data(), needed, &needed);
    plat::spooler().ClosePrinter(handle);
    if (!read) {
        ADD_FAILURE() << "cannot read level " << level << ": error " << plat::GetLastError();
        return {};
    }
    return record;
}

// The record of level 9 is read with the level 8 structure as well. The returned pointer leads
// into the record's own buffer, so writing through it changes the record, and it must not outlive
// the vector.
plat::DEVMODEW* DevModeIn(std::vector<uint8_t>& record) {
    plat::PRINTER_INFO_8W info;
    std::memcpy(&info, record.data(), sizeof(info));
    return info.pDevMode;
}

}  // namespace

plat::DEVMODEW CfgMachineTest::ReadDevMode(const std::u16string& printer, uint32_t level) {
    plat::DEVMODEW devMode{};
    std::vector<uint8_t> record = ReadRecord(printer, level);
    if (record.size() >= sizeof(plat::PRINTER_INFO_8W) && DevModeIn(record) != nullptr) {
        std::memcpy(&devMode, DevModeIn(record), sizeof(devMode));
    } else {
        ADD_FAILURE() << "no device mode of level " << level;
    }
    return devMode;
}

void CfgMachineTest::WriteDevMode(const std::u16string& printer, uint32_t level,
                                  const plat::DEVMODEW& devMode) {
    std::vector<uint8_t> record = ReadRecord(printer, level);
    ASSERT_GE(record.size(), sizeof(plat::PRINTER_INFO_8W));
    ASSERT_NE(DevModeIn(record), nullptr);
    // Only the public structure is replaced; driver data behind it in the record goes back
    // unchanged.
    std::memcpy(DevModeIn(record), &devMode, sizeof(devMode));
    plat::PRINTER_DEFAULTSW defaults{nullptr, nullptr, plat::PRINTER_ALL_ACCESS};
    plat::Handle handle = nullptr;
    ASSERT_TRUE(plat::spooler().OpenPrinterW(printer.c_str(), &handle, &defaults));
    EXPECT_TRUE(plat::spooler().SetPrinterW(handle, level, record.data(), 0))
        << "error " << plat::GetLastError();
    plat::spooler().ClosePrinter(handle);
}

void CfgMachineTest::DenyAdminister(const std::u16string& printer) {
    // The lock is held from loading to saving, so that no change made in between is overwritten.
    plat::sim::SpoolerLock lock(machine());
    plat::sim::SpoolerState state;
    std::string error;
    ASSERT_TRUE(plat::sim::LoadSpoolerState(machine(), &state, &error)) << error;
    state.denials.push_back(plat::sim::SpoolerDenial{printer, machine().AccountName()});
    ASSERT_TRUE(plat::sim::SaveSpoolerState(machine(), state, &error)) << error;
}

}  // namespace cfgtest

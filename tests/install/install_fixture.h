// The fixture of the installation library's tests: a fresh simulated machine, a fresh installer state,
// and the message boxes and debug trace recorded as the code under test produced them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "install/install_ui.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/spooler_state.h"
#include "setup/setup_config.h"
#include "tests/support/forwarding.h"
#include "tests/support/recording_debug.h"
#include "tests/support/sim_machine_test.h"

namespace installtest {

using testsupport::Utf16;
using testsupport::Utf8;

// ASCII letters lower-cased: Windows paths compare without regard to letter case.
inline std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

struct Box {
    plat::Handle owner;
    std::string text;
    std::string caption;
    uint32_t type;
};

// Answers every message box with OK and keeps what was shown.
class RecordingUi : public plat::Ui {
  public:
    int MessageBoxW(plat::Handle owner, const char16_t* text, const char16_t* caption,
                    uint32_t type) override {
        boxes.push_back(
            Box{owner, text != nullptr ? Utf8(text) : "", caption != nullptr ? Utf8(caption) : "", type});
        return plat::IDOK;
    }
    std::vector<Box> boxes;
};

using testsupport::Narrow;
using testsupport::RecordingDebug;
using testsupport::Trace;
using testsupport::TraceKind;
using testsupport::Wide;

using testsupport::ForwardingSpooler;

// Passes every file call on, except that the running program's own path is the one given: the program
// then runs from that folder as far as the code under test can tell.
class ProgramPathFiles : public testsupport::ForwardingFiles {
  public:
    ProgramPathFiles(plat::Files* inner, std::u16string programPath)
        : ForwardingFiles(inner), programPath_(std::move(programPath)) {}

    uint32_t GetModuleFileNameW(plat::Handle module, char16_t* buffer, uint32_t size) override {
        if (module != nullptr || buffer == nullptr || size <= programPath_.size()) {
            return inner_->GetModuleFileNameW(module, buffer, size);
        }
        std::copy(programPath_.begin(), programPath_.end(), buffer);
        buffer[programPath_.size()] = 0;
        return static_cast<uint32_t>(programPath_.size());
    }

  private:
    std::u16string programPath_;
};

// A disk that fills while a file is written: every write puts the first half of its bytes on the disk
// and then fails with 112 (a full disk), as a write that the disk stops part of the way does.
class FillingDiskFiles : public testsupport::ForwardingFiles {
  public:
    using ForwardingFiles::ForwardingFiles;

    bool WriteFile(plat::Handle file, const void* buffer, uint32_t toWrite, uint32_t* written) override {
        inner_->WriteFile(file, buffer, toWrite / 2, written);
        plat::SetLastError(plat::ERROR_DISK_FULL);
        return false;
    }
};

class InstallTest : public testsupport::SimMachineTest {
  protected:
    void SetUp() override {
        testsupport::SimMachineTest::SetUp();
        setup_Config = SetupConfig{};
        setup_Silent = false;
        install_MainWindow = nullptr;
        Wrap<plat::Ui>(&plat::Platform::ui, &ui_);
        Wrap<plat::Debug>(&plat::Platform::debug, &debug_);
    }
    void TearDown() override {
        install_MainWindow = nullptr;
        setup_Silent = false;
        testsupport::SimMachineTest::TearDown();
    }

    const std::vector<Box>& boxes() const { return ui_.boxes; }
    // The traces' texts, whichever call sent them.
    std::vector<std::string> traces() const {
        std::vector<std::string> texts;
        for (const Trace& trace : debug_.lines) {
            texts.push_back(trace.text);
        }
        return texts;
    }
    // The traces with the call that sent each, for where the code must use one of the two.
    const std::vector<Trace>& traceRecords() const { return debug_.lines; }
    void ClearRecords() {
        ui_.boxes.clear();
        debug_.lines.clear();
    }

    // The machine's folders, with a trailing backslash, as the installer keeps them.
    std::u16string DriverFolder() { return machine().DriverFolder() + u"\\"; }
    std::u16string VersionFolder() { return machine().DriverFolder() + u"\\3\\"; }
    std::u16string SystemFolder() { return machine().SystemFolder() + u"\\"; }

    // Points the installer at the machine's driver and system folders and at a setup folder, as the
    // preparation of the folders does.
    void UseFolders(const std::u16string& setupFolder = u"C:\\setup\\") {
        util_CopyString(setup_Config.setupFolder, UTIL_TEXT_CAPACITY, setupFolder.c_str());
        util_CopyString(setup_Config.driverFolder, UTIL_TEXT_CAPACITY, DriverFolder().c_str());
        util_CopyString(setup_Config.systemFolder, UTIL_TEXT_CAPACITY, SystemFolder().c_str());
        util_CopyString(setup_Config.installFolder, UTIL_TEXT_CAPACITY, u"C:\\Program Files\\dorvo40\\");
    }

    // The spooler's state as the machine keeps it.
    plat::sim::SpoolerState Spooler() {
        plat::sim::SpoolerState state;
        std::string error;
        EXPECT_TRUE(plat::sim::LoadSpoolerState(machine(), &state, &error)) << error;
        return state;
    }

    // Registers our port monitor directly (its stand-in library put into the system folder first).
    void RegisterOurMonitor() { RegisterPortMonitor(u"dorvomon", u"dorvomon.dll", {u"dorvoprint"}); }

    // A printer whose driver (named after the printer) has the data file.
    void AddPrinterWithDataFile(const std::u16string& name, const std::u16string& dataFile) {
        AddTestDriver(name + u" driver", dataFile);
        AddTestPrinter(name, name + u" driver");
    }

  private:
    RecordingUi ui_;
    RecordingDebug debug_;
};

}  // namespace installtest
